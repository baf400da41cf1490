# Word Count and Change Case in the real program on a real display; the Word Count box is
# read as a screen reader reads it.
E2E_SCREEN_READER=1
source "$(dirname "$0")/lib.sh"

start_scrivlet
# Clicking the page gives the window the keyboard (there may be no window manager).
click() { click_main "$1" "$2"; sleep 0.3; }
click 700 600
type_text $'hello  world\neBook mcD'
sleep 0.2

# Format menu, first enabled item: Word Count. Its box carries the title "Scrivlet".
keys alt+o
sleep 0.3
keys Return
box="$(wait_question)" || fail "no word count box"
shot format-wordcount
# Two lines of 12 and 9 characters, three blanks and a line break: 23 UTF-16 units in
# all, 20 without the blanks, and five words (blanks and line breaks each end one).
got="$(screen_reader "$LAUNCHED" labels)" || fail "the screen reader could not read the box"
[ "$got" = '["Words =    5\r\nCharacters(without spaces) = 20  \r\nCharacters(with spaces) =    23"]' ] ||
  fail "the word count box says $got"
focus "$box"
keys Return
sleep 0.3
xdotool search --onlyvisible --name '^Scrivlet$' >/dev/null 2>&1 && fail "word count box still open"

# Change Case, two items further down; the panel opens at 840, 1000 twips in the client
# area (56, 67 px plus the menu bar). Title Case, then Ok.
click 700 600
keys alt+o
sleep 0.3
keys Down Down Return
sleep 0.4
click 128 230
click 292 126
shot format-titlecase

click 700 600
expect_page_text 'Hello  World \r\nEBook McD \r\n'
echo "format: ok"
