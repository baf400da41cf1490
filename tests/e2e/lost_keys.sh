# The helpers of lib.sh mend what a loaded machine loses: here the X server refuses the
# program's first start, and xdotool loses keys on purpose (a letter inside a word, the last
# letter, a Return, the copy of a read-back, a letter of a file name in the Open dialog); the
# program still starts, and the page and the file opened come out exactly as typed.
source "$(dirname "$0")/lib.sh"

printf 'opened\n' >"$WORK/opened.txt"
LOSSES="$WORK/losses"
# One loss a line, taken by the first call it fits: "type N" drops the letter at offset N of
# a typed text, "key K" drops the key K from a call that ends with it.
printf '%s\n' "type 2" "key Return" "key ctrl+c" "type 10" >"$LOSSES"
xdotool() {
  local rule rest
  rule="$(head -n 1 "$LOSSES")"
  if [ "$1" = type ] && [ "${rule%% *}" = type ]; then
    local n="${rule#type }" args=("$@")
    rest="${args[-1]}"
    args[-1]="${rest:0:$n}${rest:$((n + 1))}"
    sed -i 1d "$LOSSES"
    command xdotool "${args[@]}"
    return
  fi
  if [ "$1" = key ] && [ "$rule" = "key ${*: -1}" ]; then
    sed -i 1d "$LOSSES"
    [ $# -gt 2 ] && command xdotool "${@:1:$#-1}"
    return 0
  fi
  command xdotool "$@"
}

# The first start is refused as the X server refuses one: with Qt's words, and no window.
refusing="$WORK/refusing"
cat >"$refusing" <<EOS
#!/bin/sh
[ -e "$WORK/refused" ] && exec "$BIN" "\$@"
: >"$WORK/refused"
echo "qt.qpa.xcb: could not connect to display $DISPLAY" >&2
exit 134
EOS
chmod +x "$refusing"
BIN="$refusing" start_scrivlet
[ -e "$WORK/refused" ] || fail "the first start was not refused"

type_text $'hello world\nsecond line'
expect_page_text 'hello world\r\nsecond line'
[ ! -s "$LOSSES" ] || fail "a loss did not come: $(cat "$LOSSES")"

keys ctrl+o
dlg="$(wait_window '^Open')" || fail "open dialog did not appear"
focus "$dlg"
echo "type 4" >"$LOSSES"
type_field "$WORK/opened.txt"
keys Return
wait_title "^$WORK/opened.txt-Scrivlet\$" || fail "the file did not open"
[ ! -s "$LOSSES" ] || fail "a loss did not come: $(cat "$LOSSES")"
echo "lost_keys: ok"
