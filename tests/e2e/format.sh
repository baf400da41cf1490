# Word Count and Change Case in the real program on a real display.
source "$(dirname "$0")/lib.sh"

start_scrivlet
# Clicking the page gives the window the keyboard (there may be no window manager).
click() { xdotool mousemove --window "$WID" "$1" "$2" click 1; sleep 0.3; }
click 700 600
type_text $'hello  world\neBook mcD'
sleep 0.2

# Format menu, first enabled item: Word Count. Its box carries the title "Scrivlet".
xdotool key alt+o
sleep 0.3
xdotool key Return
wait_title '^Scrivlet$' || fail "no word count box"
shot format-wordcount
xdotool key Return
sleep 0.3
xdotool search --onlyvisible --name '^Scrivlet$' >/dev/null 2>&1 && fail "word count box still open"

# Change Case, two items further down; the panel opens at 840, 1000 twips in the client
# area (56, 67 px plus the menu bar). Title Case, then Ok.
click 700 600
xdotool key alt+o
sleep 0.3
xdotool key Down Down Return
sleep 0.4
click 128 230
click 292 126
shot format-titlecase

click 700 600
expect_page_text 'Hello  World \r\nEBook McD \r\n'
echo "format: ok"
