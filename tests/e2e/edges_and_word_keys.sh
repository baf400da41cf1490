#!/usr/bin/env bash
# The real mouse and keyboard at the edges of a long line, read back over AT-SPI as a screen
# reader reads the page: a drag held past the right edge scrolls on, and at every look the
# selection's end (the caret) is at the page's right edge, not a third of the width behind
# the pointer; on release the selection runs from where the drag began. End on the line
# brings its end to the right edge, not to two thirds of the width. Ctrl+BackSpace and
# ctrl+Delete take a word each.
E2E_SCREEN_READER=1
source "$(dirname "$0")/lib.sh"
here="$(cd "$(dirname "$0")" && pwd)"
reader="$here/atspi_reader.py"
py=/usr/bin/python3

file="$WORK/long.txt"
{
  for i in $(seq 3000); do printf 'word%d ' "$i"; done
  printf '\nsecond line here\n'
} >"$file"
start_scrivlet "$file"
pid="${PIDS[-1]}"
wait_title "long.txt-Scrivlet\$" || fail "the file did not open"

# look: prints "left top width height caret caretX" of the focused page in screen pixels.
look() {
  "$py" - "$pid" <<EOF
import sys
sys.path.insert(0, "$here")
import atspi_reader as r
from gi.repository import Atspi
page = r.focused_page(r.application(int(sys.argv[1])))
box = Atspi.Component.get_extents(page, Atspi.CoordType.SCREEN)
caret = Atspi.Text.get_caret_offset(page)
at = Atspi.Text.get_character_extents(page, caret, Atspi.CoordType.SCREEN)
print(box.x, box.y, box.width, box.height, caret, at.x)
EOF
}

# Click the page's first line: without a window manager that gives the window the keyboard.
click_main 700 400
sleep 0.3
xdotool key ctrl+Home
sleep 0.3
read -r left top width height caret x <<<"$(look)" || fail "the page could not be read over AT-SPI"
[ "$caret" = 0 ] || fail "ctrl+Home left the caret at $caret"
row=$((top + 8))
# Within a tenth of the page's width of its right edge (the page's box holds the vertical
# scroll bar too); recentring put the caret at two thirds.
near_right() { [ $((left + width - $1)) -le $((width / 10)) ] && [ "$1" -le $((left + width)) ]; }

# The drag: pressed at the line's start, held 40 px right of the page.
xdotool mousemove "$((left + 6))" "$row" mousedown 1
sleep 0.2
xdotool mousemove "$((left + width + 40))" "$row"
last=0
for step in 1 2 3 4; do
  sleep 0.4
  read -r _ _ _ _ caret x <<<"$(look)" || { xdotool mouseup 1; fail "the page could not be read"; }
  [ "$caret" -gt "$last" ] || { xdotool mouseup 1; fail "look $step: the drag stopped scrolling at $caret"; }
  near_right "$x" || { xdotool mouseup 1; fail "look $step: the selection's end is at x $x, the page's right edge at $((left + width))"; }
  last=$caret
done
xdotool mouseup 1
sleep 0.3
read -r _ _ _ _ caret x <<<"$(look)"
selected="$(xclip -o -selection primary 2>/dev/null || true)"
[ "${selected:0:6}" = "word1 " ] || fail "the selection does not start where the drag began: '${selected:0:20}'"
[ "${#selected}" = "$caret" ] || fail "the selection holds ${#selected} characters, its end is at $caret"
shot edges-drag

# End from the line's start.
xdotool key ctrl+Home End
sleep 0.5
read -r _ _ _ _ caret x <<<"$(look)"
want=$(($(head -n 1 "$file" | wc -c) - 1))
[ "$caret" = "$want" ] || fail "End took the caret to $caret, not the line's end $want"
near_right "$x" || fail "after End the line's end is at x $x, the page's right edge at $((left + width))"
shot edges-end

# The words: on the second line, Ctrl+BackSpace at its end, then ctrl+Delete at its start.
first="$(head -n 1 "$file")"
xdotool key ctrl+End Up End
sleep 0.3
"$py" "$reader" "$pid" press ctrl+BackSpace "$first"$'\r\nsecond line \r\n' ||
  fail "ctrl+BackSpace did not take the word before the caret"
xdotool key Home
sleep 0.3
"$py" "$reader" "$pid" press ctrl+Delete "$first"$'\r\nline \r\n' ||
  fail "ctrl+Delete did not take the word after the caret"
echo "edges_and_word_keys: ok"
