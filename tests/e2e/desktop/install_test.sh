#!/usr/bin/env bash
# Installs the build as a user would and starts the installed program until its window is up:
#   install_test.sh BUILD            `cmake --install` into a temporary prefix;
#   install_test.sh BUILD --package  scripts/package (cpack, then lintian, which fails it on an
#                                    error), the package's files unpacked into a scratch root
#                                    (dpkg -x) and its control data checked; the prefix is
#                                    ROOT/usr.
# Either way: the layout by the file-system hierarchy (only the program in bin/, its private
# libraries and UI module in lib/kestrune, found relative to the program), the launcher entry,
# the icons, the metainfo and the manual page where the desktop looks for them, validated with
# Debian's validators; then the installed kestrune, started from another folder, asks the
# radio service for its configuration and draws its first frame in its shown window.
set -euo pipefail
build="$(cd "$1" && pwd)"
mode="${2:-}"
source_dir="$(cd "$(dirname "$0")/../../.." && pwd)"
scratch="$(mktemp -d /tmp/kestrune-install.XXXXXX)"
log="$scratch/run.log"
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [[ -f "$log" ]] && tail -n 30 "$log" >&2; exit 1; }

if [[ "$mode" == "--package" ]]; then
  BUILD_DIR="$build" "$source_dir/scripts/package" >"$scratch/package.log" 2>&1 ||
    { cat "$scratch/package.log" >&2; fail "scripts/package (cpack or lintian) failed"; }
  deb="$(tail -n 1 "$scratch/package.log")"
  [[ -f "$deb" ]] || fail "scripts/package named no package"
  grep -E '^[EW]: ' "$scratch/package.log" || true
  version="$(dpkg-deb -f "$deb" Version)"
  [[ "$(basename "$deb")" == "kestrune_${version}_$(dpkg-deb -f "$deb" Architecture).deb" ]] ||
    fail "the package's file name does not carry its version $version"
  # The README tells the same version as the package.
  grep -qF "kestrune_${version}_amd64.deb" "$source_dir/README.md" ||
    fail "the README does not name kestrune_${version}_amd64.deb"
  dpkg-deb -f "$deb" Depends | grep -q fonts-material-design-icons-iconfont ||
    fail "the package does not depend on the system's symbol font"
  dpkg -x "$deb" "$scratch/root"
  prefix="$scratch/root/usr"
  [[ -f "$scratch/root/usr/share/doc/kestrune/copyright" ]] || fail "no copyright file"
  [[ -f "$scratch/root/usr/share/doc/kestrune/changelog.Debian.gz" ]] || fail "no changelog"
  zcat "$scratch/root/usr/share/doc/kestrune/changelog.Debian.gz" | head -n 1 | grep -qF "kestrune ($version)" ||
    fail "the changelog's latest entry is not $version"
else
  prefix="$scratch/prefix"
  cmake --install "$build" --prefix "$prefix" >/dev/null
fi

id=radio.velmora.kestrune
desktop="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
[[ -f "$desktop" ]] || fail "no launcher entry at $desktop"
[[ -f "$metainfo" ]] || fail "no metainfo at $metainfo"
for size in 16 24 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [[ -f "$icon" ]] || fail "no ${size}x${size} icon"
  [[ "$(identify -format '%wx%h' "$icon")" == "${size}x${size}" ]] || fail "the ${size}x${size} icon has another size"
done
grep -qx "Icon=$id" "$desktop" || fail "the launcher entry names another icon"
grep -qx "Exec=kestrune" "$desktop" || fail "the launcher entry starts something else"
[[ -f "$prefix/share/man/man1/kestrune.1.gz" ]] || fail "no manual page"

desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate"

# The layout: the program alone in bin/, the rest in lib/kestrune.
[[ -x "$prefix/bin/kestrune" ]] || fail "no installed kestrune"
[[ "$(ls -A "$prefix/bin")" == "kestrune" ]] || fail "bin/ holds more than the program: $(ls -A "$prefix/bin" | tr '\n' ' ')"
module="$prefix/lib/kestrune/qml/Kestrune/App"
for file in "$module/qmldir" "$module/libapp.so" "$prefix/lib/kestrune/libengine.so" "$prefix/lib/kestrune/libkestrune_plugin_api.so"; do
  [[ -f "$file" ]] || fail "no ${file#"$prefix"/}"
done
[[ "$(find "$prefix/lib" -maxdepth 1 -type f | wc -l)" == 0 ]] || fail "shared libraries directly in lib/: $(find "$prefix/lib" -maxdepth 1 -type f)"
if [[ "$mode" == "--package" ]]; then
  for binary in "$prefix/bin/kestrune" "$module/libapp.so" "$prefix"/lib/kestrune/*.so; do
    if readelf -S "$binary" | grep -qE '\.debug_|\.symtab'; then fail "${binary#"$prefix"/} is not stripped"; fi
  done
fi

# The installed program starts from its own folder: its UI module runs once it asks the radio
# service for the configuration, and the window is up once its first frame is on screen.
control="${KESTRUNE_SERVICE_CONTROL:-}"
[[ -n "$control" && "$control" != *://* ]] && control="http://$control"
since=0
[[ -n "$control" ]] && since="$(curl -fsS "$control/requests" | python3 -c 'import json,sys; print(json.load(sys.stdin)["last"])')"
(cd / && KESTRUNE_STARTUP_TRACE=1 exec "$prefix/bin/kestrune") >"$log" 2>&1 &
pid=$!
started=""
for _ in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || fail "the installed kestrune ended early"
  if grep -q "start-up: first frame on screen" "$log"; then
    if [[ -z "$control" ]]; then
      grep -q "kestrune.app" "$log" && { started=1; break; }
    elif curl -fsS "$control/requests?since=$since&path=/orvane.json" | grep -q orvane.json; then
      started=1; break
    fi
  fi
  sleep 0.2
done
[[ -n "$started" ]] || fail "the installed kestrune did not start its UI and show its window"
if grep -q "cannot start the UI" "$log"; then fail "the installed kestrune could not start its UI"; fi
kill -0 "$pid" 2>/dev/null || fail "the installed kestrune ended early"
kill -TERM "$pid"
wait "$pid" && rc=0 || rc=$?
pid=""
[[ "$rc" == 0 ]] || fail "the installed kestrune ended with $rc"
echo "installed ${mode:+(package) }into $prefix: layout, launcher entry, icons, metainfo and manual page valid; kestrune showed its window and stopped"
