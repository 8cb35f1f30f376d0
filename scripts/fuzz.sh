#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs them for the given number of seconds
# (default 60).
#   scripts/fuzz.sh [SECONDS] [all|wav|flac|ogg|opus|mp3|mod|openmpt|sndfile|wavpack|ffmpeg ...] [libFuzzer options...]
# With no format, fuzz_loaders runs (every input offered to every loader). Each format named
# runs its own harness, fuzz_loader_<format>, on its own corpus (build/fuzz/corpus-<format>,
# seeded with that format's seeds); several formats run side by side, at most PARALLEL at
# once (default 2). Findings (crash-*, timeout-*, oom-*, leak-*) land in
# build/fuzz/findings-<format>/; each run's log in build/fuzz/<format>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-60}
shift || true
FORMATS=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    all|wav|flac|ogg|opus|mp3|mod|openmpt|sndfile|wavpack|ffmpeg) FORMATS+=("$1"); shift ;;
    *) break ;;
  esac
done
[[ ${#FORMATS[@]} -gt 0 ]] || FORMATS=(all)
PARALLEL=${PARALLEL:-2}
./scripts/setup-deps.sh

TARGETS=(fuzz_seed_corpus)
for f in "${FORMATS[@]}"; do
  if [[ $f == all ]]; then TARGETS+=(fuzz_loaders); else TARGETS+=("fuzz_loader_$f"); fi
done
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMV_FUZZ=ON -DMV_BUILD_TESTS=OFF -DMV_BUILD_BENCH=OFF -DMV_BUILD_GUI=OFF >/dev/null
cmake --build build/fuzz -j "${JOBS:-2}" --target "${TARGETS[@]}"

# Seeds: small valid files of each supported layout, generated fresh each run and copied into
# each format's corpus (which keeps what earlier runs found).
SEEDS=build/fuzz/seeds
rm -rf "$SEEDS"
mkdir -p "$SEEDS"
build/fuzz/fuzz/fuzz_seed_corpus "$SEEDS"

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# Leaks inside system libraries we do not own (libvorbis keeps what a failed open parsed).
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"

run_one() {
  local format=$1 binary corpus findings
  if [[ $format == all ]]; then
    binary=build/fuzz/fuzz/fuzz_loaders
  else
    binary=build/fuzz/fuzz/fuzz_loader_$format
  fi
  corpus=build/fuzz/corpus-$format
  findings=build/fuzz/findings-$format
  mkdir -p "$corpus" "$findings"
  if [[ $format == all ]]; then
    cp "$SEEDS"/* "$corpus"/
  else
    cp "$SEEDS"/"$format"-* "$corpus"/
  fi
  shift
  "$binary" "$corpus" \
    -max_total_time="$SECONDS_TO_RUN" -rss_limit_mb=512 -timeout=2 -max_len=65536 \
    -artifact_prefix="$findings"/ -print_final_stats=1 "$@" >"build/fuzz/$format.log" 2>&1
}

status=0
running=0
for f in "${FORMATS[@]}"; do
  if [[ $running -ge $PARALLEL ]]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  echo "fuzzing $f for $SECONDS_TO_RUN s (log: build/fuzz/$f.log)"
  run_one "$f" "$@" &
  running=$((running + 1))
done
while [[ $running -gt 0 ]]; do
  wait -n || status=1
  running=$((running - 1))
done

for f in "${FORMATS[@]}"; do
  echo "== $f"
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|^==[0-9]+==ERROR|^SUMMARY|Test unit written|^Done' \
    "build/fuzz/$f.log" || true
  echo "findings: $(ls "build/fuzz/findings-$f" | wc -l) file(s) in build/fuzz/findings-$f"
done
exit $status
