#!/usr/bin/env bash
# Opens a generated 1 GB file through the real Qt file dialog, sees the progress window (by
# its window role) over the program's window, presses its Cancel button, and finds the
# window as it was: no new page, the same title, the typed text still there, and the
# window still answering the keyboard.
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
[ "$(main_title)" = "Untitled-Scrivlet" ] || fail "unexpected title before Open"

keys ctrl+o
wait_title '^Open' || fail "the open dialog did not appear"
dlg="$(xdotool search --onlyvisible --name '^Open' | head -n1)"
xdotool windowfocus --sync "$dlg" 2>/dev/null || true
sleep 0.3
type_field "$big"
keys Return

# The progress window: its role says what it is (a message box, "too large to open" or
# another, has the same title and fails here), and it stands over the program's window
# while the file loads.
progress="$(wait_role progress)" || fail "no progress window appeared while a 1 GB file opened"
owner="$(xprop -id "$progress" WM_TRANSIENT_FOR 2>/dev/null || true)"
[ "$((${owner##*# }))" = "$(($(main_window)))" ] || fail "the progress window stands over no Scrivlet window: $owner"
shot "huge-file-progress"

# Its Cancel button holds the focus: a press of the space bar presses it, as a click would.
xdotool windowfocus --sync "$progress" 2>/dev/null || true
for try in 1 2 3 4; do
  [ $try -lt 4 ] || lost "the space bar sent to the progress window three times"
  n="$(keys_mark)"
  xdotool key --window "$progress" space
  [ -n "$(keys_given_since "$n" " ")" ] && break
done
for _ in $(seq 100); do
  xdotool search --onlyvisible --name '^Scrivlet$' >/dev/null 2>&1 || break
  sleep 0.1
done
xdotool search --onlyvisible --name '^Scrivlet$' >/dev/null 2>&1 &&
  fail "after Cancel a window titled Scrivlet stays (role: $(xprop -id "$(xdotool search --onlyvisible --name '^Scrivlet$' | head -n1)" WM_WINDOW_ROLE))"
shot "huge-file-cancelled"

# As it was: the same title, the same page and text, and no page of the big file.
[ "$(main_title)" = "Untitled-Scrivlet" ] || fail "the title changed: $(main_title)"
xdotool search --onlyvisible --name 'huge\.log-Scrivlet$' >/dev/null 2>&1 && fail "a page of the file was added"
focus_main
keys ctrl+End
type_text " still here" kept
expect_page_text 'kept still here'
grep -q . "$WORK/scrivlet.log" && { cat "$WORK/scrivlet.log" >&2; } || true
echo "ok"
