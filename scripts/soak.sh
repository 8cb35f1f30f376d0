#!/usr/bin/env bash
# Soak run: the real player window under a private Xvfb display, playing on a private
# PulseAudio server, driven by random actions (presets, Open through the replaceable dialog,
# Play/Pause, Loop, Slow/Fast, position, volume, pan) at random intervals through files of every
# format, for MINUTES. At the end it prints the actions done, the resident memory at the start,
# after the first minute and at the end, and any sanitizer report. Not run by the tests.
# Then a server-restart round: the window plays while the private server is killed and started
# again every 30 s for SOAK_RESTART_MINUTES (default 5; 0 skips it). Each time the playback must
# come back by itself, the window's CPU while the server is gone must stay under 1 % of a core,
# and its resident memory must stay flat.
#   scripts/soak.sh MINUTES [asan|release] [SEED]
# Builds mv_soak and mvplayer in build/asan (default) or build/soak-release.
set -euo pipefail
HERE=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 MINUTES [asan|release] [SEED]" >&2; exit 2; }
minutes=$1
flavour=${2:-asan}
seed=${3:-1}

"$HERE/scripts/setup-deps.sh" >&2
case "$flavour" in
asan)
  build=$HERE/build/asan
  if [ ! -f "$build/build.ninja" ]; then
    SAN="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    cmake -S "$HERE" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS="$SAN" \
      -DCMAKE_CXX_FLAGS="$SAN" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  fi
  ;;
release)
  build=$HERE/build/soak-release
  cmake -S "$HERE" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMV_BUILD_BENCH=OFF >/dev/null
  ;;
*) echo "soak: unknown build $flavour" >&2; exit 2 ;;
esac
cmake --build "$build" -j "${JOBS:-2}" --target mv_soak mvplayer >&2

work=$(mktemp -d /tmp/mvsoak.XXXXXX)
cleanup() {
  "$HERE/scripts/pulse-server.sh" stop "$work/pulse" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
eval "$("$HERE/scripts/pulse-server.sh" start "$work/pulse")"

mkdir -p "$work/files"
log=$work/soak.log
# ASan keeps freed memory in quarantine (up to 256 MB) to catch late uses, so the ASan build's
# resident memory grows by that much whatever the player does; for a figure that means
# something there, add SOAK_ASAN_OPTIONS=quarantine_size_mb=0 (the release build needs none).
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=0:abort_on_error=1${SOAK_ASAN_OPTIONS:+:$SOAK_ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
status=0
# xvfb-run picks a free display and ends the server with the player.
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 800x540x24 -nolisten tcp" \
  "$build/tests/mv_soak" "$minutes" "$work/files" "$seed" >"$log" 2>&1 || status=$?
grep '^soak:' "$log" || true
if grep -qE 'ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer|WARNING: ThreadSanitizer' "$log"; then
  echo "soak: sanitizer report:"
  grep -A30 -E 'ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer|WARNING: ThreadSanitizer' "$log" | head -80
  status=1
else
  echo "soak: no sanitizer report"
fi
[ "$status" -eq 0 ] || { echo "soak: the player exited with status $status; last lines:"; tail -20 "$log"; }

# ---- Server-restart round ----
restart_minutes=${SOAK_RESTART_MINUTES:-5}
if [ "$status" -eq 0 ] && [ "$restart_minutes" != 0 ]; then
  tone=$work/files/restart-tone.wav
  # Eight minutes of a 1 kHz tone, 8000 Hz mono: longer than the round, small on disk.
  python3 - "$tone" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1], "wb")
w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)
period = b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * i / 8))) for i in range(8))
w.writeframes(period * (8000 * 60 * 8 // 8))
w.close()
PY
  # Peak of a second recorded from the sink (0..32767).
  heard_peak() {
    timeout 3 parec -d mvnull.monitor --raw --format=s16le --channels=1 --rate=8000 2>/dev/null |
      head -c 16000 | python3 -c 'import sys, array; a = array.array("h", sys.stdin.buffer.read()); print(max((abs(x) for x in a), default=0))'
  }
  cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
  rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
  tck=$(getconf CLK_TCK)
  QT_QPA_PLATFORM=offscreen "$build/src/app/mvplayer" --new-window "$tone" >"$work/restart.log" 2>&1 &
  player=$!
  sleep 3
  rss_first=$(rss_kb "$player")
  rounds=$((restart_minutes * 2))
  failed=0
  for round in $(seq 1 "$rounds"); do
    if ! kill -0 "$player" 2>/dev/null; then echo "soak: restart round $round: the window has gone"; failed=1; break; fi
    server=$(cat "$work/pulse/pid")
    kill -9 "$server" 2>/dev/null || true
    while kill -0 "$server" 2>/dev/null; do sleep 0.1; done
    sleep 1
    t0=$(cpu_ticks "$player")
    sleep 5
    t1=$(cpu_ticks "$player")
    eval "$("$HERE/scripts/pulse-server.sh" start "$work/pulse")"
    peak=0
    for _ in 1 2 3 4 5 6; do
      peak=$(heard_peak)
      [ "${peak:-0}" -gt 3000 ] && break
      sleep 1
    done
    cpu=$(awk -v d="$((t1 - t0))" -v t="$tck" 'BEGIN { printf "%.2f", 100 * d / t / 5 }')
    echo "soak: restart round $round: peak heard $peak, CPU while the server was gone $cpu %, RSS $(rss_kb "$player") kB"
    if [ "${peak:-0}" -le 3000 ]; then echo "soak: restart round $round: playback did not come back"; failed=1; fi
    if awk -v c="$cpu" 'BEGIN { exit !(c >= 1.0) }'; then echo "soak: restart round $round: a core spins"; failed=1; fi
    sleep $((30 - 12))
  done
  rss_last=$(rss_kb "$player" 2>/dev/null || echo 0)
  echo "soak: restart round: RSS $rss_first kB after start, $rss_last kB at the end"
  # Flat: less than 20 MB of growth over the round (ASan's quarantine aside; see above).
  if [ "$((rss_last - rss_first))" -gt 20480 ]; then echo "soak: restart round: memory grows"; failed=1; fi
  kill -TERM "$player" 2>/dev/null || true
  wait "$player" 2>/dev/null || true
  if grep -qE 'ERROR: AddressSanitizer|runtime error:' "$work/restart.log"; then
    echo "soak: restart round: sanitizer report:"
    grep -A30 -E 'ERROR: AddressSanitizer|runtime error:' "$work/restart.log" | head -60
    failed=1
  fi
  [ "$failed" -eq 0 ] || status=1
fi
exit "$status"
