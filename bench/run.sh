#!/usr/bin/env bash
# Whole-program benchmark: the real handlers on generated 1-100 MB files beside the
# command-line tool that does the same work on the same file, median of 5 runs each.
#
#   bench/run.sh            full run (about 10 minutes on 15 cores; needs ~2 GB in $TMPDIR)
#   bench/run.sh --quick    1 and 10 MB only, 3 runs each (a smoke test of the harness)
#   bench/run.sh --huge     also Open of a 1 GB file and ten pages of 10 MB each
#
# Builds Release in build-bench/. Start-up runs on the X display $BENCH_DISPLAY (default
# :55, an Xvfb is started there when none answers), else on the offscreen platform.
# Not part of CI: it is long and its figures depend on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
RUNS=5
SIZES="1 10 100"
DOUBLING="50 100"
HUGE=0
for a in "$@"; do
  case "$a" in
    --quick) RUNS=3; SIZES="1 10"; DOUBLING="5 10" ;;
    --huge) HUGE=1 ;;
    *) echo "usage: bench/run.sh [--quick] [--huge]" >&2; exit 2 ;;
  esac
done

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DSCRIVLET_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target scrivlet_measure minimal_window >/dev/null
M=$ROOT/build-bench/bench/scrivlet_measure
MIN=$ROOT/build-bench/bench/minimal_window

TMP=$(mktemp -d "${TMPDIR:-/tmp}/scrivlet-bench.XXXXXX")
XVFB_PID=
cleanup() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$TMP"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$TMP/xdg}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

MB=1048576
gen() { "$M" gen $(($2 * MB)) "$3" "$TMP/$1.txt"; }
for s in $SIZES $DOUBLING; do [ -f "$TMP/c$s.txt" ] || gen "c$s" "$s" crlf; done
gen lf10 10 lf
gen none5 5 none

median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
now() { echo "$EPOCHREALTIME"; }

# Median wall seconds of a shell command.
tool() {
  local i t0 t1
  for ((i = 0; i < RUNS; i++)); do
    t0=$(now); bash -c "$1" >/dev/null 2>&1 || true; t1=$(now)
    echo "$t1 - $t0" | bc -l
  done | median
}

ROWS=$TMP/rows
: >"$ROWS"
# row OP LABEL FILE TOOLCMD [WORD REPL]: our median, peak RSS (median), the tool's median.
row() {
  local op=$1 label=$2 file=$3 cmd=$4 i out secs peaks base check=ok
  secs=$TMP/s; peaks=$TMP/p; : >"$secs"; : >"$peaks"
  for ((i = 0; i < RUNS; i++)); do
    out=$("$M" "$op" "$file" "${@:5}" 2>/dev/null | grep '^op=') || true
    case "$out" in *check=ok*) ;; *) check="${out##*check=}"; check=${check:-crashed} ;; esac
    sed -n 's/.*seconds=\([^ ]*\).*/\1/p' <<<"$out" >>"$secs"
    sed -n 's/.*peak_kb=\([^ ]*\).*/\1/p' <<<"$out" >>"$peaks"
    base=$(sed -n 's/.*base_kb=\([^ ]*\).*/\1/p' <<<"$out")
  done
  local ours peak theirs=- size
  ours=$(median <"$secs"); peak=$(median <"$peaks")
  [ -n "$cmd" ] && theirs=$(tool "$cmd")
  size=$(stat -c %s "$file")
  echo "$op|$label|$ours|$theirs|$peak|${base:-0}|$size|$check" >>"$ROWS"
}

for s in $SIZES; do f=$TMP/c$s.txt
  row open "$s MB" "$f" "cat '$f' > /dev/null"
done
row open "10 MB LF" "$TMP/lf10.txt" "cat '$TMP/lf10.txt' > /dev/null"
row open "5 MB 1 line" "$TMP/none5.txt" "cat '$TMP/none5.txt' > /dev/null"
for s in $SIZES; do f=$TMP/c$s.txt
  row save "$s MB" "$f" "cp '$f' '$TMP/cp.txt'"
done
row save "10 MB LF" "$TMP/lf10.txt" "cp '$TMP/lf10.txt' '$TMP/cp.txt'"
row save "5 MB 1 line" "$TMP/none5.txt" "cp '$TMP/none5.txt' '$TMP/cp.txt'"
for s in $(printf '%s\n' $SIZES $DOUBLING | sort -un); do f=$TMP/c$s.txt
  row find "$s MB" "$f" "grep -b -o -i zebra '$f'" zebra
