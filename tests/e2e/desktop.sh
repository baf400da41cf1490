#!/usr/bin/env bash
# Files named on the command line go to the running window over a private session bus (a
# dbus-daemon of this script's own): two launches with no window running each keep their
# file; `scrivlet B` beside a window exits 0 within two seconds with B as that window's
# current tab, in its journal, the window activated; a file that cannot be opened makes the
# launcher say so and end with 1; a window with ten pages, or with a dialog open, is passed
# over and a new window opens; the window last active with room is chosen; --new-window
# always opens one; the desktop's Open on the well-known name lands in the window last
# active; after SIGKILL, and beside a frozen window that still holds the name, the next
# launch opens a window at once; with no session bus a launch opens its own window; a
# restore question pending at start-up is left to the user. The bus also starts the
# program for a desktop's Open when no window runs, and runs the entry's New Window action.
SCRIVLET_OWN_BUS=1
source "$(dirname "$0")/lib.sh"
BIN="$(readlink -f "$BIN")"

# The bus starts the program for a call to the name when no window runs, as the desktop's
# D-Bus activation does once the package's service file is installed.
mkdir "$WORK/services"
printf '[D-BUS Service]\nName=io.github.scrivlet.Scrivlet\nExec=%s\n' "$BIN" >"$WORK/services/io.github.scrivlet.Scrivlet.service"
cat >"$WORK/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$WORK/bus</listen>
  <servicedir>$WORK/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
# The programs the bus starts inherit this environment: its own address among it.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/bus"
dbus-daemon --config-file="$WORK/bus.conf" --nofork >"$WORK/dbus.log" 2>&1 &
BUS_PID=$!
trap 'cleanup_all' EXIT
cleanup_all() {
  for p in "${PIDS[@]:-}"; do [ -n "$p" ] && { kill -CONT "$p" 2>/dev/null || true; }; done
  cleanup
  kill "$BUS_PID" 2>/dev/null || true
}
for _ in $(seq 50); do [ -S "$WORK/bus" ] && break; sleep 0.1; done
[ -S "$WORK/bus" ] || fail "the session bus did not start: $(cat "$WORK/dbus.log")"

