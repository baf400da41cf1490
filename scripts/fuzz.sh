#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each for a bounded time, one after the other; prints the executions, the code
# edges reached (libFuzzer's "cov:" figure at the end of the run: edges of the instrumented
# core the target's inputs took, corpus and seeds included) and the crashes of every target.
# Exits non-zero when a target crashed or found a difference; the input is then in
# build-fuzz/artifacts/<target>/ (replay: build-fuzz/fuzz_<target> <file>).
# Usage: scripts/fuzz.sh [seconds-per-target]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
secs="${1:-60}"
scripts/setup.sh
cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" >/dev/null

status=0
printf '%-12s %14s %8s %8s\n' target executions edges crashes
for t in textfile findnext replaceall textcase utf8 document journal manifest restore restorepage; do
  corpus="build-fuzz/corpus/$t" artifacts="build-fuzz/artifacts/$t" log="build-fuzz/$t.log"
  mkdir -p "$corpus" "$artifacts"
  before=$(find "$artifacts" -type f | wc -l)
  # The corpus grows from run to run; fuzz/seeds holds the inputs that once found a fault.
  build-fuzz/fuzz_$t -max_total_time="$secs" -print_final_stats=1 -detect_leaks=0 \
    -artifact_prefix="$artifacts/" "$corpus" "fuzz/seeds/$t" >"$log" 2>&1 || true
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}')
  edges=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | awk '{print $2}')
  crashes=$(( $(find "$artifacts" -type f | wc -l) - before ))
  printf '%-12s %14s %8s %8s\n' "$t" "${execs:-?}" "${edges:-?}" "$crashes"
  if [ "$crashes" -ne 0 ] || [ -z "$execs" ]; then
    status=1
    grep -E 'differs|expected|ERROR|runtime error|SUMMARY' "$log" | head -5 | sed 's/^/    /'
  fi
done
exit $status
