# The desktop entry and metadata validate; `cmake --install` puts the program, entry,
# icon, metadata and D-Bus service file in their standard places, the service starting the
# program where it was installed; the .deb names its runtime dependencies (the Wayland
# plugin and Qt D-Bus among them), carries the service file for the entry's
# DBusActivatable, and the program in it runs.
set -euo pipefail
SRC="$1"
BUILD="$2"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

ID=io.github.scrivlet.Scrivlet
desktop-file-validate "$SRC/packaging/$ID.desktop" || fail "desktop entry"
appstreamcli validate --no-net --pedantic "$SRC/packaging/io.github.scrivlet.Scrivlet.metainfo.xml" \
  || appstreamcli validate --no-net "$SRC/packaging/io.github.scrivlet.Scrivlet.metainfo.xml" || fail "metainfo"

cmake --install "$BUILD" --prefix "$WORK/prefix" >/dev/null
for f in bin/scrivlet share/applications/$ID.desktop share/icons/hicolor/scalable/apps/scrivlet.svg \
         share/metainfo/$ID.metainfo.xml share/dbus-1/services/$ID.service; do
  [ -e "$WORK/prefix/$f" ] || fail "not installed: $f"
done
# service_ok ROOT PREFIX: the service file under ROOT names the bus name the entry's id is,
# and starts the program installed under PREFIX; the entry is D-Bus activatable only so.
service_ok() {
  local svc="$1$2/share/dbus-1/services/$ID.service" entry="$1$2/share/applications/$ID.desktop"
  grep -qx "Name=$ID" "$svc" || fail "$svc: no Name=$ID: $(cat "$svc")"
  grep -qx "Exec=$2/bin/scrivlet" "$svc" || fail "$svc does not start $2/bin/scrivlet: $(cat "$svc")"
  grep -qx "DBusActivatable=true" "$entry" || fail "$entry is not D-Bus activatable"
}
service_ok "" "$WORK/prefix"
"$WORK/prefix/bin/scrivlet" --version | grep -q '^Scrivlet ' || fail "installed program does not run"

(cd "$WORK" && cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/deb" >/dev/null) || fail "cpack"
deb="$(ls "$WORK"/deb/scrivlet_*.deb | head -n1)"
[ -n "$deb" ] || fail "no .deb built"
depends="$(dpkg-deb -f "$deb" Depends)"
for d in libqt6widgets6 libqt6printsupport6 libqt6dbus6 qt6-wayland; do
  echo "$depends" | grep -q "$d" || fail "Depends lacks $d: $depends"
done
dpkg-deb -x "$deb" "$WORK/root"
[ -e "$WORK/root/usr/share/applications/$ID.desktop" ] || fail ".deb lacks the desktop entry"
[ -e "$WORK/root/usr/share/dbus-1/services/$ID.service" ] || fail ".deb lacks the D-Bus service file"
service_ok "$WORK/root" /usr
"$WORK/root/usr/bin/scrivlet" --help | grep -q 'Usage: scrivlet' || fail "packaged program does not run"
echo "packaging: ok"
