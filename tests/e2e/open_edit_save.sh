#!/usr/bin/env bash
# Opens an LF text file through the real Qt file dialog, adds a line, saves it with
# Ctrl+S through the dialog (answering the replace question Yes), and checks the file on
# disk: the new text, with the file's own LF line breaks.
source "$(dirname "$0")/lib.sh"

file="$WORK/story.txt"
printf 'first line\nsecond line\n' >"$file"

start_scrivlet
[ "$(main_title)" = "Untitled-Scrivlet" ] || fail "title is '$(main_title)'"
focus_main

# Open: Ctrl+O, type the path into the dialog's file name box, Enter.
keys ctrl+o
dlg="$(wait_window '^Open')" || fail "open dialog did not appear"
focus "$dlg"
type_field "$file"
keys Return
wait_title "^$file-Scrivlet\$" || fail "the file did not open"

# Edit: a line at the end.
focus_main
keys ctrl+End
type_text $'third line\n'

# Save: after a normal Open, Save asks where; the same path, then Yes to replacing it.
keys ctrl+s
dlg="$(wait_window '^Save')" || fail "save dialog did not appear"
focus "$dlg"
type_field "$file"
keys Return
warn="$(wait_window '^Warning$')" || fail "no replace question"
focus "$warn"
keys alt+y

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
