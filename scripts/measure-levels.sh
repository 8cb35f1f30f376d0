#!/usr/bin/env bash
# Process CPU (as % of one core) and peak RSS while a 44.1 kHz FLAC plays to a private
# PulseAudio null sink with the level display shown on a private Xvfb screen, over SECONDS
# (after 3 s of start-up). Measures the player window (mvplayer FILE) when this tree has it,
# else bench_gui_level_display, which drives the level bars, the history and the clip lamp as
# the main loop does. Uses a Release build (build/release-levels). With SHOT=file.png also saves
# a screenshot of the screen halfway through (ImageMagick's import); with LIST=mv_list.txt the
# player starts in a folder holding a copy of that preset list. Prints the CPU and wake-ups per
# second of the window and of its sound server, and the same for Audacious's window playing the
# same file where Audacious is installed (not with MV_NO_PEERS set).
#   scripts/measure-levels.sh [SECONDS]        (default 60)
#   PROGRAM=standin scripts/measure-levels.sh  (the stand-in even when the window exists)
#   MV_PLAYER=path/to/mvplayer scripts/measure-levels.sh  (that player, not built here)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECS=${1:-60}
BUILD="$ROOT/build/release-levels"

if [ -n "${MV_PLAYER:-}" ]; then
  # A player built elsewhere (another tree, a sanitizer build): measured as it is.
  WHAT="the player window ($MV_PLAYER FILE)"
  RUN=("$MV_PLAYER")
  EXTRA=()
else
"$ROOT/scripts/setup-deps.sh" >&2
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMV_BUILD_TESTS=OFF -DMV_BUILD_BENCH=ON >/dev/null
if [ -e "$ROOT/src/app/t_app.cpp" ] && [ "${PROGRAM:-}" != standin ]; then
  cmake --build "$BUILD" -j "${JOBS:-2}" --target mvplayer >&2
  WHAT="the player window (mvplayer FILE)"
  RUN=("$BUILD/src/app/mvplayer")
  EXTRA=()
else
  cmake --build "$BUILD" -j "${JOBS:-2}" --target bench_gui_level_display >&2
  WHAT="bench_gui_level_display (level display stand-in)"
  RUN=("$BUILD/bench/bench_gui_level_display")
  EXTRA=("$((SECS + 30))")  # runs past the measurement; stopped below
fi
fi

WORK=$(mktemp -d /tmp/mvlevels.XXXXXX)
xvfb_pid=""
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  "$ROOT/scripts/pulse-server.sh" stop "$WORK/pulse" >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# The music: 16-bit stereo 44.1 kHz, two tones whose loudness swells and fades, left and right
# out of step; as FLAC.
python3 - "$WORK/music.wav" "$((SECS + 20))" <<'EOF'
import array, math, struct, sys
path, secs = sys.argv[1], int(sys.argv[2])
rate = 44100
n = secs * rate
pcm = array.array('h', bytes(4 * n))
for i in range(n):
    t = i / rate
    a = 0.5 + 0.5 * math.sin(2 * math.pi * 0.31 * t)
    b = 0.5 + 0.5 * math.sin(2 * math.pi * 0.23 * t + 1.0)
    s = 0.6 * math.sin(2 * math.pi * 220 * t) + 0.4 * math.sin(2 * math.pi * 331 * t)
    pcm[2 * i] = int(32767 * a * s)
    pcm[2 * i + 1] = int(32767 * 0.8 * b * s)
data = pcm.tobytes()
with open(path, 'wb') as f:
    f.write(b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' +
            struct.pack('<IHHIIHH', 16, 1, 2, rate, rate * 4, 4, 16) + b'data' + struct.pack('<I', len(data)))
    f.write(data)
EOF
sox "$WORK/music.wav" "$WORK/music.flac"
rm "$WORK/music.wav"

display=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "measure-levels: no free X display number" >&2; exit 1; }
Xvfb "$display" -screen 0 800x540x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
eval "$("$ROOT/scripts/pulse-server.sh" start "$WORK/pulse")"
export DISPLAY=$display QT_QPA_PLATFORM=xcb

