#!/usr/bin/env bash
# The real program under a real address-space limit (prlimit --as=900000000, about 858 MB),
# an 800 MB file named on its command line: the file's page cannot fit in what the limit
# leaves (it did abort with std::bad_alloc, a 600 MB file too), so the program says so in
# a message box (read over AT-SPI, as a screen reader reads it) naming the file and the
# memory the limit leaves, and after OK the window stays and takes typing. A file that
# fits under the same limit opens.
E2E_SCREEN_READER=1
source "$(dirname "$0")/lib.sh"
reader="$(dirname "$0")/atspi_reader.py"
# The system interpreter: python3-gi is installed for it, not for any other on the PATH.
py=/usr/bin/python3
limit=900000000
# AddressSanitizer maps terabytes of shadow memory at start, which no address-space limit
# lets it have: the sanitized program cannot run under one at all. Said, and skipped.
if ldd "$BIN" 2>/dev/null | grep -q 'libasan'; then
  echo "memory_limits: skipped: $BIN is built with AddressSanitizer, which cannot start under prlimit --as" >&2
  exit 77
fi

# start_limited FILE: starts the program under the limit with FILE; sets WID and pid.
start_limited() {
  launch "$WORK/scrivlet.log" prlimit --as=$limit "$BIN" "$1"
  pid=$LAUNCHED
  wait_main_window "$pid"
  grep -q "address space *$limit " "/proc/$pid/limits" ||
    fail "the program does not run under the limit: $(grep 'address space' "/proc/$pid/limits")"
}

big="$WORK/big.txt"
head -c 800000000 < <(yes 'a line of a big text file, with CR LF breaks 0123456789'$'\r') >"$big"
[ "$(stat -c %s "$big")" = 800000000 ] || fail "the 800 MB file could not be made"

start_limited "$big"
message="$("$py" "$reader" "$pid" message)" || fail "no message box: $message"
shot "memory-limit-message"
kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$WORK/scrivlet.log")"
text="$(printf '%s' "$message" | "$py" -c 'import json, sys; print("\n".join(json.loads(sys.stdin.read())))')"
case "$text" in
  "The file $big is too large to open."*) ;;
  *) fail "not the refusal naming the file: $text" ;;
esac
# What the limit leaves is what the message says is available: below the limit itself,
# though the machine has far more free.
avail="$(printf '%s' "$text" | tr '\r\n' '  ' | sed -n 's/.*; \([0-9.]*\) MB are available\..*/\1/p')"
[ -n "$avail" ] || fail "no figure in MB of the memory available: $text"
awk -v a="$avail" -v l="$limit" 'BEGIN { exit !(a > 0 && a * 1048576 < l) }' ||
  fail "$avail MB available is not the headroom below the $limit-byte limit: $text"
grep -q "bad_alloc\|terminate" "$WORK/scrivlet.log" && fail "out of memory: $(cat "$WORK/scrivlet.log")"

# OK, and the window stays, as it was, and takes typing.
box="$(xdotool search --onlyvisible --pid "$pid" --name . 2>/dev/null | grep -vx "$(main_window)" | head -n1 || true)"
[ -n "$box" ] || fail "no window of the message box"
xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key Return
for _ in $(seq 50); do
  xdotool search --onlyvisible --pid "$pid" --name . 2>/dev/null | grep -vqx "$(main_window)" || break
  sleep 0.1
done
xdotool search --onlyvisible --pid "$pid" --name . 2>/dev/null | grep -vqx "$(main_window)" && fail "the message box stayed after OK"
kill -0 "$pid" 2>/dev/null || fail "the program ended after OK: $(cat "$WORK/scrivlet.log")"
[ "$(main_title)" = "Untitled-Scrivlet" ] || fail "the title changed: $(main_title)"
click_main 700 600
sleep 0.3
type_text "still here"
expect_page_text 'still here'
stop_pid "$pid"

# Under the same limit, a file whose page fits opens (a state folder of its own: the typing
# above is kept for a restore, which would ask first).
export XDG_STATE_HOME="$WORK/state-small"
small="$WORK/small.txt"
head -c 20000000 "$big" >"$small"
start_limited "$small"
wait_title "small\.txt-Scrivlet\$" || fail "the 20 MB file did not open under the limit: $(main_title)"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
echo "ok"
