#!/usr/bin/env bash
# Opens a generated 1 GB file through the real Qt file dialog, sees the progress dialog,
# presses its Cancel button, and finds the window as it was: no new page, the same title,
# the typed text still there, and the window still answering the keyboard.
source "$(dirname "$0")/lib.sh"

big="$WORK/huge.log"
# 1 GiB of short lines in Windows-1252 (an e acute on each), so that the Open converts
# every line and takes seconds, well past the half second after which its progress shows;
# a UTF-8 file of that size now opens in about as long as the dialog takes to appear. The
# folder is removed with everything in it when the script ends.
head -c 1073741824 < <(yes $'a line of a large log file, caf\xe9 0123456789') >"$big"
[ "$(stat -c %s "$big")" = 1073741824 ] || fail "the 1 GB file could not be made"

start_scrivlet
type_text "kept"
expect_page_text 'kept'
[ "$(window_title "$WID")" = "Untitled-Scrivlet" ] || fail "unexpected title before Open"

xdotool key ctrl+o
wait_title '^Open' || fail "the open dialog did not appear"
dlg="$(xdotool search --onlyvisible --name '^Open' | head -n1)"
xdotool windowfocus --sync "$dlg" 2>/dev/null || true
sleep 0.3
type_field "$big"
xdotool key Return

# The progress dialog: titled after the program, over the window while the file loads.
wait_title '^Scrivlet$' || fail "no progress dialog appeared while a 1 GB file opened"
progress="$(xdotool search --onlyvisible --name '^Scrivlet$' | head -n1)"
shot "huge-file-progress"

# Its Cancel button holds the focus: a press of the space bar presses it, as a click would.
xdotool windowfocus --sync "$progress" 2>/dev/null || true
xdotool key --window "$progress" space
for _ in $(seq 100); do
  xdotool search --onlyvisible --name '^Scrivlet$' >/dev/null 2>&1 || break
  sleep 0.1
done
xdotool search --onlyvisible --name '^Scrivlet$' >/dev/null 2>&1 && fail "the progress dialog stayed after Cancel"
shot "huge-file-cancelled"

# As it was: the same title, the same page and text, and no page of the big file.
[ "$(window_title "$WID")" = "Untitled-Scrivlet" ] || fail "the title changed: $(window_title "$WID")"
xdotool search --onlyvisible --name 'huge\.log-Scrivlet$' >/dev/null 2>&1 && fail "a page of the file was added"
xdotool windowfocus --sync "$WID" 2>/dev/null || true
sleep 0.3
xdotool key ctrl+End
type_text " still here" kept
expect_page_text 'kept still here'
grep -q . "$WORK/scrivlet.log" && { cat "$WORK/scrivlet.log" >&2; } || true
echo "ok"
