# `scrivlet a.txt b.txt` opens both files; the untouched first page gives way and the
# window shows the last file's full path.
source "$(dirname "$0")/lib.sh"

printf 'alpha\n' > "$WORK/a.txt"
printf 'bravo\n' > "$WORK/b.txt"
cd "$WORK"
start_scrivlet a.txt "$WORK/b.txt"
want="$WORK/b.txt-Scrivlet"
wait_title "^$(printf '%s' "$want" | sed 's/[.[\*^$/]/\\&/g')\$" || fail "title is '$(window_title "$WID")', want '$want'"
shot command-line
echo "command_line: ok"
