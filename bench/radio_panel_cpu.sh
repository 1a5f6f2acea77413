#!/usr/bin/env bash
# CPU time that kestrune uses per minute with the radio panel on screen, under Xvfb (which
# renders with Mesa's llvmpipe, as machines without a GPU do): first with nothing playing,
# then with the first station playing. Run once with the default renderer and once with
# QT_QUICK_BACKEND=software to compare them.
#
#   bench/radio_panel_cpu.sh [kestrune executable] [seconds per phase, default 30]
#   SHOTS=dir  also saves a screenshot of each phase
#
# Figures are read from /proc/PID/stat (utime + stime) over each phase.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if [[ "${1:-}" == "--inside" ]]; then
  exe="$2" seconds="$3"
  ticks=$(getconf CLK_TCK)
  cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
  rss() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
  phase() { # name
    local before after
    before=$(cpu "$pid")
    sleep "$seconds"
    after=$(cpu "$pid")
    awk -v n="$1" -v d=$((after - before)) -v t="$ticks" -v s="$seconds" -v r="$(rss "$pid")" \
      'BEGIN { printf "%-22s %6.1f s of CPU per minute (%5.1f %% of a core), RSS %d MiB\n", n, d / t * 60 / s, d / t / s * 100, r / 1024 }'
    [[ -z "${SHOTS:-}" ]] || import -window root "$SHOTS/cpu-$1-${QT_QUICK_BACKEND:-default}.png"
  }
  "$exe" >/dev/null 2>&1 &
  pid=$!
  trap 'kill -TERM $pid 2>/dev/null || true; wait $pid 2>/dev/null || true' EXIT
  win=""
  for _ in $(seq 60); do
    win=$(xdotool search --name "Orvane Radio" 2>/dev/null | head -1) && [[ -n "$win" ]] && break
    sleep 0.5
  done
  [[ -n "$win" ]] || { echo "no window" >&2; exit 1; }
  sleep 8 # start-up: configuration, stations, the drawer opens, headlines, first picture
  eval "$(xdotool getwindowgeometry --shell "$win")"
  # The drawer is open with the stations; a press outside it closes it.
  xdotool mousemove $((X + 700)) $((Y + 400)) mousedown 1 sleep 0.1 mouseup 1
  sleep 3
  phase "nothing playing"
  # The drawer again, and its first station.
  xdotool mousemove $((X + 28)) $((Y + 28)) click 1
  sleep 2
  xdotool mousemove $((X + 115)) $((Y + ${STATION_Y:-156})) click 1
  sleep 6
  xdotool mousemove $((X + 700)) $((Y + 650))
  phase "a station playing"
  exit 0
fi

exe="${1:-$root/build/bin/kestrune}"
seconds="${2:-30}"
state="$(mktemp -d /tmp/kestrune-cpu.XXXXXX)"
cleanup() {
  "$root/scripts/radio-service" stop --state "$state/service" >/dev/null 2>&1 || true
  rm -rf "$state"
}
trap cleanup EXIT
set -a
eval "$("$root/scripts/radio-service" start --state "$state/service")"
set +a
export HOME="$state/home" XDG_CONFIG_HOME="$state/home/.config" XDG_RUNTIME_DIR="$state/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" && mkdir -p -m700 "$XDG_RUNTIME_DIR"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
echo "renderer: ${QT_QUICK_BACKEND:-default}, $seconds s per phase, $exe"
xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- "$0" --inside "$exe" "$seconds"
