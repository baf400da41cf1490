#!/usr/bin/env bash
# Opens an LF text file through the real Qt file dialog, adds a line, saves it with
# Ctrl+S through the dialog (answering the replace question Yes), and checks the file on
# disk: the new text, with the file's own LF line breaks.
set -euo pipefail
bin="$1"
artifacts="${2:-/tmp}"
mkdir -p "$artifacts"
work="$(mktemp -d)"
log="$artifacts/open_edit_save.log"
file="$work/story.txt"
printf 'first line\nsecond line\n' >"$file"

export QT_QPA_PLATFORM=xcb
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    xdotool search --onlyvisible --name '.' getwindowname %@ >&2 2>/dev/null || true
    exit 1
}

# Waits for a visible window whose title matches; prints its id.
wait_window() {
    local pattern="$1" id=""
    for _ in $(seq 100); do
        id="$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -1 || true)"
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

focus() { xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"; sleep 0.3; }

"$bin" >"$log" 2>&1 &
pid=$!

main="$(wait_window '^Untitled-Scrivlet$')" || fail "main window did not appear"
focus "$main"

# Open: Ctrl+O, type the path into the dialog's file name box, Enter.
xdotool key ctrl+o
dlg="$(wait_window '^Open')" || fail "open dialog did not appear"
focus "$dlg"
xdotool key ctrl+a
xdotool type --delay 20 "$file"
xdotool key Return
wait_window "^$file-Scrivlet\$" >/dev/null || fail "the file did not open"

# Edit: a line at the end.
focus "$main"
xdotool key ctrl+End
xdotool type --delay 20 "third line"
xdotool key Return

# Save: after a normal Open, Save asks where; the same path, then Yes to replacing it.
xdotool key ctrl+s
dlg="$(wait_window '^Save')" || fail "save dialog did not appear"
focus "$dlg"
xdotool key ctrl+a
xdotool type --delay 20 "$file"
xdotool key Return
warn="$(wait_window '^Warning$')" || fail "no replace question"
focus "$warn"
xdotool key alt+y

expected="$(printf 'first line\nsecond line\nthird line\n' | od -c)"
for _ in $(seq 50); do
    [ "$(od -c <"$file")" = "$expected" ] && break
    sleep 0.1
done
actual="$(od -c <"$file")"
[ "$actual" = "$expected" ] || fail "file holds:
$actual
expected:
$expected"
# The page counts as saved: its title shows the file.
xdotool search --onlyvisible --name "^$file-Scrivlet\$" >/dev/null || fail "title does not show the saved file"
echo "PASS open_edit_save"
