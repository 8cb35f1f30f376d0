#!/usr/bin/env bash
# Builds the libFuzzer harness with clang and runs it for the given number of seconds
# (default 60). Findings (crash-*, timeout-*, oom-*) land in build/fuzz/findings/.
#   scripts/fuzz.sh [SECONDS] [extra libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-60}
shift || true
./scripts/setup-deps.sh

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMV_FUZZ=ON -DMV_BUILD_TESTS=OFF -DMV_BUILD_BENCH=OFF -DMV_BUILD_GUI=OFF >/dev/null
cmake --build build/fuzz -j "${JOBS:-2}" --target fuzz_loaders fuzz_seed_corpus

# Seed corpus: small valid files of each supported layout, generated fresh each run.
CORPUS=build/fuzz/corpus
mkdir -p "$CORPUS" build/fuzz/findings
build/fuzz/fuzz/fuzz_seed_corpus "$CORPUS"

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
build/fuzz/fuzz/fuzz_loaders "$CORPUS" \
  -max_total_time="$SECONDS_TO_RUN" -rss_limit_mb=512 -timeout=2 -max_len=65536 \
  -artifact_prefix=build/fuzz/findings/ -print_final_stats=1 "$@"
