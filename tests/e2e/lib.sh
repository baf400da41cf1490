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

# start_scrivlet [args...]: starts the program; sets WID to its window.
start_scrivlet() {
  "$BIN" "$@" >"$WORK/scrivlet.log" 2>&1 &
  PIDS+=($!)
  WID=""
  # Up to 20 s: a start that first reads a 100 MB file back from a journal, on a busy machine.
  for _ in $(seq 200); do
    WID="$(xdotool search --onlyvisible --name -- '-Scrivlet$' 2>/dev/null | head -n1 || true)"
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

# wait_title PATTERN: waits until some visible window's name matches.
wait_title() { wait_window "$1" >/dev/null; }

# focus WID: gives the window the keyboard and lets it settle.
focus() {
  xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  sleep 0.3
}

# expect_page_text FORMAT: the current page, selected and copied with the keyboard, holds
# exactly printf FORMAT (CR LF and trailing blanks included).
expect_page_text() {
  xdotool key ctrl+Home shift+ctrl+End ctrl+c
  sleep 0.3
  local got want
  got="$(xclip -o -selection clipboard 2>/dev/null | od -c | tr -s ' ')"
  want="$(printf "$1" | od -c | tr -s ' ')"
  [ "$got" = "$want" ] || fail "page holds: $got"
}
