#!/usr/bin/env bash
# Process CPU (as % of one core) and peak RSS of `mvplayer --play` playing N seconds (default
# 30) of a 16-bit stereo 44.1 kHz WAV to a private PulseAudio null sink. Uses a Release build
# (build/release, or the player MV_PLAYER names).
#   scripts/measure-play.sh [SECONDS]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECS=${1:-30}

if [ -n "${MV_PLAYER:-}" ]; then
  PLAYER=$MV_PLAYER
else
  "$ROOT/scripts/setup-deps.sh" >&2
  cmake -S "$ROOT" -B "$ROOT/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DMV_BUILD_TESTS=OFF -DMV_BUILD_BENCH=OFF >/dev/null
  cmake --build "$ROOT/build/release" -j "${JOBS:-2}" --target mvplayer >&2
  PLAYER="$ROOT/build/release/src/app/mvplayer"
fi

WORK=$(mktemp -d /tmp/mvmeasure.XXXXXX)
cleanup() { "$ROOT/scripts/pulse-server.sh" stop "$WORK/pulse" || true; rm -rf "$WORK"; }
trap cleanup EXIT
eval "$("$ROOT/scripts/pulse-server.sh" start "$WORK/pulse")"

# The WAV: a 44-byte header, then noise as 16-bit stereo PCM.
le32() { printf '%b' "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"; }
le16() { printf '%b' "$(printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)))"; }
DATA=$((SECS * 44100 * 4))
{
  printf 'RIFF'; le32 $((36 + DATA)); printf 'WAVEfmt '; le32 16
  le16 1; le16 2; le32 44100; le32 $((44100 * 4)); le16 4; le16 16
  printf 'data'; le32 "$DATA"
  head -c "$DATA" /dev/urandom
} > "$WORK/noise.wav"

# The whole run counts start-up (libraries, the server connection) and the drain at the end;
# the steady figure is the threads' run time between 3 s in and 1 s before the end, read from
# the scheduler (nanoseconds, where the process times above count 10 ms ticks).
thread_ns() {
  local t=0 a b c f
  for f in /proc/"$1"/task/*/schedstat; do read -r a b c < "$f" && t=$((t + a)); done 2>/dev/null
  echo "$t"
}
/usr/bin/time -f '%e %U %S %M' -o "$WORK/time" "$PLAYER" --play "$WORK/noise.wav" >/dev/null &
timer=$!
steady=""
if [ "$SECS" -ge 6 ]; then
  sleep 3
  pid=$(pgrep -P "$timer" | head -n 1 || true)
  if [ -n "$pid" ]; then
    ns0=$(thread_ns "$pid"); t0=$(date +%s%N)
    sleep $((SECS - 4))
    ns1=$(thread_ns "$pid"); t1=$(date +%s%N)
    steady=$(awk -v a="$ns0" -v b="$ns1" -v w=$((t1 - t0)) 'BEGIN { printf "%.2f", (b - a) / w * 100 }')
  fi
fi
wait "$timer"
read -r elapsed user sys rss < "$WORK/time"
awk -v e="$elapsed" -v u="$user" -v s="$sys" -v r="$rss" -v n="$SECS" -v st="$steady" 'BEGIN {
  printf "mvplayer --play, %d s of 16-bit stereo 44.1 kHz WAV to a null sink\n", n
  printf "  wall %.2f s, user %.2f s, system %.2f s\n", e, u, s
  printf "  CPU, whole run: %.2f %% of one core\n", (u + s) / e * 100
  if (st != "") printf "  CPU, steady playback: %s %% of one core (goal <= 0.5 %%)\n", st
  printf "  peak RSS: %.1f MiB\n", r / 1024
}'
