# After a signal at any moment, what was typed at least a second earlier comes back byte
# for byte in its page: signal {KILL, TERM, HUP, SEGV} x page {untitled, from a small file,
# from a 100 MB file} x moment {typing, idle, inside a dialog}, on the real program. The
# typing is logged (the parts typed), the restored page is read back with the keyboard.
# The file on disk is compared before and after: recovery never writes it. Then SIGKILL after
# a Replace All of 1.35 M matches on a 50 MB page, after its Undo, and while a checkpoint
# compacts that page's journal.
source "$(dirname "$0")/lib.sh"

printf 'small file\nsecond line\n' > "$WORK/small.txt"
# About 100 MB of lines; the journal keeps no copy of a file this large.
{ yes 'a line of the large file, forty bytes..' || true; } | head -n 2600000 > "$WORK/large.txt"
# About 50 MB, "forty" once a line: a Replace All of 1.35 M matches.
{ yes 'a line of the large file, forty bytes..' || true; } | head -n 1350000 > "$WORK/big.txt"
big_sum="$(md5sum < "$WORK/big.txt")"
cp "$WORK/small.txt" "$WORK/small.before"
large_sum="$(md5sum < "$WORK/large.txt")"
large_mtime="$(stat -c %Y.%y "$WORK/large.txt")"
cd "$WORK"

early="typed early "  # at least a second before the signal
late="and typed late while the signal comes"

# page_text KIND: the page's text from the start of its last line (the large page) or
# all of it (the others), through the clipboard.
page_text() {
  if [ "$1" = large ]; then
    copy_keys ctrl+End shift+Home ctrl+c || true
  else
    copy_keys ctrl+Home shift+ctrl+End ctrl+c || true
  fi
}

# subsequence A B: every character of A occurs in B, in the same order.
subsequence() {
  local a="$1" b="$2" i=0 j=0
  while [ $i -lt ${#a} ]; do
    while [ $j -lt ${#b} ] && [ "${b:$j:1}" != "${a:$i:1}" ]; do j=$((j + 1)); done
    [ $j -lt ${#b} ] || return 1
    i=$((i + 1)); j=$((j + 1))
  done
}

run_case() {
  local sig="$1" page="$2" moment="$3" base want
  export XDG_STATE_HOME="$WORK/state-$sig-$page-$moment"
  case "$page" in
    untitled) start_scrivlet; base="" ;;
    small)
      start_scrivlet small.txt
      base="$(printf 'small file\r\nsecond line\r\nx')"  # the x keeps the last line break
      base="${base%x}"
      ;;
    large) start_scrivlet large.txt; base="a line of the large file, forty bytes.." ;;
  esac
  local pid="${PIDS[-1]}"
  if [ "$page" != untitled ]; then
    wait_title "/$page\\.txt-Scrivlet\$" || fail "$page: the file did not open"
    sleep 0.5
  fi
  xdotool mousemove --window "$WID" 600 500 click 1  # the keyboard into the page
  sleep 0.2
  xdotool key ctrl+End
  if [ "$page" = large ]; then press_return; base=""; fi
  type_text "$early"
  # What was typed is there before the signal: the log and the page agree.
  local typed
  typed="$(page_text "$page")"
  xdotool key ctrl+End
  [ "$typed" = "$base$early" ] || fail "$sig/$page/$moment: typing gave '$typed'"
  sleep 1.2
  local typer=""
  case "$moment" in
    typing)
      xdotool type --delay 15 "$late" &
      typer=$!
      sleep 0.25
      ;;
    idle) ;;
    dialog)
      xdotool key ctrl+o
      wait_title "^Open" || fail "$sig/$page/$moment: the Open dialog did not appear: $(cat "$WORK/scrivlet.log")"
      ;;
  esac
  kill -s "$sig" "$pid"
  cp "$WORK/scrivlet.log" "$ARTIFACTS/kill_matrix-before-$sig-$page-$moment.log"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$pid" 2>/dev/null && fail "$sig/$page/$moment: still running after the signal"
  [ -n "$typer" ] && { kill "$typer" 2>/dev/null || true; wait "$typer" 2>/dev/null || true; }

  start_scrivlet
  local box
  box="$(wait_question)" || fail "$sig/$page/$moment: no question after the signal"
  xdotool windowfocus --sync "$box" 2>/dev/null || true
  xdotool key Return
  sleep 0.8
  [ "$page" = large ] && sleep 2
  xdotool mousemove --window "$WID" 600 500 click 1
  sleep 0.2
  local got
  got="$(page_text "$page")"
  want="$base$early"
  if [ "$moment" = typing ]; then
    # All that came early, then some leading part of what came late.
    case "$got" in "$want"*) ;; *) fail "$sig/$page/$moment: restored '$got', want it to begin '$want'" ;; esac
    # The rest is the late text's characters in order (the synthetic keyboard may drop
    # one under load; a reordered, repeated or foreign byte fails).
    subsequence "${got#"$want"}" "$late" || fail "$sig/$page/$moment: restored '$got' is not what was typed"
  else
    [ "$got" = "$want" ] || fail "$sig/$page/$moment: restored '$got', want '$want'"
  fi
  kill -KILL "${PIDS[-1]}"
  wait "${PIDS[-1]}" 2>/dev/null || true
  rm -rf "$XDG_STATE_HOME"
  echo "$sig/$page/$moment: ok"
}

