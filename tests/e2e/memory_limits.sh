#!/usr/bin/env bash
# The real program under real memory limits, a file too large for what they leave named on
# its command line: the program says so in a message box (read over AT-SPI, as a screen
# reader reads it) naming the file and the memory the limit leaves, and after OK the window
# stays and takes typing.
# 1. A memory cgroup of cgroup v1 (memory.limit_in_bytes, 600 MB; this kind of machine still
#    mounts v1), made for the test under the cgroup the script runs in, with an 800 MB file:
#    the kernel's out-of-memory killer ended the program 0.2 s after its start, no window,
#    no message, when only v2's memory.max was read. Where the machine does not let the
#    script make one (no v1 memory controller, not allowed), it says so and goes on; the
#    core test (memoryfit_core_test.cpp) feeds v1's files through the seam either way.
# 2. An address-space limit (prlimit --as=900000000, about 858 MB) with the same file: it
#    did abort with std::bad_alloc, a 600 MB file too. A file that fits under the same
#    limit opens.
E2E_SCREEN_READER=1
source "$(dirname "$0")/lib.sh"
reader="$(dirname "$0")/atspi_reader.py"
# The system interpreter: python3-gi is installed for it, not for any other on the PATH.
py=/usr/bin/python3
limit=900000000
cgroup_limit=600000000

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

# expect_refused HEADROOM: the program (pid, WID) shows the refusal of $big with no more
# available than HEADROOM bytes, stays, and after OK takes typing; then it is stopped.
expect_refused() {
  local message text avail box
  message="$("$py" "$reader" "$pid" message)" || fail "no message box: $message"
  shot "memory-limit-message-$2"
  kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$WORK/scrivlet.log")"
  text="$(printf '%s' "$message" | "$py" -c 'import json, sys; print("\n".join(json.loads(sys.stdin.read())))')"
  case "$text" in
    "The file $big is too large to open."*) ;;
    *) fail "not the refusal naming the file: $text" ;;
  esac
  echo "memory_limits: $2: $text" | tr '\r\n' '  '
  echo
  # What the limit leaves is what the message says is available: below the limit itself,
  # though the machine has far more free.
  avail="$(printf '%s' "$text" | tr '\r\n' '  ' | sed -n 's/.*; \([0-9.]*\) MB are available\..*/\1/p')"
  [ -n "$avail" ] || fail "no figure in MB of the memory available: $text"
  awk -v a="$avail" -v l="$1" 'BEGIN { exit !(a > 0 && a * 1048576 < l) }' ||
    fail "$avail MB available is not the headroom below the $1-byte limit: $text"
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
}

# 1. cgroup v1: a memory cgroup below the script's own, the program put in it before it
# runs (its shell writes itself into cgroup.procs, then becomes the program).
own="$(sed -n 's/^[0-9]*:\([^:]*,\)\{0,1\}memory\(,[^:]*\)\{0,1\}:\(.*\)$/\3/p' /proc/self/cgroup | head -n1)"
cg="/sys/fs/cgroup/memory${own%/}/scrivlet-e2e-$$"
cg_ran=0
if [ -n "$own" ] && [ -f "/sys/fs/cgroup/memory${own%/}/memory.limit_in_bytes" ] && mkdir "$cg" 2>/dev/null &&
  echo $cgroup_limit >"$cg/memory.limit_in_bytes" 2>/dev/null; then
  cg_pid=""
  on_exit "stop_pid \"\$cg_pid\"; wait \"\$cg_pid\" 2>/dev/null; rmdir '$cg'"
  export XDG_STATE_HOME="$WORK/state-cgroup"
  launch "$WORK/scrivlet.log" sh -c 'echo $$ >"$1/cgroup.procs" && exec "$2" "$3"' sh "$cg" "$BIN" "$big"
  pid=$LAUNCHED
  cg_pid=$pid
  grep -qx "$pid" "$cg/cgroup.procs" || fail "the program is not in the cgroup $cg"
  wait_main_window "$pid"
  expect_refused $cgroup_limit "cgroup v1 memory.limit_in_bytes=$cgroup_limit"
  # The kernel never had to step in.
  [ "$(sed -n 's/^oom_kill //p' "$cg/memory.oom_control")" = 0 ] || fail "the kernel killed in the cgroup"
  echo "memory_limits: cgroup v1 step ran"
  cg_ran=1
else
  echo "memory_limits: cgroup v1 step not run: this machine does not let the test make a v1 memory cgroup" \
    "(no memory controller of v1 for this process, or not allowed); memoryfit_core_test.cpp covers v1's files"
fi

# 2. prlimit --as. AddressSanitizer maps terabytes of shadow memory at start, which no
# address-space limit lets it have: the sanitized program cannot run under one at all.
# Said, and skipped.
if ldd "$BIN" 2>/dev/null | grep -q 'libasan'; then
  echo "memory_limits: the prlimit steps skipped: $BIN is built with AddressSanitizer, which cannot start under prlimit --as" >&2
  [ $cg_ran = 1 ] && exit 0
  exit 77
fi
export XDG_STATE_HOME="$WORK/state"
start_limited "$big"
expect_refused $limit "prlimit --as=$limit"

# Under the same limit, a file whose page fits opens (a state folder of its own: the typing
# above is kept for a restore, which would ask first).
export XDG_STATE_HOME="$WORK/state-small"
small="$WORK/small.txt"
head -c 20000000 "$big" >"$small"
start_limited "$small"
wait_title "small\.txt-Scrivlet\$" || fail "the 20 MB file did not open under the limit: $(main_title)"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
echo "ok"
