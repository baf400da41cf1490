# Shared helpers for the end-to-end scripts: start the real program on the X display,
# find its window, type into it, and always clean up.
#
# Exit status: 0 passed; 75 when a key never reached the program however often it was
# sent (proved by the key watcher below: nothing the program did is in doubt, and the
# harness may run the script once more); any other status is a failure.
set -euo pipefail
# A script that reads the program as a screen reader does sets E2E_SCREEN_READER=1 before
# it sources this file: it then runs on a session bus of its own, which ends with it.
if [ "${E2E_SCREEN_READER:-0}" = 1 ] && [ -z "${SCRIVLET_A11Y_BUS:-}" ]; then
  SCRIVLET_A11Y_BUS=1 SCRIVLET_OWN_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
BIN="$1"
# This folder (the scripts' helpers), whatever folder a script changes to.
E2E_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ARTIFACTS="${2:-/tmp/scrivlet-artifacts}"
SCRIPT_NAME="$(basename "$0" .sh)"
mkdir -p "$ARTIFACTS"
: "${DISPLAY:?an X display is needed (scripts/test.sh starts Xvfb)}"
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
WORK="$(mktemp -d)"
# The journal of unsaved pages goes here, never into the real home.
export XDG_STATE_HOME="$WORK/state"
# Files named on a command line go to a running window over the session bus: a script
# that has not started a bus of its own must not hand its files to a window of the
# desktop it runs on, so it gets an address where no bus listens.
[ -n "${SCRIVLET_OWN_BUS:-}" ] || export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-bus"
PIDS=()
# The output of every program started with launch, searched for sanitizer reports.
LOGS=()
# Commands run first when the script ends, however it ends (on_exit CMD).
EXIT_HOOKS=()
on_exit() { EXIT_HOOKS+=("$1"); }

cleanup() {
  local rc=$? hook log
  for hook in "${EXIT_HOOKS[@]:-}"; do [ -n "$hook" ] && { eval "$hook" || true; }; done
  for p in "${PIDS[@]:-}"; do [ -n "$p" ] && stop_pid "$p"; done
  # The program's own output and the keys it was given stay beside the screenshots.
  mkdir -p "$ARTIFACTS/logs"
  for log in $(printf '%s\n' "${LOGS[@]:-}" "$WORK/keys.log" | sort -u); do
    [ -n "$log" ] && [ -f "$log" ] && cp "$log" "$ARTIFACTS/logs/" 2>/dev/null || true
  done
  # After a failure the journals too (a failed restore is read from them), when small.
  if [ "$rc" != 0 ] && [ -d "$XDG_STATE_HOME" ] &&
    [ "$(du -sm "$XDG_STATE_HOME" 2>/dev/null | cut -f1)" -lt 50 ]; then
    rm -rf "$ARTIFACTS/state"
    cp -r "$XDG_STATE_HOME" "$ARTIFACTS/state" 2>/dev/null || true
  fi
  # A sanitizer's report fails the run even where the script saw nothing wrong (the
  # program may have reported at its exit).
  for log in $(printf '%s\n' "${LOGS[@]:-}" | sort -u); do
    [ -f "$log" ] || continue
    if grep -Eq 'ERROR: (Address|Leak|Thread|Memory)Sanitizer|runtime error: ' "$log"; then
      echo "FAIL: a sanitizer reported in $(basename "$log"):" >&2
      cat "$log" >&2
      rm -rf "$WORK"
      exit 1
    fi
  done
  rm -rf "$WORK"
  return $rc
}

