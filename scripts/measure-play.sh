#!/usr/bin/env bash
# Process CPU (as % of one core) and peak RSS of `mvplayer --play` playing N seconds (default
# 30) of a 16-bit stereo 44.1 kHz WAV to a private PulseAudio null sink. Uses a Release build
# (build/release, or the player MV_PLAYER names). Each thread's wake-ups per second are printed
# too, and the same figures for mpv playing the same file in the same run (installed when
# missing, unless MV_NO_PEERS is set), with the ratio of the steady CPU. Each player plays on a
# private server of its own, whose steady CPU and wake-ups are measured beside the player's
# (what the player makes the server do is part of its cost), and player + server is printed.
# Audacious (`audacious -H`, Debian's package) is measured the same way where it is installed.
# FORMAT (default wav) plays the same noise coded as flac, mp3 or ogg (made with ffmpeg).
#   scripts/measure-play.sh [SECONDS [FORMAT]]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECS=${1:-30}
FORMAT=${2:-wav}

PLAYER=${MV_PLAYER:-$("$ROOT/scripts/release-player.sh")}

# mpv plays the same file beside it, unless MV_NO_PEERS is set.
[ -z "${MV_NO_PEERS:-}" ] && "$ROOT/scripts/install-peers.sh" mpv

WORK=$(mktemp -d /tmp/mvmeasure.XXXXXX)
cleanup() {
  local d
  for d in "$WORK"/pulse-*; do [ -d "$d" ] && "$ROOT/scripts/pulse-server.sh" stop "$d" >/dev/null 2>&1; done
  rm -rf "$WORK"
}
trap cleanup EXIT
# A private server for the player named $1, started now; its environment is exported and its
# process id set in SERVER_PID.
own_server() {
  eval "$("$ROOT/scripts/pulse-server.sh" start "$WORK/pulse-$1")"
  SERVER_PID=$(cat "$WORK/pulse-$1/pid")
}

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
FILE="$WORK/noise.wav"
if [ "$FORMAT" != wav ]; then
  FILE="$WORK/noise.$FORMAT"
  ffmpeg -loglevel error -i "$WORK/noise.wav" "$FILE"
fi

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

# The server's steady CPU and wake-ups over the same span as its player's (in the background):
# "CPU wake-ups/s" in $WORK/$1-server.
server_figures() {
  local pid=$1 span=$2 out=$3 ns0 ns1 t0 t1
  ns0=$(thread_ns "$pid"); t0=$(date +%s%N); thread_wakes "$pid" > "$out.w0"
  sleep "$span"
  ns1=$(thread_ns "$pid"); t1=$(date +%s%N); thread_wakes "$pid" > "$out.w1"
  awk -v a="$ns0" -v b="$ns1" -v w=$((t1 - t0)) 'NR == FNR { before[$1] = $3; next }
    { n += $3 - before[$1] } END { printf "%.2f %.1f\n", (b - a) / w * 100, n / (w / 1e9) }' "$out.w0" "$out.w1" > "$out"
}
# Prints the server's line and player + server, for a player whose steady CPU is $1.
server_lines() {
  local cpu wakes
  [ -s "$1" ] || return 0
  read -r cpu wakes < "$1"
  echo "  its sound server, steady: $cpu % of one core, $wakes wake-ups/s"
  awk -v a="$2" -v b="$cpu" 'BEGIN { printf "  player + server, steady: %.2f %% of one core\n", a + b }'
  TOTAL=$(awk -v a="$2" -v b="$cpu" 'BEGIN { printf "%.2f", a + b }')
}

own_server mvplayer
/usr/bin/time -f '%e %U %S %M' -o "$WORK/time" "$PLAYER" --play "$FILE" >/dev/null &
timer=$!
steady=""
STEADY=""
if [ "$SECS" -ge 6 ]; then
  sleep 3
  pid=$(pgrep -P "$timer" | head -n 1 || true)
  if [ -n "$pid" ]; then
    server_figures "$SERVER_PID" $((SECS - 4)) "$WORK/ours-server" &
    steady_figures "$pid" $((SECS - 4)) > "$WORK/ours-threads"
    steady=$STEADY
    wait $! || true
  fi
