# After a signal at any moment, what was typed at least a second earlier comes back byte
# for byte in its page: signal {KILL, TERM, HUP, SEGV} x page {untitled, from a small file,
# from a 100 MB file} x moment {typing, idle, inside a dialog}, on the real program. The
# keys the program was given are recorded (lib.sh's key watcher), the restored page is
# read back with the keyboard.
# The file on disk is compared before and after: recovery never writes it. One more case
# kills the program while the base copy of a 1 GB page is written; then SIGKILL after a
# Replace All of 1.35 M matches on a 50 MB page, after its Undo, and while a checkpoint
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

# click_page: the keyboard into the page (a click in its middle of the main window, found
# again: after the restore question its id from before may be gone).
click_page() {
  click_main 600 500
  sleep 0.2
}

# restore_yes NAME SETTLE: after the signal, a start of the program must ask whether to
# restore; Yes, then SETTLE seconds for the restore, and the keyboard into the page.
restore_yes() {
  local box
  start_scrivlet
  box="$(wait_question)" || fail "$1: no question after the signal"
  xdotool windowfocus --sync "$box" 2>/dev/null || true
  keys Return
  sleep "$2"
  click_page
}

# end_case: the restored program ends, and its state folder goes.
end_case() {
  kill -KILL "${PIDS[-1]}"
  wait "${PIDS[-1]}" 2>/dev/null || true
  rm -rf "$XDG_STATE_HOME"
}

run_case() {
  local sig="$1" page="$2" moment="$3" base want
  export XDG_STATE_HOME="$WORK/state-$sig-$page-$moment"
  # Under AddressSanitizer a SEGV sent from outside ends the program as it would anywhere,
  # not as a report of a memory error.
  local asan="${ASAN_OPTIONS:-}"
  [ "$sig" = SEGV ] && export ASAN_OPTIONS="$asan:handle_segv=0"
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
  click_page
  keys ctrl+End
  if [ "$page" = large ]; then press_return; base=""; fi
  type_text "$early"
  # What was typed is there before the signal: the log and the page agree.
  local typed
  typed="$(page_text "$page")"
  keys ctrl+End
  [ "$typed" = "$base$early" ] || fail "$sig/$page/$moment: typing gave '$typed'"
  sleep 1.2
  local typer="" from
  from="$(keys_mark)"
  case "$moment" in
    typing)
      xdotool type --delay 15 "$late" &
      typer=$!
      sleep 0.25
      ;;
    idle) ;;
    dialog)
      keys ctrl+o
      wait_title "^Open" || fail "$sig/$page/$moment: the Open dialog did not appear: $(cat "$WORK/scrivlet.log")"
      ;;
  esac
  kill -s "$sig" "$pid"
  export ASAN_OPTIONS="$asan"
  cp "$WORK/scrivlet.log" "$ARTIFACTS/kill_matrix-before-$sig-$page-$moment.log"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$pid" 2>/dev/null && fail "$sig/$page/$moment: still running after the signal"
  # The typing runs to its end (into no window once the program is gone): a typist killed
  # between a key's press and release would leave the key held, and the server's
  # auto-repeat would type it into the next program.
  [ -n "$typer" ] && { wait "$typer" 2>/dev/null || true; }
  # What the late keys the program was given before it ended type.
  local given
  given="$(keys_typed "$from" "")"

  if [ "$page" = large ]; then restore_yes "$sig/$page/$moment" 2.8; else restore_yes "$sig/$page/$moment" 0.8; fi
  local got
  got="$(page_text "$page")"
  want="$base$early"
  if [ "$moment" = typing ]; then
    # All that came early, then some leading part of what came late.
    case "$got" in "$want"*) ;; *) fail "$sig/$page/$moment: restored '$got', want it to begin '$want'" ;; esac
    # The rest is a leading part of what the keys the program was given typed: a key lost
    # on the way never reached it, one it was given may come back or not, but only in order.
    case "$given" in "${got#"$want"}"*) ;; *)
      fail "$sig/$page/$moment: restored '$got', but the late keys the program was given typed '$given'" ;;
    esac
  else
    [ "$got" = "$want" ] || fail "$sig/$page/$moment: restored '$got', want '$want'"
  fi
  end_case
  echo "$sig/$page/$moment: ok"
}

# kill_and_restore NAME FILE SETTLE WORK [AFTER]: the SIGKILL cases of a file's page. In a
# state folder of its own the program opens FILE, the keyboard at the page's end; WORK NAME
# PID does the case's work and returns at the moment of the kill; SIGKILL; AFTER NAME (when
# given) looks at what the program left; then restore_yes NAME SETTLE. The restored
# program is left running for the case's checks (end_case ends it).
kill_and_restore() {
  local name="$1" file="$2" settle="$3" work="$4" after="${5:-}" pid
  export XDG_STATE_HOME="$WORK/state-${name//\//-}"
  start_scrivlet "$file"
  pid="${PIDS[-1]}"
  wait_title "/${file%.txt}\\.txt-Scrivlet\$" || fail "$name: the file did not open"
  sleep 0.5
  click_page
  xdotool key ctrl+End
  "$work" "$name" "$pid"
  kill -s KILL "$pid"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  wait "$pid" 2>/dev/null || true
  [ -z "$after" ] || "$after" "$name"
  restore_yes "$name" "$settle"
}

