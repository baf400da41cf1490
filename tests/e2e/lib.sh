# Shared helpers for the end-to-end scripts: start the real program on the X display,
# find its window, type into it, and always clean up.
set -euo pipefail
BIN="$1"
ARTIFACTS="${2:-/tmp/scrivlet-artifacts}"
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

cleanup() {
  for p in "${PIDS[@]:-}"; do [ -n "$p" ] && stop_pid "$p"; done
  rm -rf "$WORK"
}

# stop_pid PID: asks the process to end, waits up to five seconds, then kills it.
stop_pid() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$1" 2>/dev/null || true
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; shot "failure-$(basename "$0" .sh)"; exit 1; }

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
    "$@" >"$log" 2>&1 &
    pid=$!
    PIDS+=($pid)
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

# start_scrivlet [args...]: starts the program; sets WID to its window.
start_scrivlet() {
  launch "$WORK/scrivlet.log" "$BIN" "$@"
  WID=""
  for _ in $(seq 200); do
    WID="$(xdotool search --all --onlyvisible --pid "$LAUNCHED" --name -- '-Scrivlet$' 2>/dev/null | head -n1 || true)"
    [ -n "$WID" ] && break
    sleep 0.1
  done
  [ -n "$WID" ] || fail "no Scrivlet window appeared"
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

# wait_title PATTERN: waits until some visible window's name matches.
wait_title() { wait_window "$1" >/dev/null; }

# focus WID: gives the window the keyboard and lets it settle.
focus() {
  xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  sleep 0.3
}

# The synthetic keyboard (XTEST) has been seen to lose a key on a heavily loaded machine.
# The helpers below never trust a key to have arrived: they read back what it did. A read
# copies a selection through the clipboard after putting a mark of our own there; once the
# mark is gone, the program has handled every key sent before the copy (X delivers them in
# order), so what the read lacks was lost, not late, and only that is sent again.

# copy_keys KEYS...: sends KEYS, which select something and copy it, and prints what was
# copied. KEYS must not depend on where they start (begin with End, ctrl+End or the like):
# they are sent again, up to three times, while the mark stays. Fails (status 1, nothing
# printed) when nothing was copied: an empty selection copies nothing.
copy_keys() {
  local mark="scrivlet-e2e-mark-$$-$RANDOM$RANDOM" holder got="" try i
  # -quiet keeps xclip in the foreground, so it is ours to end.
  printf '%s' "$mark" | xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
  holder=$!
  for _ in $(seq 50); do
    [ "$(xclip -o -selection clipboard 2>/dev/null)" = "$mark" ] && break
    sleep 0.02
  done
  for try in 1 2 3; do
    xdotool key "$@"
    for i in $(seq 40); do
      got="$(xclip -o -selection clipboard 2>/dev/null; echo .)"
      got="${got%.}"
      [ "$got" != "$mark" ] && break
      sleep 0.05
    done
    [ "$got" != "$mark" ] && break
  done
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  [ "$got" != "$mark" ] || return 1
  printf '%s' "$got"
}

# line_before_caret: the current line from its start to the caret, which is at the line's
# end; the caret is put back there.
line_before_caret() {
  local got rc=0
  got="$(copy_keys End shift+Home ctrl+c)" || rc=1
  # Twice: a lost End would leave the line selected for the next key to replace.
  xdotool key End End
  printf '%s' "$got"
  return $rc
}

# press_return: Return at the end of the page, sent again until a line break stands
# before the caret.
press_return() {
  local got
  for _ in 1 2 3 4 5; do
    xdotool key Return
    got="$(copy_keys ctrl+End shift+Left ctrl+c | od -An -c | tr -d ' \n')" || true
    xdotool key ctrl+End ctrl+End
    [ "$got" = '\r\n' ] && return 0
  done
  fail "Return did not reach the page (before the caret: $got)"
}

# type_text TEXT [BEFORE]: types TEXT (ASCII, lines apart with \n) at the caret, at the end
# of a line that holds BEFORE (nothing when not given; a \n is a Return, so typing goes on
# at the end of the page). Each line is read back; keys that were lost are typed again,
# after Backspace over anything typed after the first one missing.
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

type_line() {
  local part="$1" before="$2" got rest common n round
  xdotool type --delay 20 -- "$part"
  for round in 1 2 3 4 5 6; do
    got="$(line_before_caret)" || got=""
    # A short read (a selection key lost) is not taken as the page's text: read again.
    if [ "$got" != "$before$part" ]; then got="$(line_before_caret)" || got=""; fi
    [ "$got" = "$before$part" ] && return 0
    [ "${got:0:${#before}}" = "$before" ] || fail "typing changed the text before the caret: '$got'"
    rest="${got:${#before}}"
    common=0
    while [ $common -lt ${#rest} ] && [ $common -lt ${#part} ] &&
      [ "${rest:$common:1}" = "${part:$common:1}" ]; do common=$((common + 1)); done
    echo "type_text: round $round: typed '$part', the line ends '$rest'; typing again" >&2
    n=$((${#rest} - common))
    [ $n -gt 0 ] && xdotool key --delay 20 --repeat "$n" BackSpace
    [ $common -lt ${#part} ] && xdotool type --delay 20 -- "${part:$common}"
  done
  fail "typing did not reach the page: the line ends '$rest', want '$part'"
}

# type_field TEXT: replaces what the focused one-line box (a dialog's file name) holds by
# TEXT, typed again until select all and copy read it back.
type_field() {
  local got=""
  for _ in 1 2 3 4; do
    xdotool key ctrl+a
    xdotool type --delay 20 -- "$1"
    got="$(copy_keys ctrl+a ctrl+c)" || got=""
    [ "$got" = "$1" ] && { xdotool key End; return 0; }
    echo "type_field: the box held '$got', want '$1'; typed again" >&2
  done
  fail "the box holds '$got', want '$1'"
}

# expect_page_text FORMAT: the current page, selected and copied with the keyboard, holds
# exactly printf FORMAT (CR LF and trailing blanks included).
expect_page_text() {
  local got want
  want="$(printf "$1" | od -c | tr -s ' ')"
  got="$(copy_keys ctrl+Home shift+ctrl+End ctrl+c | od -c | tr -s ' ')" || true
  # A copy that lacks something may be a lost selection key: read once more.
  [ "$got" = "$want" ] || got="$(copy_keys ctrl+Home shift+ctrl+End ctrl+c | od -c | tr -s ' ')" || true
  [ "$got" = "$want" ] || fail "page holds: $got"
}