cd "$WORK"
if [ -n "${LIST:-}" ]; then cp "$LIST" "$WORK/mv_list.txt"; fi
ticks=$(getconf CLK_TCK)
server_pid=$(cat "$WORK/pulse/pid")
# CPU ticks of process $1.
cpu() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# Wake-ups: the context switches of every thread of process $1 (a thread that sleeps and is
# woken counts one voluntary switch), per thread name ("name tid count").
wakes() {
  for t in /proc/$1/task/*; do
    awk -v tid="${t##*/}" '/^Name:/ { n = $2 } /^voluntary_ctxt_switches:/ { v = $2 }
      /^nonvoluntary_ctxt_switches:/ { w = $2 } END { print n, tid, v + w }' "$t/status" 2>/dev/null || true
  done
}

# Measures the program started by the command (its first argument says what it is) over SECS
# after 3 s of start-up, and the sound server beside it; then ends it.
measure() {
  local what=$1
  shift
  "$@" >"$WORK/out" 2>&1 &
  pid=$!
  sleep 3  # start-up
  local w0 w1 c0 c1 s0 s1 sw0 sw1 t0 t1 rss
  w0=$(wakes "$pid"); sw0=$(wakes "$server_pid"); c0=$(cpu "$pid"); s0=$(cpu "$server_pid")
  t0=$(date +%s.%N)
  if [ -n "${SHOT:-}" ]; then
    sleep "$((SECS / 2))"
    import -display "$display" -window root "$SHOT" || echo "measure-levels: no screenshot" >&2
    sleep "$((SECS - SECS / 2))"
  else
    sleep "$SECS"
  fi
  c1=$(cpu "$pid"); s1=$(cpu "$server_pid")
  t1=$(date +%s.%N)
  w1=$(wakes "$pid"); sw1=$(wakes "$server_pid")
  rss=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""

  echo "$what on Xvfb, playing a 16-bit stereo 44.1 kHz FLAC to a null sink"
  awk -v c0="$c0" -v c1="$c1" -v s0="$s0" -v s1="$s1" -v t0="$t0" -v t1="$t1" -v hz="$ticks" -v r="$rss" 'BEGIN {
    wall = t1 - t0; cpu = (c1 - c0) / hz; server = (s1 - s0) / hz
    printf "  over %.1f s: CPU %.2f s = %.2f %% of one core (goal <= 3 %%)\n", wall, cpu, 100 * cpu / wall
    printf "  peak RSS: %.1f MiB (goal <= 60 MB)\n", r / 1024
    printf "  its sound server: %.2f %% of one core; together %.2f %%\n", 100 * server / wall, 100 * (cpu + server) / wall
  }'
  # Wake-ups per second over the same time, the whole process and its busiest threads.
  awk -v t0="$t0" -v t1="$t1" 'NR == FNR { before[$1 " " $2] = $3; next }
    { key = $1 " " $2; d = $3 - (key in before ? before[key] : 0); total += d; byName[$1] += d }
    END {
      wall = t1 - t0
      printf "  wake-ups: %.0f per second (context switches of all threads)\n", total / wall
      for (n in byName) if (byName[n] / wall >= 1) printf "    %-16s %.0f/s\n", n, byName[n] / wall
    }' <(echo "$w0") <(echo "$w1")
  awk -v t0="$t0" -v t1="$t1" 'NR == FNR { before[$2] = $3; next } { total += $3 - before[$2] }
    END { printf "  its sound server: %.0f wake-ups per second\n", total / (t1 - t0) }' <(echo "$sw0") <(echo "$sw1")
}

measure "$WHAT" "${RUN[@]}" "$WORK/music.flac" "${EXTRA[@]}"
# Audacious's window, where installed (Debian's package; scripts/install-peers.sh audacious),
# playing the same file on the same display and server, with its own settings folder.
if [ -z "${MV_NO_PEERS:-}" ] && command -v audacious >/dev/null 2>&1; then
  mkdir -p "$WORK/audacious-home"
  measure "Audacious's window (audacious FILE)" env HOME="$WORK/audacious-home" audacious "$WORK/music.flac"
else
  echo "Audacious's window: not measured (not installed, or MV_NO_PEERS set)"
fi
