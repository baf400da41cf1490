#!/usr/bin/env bash
# Replays fuzz corpora through a coverage build of the fuzz targets (clang's source-based
# coverage, no sanitizers) and prints the line coverage of the journal's and the restore's
# sources; the per-line counts go to build-cov/<target>.lines.txt.
# Usage: scripts/fuzz_coverage.sh target corpus-folder... [-- target corpus-folder...]
#   e.g. scripts/fuzz_coverage.sh journal build-fuzz/corpus/journal fuzz/seeds/journal
# Needs llvm-profdata and llvm-cov (Debian's llvm-14).
set -euo pipefail
cd "$(dirname "$0")/.."
profdata=$(command -v llvm-profdata-14 || command -v llvm-profdata)
cov=$(command -v llvm-cov-14 || command -v llvm-cov)
cmake -S fuzz -B build-cov -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSCRIVLET_FUZZ_COVERAGE=ON >/dev/null
files=(src/recovery/core/record.cpp src/recovery/core/restore.cpp src/recovery/core/replay.cpp
       src/recovery/core/basecopy.cpp)
while [ $# -gt 0 ]; do
  t=$1; shift
  dirs=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do dirs+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  cmake --build build-cov -j4 --target "fuzz_$t" >/dev/null
  rm -f build-cov/"$t"-*.profraw
  # Each input once, no mutation: what the corpus reaches.
  LLVM_PROFILE_FILE="build-cov/$t-%p.profraw" build-cov/fuzz_$t -runs=0 "${dirs[@]}" \
    >"build-cov/$t.replay.log" 2>&1
  "$profdata" merge -sparse build-cov/"$t"-*.profraw -o "build-cov/$t.profdata"
  echo "== $t (${dirs[*]})"
  "$cov" report "build-cov/fuzz_$t" -instr-profile="build-cov/$t.profdata" "${files[@]}" |
    awk '/\.cpp/ {printf "  %-14s %5s lines, %5s missed, %s\n", $1, $8, $9, $10}'
  "$cov" show "build-cov/fuzz_$t" -instr-profile="build-cov/$t.profdata" "${files[@]}" \
    >"build-cov/$t.lines.txt"
done
