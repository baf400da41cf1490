#!/usr/bin/env bash
# The program native on Wayland: under weston's headless backend (its own socket, in a
# runtime folder of this script's own, 0700) and with no X display at all, the window
# shows with a file from the command line, the page text reads back over AT-SPI, Save As
# run through AT-SPI actions writes the same bytes, a second `scrivlet FILE` hands its file
# to the window as a new tab over the session bus, and the process holds a connection to
# the compositor and has loaded no X11 platform plugin.
if [ -z "${SCRIVLET_WAYLAND_BUS:-}" ]; then
  # The session bus ends with this script, and the accessibility bus with it.
  SCRIVLET_WAYLAND_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
set -euo pipefail
BIN="$(readlink -f "$1")"
ARTIFACTS="${2:-/tmp/scrivlet-artifacts}"
mkdir -p "$ARTIFACTS"
reader="$(readlink -f "$(dirname "$0")")/atspi_reader.py"
# The system interpreter: python3-gi is installed for it, not for any other on the PATH.
py=/usr/bin/python3
unset DISPLAY
WORK="$(mktemp -d)"
export XDG_RUNTIME_DIR="$WORK/run"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export XDG_STATE_HOME="$WORK/state"
PIDS=()
stop_pid() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$1" 2>/dev/null || true
}
cleanup() {
  local i
  # The programs first, the compositor last.
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do stop_pid "${PIDS[$i]}"; done
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$WORK"/*.log; do [ -e "$f" ] && cp "$f" "$ARTIFACTS/wayland-$(basename "$f")"; done
  exit 1
}

socket="wayland-scrivlet-$$"
weston --backend=headless-backend.so --socket="$socket" --idle-time=0 --no-config >"$WORK/weston.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/$socket" ] && break; sleep 0.1; done
[ -S "$XDG_RUNTIME_DIR/$socket" ] || fail "weston did not start: $(cat "$WORK/weston.log")"
/usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 >"$WORK/atspi.log" 2>&1 &
PIDS+=($!)
export WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
# Qt 6.4's Wayland input method reads the seat's text input while it paints a focused line
# edit, and crashes when the compositor has no seat, as the headless backend has none: the
# compose input method stands in (a desktop always has a seat).
export QT_IM_MODULE=compose

# expect WHAT GOT WANT
expect() { [ "$2" = "$3" ] || fail "$1: got
$2
want
$3"; }
# title_is FILE: the window's title names FILE within ten seconds.
title_is() {
  local got=""
  for _ in $(seq 50); do
    got="$("$py" "$reader" "$pid" title 2>"$WORK/reader.log")" || true
    [ "$got" = "\"$1-Scrivlet\"" ] && return 0
    sleep 0.2
  done
  fail "the window is titled $got, want $1-Scrivlet ($(cat "$WORK/reader.log" "$WORK/scrivlet.log"))"
}

printf 'hello\r\nw\xc3\xb6rld, \xf0\x9f\x98\x80\r\n' >"$WORK/a.txt"
printf 'bravo\n' >"$WORK/b.txt"
cd "$WORK"
"$BIN" a.txt >"$WORK/scrivlet.log" 2>&1 &
pid=$!
PIDS+=($pid)
title_is "$WORK/a.txt"

# Wayland and nothing else: the platform asked for, no DISPLAY, the Wayland plugin loaded
# and no X11 one, and a socket whose other end is weston's.
tr '\0' '\n' <"/proc/$pid/environ" | grep -qx 'QT_QPA_PLATFORM=wayland' || fail "the program does not run with QT_QPA_PLATFORM=wayland"
tr '\0' '\n' <"/proc/$pid/environ" | grep -q '^DISPLAY=' && fail "the program has a DISPLAY"
grep -q 'platforms/libqwayland' "/proc/$pid/maps" || fail "the Wayland platform plugin is not loaded"
grep -q 'platforms/libqxcb' "/proc/$pid/maps" && fail "the X11 platform plugin is loaded"
weston_pid="${PIDS[0]}"
connected=""
for peer in $(ss -xpH | awk -v p="pid=$pid," 'index($0, p) { print $8 }'); do
  ss -xpH | awk -v i="$peer" '$6 == i' | grep -q "pid=$weston_pid," && connected=1
done
[ -n "$connected" ] || fail "the program has no connection to the compositor: $(ss -xpH | grep "pid=$pid,")"

# The page text as a screen reader reads it (CR LF and an emoji included).
expect "page text" "$("$py" "$reader" "$pid" shown tabs)" '"hello\r\nwörld, 😀\r\n"
["a"]'

# Save As through the accessible actions: File > Save as, the name box, Save.
"$py" "$reader" "$pid" saveas "$WORK/copy.txt" || fail "Save As through AT-SPI failed"
title_is "$WORK/copy.txt"
cmp "$WORK/a.txt" "$WORK/copy.txt" || fail "Save As wrote other bytes: $(od -c "$WORK/copy.txt" | head)"

# A second launch hands its file over the session bus: a new tab, current, in this window.
rc=0
timeout 30 "$BIN" b.txt >"$WORK/launcher.log" 2>&1 || rc=$?
expect "the launcher's status ($(cat "$WORK/launcher.log"))" "$rc" 0
title_is "$WORK/b.txt"
expect "after the hand-over" "$("$py" "$reader" "$pid" tabs shown)" '["copy", "b"]
"bravo\r\n"'
echo "wayland: ok"