# SIGKILL while the base copy of a 1 GB page is written (the page's first edit starts it):
# the journal names no copy, the part written is never taken for one, and what was typed
# comes back from the file, which nobody changed.
copy_work() {
  keys Return
  # The typing read back (the program has every key), then the journal's 100 ms to write
  # it: a kill sooner may take keys the journal never had, which nothing promises back.
  # (Killed as soon as the copy showed, a loaded machine lost the whole line so.)
  type_line "$early" ""
  sleep 0.15
  # The copy starts once the file's hash is in (a moment after the Open).
  for _ in $(seq 60); do compgen -G "$(sessions)/*/base-*.part" >/dev/null && break; sleep 0.05; done
  compgen -G "$(sessions)/*/base-*.part" >/dev/null ||
    fail "$1: no base copy under way: $(ls -l "$(sessions)"/* 2>&1)"
}
# Killed before the copy was whole: only its part is there.
copy_killed() {
  compgen -G "$(sessions)/*/base-*[0-9a-f]" >/dev/null && fail "$1: the copy was whole before the kill"
  return 0
}
sessions() { printf '%s' "$XDG_STATE_HOME/scrivlet/sessions"; }

run_copy_case() {
  { yes 'a line of the huge file, forty bytes....' || true; } | head -n 26843545 > "$WORK/huge.txt"
  local sum mtime got
  sum="$(md5sum < "$WORK/huge.txt")"
  mtime="$(stat -c %Y.%y "$WORK/huge.txt")"
  kill_and_restore KILL/huge/copy huge.txt 6 copy_work copy_killed
  got="$(page_text large)"
  [ "$got" = "$early" ] || fail "KILL/huge/copy: restored '$got', want '$early'"
  end_case
  [ "$(md5sum < "$WORK/huge.txt")" = "$sum" ] && [ "$(stat -c %Y.%y "$WORK/huge.txt")" = "$mtime" ] ||
    fail "KILL/huge/copy: the file changed on disk"
  rm -f "$WORK/huge.txt"
  echo "KILL/huge/copy: ok"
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

# restored_lines NAME LINE TYPED: the restored page of big.txt holds its lines as LINE, the
# first and the file's last alike, and then TYPED.
restored_lines() {
  wait_line first "$2" || fail "$1: the first line came back otherwise"
  wait_line before-last "$2" || fail "$1: the file's last line came back otherwise"
  wait_line last "$3" || fail "$1: the typing did not come back"
}

replaced_line='a line of the large file, 40 bytes..'
big_line='a line of the large file, forty bytes..'

# SIGKILL after a Replace All of 1.35 M matches on the 50 MB page (replaced), or after its
# Undo (undone): the page comes back with the step, or without it, and the typing.
replace_work() {
  local pid="$2"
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
      [ "$id" != "$(main_window "$pid")" ] && xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep -vq '"progress"' &&
        [ "$(xdotool getwindowname "$id" 2>/dev/null)" != "" ] && said="$id"
    done
    [ -n "$said" ] && break
    sleep 0.1
  done
  [ -n "$said" ] || fail "$1: Replace All did not end"
  echo "$1: Replace All ended with '$(xdotool getwindowname "$said")'"
  xdotool windowfocus --sync "$said" 2>/dev/null || true
  xdotool key Return
  sleep 0.5
  click_main 600 500
  wait_line first "$replaced_line" || fail "$1: Replace All did not end"
  if [ "${1##*/}" = undone ]; then
    xdotool key ctrl+z
    wait_line first "$big_line" || fail "$1: Undo did not take the step back"
  fi
  sleep 1.2
}

run_replace_case() {
  local name="KILL/replace/$1" first="$replaced_line"
  [ "$1" = undone ] && first="$big_line"
  kill_and_restore "$name" big.txt 3 replace_work
  restored_lines "$name" "$first" "$early"
  end_case
  echo "$name: ok"
}

# change_case OPTION [nowait]: Format, Change Case, the option at OPTION's place (1: Upper
# Case, 2: Lower Case), Ok; then (unless nowait) waits until the first line shows it. Up
# twice from wherever the menu opens lands on Change Case (the item before the last).
change_case() {
  local y want
  case "$1" in
    1) y=126; want='A LINE OF THE LARGE FILE, FORTY BYTES..' ;;
    2) y=158; want="$big_line" ;;
  esac
  xdotool key alt+o
  sleep 0.3
  xdotool key Up Up Return
  sleep 0.5
  click_main 98 "$y"
  sleep 0.2
  click_main 286 126
  [ "${2:-}" = nowait ] && return 0
  sleep 0.3
  click_main 600 500
  wait_line first "$want"
}

# SIGKILL while a checkpoint compacts the journal: three case conversions of the 50 MB page
# journal 150 MB, past twice the page; the kill comes as soon as the checkpoint's file is
# there. The page comes back as the last conversion left it, typing included.
checkpoint_work() {
  local found=""
  type_text "$early"
  change_case 1 || fail "$1: Upper Case did not take"
  change_case 2 || fail "$1: Lower Case did not take"
  change_case 1 nowait
  for _ in $(seq 4000); do
    found="$(ls "$(sessions)"/*/page*.new 2>/dev/null | head -n1 || true)"
    [ -n "$found" ] && break
    sleep 0.005
  done
  [ -n "$found" ] || fail "$1: no checkpoint began"
}

run_checkpoint_case() {
  kill_and_restore KILL/checkpoint/during big.txt 3 checkpoint_work
  restored_lines KILL/checkpoint/during 'A LINE OF THE LARGE FILE, FORTY BYTES..' "${early^^}"
  end_case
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
[[ "KILL/huge/copy" =~ ${KILL_MATRIX_ONLY:-.} ]] && run_copy_case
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
