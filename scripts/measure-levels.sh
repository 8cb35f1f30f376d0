#!/usr/bin/env bash
# Process CPU (as % of one core) and peak RSS while a 44.1 kHz WAV plays to a private
# PulseAudio null sink with the level display shown on an Xvfb screen (bench_gui_level_display:
# the level bars, the history and the clip lamp driven as the main loop drives them). Uses a
# Release build. With SHOT set to a file name, also saves a screenshot of the screen there
# (taken 20 s in; needs ImageMagick's import).
#   scripts/measure-levels.sh [SECONDS]        (default 60)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECS=${1:-60}

"$ROOT/scripts/setup-deps.sh" >&2
cmake -S "$ROOT" -B "$ROOT/build/release-levels" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DMV_BUILD_TESTS=OFF -DMV_BUILD_BENCH=ON >/dev/null
cmake --build "$ROOT/build/release-levels" -j "${JOBS:-2}" --target bench_gui_level_display >&2
PROGRAM="$ROOT/build/release-levels/bench/bench_gui_level_display"

WORK=$(mktemp -d /tmp/mvlevels.XXXXXX)
cleanup() { "$ROOT/scripts/pulse-server.sh" stop "$WORK/pulse" || true; rm -rf "$WORK"; }
trap cleanup EXIT
eval "$("$ROOT/scripts/pulse-server.sh" start "$WORK/pulse")"

# The WAV: 16-bit stereo 44.1 kHz, a few tones whose loudness swells and fades, left and right
# out of step, peaking at full scale now and then (so the lamp has something to show).
python3 - "$WORK/music.wav" "$SECS" <<'EOF'
import math, struct, sys, array
path, secs = sys.argv[1], int(sys.argv[2]) + 5
rate, n = 44100, (int(sys.argv[2]) + 5) * 44100
pcm = array.array('h', bytes(4 * n))
for i in range(n):
    t = i / rate
    a = 0.5 + 0.5 * math.sin(2 * math.pi * 0.31 * t)
    b = 0.5 + 0.5 * math.sin(2 * math.pi * 0.23 * t + 1.0)
    s = 0.6 * math.sin(2 * math.pi * 220 * t) + 0.4 * math.sin(2 * math.pi * 331 * t)
    pcm[2 * i] = int(32767 * max(-1.0, min(1.0, a * s)))
    pcm[2 * i + 1] = int(32767 * max(-1.0, min(1.0, 0.8 * b * s)))
data = pcm.tobytes()
with open(path, 'wb') as f:
    f.write(b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' +
            struct.pack('<IHHIIHH', 16, 1, 2, rate, rate * 4, 4, 16) + b'data' + struct.pack('<I', len(data)))
    f.write(data)
EOF

export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  /usr/bin/time -f "%e %U %S %M" -o "$1/time" "$2" "$1/music.wav" "$3" > "$1/out" &
  pid=$!
  if [ -n "${SHOT:-}" ]; then sleep 20; import -window root "$SHOT" || true; fi
  wait $pid' _ "$WORK" "$PROGRAM" "$SECS"

read -r elapsed user sys rss < "$WORK/time"
echo "level display shown on Xvfb while a 16-bit stereo 44.1 kHz WAV plays to a null sink"
echo "  measured loop: $(cat "$WORK/out")"
awk -v e="$elapsed" -v u="$user" -v s="$sys" -v r="$rss" 'BEGIN {
  printf "  whole process: wall %.2f s, user %.2f s, system %.2f s, CPU %.2f %% of one core (goal <= 3 %%)\n", e, u, s, (u + s) / e * 100
  printf "  peak RSS: %.1f MiB (goal <= 60 MB)\n", r / 1024
}'