# stop_pid PID: asks the process to end, waits up to five seconds, then kills it.
# A process's start time (clock ticks after boot): with its number it names one process,
# where the number alone may name a newer one once the first has ended and been reaped.
# Empty when PID names no process now.
pid_start() { { sed 's/.*) //' "/proc/$1/stat" 2>/dev/null || true; } | cut -d' ' -f20; }
declare -A PID_START=()
# track PID: PID is stopped when the script ends, unless it has ended already.
track() {
  [ -n "$1" ] || return 0
  PIDS+=("$1")
  PID_START[$1]="$(pid_start "$1")"
  [ -n "${PID_START[$1]}" ] || PID_START[$1]=gone  # ended already: its number is no longer its own
}
# same_process PID: PID still names the process it named when it was tracked (a number the
# script never tracked is taken as it is).
same_process() {
  local want="${PID_START[$1]:-}"
  [ -z "$want" ] || [ "$(pid_start "$1")" = "$want" ]
}
stop_pid() {
  same_process "$1" || return 0
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  same_process "$1" && kill -9 "$1" 2>/dev/null || true
}
trap cleanup EXIT
if [ "${E2E_SCREEN_READER:-0}" = 1 ]; then
  /usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 >"$WORK/bus.log" 2>&1 &
  track $!
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
fi
# screen_reader PID QUERY...: the program's accessibility tree read over AT-SPI, one JSON
# value a line (see atspi_reader.py; the system interpreter, for which python3-gi is
# installed).
screen_reader() { /usr/bin/python3 "$E2E_DIR/atspi_reader.py" "$@"; }

# fail and lost may be called inside a command substitution: they end the script itself.
trap 'exit 1' TERM
trap 'exit 75' USR1

fail() {
  echo "FAIL: $*" >&2
  shot "failure-$SCRIPT_NAME"
  [ "$BASHPID" = "$$" ] || kill -TERM "$$"
  exit 1
}

# lost WHAT: ends the script with status 75: a key never reached the program (the key
# watcher saw no delivery of it to any program).
lost() {
  echo "LOST KEY: $*" >&2
  shot "lost-key-$SCRIPT_NAME"
  [ "$BASHPID" = "$$" ] || kill -USR1 "$$"
  exit 75
}

shot() { import -window root "$ARTIFACTS/$1.png" 2>/dev/null || true; }

# launch LOG PROGRAM [args...]: starts PROGRAM (output to LOG), adds it to PIDS and sets
# LAUNCHED to its process id once it shows a window (up to 20 s: a start that first reads a
# 100 MB file back from a journal, on a busy machine). A start the X server refused (its log
# says it could not connect to the display, which a loaded machine has been seen to do) is
# made again, up to three times; any other end before a window shows fails with the log.
launch() {
  local log="$1" pid try
  shift
  for try in 1 2 3; do
    # An earlier start's output is kept for the sanitizer check: the log names the last.
    if [ -e "$log" ]; then
      LOG_SERIAL=$((${LOG_SERIAL:-0} + 1))
      mv "$log" "$log.$LOG_SERIAL"
      LOGS+=("$log.$LOG_SERIAL")
    fi
    "$@" >"$log" 2>&1 &
    pid=$!
    LOGS+=("$log")
    track $pid
    for _ in $(seq 200); do
      [ -n "$(xdotool search --all --onlyvisible --pid "$pid" --name . 2>/dev/null | head -n1)" ] &&
        { LAUNCHED=$pid; return 0; }
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "no window of $1 appeared"
    wait "$pid" 2>/dev/null || true
    unset 'PIDS[-1]'
    grep -q "could not connect to display" "$log" || fail "$1 ended before its window appeared: $(cat "$log")"
    echo "launch: the X server refused the connection of $1; starting it again" >&2
    sleep 1
  done
  fail "the X server refused $1 three times: $(cat "$log")"
}

# Window ids are looked up where they are used, never kept across a dialog: a box or a
# progress window that came and went may have taken the main window's id with it (a click
# on a stale id ends xdotool with BadWindow). WID, set when a program starts, serves only
# until its first dialog; after one, use the helpers below, which find the window again.

# main_window [PID]: the id of the visible main window (titled "...-Scrivlet") of process
# PID (default MAIN_PID, the program start_scrivlet or wait_main_window saw last), now.
main_window() {
  xdotool search --all --onlyvisible --pid "${1:-$MAIN_PID}" --name -- '-Scrivlet$' 2>/dev/null | head -n1 || true
}