done
row find "5 MB 1 line" "$TMP/none5.txt" "grep -b -o -i zebra '$TMP/none5.txt'" zebra
for s in $(printf '%s\n' $SIZES $DOUBLING | sort -un); do f=$TMP/c$s.txt
  row replaceall "$s MB" "$f" "sed 's/his/hers/gI' '$f' > /dev/null" his hers
done
for s in $SIZES; do f=$TMP/c$s.txt
  row wordcount "$s MB" "$f" "wc -w '$f'"
  row upper "$s MB" "$f" "tr a-z A-Z < '$f' > /dev/null"
  row title "$s MB" "$f" "tr a-z A-Z < '$f' > /dev/null"
done
last=$(echo $SIZES | awk '{print $NF}')
row type "$last MB" "$TMP/c$last.txt" ""
row type "5 MB 1 line" "$TMP/none5.txt" ""
row end "5 MB 1 line" "$TMP/none5.txt" ""

# Start-up: process start to the first painted window, both programs timed alike.
DISPLAY_USED=offscreen
if [ -z "${BENCH_DISPLAY:-}" ]; then BENCH_DISPLAY=:55; fi
if command -v xdpyinfo >/dev/null && DISPLAY=$BENCH_DISPLAY xdpyinfo >/dev/null 2>&1; then
  DISPLAY_USED=$BENCH_DISPLAY
elif command -v Xvfb >/dev/null; then
  Xvfb "$BENCH_DISPLAY" -screen 0 1600x1000x24 >/dev/null 2>&1 & XVFB_PID=$!
  sleep 1 && kill -0 "$XVFB_PID" 2>/dev/null && DISPLAY_USED=$BENCH_DISPLAY
fi
if [ "$DISPLAY_USED" = offscreen ]; then PLAT="QT_QPA_PLATFORM=offscreen"; else PLAT="QT_QPA_PLATFORM=xcb DISPLAY=$DISPLAY_USED"; fi
"$M" startup >/dev/null 2>&1 || true  # warm the file cache
ours=$(tool "env $PLAT '$M' startup")
theirs=$(tool "env $PLAT '$MIN'")
echo "startup|window ($DISPLAY_USED)|$ours|$theirs|-|0|0|ok" >>"$ROWS"

if [ "$HUGE" = 1 ]; then
  gen g1024 1024 crlf
  RUNS_SAVED=$RUNS; RUNS=1
  row open "1 GB" "$TMP/g1024.txt" "cat '$TMP/g1024.txt' > /dev/null"
  row find "1 GB" "$TMP/g1024.txt" "grep -b -o -i zebra '$TMP/g1024.txt'" zebra
  row type "1 GB" "$TMP/g1024.txt" ""
  rm -f "$TMP/g1024.txt"
  RUNS=$RUNS_SAVED
  files=(); for i in 0 1 2 3 4 5 6 7 8; do cp "$TMP/c10.txt" "$TMP/p$i.txt"; files+=("$TMP/p$i.txt"); done
  echo "ten pages of 10 MB (page 0 stays empty; nine are the most New Tab allows beside it):"
  "$M" pages "${files[@]}" 2>/dev/null
fi

echo
echo "Scrivlet against the command-line tools: median of $RUNS runs; $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1), $(free -g | awk '/^Mem/ {print $2}') GB"
echo "peak RSS: the measuring process's high-water mark during the operation (window + page + the operation's own)."
echo "MB/MB: (peak RSS - RSS of the started window without a file) / file size."
awk -F'|' 'BEGIN {
    printf "%-11s %-18s %10s %10s %8s %10s %7s  %s\n", "operation", "size", "ours s", "tool s", "ratio", "peak MB", "MB/MB", "check"
  }
  {
    ratio = ($4 == "-" || $4 == 0) ? "-" : sprintf("%.2f", $3 / $4)
    tool = ($4 == "-") ? "-" : sprintf("%.4f", $4)
    peak = ($5 == "-") ? "-" : sprintf("%.0f", $5 / 1024)
    per = ($7 > 0 && $5 != "-") ? sprintf("%.2f", ($5 - $6) / 1024 / ($7 / 1048576)) : "-"
    printf "%-11s %-18s %10.4f %10s %8s %10s %7s  %s\n", $1, $2, $3, tool, ratio, peak, per, $8
  }' "$ROWS"
