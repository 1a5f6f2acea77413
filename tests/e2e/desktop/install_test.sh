#!/usr/bin/env bash
# Installs the build into a temporary prefix as `cmake --install` does for a user, checks the
# launcher entry, the icons and the metainfo where the desktop looks for them, validates them
# with Debian's validators, and starts the installed program until its window is up.
set -euo pipefail
build="$1"
prefix="$(mktemp -d /tmp/kestrune-install.XXXXXX)"
log="$prefix/run.log"
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [[ -f "$log" ]] && tail -n 30 "$log" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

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
[[ -x "$prefix/bin/kestrune" ]] || fail "no installed kestrune"

desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate"

# The installed program starts from its own folder (data/ and lib/ of the prefix): its UI
# module runs once it asks the radio service for the configuration.
control="${KESTRUNE_SERVICE_CONTROL:-}"
[[ -n "$control" && "$control" != *://* ]] && control="http://$control"
since=0
[[ -n "$control" ]] && since="$(curl -fsS "$control/requests" | python3 -c 'import json,sys; print(json.load(sys.stdin)["last"])')"
(cd / && exec "$prefix/bin/kestrune") >"$log" 2>&1 &
pid=$!
started=""
for _ in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || fail "the installed kestrune ended early"
  if [[ -n "$control" ]]; then
    curl -fsS "$control/requests?since=$since&path=/orvane.json" | grep -q orvane.json && { started=1; break; }
  elif grep -q "kestrune.app" "$log"; then
    started=1; break
  fi
  sleep 0.2
done
[[ -n "$started" ]] || fail "the installed kestrune did not start its UI"
kill -0 "$pid" 2>/dev/null || fail "the installed kestrune ended early"
kill -TERM "$pid"
wait "$pid" && rc=0 || rc=$?
pid=""
[[ "$rc" == 0 ]] || fail "the installed kestrune ended with $rc"
echo "installed into $prefix: launcher entry, icons and metainfo valid; kestrune started and stopped"
