# --help and --version print and exit without a display; an unknown option is an error.
set -uo pipefail
BIN="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
out="$(env -u DISPLAY QT_QPA_PLATFORM= "$BIN" --help)"; rc=$?
[ $rc -eq 0 ] && echo "$out" | grep -q '^Usage: scrivlet \[options\] \[FILE\]' || fail "--help: rc=$rc out=$out"
out="$(env -u DISPLAY "$BIN" --version)"; rc=$?
[ $rc -eq 0 ] && echo "$out" | grep -q '^Scrivlet [0-9]' || fail "--version: rc=$rc out=$out"
err="$(env -u DISPLAY "$BIN" --no-such-option 2>&1 >/dev/null)"; rc=$?
[ $rc -eq 2 ] && echo "$err" | grep -q "unknown option '--no-such-option'" || fail "unknown option: rc=$rc err=$err"
echo "options: ok"
