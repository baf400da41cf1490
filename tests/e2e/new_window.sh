#!/usr/bin/env bash
# New Window (Ctrl+N) starts a second, independent scrivlet from the folder of the running
# one; a program with no `scrivlet` beside it starts nothing.
source "$(dirname "$0")/lib.sh"
bin="$(readlink -f "$BIN")"

# Our windows only: those that were not there before this script began.
before="$(xdotool search --name '^Untitled-Scrivlet$' 2>/dev/null | sort || true)"
ours() {
  comm -13 <(echo "$before") <(xdotool search --onlyvisible --name '^Untitled-Scrivlet$' 2>/dev/null | sort) |
    grep -v '^$' || true
}
wait_for_count() {  # wait_for_count N [tenths]
  local n=$1 tries=${2:-150}
  for _ in $(seq "$tries"); do
    [ "$(ours | wc -l)" -eq "$n" ] && return 0
    sleep 0.1
  done
  return 1
}
press_ctrl_n() {
  focus "$1"
  keys ctrl+n
}
# The processes behind our windows join PIDS, so that they are ended whatever happens.
remember_window_pids() {
  for wid in $(ours); do
    p="$(xdotool getwindowpid "$wid" 2>/dev/null)" || continue
    [[ " ${PIDS[*]} " == *" $p "* ]] || track "$p"
  done
}

# 1. Beside a file named scrivlet (the program itself): a second instance opens.
launch "$ARTIFACTS/new_window-first.log" "$bin"
first=$LAUNCHED
wait_for_count 1 || fail "the first window did not appear"
first_window="$(ours)"
press_ctrl_n "$first_window"
wait_for_count 2 || fail "Ctrl+N did not open a second window titled Untitled-Scrivlet"
remember_window_pids
second_window="$(ours | grep -vx "$first_window")"
second="$(xdotool getwindowpid "$second_window")" || fail "no process id for the second window"
[ "$second" != "$first" ] || fail "the second window belongs to the first process"

# Independent: ending the first leaves the second running.
stop_pid "$first"
kill -0 "$first" 2>/dev/null && fail "the first instance did not end"
wait_for_count 1 || fail "the windows left after ending the first are not exactly the second"
[ "$(ours)" = "$second_window" ] || fail "the second window went with the first"
kill -0 "$second" 2>/dev/null || fail "the second instance ended with the first"
stop_pid "$second"
wait_for_count 0 || fail "windows left over after both instances ended"

# 2. The same program under another name, alone in its folder: Ctrl+N starts nothing.
cp "$bin" "$WORK/penned"
launch "$ARTIFACTS/new_window-renamed.log" "$WORK/penned"
wait_for_count 1 || fail "the renamed program's window did not appear"
press_ctrl_n "$(ours)"
sleep 2
remember_window_pids
[ "$(ours | wc -l)" -eq 1 ] || fail "Ctrl+N started something with no scrivlet beside the program"
[ "${#PIDS[@]}" -eq 3 ] || fail "an unexpected process owns a window"
echo "PASS"
