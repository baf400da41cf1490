# `scrivlet a.txt b.txt` opens both files; the untouched first page gives way and the
# window shows the last file's full path. Read as a screen reader reads it, the window
# holds exactly the two pages, named after the files, with the files' texts.
# `scrivlet --new-window f1.txt ... f10.txt` opens ten pages (the untouched first page
# taken by the first file; it used to close only at the end, the tenth file dropped with
# New Tab's message); with twelve files the message names the two that did not open.
E2E_SCREEN_READER=1
source "$(dirname "$0")/lib.sh"

printf 'alpha\n' > "$WORK/a.txt"
printf 'bravo\n' > "$WORK/b.txt"
cd "$WORK"
start_scrivlet a.txt "$WORK/b.txt"
want="$WORK/b.txt-Scrivlet"
wait_title "^$(printf '%s' "$want" | sed 's/[.[\*^$/]/\\&/g')\$" || fail "title is '$(main_title)', want '$want'"
got="$(screen_reader "$LAUNCHED" tabs pages)" || fail "the screen reader could not read the window"
[ "$got" = '["a", "b"]
["alpha\r\n", "bravo\r\n"]' ] || fail "tabs and page texts:
$got"
shot command-line
stop_pid "$LAUNCHED"

files=()
for i in $(seq 12); do
  printf 'text %s\n' "$i" >"$WORK/f$i.txt"
  files+=("f$i.txt")
done
# tabs_and_texts N: the tabs and page texts of f1 to fN as the screen reader gives them.
tabs_and_texts() {
  "$py" -c 'import json, sys
n = int(sys.argv[1])
print(json.dumps(["f%d" % i for i in range(1, n + 1)]))
print(json.dumps(["text %d\r\n" % i for i in range(1, n + 1)]))' "$1"
}
py=/usr/bin/python3
start_scrivlet --new-window "${files[@]:0:10}"
wait_title "^$(printf '%s' "$WORK/f10.txt-Scrivlet" | sed 's/[.[\*^$/]/\\&/g')\$" ||
  fail "ten files: title is '$(window_title "$WID")'"
got="$(screen_reader "$LAUNCHED" tabs pages)" || fail "the screen reader could not read the window"
[ "$got" = "$(tabs_and_texts 10)" ] || fail "ten files, tabs and page texts:
$got"
shot command-line-ten
stop_pid "$LAUNCHED"

launch "$WORK/scrivlet.log" "$BIN" --new-window "${files[@]}"
pid=$LAUNCHED
message="$(screen_reader "$pid" message)" || fail "no message box: $message"
text="$(printf '%s' "$message" | "$py" -c 'import json, sys; print("|".join(json.loads(sys.stdin.read())))')"
want="You can't add more than 10 page in a single window.|These files were not opened: $WORK/f11.txt, $WORK/f12.txt."
case "$(printf '%s' "$text" | tr -d '\r\n')" in
  "$(printf '%s' "$want" | tr -d '|')") ;;
  *) fail "twelve files: the message is '$text', want '$want'" ;;
esac
shot command-line-twelve
wait_main_window "$pid"
box="$(xdotool search --onlyvisible --pid "$pid" --name . 2>/dev/null | grep -vx "$WID" | head -n1 || true)"
[ -n "$box" ] || fail "no window of the message box"
xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key Return
got="$(screen_reader "$pid" tabs pages)" || fail "the screen reader could not read the window"
[ "$got" = "$(tabs_and_texts 10)" ] || fail "twelve files, tabs and page texts:
$got"
echo "command_line: ok"
