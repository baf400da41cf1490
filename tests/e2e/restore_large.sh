# A large page brought back after a kill: a 10 MB file, Replace All of every "forty" in it
# (262,144 matches), SIGKILL, start again. The question comes before the journal is
# replayed, Yes brings the page back byte for byte (read back through the clipboard), and
# the file on disk is untouched. The times are printed; the speed goals (the question
# within half a second, the page within two more) are bench/restore_bench.cpp's. Here a
# bound ten times looser only tells a start that replays before it asks (26-45 s for this
# journal) from one that does not, whatever the machine's load or a sanitizer's cost. Then another program appends a line to the file: Ctrl+S
# (the save dialog, as for the page before the kill, and Yes to replacing the file) asks
# before replacing the other program's change, and No leaves its line where it is.
source "$(dirname "$0")/lib.sh"

file="$WORK/big.txt"
{ yes 'a line of the large file, forty bytes..' || true; } | head -n 262144 > "$file"
sed 's/forty/XX/g' "$file" > "$WORK/want.txt"
cp "$file" "$WORK/big.before"
cd "$WORK"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

start_scrivlet big.txt
wait_title '/big\.txt-Scrivlet$' || fail "the file did not open: '$(main_title)'"
pid="${PIDS[-1]}"
click_main 600 500  # the keyboard into the page
sleep 0.3
xdotool key ctrl+h
sleep 0.5
# (Select All in these boxes is the page's: type_field cannot read them back. A lost key
# shows in the page compared below.)
xdotool type --delay 30 forty
# The panel where Replace puts it: its replacement box, then its Replace All button.
click_main 232 180
sleep 0.2
xdotool type --delay 30 XX
click_main 372 164
done_box="$(wait_window '^Penwick$')" || fail "Replace All did not end with its message"
focus "$done_box"
xdotool key Return
# The writer has every record within 100 ms of the edit; the rest covers its sync.
sleep 2
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
ls -l "$XDG_STATE_HOME"/scrivlet/sessions/*/ >&2

# The question, timed from the program's start.
t0="$(now_ms)"
"$BIN" >"$WORK/restore.log" 2>&1 &
track $!
box=""
for _ in $(seq 1200); do
  for id in $(xdotool search --onlyvisible --name '^Scrivlet$' 2>/dev/null || true); do
    xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep -q '"progress"' || { box="$id"; break; }
  done
  [ -n "$box" ] && break
  sleep 0.05
done
t1="$(now_ms)"
[ -n "$box" ] || fail "no question after the kill"
echo "restore_large: the question came $((t1 - t0)) ms after the start" >&2
[ $((t1 - t0)) -le 10000 ] || fail "the question came $((t1 - t0)) ms after the start"
shot restore_large-question
focus "$box"
xdotool key Return  # Yes
t2="$(now_ms)"
wait_title '/big\.txt-Scrivlet$' || fail "after Yes the title is '$(main_title)'"
wait_main_window "${PIDS[-1]}"  # the window of the program started after the kill
# The restore is done once its progress window is gone.
for _ in $(seq 200); do
  busy=""
  for id in $(xdotool search --onlyvisible --name '^Scrivlet$' 2>/dev/null || true); do
    xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep -q '"progress"' && busy=1
  done
  [ -z "$busy" ] && break
  sleep 0.05
done
t3="$(now_ms)"
echo "restore_large: the page was back $((t3 - t2)) ms after Yes" >&2
[ $((t3 - t2)) -le 20000 ] || fail "the page came back $((t3 - t2)) ms after Yes"
cmp -s "$file" "$WORK/big.before" || fail "the restore changed the file on disk"

# Byte for byte: the whole page through the clipboard, its CR LF breaks as the file's LF.
focus_main
click_main 600 500
sleep 0.3
got=""
for _ in 1 2 3; do
  xdotool key ctrl+Home shift+ctrl+End ctrl+c
  sleep 1
  xclip -o -selection clipboard 2>/dev/null | tr -d '\r' > "$WORK/got.txt" || true
  cmp -s "$WORK/got.txt" "$WORK/want.txt" && { got=1; break; }
done
[ -n "$got" ] || fail "the restored page differs from the text replaced: $(cmp "$WORK/got.txt" "$WORK/want.txt" 2>&1 | head -n1)"
xdotool key ctrl+End

# Another program writes the file meanwhile; Save asks, and No keeps its line. The page
# was opened from the command line, a plain Open: Save asks where, as it did before the
# kill, then whether to replace the file, then whether to replace another program's change.
echo 'a line another program wrote' >> "$file"
cp "$file" "$WORK/big.other"
xdotool key ctrl+s
dlg="$(wait_window '^Save')" || fail "Save on the restored page showed no save dialog"
focus "$dlg"
xdotool key ctrl+a
xdotool type --delay 20 -- "$file"
xdotool key Return
warn="$(wait_window '^Warning$')" || fail "no replace question"
focus "$warn"
xdotool key alt+y
# The replace question goes; the next Warning is the changed-file question.
for _ in $(seq 50); do
  xdotool search --onlyvisible --name '^Warning$' 2>/dev/null | grep -qx "$warn" || break
  sleep 0.1
done
changed="$(wait_window '^Warning$')" || fail "Save replaced a file another program changed without asking"
shot restore_large-changed-question
focus "$changed"
xdotool key alt+n
sleep 1
cmp -s "$file" "$WORK/big.other" || fail "No did not leave the other program's file as it was"
[ "$(tail -n1 "$file")" = 'a line another program wrote' ] || fail "the other program's line is gone"
echo "restore_large: ok"
