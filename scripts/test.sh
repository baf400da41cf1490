#!/usr/bin/env bash
# Builds Scrivlet and runs every test: the unit and widget tests (offscreen), the
# end-to-end tests on a real X display (Xvfb, started here when there is none), and the
# whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer (the
# end-to-end scripts against the sanitized program included), then a short
# run of every fuzz target (SCRIVLET_SKIP_FUZZ=1 leaves it out; SCRIVLET_FUZZ_SECONDS sets
# its length per target).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs="$(nproc)"

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
  done
  Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/tmp/scrivlet-xvfb.log 2>&1 &
  xvfb_pid=$!
  export DISPLAY="$display"
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCRIVLET_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 300 -LE e2e)
# e2e BUILD: the end-to-end scripts against BUILD's program, one at a time (one display).
# Each runs through tests/e2e/harness.sh: once, and once more only after it ended with
# status 75, which its key watcher gives when a key never reached the program however often
# it was sent; the scripts of races and recovery never run twice. Where a script ran twice,
# the first run's output is printed here, whether or not the second passed.
e2e() {
  local rc=0 first
  (cd "$1" && ctest --output-on-failure --timeout 300 -L e2e) || rc=$?
  for first in "$1"/tests/artifacts/*.first-run; do
    [ -d "$first" ] || continue
    echo "=== $(basename "$first" .first-run) ran twice; the first run left $first:"
    cat "$first/output.txt"
  done
  return $rc
}
e2e build

if [ "${SCRIVLET_SKIP_SANITIZERS:-0}" != 1 ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSCRIVLET_SANITIZE=ON -DSCRIVLET_BENCH=OFF -DSCRIVLET_WERROR=ON >/dev/null
  cmake --build build-asan -j"$jobs"
  # Leaks inside fontconfig and the X libraries are not ours; memory errors are.
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  (cd build-asan && ctest --output-on-failure -j"$jobs" --timeout 600 -LE e2e)
  # The real program under the sanitizers, driven as above: a memory error a script's
  # steps reach aborts the program, and a report in its output fails the script. The kill
  # matrix takes one signal of each way to end: HUP takes TERM's handler, and an outside
  # SEGV, no handler of ours, ends the program as KILL does (about 4 minutes in all); the
  # 1 GB base copy and the 50 MB Replace All rows run in the first pass only.
  KILL_MATRIX_ONLY='^(KILL|TERM)/(untitled|small|large)/' e2e build-asan
fi

if [ "${SCRIVLET_SKIP_FUZZ:-0}" != 1 ]; then
  scripts/fuzz.sh "${SCRIVLET_FUZZ_SECONDS:-15}"
fi
