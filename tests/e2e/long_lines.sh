# A page of a long line, an Arabic line, a line of emoji and a selection, drawn by the real
# program on a real display: the screenshot shows them; End on the long line and typing
# there reach its far end; the page keeps every character.
source "$(dirname "$0")/lib.sh"

file="$WORK/lines.txt"
{
  for i in $(seq 4000); do printf 'word%d ' "$i"; done
  printf 'END\n'
  printf '\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xd8\xa8\xd8\xa7\xd9\x84\xd8\xb9\xd8\xa7\xd9\x84\xd9\x85 123\n'
  printf '\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd \xf0\x9f\x8e\x89 \xf0\x9f\x98\x80 smile\n'
  printf 'select these words\n'
} >"$file"

start_scrivlet "$file"
wait_title "lines.txt-Scrivlet\$" || fail "the file did not open"
focus_main
click_main 700 400
sleep 0.3

# The fourth line selected with the keyboard, from its second word to its end.
keys ctrl+Home Down Down Down Home ctrl+Right shift+End
sleep 0.5
shot long-lines

# End on the long line, then typing: the far end of a line of 36,000 characters.
keys ctrl+Home End
type_text "!" "$(head -n 1 "$file")"
sleep 0.3
shot long-line-end
want="$(cat "$file" | sed 's/$/\r/' | sed '1s/END\r$/END!\r/')"
got="$(copy_keys ctrl+Home shift+ctrl+End ctrl+c)" || got=""
[ "$got" = "$want" ] || fail "the page does not hold the file with the typed character (${#got} vs ${#want} characters)"
echo "long_lines: ok"
