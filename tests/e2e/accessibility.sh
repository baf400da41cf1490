#!/usr/bin/env bash
# A screen reader's view of the real program: on a private session bus with its own
# accessibility bus, types two lines (one with non-ASCII letters and an emoji, a character
# of two UTF-16 units), a Backspace, an undo and a Backspace again into a page, hears the
# insert, delete and caret events with their offsets, reads the page's text, length, caret,
# characters, words and lines back over AT-SPI (offsets in UTF-16 units, as Qt's bridge
# gives them: the emoji counts two and is never split), then
# closes a page with its close button and finds that page gone from the tree and the tab
# list naming the open pages.
E2E_SCREEN_READER=1
source "$(dirname "$0")/lib.sh"
reader="$(dirname "$0")/atspi_reader.py"
# The system interpreter: python3-gi is installed for it, not for any other on the PATH.
py=/usr/bin/python3

# Keys of their own for ü, ß and the emoji: xdotool would otherwise remap a spare key for
# each letter and undo it at once, and the program, reading the keymap on the notice, may
# read it undone.
spare=($(xmodmap -pke | awk 'NF == 3 { print $2 }' | tail -n 3))
[ ${#spare[@]} -eq 3 ] || fail "no spare key codes"
unmap() { xmodmap -e "keycode ${spare[0]} =" -e "keycode ${spare[1]} =" -e "keycode ${spare[2]} =" 2>/dev/null || true; }
on_exit unmap
xmodmap -e "keycode ${spare[0]} = udiaeresis Udiaeresis" -e "keycode ${spare[1]} = ssharp" \
  -e "keycode ${spare[2]} = U1F600"

printf 'alpha\n' >"$WORK/a.txt"
printf 'bravo\n' >"$WORK/b.txt"
: >"$WORK/c.txt"
start_scrivlet "$WORK/a.txt" "$WORK/b.txt" "$WORK/c.txt"
pid="${PIDS[-1]}"
wait_title "c\.txt-Scrivlet\$" || fail "c.txt did not open"

# Click the page: without a window manager that gives the window the keyboard.
click_main 700 600
sleep 0.3

"$py" "$reader" listen "$pid" "$WORK/events" &
track $!
for _ in $(seq 100); do [ -s "$WORK/events" ] && break; sleep 0.1; done
[ -s "$WORK/events" ] || fail "the event listener did not start"
sleep 0.5

# Each key is read back over AT-SPI before the next goes (see atspi_reader.py).
# reader_keys WHAT ARGS...: one typing or key press of the reader; a key that never reached
# the program ends the script as lib.sh's lost does.
reader_keys() {
  local what="$1" rc=0
  shift
  "$py" "$reader" "$pid" "$@" || rc=$?
  [ $rc = 0 ] && return 0
  [ $rc = 75 ] && lost "$what"
  fail "$what did not reach the page"
}
reader_keys "typing" type $'Grüße 😀 an alle\nzweite Zeilex'
reader_keys "Backspace" press BackSpace $'Grüße 😀 an alle\r\nzweite Zeile'
sleep 0.3
reader_keys "Undo" press ctrl+z $'Grüße 😀 an alle\r\nzweite Zeilex'
sleep 0.3
reader_keys "Backspace" press BackSpace $'Grüße 😀 an alle\r\nzweite Zeile'
sleep 1

# expect WHAT GOT WANT
expect() { [ "$2" = "$3" ] || fail "$1: got
$2
want
$3"; }

expect "events" "$("$py" "$reader" summary "$WORK/events")" \
  'insert 0 "Grüße 😀 an alle\r\nzweite Zeilex"
delete 30 "x"
insert 30 "x"
delete 30 "x"'

# The emoji is units 6 and 7: asked for either, the character is the whole pair.
expect "page" "$("$py" "$reader" "$pid" text count caret word:1 char:6 char:7 word:7 char:8 word:20 line:3 line:20)" \
  '"Grüße 😀 an alle\r\nzweite Zeile"
30
30
[0, 5, "Grüße"]
[6, 8, "😀"]
[6, 8, "😀"]
[6, 8, "😀"]
[8, 9, " "]
[18, 24, "zweite"]
[0, 18, "Grüße 😀 an alle\r\n"]
[18, 30, "zweite Zeile"]'

expect "tabs before closing" "$("$py" "$reader" "$pid" tabs closebuttons)" \
  '["a", "b", "c"]
3'

# Close the current page (c.txt) with its own button, where AT-SPI says it is.
read -r x y < <("$py" "$reader" "$pid" press-close | tr -d '[],')
xdotool mousemove "$x" "$y" click 1
warn="$(wait_window '^Scrivlet$')" || fail "no question about the unsaved page"
focus "$warn"
keys alt+n
sleep 1

expect "tabs after closing" "$("$py" "$reader" "$pid" tabs closebuttons)" \
  '["a", "b"]
2'
# The open pages' texts only: the closed one's text object is gone, not merely hidden.
expect "page texts after closing" "$("$py" "$reader" "$pid" pages)" '["alpha\r\n", "bravo\r\n"]'
shot accessibility
echo "accessibility: ok"
