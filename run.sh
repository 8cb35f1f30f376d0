#!/usr/bin/env bash
# Installs what is missing, builds the release player and runs it with the given arguments.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
"$HERE/scripts/setup-deps.sh" >&2
cmake -S "$HERE" -B "$HERE/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DMV_BUILD_TESTS=OFF -DMV_BUILD_BENCH=OFF >/dev/null
cmake --build "$HERE/build/release" -j "${JOBS:-2}" --target mvplayer >&2
exec "$HERE/build/release/src/app/mvplayer" "$@"
