# The desktop entry and metadata validate; `cmake --install` puts the program, entry,
# icon and metadata in their standard places; the .deb names its runtime dependencies and
# the program in it runs.
set -euo pipefail
SRC="$1"
BUILD="$2"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

desktop-file-validate "$SRC/packaging/scrivlet.desktop" || fail "desktop entry"
appstreamcli validate --no-net --pedantic "$SRC/packaging/io.github.scrivlet.Scrivlet.metainfo.xml" \
  || appstreamcli validate --no-net "$SRC/packaging/io.github.scrivlet.Scrivlet.metainfo.xml" || fail "metainfo"

cmake --install "$BUILD" --prefix "$WORK/prefix" >/dev/null
for f in bin/scrivlet share/applications/scrivlet.desktop share/icons/hicolor/scalable/apps/scrivlet.svg \
         share/metainfo/io.github.scrivlet.Scrivlet.metainfo.xml; do
  [ -e "$WORK/prefix/$f" ] || fail "not installed: $f"
done
"$WORK/prefix/bin/scrivlet" --version | grep -q '^Scrivlet ' || fail "installed program does not run"

(cd "$WORK" && cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/deb" >/dev/null) || fail "cpack"
deb="$(ls "$WORK"/deb/scrivlet_*.deb | head -n1)"
[ -n "$deb" ] || fail "no .deb built"
depends="$(dpkg-deb -f "$deb" Depends)"
for d in libqt6widgets6 libqt6printsupport6; do
  echo "$depends" | grep -q "$d" || fail "Depends lacks $d: $depends"
done
dpkg-deb -x "$deb" "$WORK/root"
[ -e "$WORK/root/usr/share/applications/scrivlet.desktop" ] || fail ".deb lacks the desktop entry"
"$WORK/root/usr/bin/scrivlet" --help | grep -q 'Usage: scrivlet' || fail "packaged program does not run"
echo "packaging: ok"