NAME=io.github.scrivlet.Scrivlet
bus() { dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus "$@" 2>/dev/null; }
# The processes queued for the name, the owner first.
owner_pids() {
  local n
  for n in $(bus org.freedesktop.DBus.ListQueuedOwners string:$NAME | tr -d '[]' | tr ' ' '\n' | grep '^:'); do
    bus org.freedesktop.DBus.GetConnectionUnixProcessID string:"$n" | awk '{ print $2 }'
  done
}
name_owner_pid() {
  local n
  n="$(bus org.freedesktop.DBus.GetNameOwner string:$NAME | tr -d ' ')" || return 1
  bus org.freedesktop.DBus.GetConnectionUnixProcessID string:"$n" | awk '{ print $2 }'
}
# wait_owners N: until N windows are on the bus.
wait_owners() {
  for _ in $(seq 100); do [ "$(owner_pids | wc -l)" -eq "$1" ] && return 0; sleep 0.1; done
  fail "want $1 windows on the bus, have: $(owner_pids | tr '\n' ' ')"
}
title_of() { local w; w="$(main_window "$1")" && [ -n "$w" ] && xdotool getwindowname "$w"; }
# expect_title PID FILE: the window of PID shows FILE as its current page, within five seconds.
expect_title() {
  for _ in $(seq 50); do [ "$(title_of "$1")" = "$2-Scrivlet" ] && return 0; sleep 0.1; done
  fail "window of $1 is titled '$(title_of "$1")', want '$2-Scrivlet'"
}
# How many windows the programs this script started show.
our_windows() {
  local w p n=0
  for w in $(xdotool search --onlyvisible --name -- '-Scrivlet$' 2>/dev/null); do
    p="$(xdotool getwindowpid "$w" 2>/dev/null)" || continue
    [[ " ${PIDS[*]} " == *" $p "* ]] && n=$((n + 1))
  done
  echo $n
}
# in_journal PID FILE: the live session of PID lists a page of FILE (within five seconds).
in_journal() {
  for _ in $(seq 50); do
    grep -qF "\"path\": \"$2\"" "$XDG_STATE_HOME"/scrivlet/sessions/*-"$1"-*/manifest 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
# hand FILE...: runs a launcher that must hand its files over; sets RC, MS (its time in
# milliseconds) and ERR (what it wrote to stderr).
hand() {
  local t0 t1
  t0=$(date +%s%N)
  RC=0
  timeout 60 "$BIN" "$@" >"$WORK/hand.out" 2>"$WORK/hand.err" || RC=$?
  t1=$(date +%s%N)
  MS=$(((t1 - t0) / 1000000))
  ERR="$(cat "$WORK/hand.err")"
}
# window_of FILE: starts a launcher that must become a window of its own; sets NEW to it.
window_of() {
  launch "$WORK/$(basename -- "${@: -1}").log" "$BIN" "$@"
  NEW=$LAUNCHED
}
# timed_window_of FILE: window_of FILE; sets MS to its time in milliseconds as well.
timed_window_of() {
  local t0
  t0=$(date +%s%N)
  window_of "$@"
  MS=$((($(date +%s%N) - t0) / 1000000))
}
for f in a b c d e f i j k l m n x y g1 g2 g3 g4 g5 g6 g7 g8 h; do printf '%s text\n' "$f" >"$WORK/$f.txt"; done
cd "$WORK"

# 0. No window running: the desktop's Open on the name starts the program, which takes
#    the file.
gdbus call --session --timeout 60 --dest $NAME --object-path /io/github/scrivlet/Scrivlet \
  --method org.freedesktop.Application.Open "['file://$WORK/m.txt']" "{}" >/dev/null ||
  fail "Open with no window running failed: $(cat "$WORK/dbus.log")"
started="$(owner_pids)"
[ "$(echo "$started" | wc -l)" -eq 1 ] && [ -n "$started" ] || fail "the bus started no single window: '$started'"
track $started
expect_title "$started" "$WORK/m.txt"
in_journal "$started" "$WORK/m.txt" || fail "m.txt is not in the journal of the window the bus started"
stop_pid "$started"
PIDS=()
wait_owners 0

# 1. Two launches at the same moment, no window running: every file in a window.
"$BIN" "$WORK/x.txt" >"$WORK/x.log" 2>&1 &
track $!
"$BIN" "$WORK/y.txt" >"$WORK/y.log" 2>&1 &
track $!
pair=("${PIDS[@]}")
for f in x y; do
  found=""
  for _ in $(seq 200); do
    for p in "${pair[@]}"; do kill -0 "$p" 2>/dev/null && in_journal "$p" "$WORK/$f.txt" && found=$p && break; done
    [ -n "$found" ] && break
    sleep 0.1
  done
  [ -n "$found" ] || fail "$f.txt is in no window after two launches at once ($(cat "$WORK/x.log" "$WORK/y.log"))"
done
for p in "${pair[@]}"; do stop_pid "$p"; done
PIDS=()
wait_owners 0

# 2. A window with a file; a second file goes there as its current tab, within two seconds.
start_scrivlet "$WORK/a.txt"
W1=$LAUNCHED
wait_owners 1
# The launch's startup notification (the desktop's launch feedback) is ended by the window
# that takes the file: its messages come from that window.
xev -root -event property >"$WORK/xev.log" 2>&1 &
XEV=$!
track $XEV
sleep 0.3
export DESKTOP_STARTUP_ID="e2e-launch-$$_TIME0"
hand b.txt
unset DESKTOP_STARTUP_ID
[ "$RC" -eq 0 ] || fail "scrivlet b.txt beside a window: status $RC ($ERR)"
[ "$MS" -lt 2000 ] || fail "scrivlet b.txt took $MS ms"
expect_title "$W1" "$WORK/b.txt"
sleep 0.3
stop_pid "$XEV"
grep -A1 "ClientMessage event.*window $(printf '0x%x' "$(main_window "$W1")")" "$WORK/xev.log" |
  grep -q '_NET_STARTUP_INFO_BEGIN' || fail "the window did not end the startup notification: $(cat "$WORK/xev.log")"
[ "$(our_windows)" -eq 1 ] || fail "a second window opened for b.txt"
in_journal "$W1" "$WORK/b.txt" || fail "b.txt is not in the window's journal"
focus "$(main_window "$W1")"
expect_page_text 'b text\r\n'

# 3. A file the window cannot open: the launcher says so, with the file's name, and ends with 1.
hand "$WORK/missing.txt"
[ "$RC" -eq 1 ] || fail "a missing file: status $RC, want 1"
echo "$ERR" | grep -q "missing.txt could not be opened" || fail "a missing file: the launcher said '$ERR'"
box="$(wait_window '^Penwick$')" || fail "the window did not say why missing.txt could not be opened"
focus "$box"
xdotool key Return
for _ in $(seq 50); do xdotool search --onlyvisible --name '^Penwick$' >/dev/null 2>&1 || break; sleep 0.1; done
expect_title "$W1" "$WORK/b.txt"

# 4. Ten pages: a, b and eight more fill the window; the next file opens a new window.
hand g1.txt g2.txt g3.txt g4.txt g5.txt g6.txt g7.txt g8.txt
[ "$RC" -eq 0 ] || fail "eight more files: status $RC ($ERR)"
expect_title "$W1" "$WORK/g8.txt"
window_of h.txt
W2=$NEW
expect_title "$W2" "$WORK/h.txt"
expect_title "$W1" "$WORK/g8.txt"
in_journal "$W1" "$WORK/h.txt" && fail "the full window took h.txt as well"
wait_owners 2

# 5. A dialog open in the window last active (the other one full): a new window opens;
#    the dialog stays, and the window behind it keeps its pages.
focus "$(main_window "$W2")"
xdotool key ctrl+o
dialog=""
for _ in $(seq 100); do
  dialog="$(xdotool search --all --onlyvisible --pid "$W2" --name . 2>/dev/null | while read -r w; do
    n="$(xdotool getwindowname "$w")"; case "$n" in *-Scrivlet | "") ;; *) echo "$w" ;; esac; done | head -n1)"
  [ -n "$dialog" ] && break
  sleep 0.1