# line_of WHERE: the text of the page's first line (first), last line (last) or the one
# before the last (before-last), copied with the keyboard.
line_of() {
  case "$1" in
    first) copy_keys ctrl+Home shift+End ctrl+c ;;
    last) copy_keys ctrl+End shift+Home ctrl+c ;;
    before-last) copy_keys ctrl+End Up Home shift+End ctrl+c ;;
  esac
}

# wait_line WHERE WANT: waits up to 60 s until that line holds WANT.
wait_line() {
  local got=""
  for _ in $(seq 120); do
    got="$(line_of "$1")" || got=""
    [ "$got" = "$2" ] && return 0
    sleep 0.5
  done
  echo "$1 line: '$got'" >&2
  return 1
}

# SIGKILL after a Replace All of 1.35 M matches on the 50 MB page (replaced), or after its
# Undo (undone): the page comes back with the step, or without it, and the typing.
run_replace_case() {
  local moment="$1" first
  export XDG_STATE_HOME="$WORK/state-replace-$moment"
  start_scrivlet big.txt
  local pid="${PIDS[-1]}"
  wait_title '/big\.txt-Scrivlet$' || fail "replace/$moment: the file did not open"
  sleep 0.5
  xdotool mousemove --window "$WID" 600 500 click 1
  sleep 0.2
  xdotool key ctrl+End
  type_text "$early"
  xdotool key ctrl+h
  sleep 0.5
  xdotool type --delay 20 forty
  xdotool key Tab Tab Tab Tab
  xdotool type --delay 20 40
  xdotool key shift+Tab space
  # It ends by saying no more is found, in a box of its own.
  local said="" id
  for _ in $(seq 600); do
    for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true); do
      [ "$id" != "$WID" ] && xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep -vq '"progress"' &&
        [ "$(xdotool getwindowname "$id" 2>/dev/null)" != "" ] && said="$id"
    done
    [ -n "$said" ] && break
    sleep 0.1
  done
  [ -n "$said" ] || fail "replace/$moment: Replace All did not end"
  echo "replace/$moment: Replace All ended with '$(xdotool getwindowname "$said")'"
  xdotool windowfocus --sync "$said" 2>/dev/null || true
  xdotool key Return
  sleep 0.5
  xdotool mousemove --window "$WID" 600 500 click 1
  wait_line first 'a line of the large file, 40 bytes..' || fail "replace/$moment: Replace All did not end"
  first='a line of the large file, 40 bytes..'
  if [ "$moment" = undone ]; then
    xdotool key ctrl+z
    first='a line of the large file, forty bytes..'
    wait_line first "$first" || fail "replace/$moment: Undo did not take the step back"
  fi
  sleep 1.2
  kill -s KILL "$pid"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  start_scrivlet
  local box
  box="$(wait_question)" || fail "replace/$moment: no question after the signal"
  xdotool windowfocus --sync "$box" 2>/dev/null || true
  xdotool key Return
  sleep 3
  xdotool mousemove --window "$WID" 600 500 click 1
  sleep 0.2
  wait_line first "$first" || fail "replace/$moment: the first line came back otherwise"
  wait_line before-last "${first}" || fail "replace/$moment: the file's last line came back otherwise"
  wait_line last "$early" || fail "replace/$moment: the typing did not come back"
  kill -KILL "${PIDS[-1]}"
  wait "${PIDS[-1]}" 2>/dev/null || true
  rm -rf "$XDG_STATE_HOME"
  echo "KILL/replace/$moment: ok"
}

