# `scrivlet a.txt b.txt` opens both files; the untouched first page gives way and the
# window shows the last file's full path. Read as a screen reader reads it, the window
# holds exactly the two pages, named after the files, with the files' texts.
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
echo "command_line: ok"
