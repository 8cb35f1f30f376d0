#!/usr/bin/env bash
# Speed figures of the player window, under a private Xvfb display (and a private PulseAudio
# server, so that the audio output runs as on a desktop):
#  - bench_app_startup: time from process start until the window is built and painted, with
#    the start-up's own pauses (0.9 s) shown apart; then the idle CPU of the whole process with
#    the window open, its 136 Hz timer running and no file, over SECONDS;
#  - the real mvplayer: time until its window is mapped on the display, and its idle CPU over
#    SECONDS read from /proc.
# Usage: scripts/bench-app.sh [SECONDS]   (default 30). Builds build/bench (Release).
set -euo pipefail
HERE=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}

"$HERE/scripts/setup-deps.sh" >&2
cmake -S "$HERE" -B "$HERE/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMV_BUILD_TESTS=OFF >/dev/null
cmake --build "$HERE/build/bench" -j "${JOBS:-2}" --target bench_app_startup mvplayer >&2
bench=$HERE/build/bench/bench/bench_app_startup
player=$HERE/build/bench/src/app/mvplayer

display=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "bench-app: no free X display number" >&2; exit 1; }

work=$(mktemp -d /tmp/mvbench.XXXXXX)
xvfb_pid=""
player_pid=""
cleanup() {
  [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  "$HERE/scripts/pulse-server.sh" stop "$work/pulse" >/dev/null 2>&1 || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 800x540x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
if pulse_env=$("$HERE/scripts/pulse-server.sh" start "$work/pulse" 2>/dev/null); then
  eval "$pulse_env"
else
  echo "bench-app: no PulseAudio server; the figures are without an audio output" >&2
fi
export DISPLAY=$display QT_QPA_PLATFORM=xcb
cd "$work"

echo "== bench_app_startup (in-process, ${seconds} s idle)"
"$bench" "$seconds" 2>/dev/null
if [ -n "${PULSE_SERVER:-}" ]; then
  echo "== bench_app_startup without an audio output (${seconds} s idle)"
  env -u PULSE_SERVER "$bench" "$seconds" 2>/dev/null | grep -v "^output"
fi

echo "== mvplayer (the real program, no file)"
t0=$(date +%s.%N)
"$player" >"$work/player.log" 2>&1 &
player_pid=$!
mapped=""
for _ in $(seq 1 500); do
  if xwininfo -name "MV Player V3.05" 2>/dev/null | grep -q "IsViewable"; then
    mapped=$(date +%s.%N)
    break
  fi
  sleep 0.01
done
if [ -n "$mapped" ]; then
  awk -v a="$t0" -v b="$mapped" 'BEGIN { printf "window mapped %.0f ms after the launch\n", (b - a) * 1000 }'
else
  echo "window not seen within 5 s"
fi
sleep 2  # past the start-up
ticks=$(getconf CLK_TCK)
# utime + stime of the whole process, and of its main (GUI) thread alone.
cpu() { awk '{ print $14 + $15 }' "/proc/$player_pid/stat"; }
gui_cpu() { awk '{ print $14 + $15 }' "/proc/$player_pid/task/$player_pid/stat"; }
c0=$(cpu); g0=$(gui_cpu)
sleep "$seconds"
c1=$(cpu); g1=$(gui_cpu)
awk -v c0="$c0" -v c1="$c1" -v g0="$g0" -v g1="$g1" -v hz="$ticks" -v s="$seconds" 'BEGIN {
  printf "idle CPU over %d s: %.2f%% of one core (GUI thread %.2f%%, audio output threads %.2f%%)\n",
         s, 100 * (c1 - c0) / hz / s, 100 * (g1 - g0) / hz / s, 100 * ((c1 - c0) - (g1 - g0)) / hz / s }'