# change_case OPTION [nowait]: Format, Change Case, the option at OPTION's place (1: Upper
# Case, 2: Lower Case), Ok; then (unless nowait) waits until the first line shows it. Up
# twice from wherever the menu opens lands on Change Case (the item before the last).
change_case() {
  local y want
  case "$1" in
    1) y=126; want='A LINE OF THE LARGE FILE, FORTY BYTES..' ;;
    2) y=158; want='a line of the large file, forty bytes..' ;;
  esac
  xdotool key alt+o
  sleep 0.3
  xdotool key Up Up Return
  sleep 0.5
  xdotool mousemove --window "$WID" 98 "$y" click 1
  sleep 0.2
  xdotool mousemove --window "$WID" 286 126 click 1
  [ "${2:-}" = nowait ] && return 0
  sleep 0.3
  xdotool mousemove --window "$WID" 600 500 click 1
  wait_line first "$want"
}

# SIGKILL while a checkpoint compacts the journal: three case conversions of the 50 MB page
# journal 150 MB, past twice the page; the kill comes as soon as the checkpoint's file is
# there. The page comes back as the last conversion left it, typing included.
run_checkpoint_case() {
  export XDG_STATE_HOME="$WORK/state-checkpoint"
  start_scrivlet big.txt
  local pid="${PIDS[-1]}" found=""
  wait_title '/big\.txt-Scrivlet$' || fail "checkpoint: the file did not open"
  sleep 0.5
  xdotool mousemove --window "$WID" 600 500 click 1
  sleep 0.2
  xdotool key ctrl+End
  type_text "$early"
  change_case 1 || fail "checkpoint: Upper Case did not take"
  change_case 2 || fail "checkpoint: Lower Case did not take"
  change_case 1 nowait
  for _ in $(seq 4000); do
    found="$(ls "$XDG_STATE_HOME"/scrivlet/sessions/*/page*.new 2>/dev/null | head -n1 || true)"
    [ -n "$found" ] && break
    sleep 0.005
  done
  [ -n "$found" ] || fail "checkpoint: no checkpoint began"
  kill -s KILL "$pid"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  start_scrivlet
  local box
  box="$(wait_question)" || fail "checkpoint: no question after the signal"
  xdotool windowfocus --sync "$box" 2>/dev/null || true
  xdotool key Return
  sleep 3
  xdotool mousemove --window "$WID" 600 500 click 1
  sleep 0.2
  wait_line first 'A LINE OF THE LARGE FILE, FORTY BYTES..' || fail "checkpoint: the first line came back otherwise"
  wait_line before-last 'A LINE OF THE LARGE FILE, FORTY BYTES..' || fail "checkpoint: the file's last line came back otherwise"
  wait_line last "${early^^}" || fail "checkpoint: the typing did not come back"
  kill -KILL "${PIDS[-1]}"
  wait "${PIDS[-1]}" 2>/dev/null || true
  rm -rf "$XDG_STATE_HOME"
  echo "KILL/checkpoint/during: ok"
}

# KILL_MATRIX_ONLY=PATTERN runs the cases whose "signal/page/moment" matches it.
for sig in KILL TERM HUP SEGV; do
  for page in untitled small large; do
    for moment in typing idle dialog; do
      [[ "$sig/$page/$moment" =~ ${KILL_MATRIX_ONLY:-.} ]] || continue
      run_case "$sig" "$page" "$moment"
    done
  done
done
for moment in replaced undone; do
  [[ "KILL/replace/$moment" =~ ${KILL_MATRIX_ONLY:-.} ]] || continue
  run_replace_case "$moment"
done
[[ "KILL/checkpoint/during" =~ ${KILL_MATRIX_ONLY:-.} ]] && run_checkpoint_case
cmp -s small.txt small.before || fail "the small file changed on disk"
[ "$(md5sum < big.txt)" = "$big_sum" ] || fail "the 50 MB file changed on disk"
[ "$(md5sum < large.txt)" = "$large_sum" ] && [ "$(stat -c %Y.%y large.txt)" = "$large_mtime" ] ||
  fail "the large file changed on disk"
echo "kill_matrix: ok"
