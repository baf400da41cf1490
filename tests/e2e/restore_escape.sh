# Escape at the restore question discards nothing: text typed, the program killed with
# SIGKILL, started again, Escape at the question: the program starts without the page and
# with no other box, the journal stays as it was; the next start asks again, once, and Yes
# brings the typed text back.
source "$(dirname "$0")/lib.sh"

cd "$WORK"
start_scrivlet
type_text "kept through an escape"
# The kernel has every write within 100 ms; a second more covers the sync as well.
sleep 1.2
kill -KILL "${PIDS[-1]}"
wait "${PIDS[-1]}" 2>/dev/null || true
journal="$(ls "$XDG_STATE_HOME"/scrivlet/sessions/*/page0)"
before="$(md5sum <"$journal")"

start_scrivlet
box="$(wait_question)" || fail "no question about the unsaved page"
xdotool windowfocus --sync "$box" 2>/dev/null || true
shot restore_escape-question
keys Escape
for _ in $(seq 50); do
  xdotool search --onlyvisible --name '^Scrivlet$' 2>/dev/null | grep -qx "$box" || break
  sleep 0.1
done
xdotool search --onlyvisible --name '^Scrivlet$' 2>/dev/null | grep -qx "$box" && fail "Escape did not close the question"
sleep 1
other="$(xdotool search --onlyvisible --name '^(Scrivlet|Penwick)$' 2>/dev/null | head -n1 || true)"
[ -z "$other" ] || fail "after Escape a box '$(window_title "$other")' showed"
[ "$(window_title "$WID")" = "Untitled-Scrivlet" ] || fail "after Escape the title is '$(window_title "$WID")'"
focus "$WID"
expect_page_text ''
[ -f "$journal" ] || fail "the journal went with Escape"
[ "$(md5sum <"$journal")" = "$before" ] || fail "the journal changed with Escape"

# This program ends (by a signal: its own session has nothing unsaved); the next start asks
# again, and Yes brings the text back.
stop_pid "${PIDS[-1]}"
start_scrivlet
box="$(wait_question)" || fail "the next start did not ask again"
xdotool windowfocus --sync "$box" 2>/dev/null || true
keys Return  # Yes
sleep 1
xdotool search --onlyvisible --name '^(Scrivlet|Penwick)$' >/dev/null 2>&1 && fail "a second box after Yes"
focus "$WID"
expect_page_text 'kept through an escape'
[ -e "$journal" ] && fail "the orphan's journal is still there after the restore"
echo "restore_escape: ok"