# wait_main_window PID: sets WID to the main window of process PID, waiting up to 20 s for
# it, and MAIN_PID to PID.
wait_main_window() {
  WID=""
  MAIN_PID="$1"
  for _ in $(seq 200); do
    WID="$(main_window "$1")"
    [ -n "$WID" ] && break
    sleep 0.1
  done
  [ -n "$WID" ] || fail "no Scrivlet window of process $1 appeared"
}

# on_main CMD...: runs the xdotool command CMD with the main window's id, found afresh,
# in place of every "%w" of it; when the window went between the search and the command,
# searches again (up to ten seconds). Sets WID to the id used.
on_main() {
  local w a try
  local -a cmd
  for try in $(seq 100); do
    w="$(main_window)"
    if [ -n "$w" ]; then
      cmd=()
      for a in "$@"; do cmd+=("${a//%w/$w}"); done
      xdotool "${cmd[@]}" 2>/dev/null && { WID="$w"; return 0; }
    fi
    sleep 0.1
  done
  fail "xdotool $* on the main window of process $MAIN_PID failed for ten seconds (window '$(main_window)')"
}

# click_main X Y: a click at (X, Y) of the main window.
click_main() { on_main mousemove --window %w "$1" "$2" click 1; }

# focus_main: the keyboard to the main window.
focus_main() {
  on_main windowfocus --sync %w
  sleep 0.3
}

# main_title: the main window's title now.
main_title() {
  local t
  for _ in $(seq 50); do
    t="$(xdotool getwindowname "$(main_window)" 2>/dev/null)" && { printf '%s' "$t"; return 0; }
    sleep 0.1
  done
  return 1
}

# start_scrivlet [args...]: starts the program; sets WID to its window.
start_scrivlet() {
  launch "$WORK/scrivlet.log" "$BIN" "$@"
  wait_main_window "$LAUNCHED"
  xdotool windowactivate --sync "$WID" 2>/dev/null || xdotool windowfocus --sync "$WID" 2>/dev/null || true
  sleep 0.3
}

window_title() { xdotool getwindowname "$1"; }