done
[ -n "$dialog" ] || fail "Ctrl+O showed no dialog"
window_of c.txt
W3=$NEW
expect_title "$W3" "$WORK/c.txt"
xdotool search --all --onlyvisible --pid "$W2" --name . 2>/dev/null | grep -qx "$dialog" || fail "the dialog went away"
focus "$dialog"
xdotool key Escape
for _ in $(seq 50); do xdotool search --all --onlyvisible --pid "$W2" --name . 2>/dev/null | grep -qx "$dialog" || break; sleep 0.1; done
expect_title "$W2" "$WORK/h.txt"
in_journal "$W2" "$WORK/c.txt" && fail "the window with the dialog took c.txt as well"
wait_owners 3

# 6. The window last active with room takes the file: W3 activated last; then W2
#    activated after W3, and W1 (full) after W2: W1 is passed over and W2 takes the file,
#    and is activated.
focus "$(main_window "$W3")"
hand d.txt
[ "$RC" -eq 0 ] || fail "d.txt: status $RC ($ERR)"
expect_title "$W3" "$WORK/d.txt"
for w in "$W2" "$W1"; do
  focus "$(main_window "$w")"
  for _ in $(seq 50); do [ "$(name_owner_pid)" = "$w" ] && break; sleep 0.1; done
  [ "$(name_owner_pid)" = "$w" ] || fail "the window activated last ($w) does not hold the name (held by $(name_owner_pid))"
done
hand e.txt
[ "$RC" -eq 0 ] || fail "e.txt: status $RC ($ERR)"
expect_title "$W2" "$WORK/e.txt"
expect_title "$W3" "$WORK/d.txt"
# The keyboard is W2's now: the page it shows is e.txt.
expect_page_text 'e text\r\n'

# 7. --new-window: a window of its own, though others have room.
window_of --new-window f.txt
W4=$NEW
expect_title "$W4" "$WORK/f.txt"
for w in "$W2" "$W3"; do in_journal "$w" "$WORK/f.txt" && fail "--new-window gave f.txt to $w"; done
wait_owners 4

