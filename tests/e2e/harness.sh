# harness.sh ONCE SCRIPT PROGRAM ARTIFACTS: runs one end-to-end script the way ctest does.
# The script keeps its journals in a state folder of its own, never in the real home, and
# starts with none left by another run; its output and screenshots go to ARTIFACTS/NAME.
# A run is repeated only when the script ended with status 75 (its key watcher proved that
# a key never reached the program, so nothing the program did is in doubt) and ONCE is 0:
# scripts of races and recovery, whose faults show in some runs only, always run once.
# The first run's output and artifacts are kept in ARTIFACTS/NAME.first-run and printed.
set -uo pipefail
once="$1" script="$2" program="$3"
name="$(basename "$script" .sh)"
out="$4/$name"

run() {
  local state rc
  rm -rf "$out"
  mkdir -p "$out"
  state="$(mktemp -d)"
  XDG_STATE_HOME="$state" bash "$script" "$program" "$out" 2>&1 | tee "$out/output.txt"
  rc=${PIPESTATUS[0]}
  rm -rf "$state"
  return "$rc"
}

rm -rf "$out.first-run"
run
rc=$?
if [ "$rc" = 75 ] && [ "$once" = 0 ]; then
  mv "$out" "$out.first-run"
  echo "=== $name: a key never reached the program, so the script runs once more. The first run"
  echo "=== (its output above, again in $out.first-run/output.txt) left:"
  ls -l "$out.first-run" "$out.first-run/logs" 2>/dev/null || true
  run
  rc=$?
fi
exit "$rc"
