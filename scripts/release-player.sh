#!/usr/bin/env bash
# Installs what is missing, builds the release player (build/release, no tests or benchmarks) and
# prints its path: what ./run.sh runs and the measuring scripts measure. Build output goes to
# stderr.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/setup-deps.sh" >&2
cmake -S "$ROOT" -B "$ROOT/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DMV_BUILD_TESTS=OFF -DMV_BUILD_BENCH=OFF >/dev/null
cmake --build "$ROOT/build/release" -j "${JOBS:-2}" --target mvplayer >&2
echo "$ROOT/build/release/src/app/mvplayer"
