# Nothing typed is lost: text typed into two pages (one from a file), the program killed
# with SIGKILL, started again: one question, Yes brings both pages back with their text
# and captions. After a clean Exit the next start asks nothing and finds no session.
source "$(dirname "$0")/lib.sh"

printf 'from file\n' > "$WORK/notes.txt"
cd "$WORK"
start_scrivlet notes.txt
wait_title '^.*/notes\.txt-Scrivlet$' || fail "the file did not open: '$(main_title)'"
keys ctrl+End
type_text "added"
keys ctrl+t
sleep 0.3
type_text "untitled words"
# The kernel has every write within 100 ms; a second more covers the sync as well.
sleep 1.2
kill -KILL "${PIDS[-1]}"
wait "${PIDS[-1]}" 2>/dev/null || true
cp "$WORK/notes.txt" "$WORK/notes.before"

start_scrivlet
box="$(wait_question)" || fail "no question about the unsaved pages"
# (What the question says is checked where its text can be read: the widget tests.)
xdotool windowfocus --sync "$box" 2>/dev/null || true
shot recovery-question
keys Return  # Yes
sleep 1
wait_title '^Untitled-Scrivlet$' || fail "after Yes the title is '$(main_title)'"
focus_main
expect_page_text 'untitled words'
# The first tab, where the file's page came back: its caption becomes the title.
click_main 38 36
sleep 0.5
wait_title '^notes-Scrivlet$' || fail "first tab: title '$(main_title)'"
click_main 600 500  # the focus into its text
sleep 0.3
expect_page_text 'from file\r\nadded'
cmp -s "$WORK/notes.txt" "$WORK/notes.before" || fail "the file on disk changed"
shot recovery-restored

# Exit, answering Yes to quitting without saving: a clean end leaves no session.
keys alt+f Up Return
sleep 0.5
keys Return
for _ in $(seq 50); do kill -0 "${PIDS[-1]}" 2>/dev/null || break; sleep 0.1; done
kill -0 "${PIDS[-1]}" 2>/dev/null && fail "Exit did not end the program"
left="$(ls -A "$XDG_STATE_HOME/scrivlet/sessions")"
[ -z "$left" ] || fail "sessions left after a clean exit: $left"

start_scrivlet
sleep 1.5
xdotool search --onlyvisible --name '^Scrivlet$' >/dev/null 2>&1 && fail "a question after a clean exit"
[ "$(main_title)" = "Untitled-Scrivlet" ] || fail "title '$(main_title)'"
echo "recovery: ok"
