#!/usr/bin/env bash
# CPU time (user + system, the median of RUNS runs; default 5) of mvplayer's command-line modes
# beside the peer program doing the same work, measured in the same run:
#  - start-up: `--version`, beside `openmpt123 --version`;
#  - a module's load: `--info` of a three-minute MOD and IT, beside `openmpt123 --info`;
#  - module render: `--render` of MOD, S3M and IT (DUMB, cubic interpolation) to a float WAV,
#    beside `openmpt123 --render` at 4 taps to a float WAV;
#  - Ogg Vorbis render: `--render` of 60 s of stereo Vorbis, beside `oggdec` (16-bit WAV).
# Builds the Release player and the fixture writer (build/release) unless MV_PLAYER names the
# player to measure; writes its own fixtures (bench_render_reference --write-fixtures).
#   scripts/measure-render.sh [RUNS]
#   scripts/measure-render.sh --peers   installs the peer programs only (also done when missing)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)

"$ROOT/scripts/install-peers.sh" openmpt123 vorbis-tools
[ "${1:-}" = "--peers" ] && exit 0
RUNS=${1:-5}
command -v perf >/dev/null || { echo "measure-render: perf is not installed (linux-perf)" >&2; exit 1; }

"$ROOT/scripts/setup-deps.sh" >&2
cmake -S "$ROOT" -B "$ROOT/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DMV_BUILD_TESTS=OFF -DMV_BUILD_BENCH=ON >/dev/null
targets=(bench_render_reference)
[ -z "${MV_PLAYER:-}" ] && targets+=(mvplayer)
cmake --build "$ROOT/build/release" -j "${JOBS:-2}" --target "${targets[@]}" >&2
PLAYER=${MV_PLAYER:-$ROOT/build/release/src/app/mvplayer}

WORK=$(mktemp -d /tmp/mvrender.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
"$ROOT/build/release/bench/bench_render_reference" --write-fixtures "$WORK" >/dev/null
MOD=$WORK/module_mod_8ch.mod
S3M=$WORK/module_s3m_8ch.s3m
IT=$WORK/module_it_8ch.it
OGG=$WORK/Vorbis_stereo.ogg

# Milliseconds of CPU (task-clock: user + system of every thread) of one run of the command.
cpu_ms() {
  perf stat -x, -e task-clock -o "$WORK/stat" -- "$@" >/dev/null 2>"$WORK/err" ||
    { echo "measure-render: failed: $* ($(head -n 1 "$WORK/err"))" >&2; exit 1; }
  awk -F, '$3 == "task-clock" { printf "%.2f\n", $1 }' "$WORK/stat"
}
# The median of RUNS runs; ours and the peer's runs alternate, so that both see the same load.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
figure() {  # figure LABEL -- OURS... -- PEER...
  local label=$1 ours=() peer=() i
  shift 2
  while [ "$1" != "--" ]; do ours+=("$1"); shift; done
  shift
  peer=("$@")
  : >"$WORK/a"; : >"$WORK/b"
  for i in $(seq 1 "$RUNS"); do
    cpu_ms "${ours[@]}" >>"$WORK/a"
    cpu_ms "${peer[@]}" >>"$WORK/b"
  done
  awk -v l="$label" -v a="$(median <"$WORK/a")" -v b="$(median <"$WORK/b")" \
    'BEGIN { printf "%-34s ours %8.1f ms   peer %8.1f ms   ratio %.2f\n", l, a, b, a / b }'
}

render() { echo "$PLAYER" --render "$WORK/out.wav" "$1"; }
openmpt_render() { echo openmpt123 -q --force --subsong 0 --filter 4 --samplerate 44100 --render "$1"; }

echo "CPU time, median of $RUNS runs (peer: openmpt123 for modules and start-up, oggdec for Vorbis)"
figure "start-up (--version)" -- "$PLAYER" --version -- openmpt123 --version
figure "module load (--info), MOD 3 min" -- "$PLAYER" --info "$MOD" -- openmpt123 --info "$MOD"
figure "module load (--info), IT 3 min" -- "$PLAYER" --info "$IT" -- openmpt123 --info "$IT"
for f in "$MOD" "$S3M" "$IT"; do
  # shellcheck disable=SC2046
  figure "module render, ${f##*.}, 4 taps" -- $(render "$f") -- $(openmpt_render "$f")
done
# shellcheck disable=SC2046
figure "Vorbis render, 60 s stereo" -- $(render "$OGG") -- oggdec -Q -o "$WORK/peer.wav" "$OGG"
