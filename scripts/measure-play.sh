#!/usr/bin/env bash
# Process CPU (as % of one core) and peak RSS of `mvplayer --play` playing N seconds (default
# 30) of a 16-bit stereo 44.1 kHz WAV to a private PulseAudio null sink. Uses a Release build
# (build/release, or the player MV_PLAYER names). Each thread's wake-ups per second are printed
# too, and the same figures for mpv playing the same file in the same run (installed when
# missing, unless MV_NO_PEERS is set), with the ratio of the steady CPU.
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

# mpv plays the same file beside it, unless MV_NO_PEERS is set.
[ -z "${MV_NO_PEERS:-}" ] && "$ROOT/scripts/install-peers.sh" mpv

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
# Voluntary context switches of each thread (its wake-ups), one line per thread: "tid name count".
thread_wakes() {
  local f
  for f in /proc/"$1"/task/*; do
    echo "${f##*/} $(cat "$f/comm" 2>/dev/null) $(awk '/^voluntary_ctxt_switches/ {print $2}' "$f/status" 2>/dev/null)"
  done
}
# Steady CPU (% of one core) and each thread's wake-ups per second of process PID, from 3 s in
# for SPAN seconds; sets STEADY and prints the threads.
steady_figures() {
  local pid=$1 span=$2 ns0 ns1 t0 t1
  ns0=$(thread_ns "$pid"); t0=$(date +%s%N); thread_wakes "$pid" > "$WORK/wakes0"
  sleep "$span"
  ns1=$(thread_ns "$pid"); t1=$(date +%s%N); thread_wakes "$pid" > "$WORK/wakes1"
  STEADY=$(awk -v a="$ns0" -v b="$ns1" -v w=$((t1 - t0)) 'BEGIN { printf "%.2f", (b - a) / w * 100 }')
  awk -v w=$((t1 - t0)) 'NR == FNR { before[$1] = $3; next }
    { printf "    thread %-16s %6.1f wake-ups/s\n", $2, ($3 - before[$1]) / (w / 1e9) }' "$WORK/wakes0" "$WORK/wakes1"
}

/usr/bin/time -f '%e %U %S %M' -o "$WORK/time" "$PLAYER" --play "$WORK/noise.wav" >/dev/null &
timer=$!
steady=""
STEADY=""
if [ "$SECS" -ge 6 ]; then
  sleep 3
  pid=$(pgrep -P "$timer" | head -n 1 || true)
  if [ -n "$pid" ]; then
    steady_figures "$pid" $((SECS - 4)) > "$WORK/ours-threads"
    steady=$STEADY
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
[ -f "$WORK/ours-threads" ] && cat "$WORK/ours-threads"

# The same file through mpv, when it is installed, measured the same way in the same run.
if [ "$SECS" -ge 6 ] && command -v mpv >/dev/null 2>&1; then
  mpv --no-config --no-video --no-terminal --ao=pulse "$WORK/noise.wav" >/dev/null 2>&1 &
  mpv_pid=$!
  sleep 3
  steady_figures "$mpv_pid" $((SECS - 4)) > "$WORK/mpv-threads"
  wait "$mpv_pid" || true
  echo "mpv, the same file, the same way"
  echo "  CPU, steady playback: $STEADY % of one core"
  cat "$WORK/mpv-threads"
  if [ -n "$steady" ]; then
    awk -v a="$steady" -v b="$STEADY" 'BEGIN { if (b > 0) printf "  ratio mvplayer / mpv, steady CPU: %.3f (goal <= 0.125)\n", a / b }'
  fi
else
  echo "mpv: not measured (not installed)"
fi
