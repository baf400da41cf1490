# Two programs started at once against one orphan (left by a SIGKILLed program) while a
# third runs: exactly one asks about the orphan and brings it back, the other starts fresh,
# and the running program's session is never taken.
source "$(dirname "$0")/lib.sh"

# window_of PID: the keyboard to that process's main window (waited for up to 20 s).
window_of() {
  wait_main_window "$1"
  xdotool windowactivate --sync "$(main_window)" 2>/dev/null || true  # no window manager: may fail
  focus_main
}

start_scrivlet
live="${PIDS[-1]}"
type_text "live text"
sleep 0.5
live_session="$(ls "$XDG_STATE_HOME/scrivlet/sessions")"
launch "$WORK/orphan.log" "$BIN"
window_of "${PIDS[-1]}"
type_text "orphan text"
sleep 1.2  # written and synced
kill -KILL "${PIDS[-1]}"
wait "${PIDS[-1]}" 2>/dev/null || true

"$BIN" >"$WORK/c.log" 2>&1 &
track $!
"$BIN" >"$WORK/d.log" 2>&1 &
track $!
c="${PIDS[-2]}" d="${PIDS[-1]}"
box="$(wait_window '^Scrivlet$')" || fail "nobody asked about the orphan"
sleep 2  # time for a second question, were there one
[ "$(xdotool search --onlyvisible --name '^Scrivlet$' | wc -l)" = 1 ] || fail "more than one question"
asker="$(xdotool getwindowpid "$box")"
[ "$asker" = "$c" ] || [ "$asker" = "$d" ] || fail "the question came from process $asker"
xdotool windowfocus --sync "$box" 2>/dev/null || true
keys Return  # Yes
sleep 1
xdotool search --onlyvisible --name '^Scrivlet$' >/dev/null 2>&1 && fail "a second question"
window_of "$asker"
expect_page_text 'orphan text'
other="$c"; [ "$asker" = "$c" ] && other="$d"
window_of "$other"
type_text "x"  # an empty page copies nothing: one letter shows it was empty
expect_page_text 'x'
kill -0 "$live" 2>/dev/null || fail "the running program ended"
window_of "$live"
expect_page_text 'live text'
[ -d "$XDG_STATE_HOME/scrivlet/sessions/$live_session" ] || fail "the running program's session was taken"
echo "orphan_race: ok"