fi
wait "$timer"
read -r elapsed user sys rss < "$WORK/time"
awk -v e="$elapsed" -v u="$user" -v s="$sys" -v r="$rss" -v n="$SECS" -v st="$steady" -v f="$FORMAT" 'BEGIN {
  printf "mvplayer --play, %d s of 16-bit stereo 44.1 kHz noise (%s) to a null sink\n", n, f
  printf "  wall %.2f s, user %.2f s, system %.2f s\n", e, u, s
  printf "  CPU, whole run: %.2f %% of one core\n", (u + s) / e * 100
  if (st != "") printf "  CPU, steady playback: %s %% of one core (goal <= 0.5 %%)\n", st
  printf "  peak RSS: %.1f MiB\n", r / 1024
}'
[ -f "$WORK/ours-threads" ] && cat "$WORK/ours-threads"
TOTAL=""
[ -n "$steady" ] && server_lines "$WORK/ours-server" "$steady"
ours_total=$TOTAL

# The same file through mpv, when it is installed, measured the same way in the same run.
if [ "$SECS" -ge 6 ] && command -v mpv >/dev/null 2>&1; then
  own_server mpv
  mpv --no-config --no-video --no-terminal --ao=pulse "$FILE" >/dev/null 2>&1 &
  mpv_pid=$!
  sleep 3
  server_figures "$SERVER_PID" $((SECS - 4)) "$WORK/mpv-server" &
  steady_figures "$mpv_pid" $((SECS - 4)) > "$WORK/mpv-threads"
  wait $! || true
  wait "$mpv_pid" || true
  echo "mpv, the same file, the same way"
  echo "  CPU, steady playback: $STEADY % of one core"
  cat "$WORK/mpv-threads"
  TOTAL=""
  server_lines "$WORK/mpv-server" "$STEADY"
  if [ -n "$ours_total" ] && [ -n "$TOTAL" ]; then
    awk -v a="$ours_total" -v b="$TOTAL" 'BEGIN { if (b > 0) printf "  ratio mvplayer / mpv, player + server: %.3f\n", a / b }'
  fi
  if [ -n "$steady" ]; then
    awk -v a="$steady" -v b="$STEADY" 'BEGIN { if (b > 0) printf "  ratio mvplayer / mpv, steady CPU: %.3f (goal <= 0.125)\n", a / b }'
  fi
else
  echo "mpv: not measured (not installed)"
fi

# Audacious, where installed: headless (-H), on a server of its own; it stays open after the
# file, so it is ended once measured.
if [ "$SECS" -ge 6 ] && command -v audacious >/dev/null 2>&1; then
  own_server audacious
  HOME="$WORK/audacious-home" audacious -H "$FILE" >/dev/null 2>&1 &
  aud_pid=$!
  sleep 3
  server_figures "$SERVER_PID" $((SECS - 4)) "$WORK/aud-server" &
  steady_figures "$aud_pid" $((SECS - 4)) > "$WORK/aud-threads"
  wait $! || true
  kill "$aud_pid" 2>/dev/null || true
  wait "$aud_pid" 2>/dev/null || true
  echo "Audacious (-H), the same file, the same way"
  echo "  CPU, steady playback: $STEADY % of one core"
  cat "$WORK/aud-threads"
  TOTAL=""
  server_lines "$WORK/aud-server" "$STEADY"
  if [ -n "$ours_total" ] && [ -n "$TOTAL" ]; then
    awk -v a="$ours_total" -v b="$TOTAL" 'BEGIN { if (b > 0) printf "  ratio mvplayer / Audacious, player + server: %.3f (goal <= 1)\n", a / b }'
  fi
else
  echo "Audacious: not measured (not installed; scripts/install-peers.sh audacious)"
fi