# 8. The desktop's Open (DBusActivatable) on the well-known name: the window holding it,
#    the one started last, takes the file.
owner="$(name_owner_pid)"
[ "$owner" = "$W4" ] || fail "the window started last does not hold the name (held by $owner)"
gdbus call --session --dest $NAME --object-path /io/github/scrivlet/Scrivlet \
  --method org.freedesktop.Application.Open "['file://$WORK/i.txt']" "{}" >/dev/null || fail "Open on the bus failed"
expect_title "$W4" "$WORK/i.txt"
in_journal "$W4" "$WORK/i.txt" || fail "i.txt is not in the journal of the window that took it"
# The entry's New Window action, as the desktop runs it over the bus: one more window.
before="$(owner_pids | sort)"
gdbus call --session --dest $NAME --object-path /io/github/scrivlet/Scrivlet \
  --method org.freedesktop.Application.ActivateAction new-window "[]" "{}" >/dev/null || fail "ActivateAction failed"
for _ in $(seq 100); do [ "$(owner_pids | wc -l)" -eq 5 ] && break; sleep 0.1; done
extra="$(comm -13 <(echo "$before") <(owner_pids | sort))"
[ -n "$extra" ] && [ "$(echo "$extra" | wc -l)" -eq 1 ] || fail "New Window over the bus started '$extra'"
track $extra
expect_title "$extra" Untitled
gdbus call --session --dest $NAME --object-path /io/github/scrivlet/Scrivlet \
  --method org.freedesktop.Application.ActivateAction no-such-action "[]" "{}" >/dev/null 2>&1 &&
  fail "an unknown action was accepted"
stop_pid "$extra"
wait_owners 4

# 9. Every window killed: the bus drops their names, and the next launch opens a window at once.
for w in "$W1" "$W2" "$W3" "$W4"; do kill -9 "$w"; done
wait_owners 0
timed_window_of k.txt
W5=$NEW
expect_title "$W5" "$WORK/k.txt"
# A window shows within about half a second here; a launcher that waited for an answer
# from the dead would take the bus's 25 s.
[ "$MS" -lt 8000 ] || fail "after SIGKILL the next window took $MS ms"
wait_owners 1

# 10. A frozen window still holds the name and answers nothing: passed over at once.
kill -STOP "$W5"
timed_window_of l.txt
W6=$NEW
expect_title "$W6" "$WORK/l.txt"
[ "$MS" -lt 8000 ] || fail "beside a frozen window the next window took $MS ms"
kill -CONT "$W5"
expect_title "$W5" "$WORK/k.txt"
in_journal "$W5" "$WORK/l.txt" && fail "the frozen window took l.txt as well"

# 11. A restore question pending at start-up is not a target, and the launch neither skips
#     nor answers it: the file opens in a window of its own, the question stays, and Yes
#     then brings the unsaved page back.
window_of --new-window
W7=$NEW
focus "$(main_window "$W7")"
type_text "unsaved words"
# The kernel has every write within 100 ms; a second more covers the sync as well.
sleep 1.2
for w in "$W5" "$W6" "$W7"; do kill -9 "$w"; done
wait_owners 0
start_scrivlet
W8=$LAUNCHED
box="$(wait_question)" || fail "no restore question"
window_of n.txt
W9=$NEW
expect_title "$W9" "$WORK/n.txt"
xdotool search --onlyvisible --name '^Scrivlet$' 2>/dev/null | grep -qx "$box" || fail "the restore question went away"
[ "$(owner_pids)" = "$W9" ] || fail "want only the new window on the bus, have: $(owner_pids | tr '\n' ' ')"
focus "$box"
xdotool key Return  # Yes
expect_title "$W8" Untitled
focus "$(main_window "$W8")"
expect_page_text 'unsaved words'
in_journal "$W9" "$WORK/n.txt" || fail "n.txt is not in the journal of the window that took it"
wait_owners 2

# 12. No session bus: a window of its own at once, and nothing of it on any bus.
printf 'o text\n' >"$WORK/o.txt"
DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-bus-here" window_of o.txt
expect_title "$NEW" "$WORK/o.txt"
expect_title "$W9" "$WORK/n.txt"
wait_owners 2
shot desktop
echo "desktop: ok"