# wait_window PATTERN: waits up to ten seconds for a visible window whose name matches;
# prints its id.
wait_window() {
  local id=""
  for _ in $(seq 100); do
    id="$(xdotool search --onlyvisible --name -- "$1" 2>/dev/null | head -n1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# wait_question: waits up to twenty seconds for a box titled "Scrivlet" that is no progress
# window (those have the same title: a start that checks a large file shows one before it
# asks); prints its id.
wait_question() {
  local id
  for _ in $(seq 200); do
    for id in $(xdotool search --onlyvisible --name '^Scrivlet$' 2>/dev/null || true); do
      xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep -q '"progress"' || { echo "$id"; return 0; }
    done
    sleep 0.1
  done
  return 1
}

# wait_role ROLE: waits up to twenty seconds for a visible window titled "Scrivlet"; prints
# its id when its WM_WINDOW_ROLE is ROLE, fails when a window of another role shows first
# (a message box where a progress window belongs).
wait_role() {
  local id role
  for _ in $(seq 200); do
    for id in $(xdotool search --onlyvisible --name '^Scrivlet$' 2>/dev/null || true); do
      role="$(xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null || true)"
      [[ "$role" == *"\"$1\""* ]] && { echo "$id"; return 0; }
      [[ "$role" == *" = "* ]] && role="${role#*= }" || role="none"
      fail "a window titled Scrivlet of role $role showed where one of role \"$1\" belongs"
    done
    sleep 0.1
  done
  return 1
}

# wait_title PATTERN: waits until some visible window's name matches.
wait_title() { wait_window "$1" >/dev/null; }

# focus WID: gives the window the keyboard and lets it settle.
focus() {
  xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  sleep 0.3
}

# The synthetic keyboard (XTEST) has been seen to lose a key on a heavily loaded machine;
# a program can lose one too. The key watcher (keywatch.py, the X RECORD extension) tells
# the two apart: it records every key the X server hands to a program. The helpers below
# send again only what the watcher proves was never handed over; a key the program was
# given that did not do its part fails the script as the program's fault. Text is read
# back through the clipboard after a mark of our own is put there: once the mark is gone,
# the program has handled every key sent before the copy (X delivers them in order).
KEYS_CTL="$WORK/keys.ctl"
mkfifo "$KEYS_CTL"
/usr/bin/python3 "$E2E_DIR/keywatch.py" "$KEYS_CTL" "$WORK/keys.log" \
  >"$WORK/keywatch.out" 2>&1 &
KEYWATCH_PID=$!
export SCRIVLET_KEYS_CTL="$KEYS_CTL"
on_exit 'kill "$KEYWATCH_PID" 2>/dev/null'
for _ in $(seq 100); do
  grep -q '^ready$' "$WORK/keywatch.out" 2>/dev/null && break
  kill -0 "$KEYWATCH_PID" 2>/dev/null || break
  sleep 0.1
done
grep -q '^ready$' "$WORK/keywatch.out" || fail "the key watcher did not start: $(cat "$WORK/keywatch.out")"

# keys_ask COMMAND [ARGS...]: the key watcher's answer to a command (see keywatch.py).
keys_ask() {
  local reply
  kill -0 "$KEYWATCH_PID" 2>/dev/null || fail "the key watcher ended: $(cat "$WORK/keywatch.out")"
  reply="$(mktemp -u "$WORK/keys.reply.XXXXXX")"
  mkfifo "$reply"
  echo "$1 $reply ${*:2}" >"$KEYS_CTL"
  timeout 30 cat "$reply" || { rm -f "$reply"; fail "the key watcher did not answer $1: $(cat "$WORK/keywatch.out")"; }
  rm -f "$reply"
}
# keys_mark: how many keys the programs have been given so far.
keys_mark() { keys_ask mark; }
# keys_since N: the keys given after the first N, one a line, written as key_names writes
# them.
keys_since() { keys_ask since "$1"; }
# key_names KEY...: each xdotool key name as the watcher writes a delivery of it: a
# character typed without Ctrl or Alt as itself ("space" is " "), any other key as its
# modifiers in the order ctrl, alt, shift and its name ("shift+ctrl+End" is ctrl+shift+End).
key_names() { keys_ask names "$@"; }

# keys_cover SENT GIVEN: compares the keys sent with those the programs were given (both as
# key_names writes them, one a line); prints "all" when every key sent was given in order
# (a key the server's auto-repeat gave twice counts once), "some" when only some were and
# nothing else was, and "foreign" when a key was given that was not sent (one that came
# without its modifier, a letter typed where a command was meant, or a key of another
# sender): nothing mends what such a key did, and the script fails.
keys_cover() {
  local -a sent given
  local i=0 k t skipped=0
  [ -n "$2" ] || { echo some; return 0; }
  mapfile -t sent <<<"$1"
  mapfile -t given <<<"$2"
  for t in "${given[@]}"; do
    if [ $i -gt 0 ] && [ "$t" = "${sent[$((i - 1))]}" ]; then continue; fi
    k=$i
    while [ $k -lt ${#sent[@]} ] && [ "${sent[$k]}" != "$t" ]; do k=$((k + 1)); done
    [ $k -lt ${#sent[@]} ] || { echo foreign; return 0; }
    [ $k -gt $i ] && skipped=1
    i=$((k + 1))
  done
  if [ $skipped = 0 ] && [ $i = ${#sent[@]} ]; then echo all; else echo some; fi
}

# keys_given_since N SENT: the keys given after mark N, waiting a moment for the slow
# before anything is taken as missing (SENT as key_names writes it).
keys_given_since() {
  local got
  got="$(keys_since "$1")"
  [ "$(keys_cover "$2" "$got")" = some ] && { sleep 0.3; got="$(keys_since "$1")"; }
  printf '%s' "$got"
}

# keys KEY...: presses the keys (xdotool key names) one at a time, the next once the one
# before was given to a program. A key that was never given is sent again, up to three
# times in all, then the script ends with status 75; a key given that was not sent (see
# keys_cover) fails it.
keys() {
  local k want n got try
  for k in "$@"; do
    want="$(key_names "$k")"
    for try in 1 2 3 4; do
      [ $try -lt 4 ] || lost "$k never reached the program, sent three times"
      n="$(keys_mark)"
      xdotool key "$k"
      got="$(keys_given_since "$n" "$want")"
      case "$(keys_cover "$want" "$got")" in
        all) break ;;
        foreign) fail "$k was sent, and the program was given '$(echo $got)': keys nobody sent" ;;
      esac
      echo "keys: $k never reached the program; sent again" >&2
    done
  done
}

# keys_typed N BEFORE: the line the keys given after mark N make at the end of a line that
# held BEFORE: each character typed comes after it, a BackSpace takes the last one back,
# keys that type nothing (moves, selections, a copy) change nothing.
keys_typed() {
  local line="$2" t
  while IFS= read -r t; do
    case "$t" in
      BackSpace) line="${line%?}" ;;
      ?) line="$line$t" ;;
    esac
  done < <(keys_since "$1")
  printf '%s' "$line"
}

# copy_keys KEYS...: sends KEYS, which select something and copy it, and prints what was
# copied. KEYS must not depend on where they start (begin with End, ctrl+End or the like)
# and must change no text: when one of them never reached the program, they are all sent
# again (up to three times in all, then status 75). Fails (status 1, nothing printed) when
# every key arrived and nothing was copied: an empty selection copies nothing.
copy_keys() {
  local mark holder got="" try want n given cover
  want="$(key_names "$@")"
  for try in 1 2 3 4; do
    [ $try -lt 4 ] || lost "the keys $* of a read-back never all reached the program, sent three times"
    mark="scrivlet-e2e-mark-$$-$RANDOM$RANDOM"
    # -quiet keeps xclip in the foreground, so it is ours to end.
    printf '%s' "$mark" | xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
    holder=$!
    for _ in $(seq 50); do
      [ "$(xclip -o -selection clipboard 2>/dev/null)" = "$mark" ] && break
      sleep 0.02
    done
    n="$(keys_mark)"
    xdotool key "$@"
    given="$(keys_given_since "$n" "$want")"
    cover="$(keys_cover "$want" "$given")"
    [ "$cover" = foreign ] && { kill "$holder" 2>/dev/null; fail "$* were sent, and the program was given '$(echo $given)': keys nobody sent"; }
    # Once the copy itself arrived, what it copies comes (a slow program under the
    # sanitizers may take seconds); a copy that never arrived copies nothing.
    if [ "$cover" = all ] || [ "$(tail -n 1 <<<"$given")" = "$(tail -n 1 <<<"$want")" ]; then
      for _ in $(seq 200); do
        got="$(xclip -o -selection clipboard 2>/dev/null; echo .)"
        got="${got%.}"
        [ "$got" != "$mark" ] && break
        sleep 0.05
      done
    fi
    kill "$holder" 2>/dev/null || true
    wait "$holder" 2>/dev/null || true
    if [ "$cover" = all ]; then
      [ "$got" != "$mark" ] || return 1
      printf '%s' "$got"
      return 0
    fi
    echo "copy_keys: of $*, only '$(echo $given)' reached the program; read again" >&2
  done
}

# line_before_caret: the current line from its start to the caret, which is at the line's
# end; the caret is put back there.
line_before_caret() {
  local got rc=0
  got="$(copy_keys End shift+Home ctrl+c)" || rc=1
  keys End
  printf '%s' "$got"
  return $rc
}

# press_return: Return at the end of the page; a line break must then stand before the
# caret.
press_return() {
  local got
  keys Return
  got="$(copy_keys ctrl+End shift+Left ctrl+c | od -An -c | tr -d ' \n')" || true
  keys ctrl+End
  [ "$got" = '\r\n' ] || fail "Return reached the program, but before the caret stands '$got', no line break"
}

# type_text TEXT [BEFORE]: types TEXT (ASCII, lines apart with \n) at the caret, at the end
# of a line that holds BEFORE (nothing when not given; a \n is a Return, so typing goes on
# at the end of the page). Each line is read back and must be what the keys the program
# was given make; keys that never reached it are typed again, after Backspace over
# anything typed after the first one missing.
type_text() {
  local text="$1" before="${2:-}" part
  while :; do
    part="${text%%$'\n'*}"
    [ -n "$part" ] && type_line "$part" "$before"
    [ "$part" = "$text" ] && return 0
    text="${text#*$'\n'}"
    press_return
    before=""
    [ -n "$text" ] || return 0
  done
}

# mend_typed PART TYPED: after a read showed TYPED where PART was typed, takes back with
# BackSpace what follows the first key missing and types the rest of PART again.
mend_typed() {
  local part="$1" typed="$2" common=0 n
  while [ $common -lt ${#typed} ] && [ $common -lt ${#part} ] &&
    [ "${typed:$common:1}" = "${part:$common:1}" ]; do common=$((common + 1)); done
  n=$((${#typed} - common))
  [ $n -gt 0 ] && xdotool key --delay 20 --repeat "$n" BackSpace
  [ $common -lt ${#part} ] && xdotool type --delay 20 -- "${part:$common}"
  return 0
}

type_line() {
  local part="$1" before="$2" got="" model from round
  from="$(keys_mark)"
  xdotool type --delay 20 -- "$part"
  for round in 1 2 3 4 5 6; do
    got="$(line_before_caret)" || got=""
    model="$(keys_typed "$from" "$before")"
    [ "$got" = "$model" ] ||
      fail "typing '$part' after '$before': the keys the program was given make the line '$model', the page holds '$got'"
    [ "$got" = "$before$part" ] && return 0
    echo "type_text: round $round: typed '$part', the line ends '${got:${#before}}': the keys that never reached the program are typed again" >&2
    mend_typed "$part" "${got:${#before}}"
  done
  lost "typing '$part': after six rounds of typing again what never reached the program, the line ends '${got:${#before}}'"
}

# type_field TEXT: replaces what the focused one-line box (a dialog's file name) holds by
# TEXT; what select all and copy read back must be what the keys given make, and keys that
# never arrived are typed again.
type_field() {
  local got="" model from round
  keys ctrl+a
  from="$(keys_mark)"
  xdotool type --delay 20 -- "$1"
  for round in 1 2 3 4; do
    got="$(copy_keys ctrl+a ctrl+c)" || got=""
    keys End
    model="$(keys_typed "$from" "")"
    [ "$got" = "$model" ] || fail "the box holds '$got', the keys it was given make '$model'"
    [ "$got" = "$1" ] && return 0
    echo "type_field: the box holds '$got', want '$1': the keys that never reached the program are typed again" >&2
    mend_typed "$1" "$got"
  done
  lost "after four rounds of typing again what never reached the program, the box holds '$got', want '$1'"
}

# expect_page_text FORMAT: the current page, selected and copied with the keyboard, holds
# exactly printf FORMAT (CR LF and trailing blanks included).
expect_page_text() {
  local got want
  want="$(printf "$1" | od -c | tr -s ' ')"
  # copy_keys has made sure every key of the read arrived: a difference is the page's.
  got="$(copy_keys ctrl+Home shift+ctrl+End ctrl+c | od -c | tr -s ' ')" || true
  [ "$got" = "$want" ] || fail "page holds: $got"
}
