#!/usr/bin/env bash
# Cold build of what ./test.sh builds (its ASan + UBSan build and its TSan engine build, with its
# flags), compiler cache off, in fresh folders under OUT; prints the CPU time (user + sys) and
# the wall time of each stage. CPU time is the figure to compare between two trees: wall time
# follows the load of whatever else runs on the machine.
#   scripts/measure-build.sh OUT [CMAKE_OPTION...]   e.g. OUT=/tmp/bt -DMV_PCH=OFF -DMV_UNITY=OFF
# OUT is emptied first; remove it afterwards (the two builds take a few GB).
set -euo pipefail
cd "$(dirname "$0")/.."
SRC=$PWD
OUT=${1:?usage: $0 OUT [CMAKE_OPTION...]}
shift
JOBS=${JOBS:-2}
command -v /usr/bin/time >/dev/null || { echo "measure-build: needs /usr/bin/time (package time)" >&2; exit 1; }
export CCACHE_DISABLE=1
rm -rf "$OUT"
mkdir -p "$OUT"

stage() {  # name, command...
  local name=$1
  shift
  if ! /usr/bin/time -f '%U %S %e' -o "$OUT/$name.time" "$@" >"$OUT/$name.log" 2>&1; then
    echo "measure-build: $name failed, see $OUT/$name.log" >&2
    exit 1
  fi
  awk -v name="$name" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" \
    '{ printf "%-6s cpu %7.0f s (user %.0f, sys %.0f)  wall %6.0f s  load %s\n", name, $1 + $2, $1, $2, $3, load }' \
    "$OUT/$name.time"
}

SAN_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$SRC" -B "$OUT/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMV_BUILD_BENCH=OFF -DMV_WERROR=ON \
  -DCMAKE_C_FLAGS="$SAN_FLAGS" -DCMAKE_CXX_FLAGS="$SAN_FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" "$@" >"$OUT/asan-configure.log"
stage asan cmake --build "$OUT/asan" -j "$JOBS"

# The same targets as test.sh's TSan stage.
ENGINE_TESTS=(test_core test_decoders test_mix test_output test_output_sink test_frontend test_frontend_sink test_mix_alloc)
TSAN_FLAGS="-fsanitize=thread -O1 -g -fno-omit-frame-pointer"
cmake -S "$SRC" -B "$OUT/tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMV_BUILD_GUI=OFF -DMV_BUILD_BENCH=OFF -DMV_WERROR=ON -DMV_PCH=OFF \
  -DCMAKE_C_FLAGS="$TSAN_FLAGS" -DCMAKE_CXX_FLAGS="$TSAN_FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" "$@" >"$OUT/tsan-configure.log"
TSAN_TARGETS=()
for t in "${ENGINE_TESTS[@]}"; do
  if ninja -C "$OUT/tsan" -t targets all 2>/dev/null | grep -q "^$t:"; then TSAN_TARGETS+=("$t"); fi
done
stage tsan cmake --build "$OUT/tsan" -j "$JOBS" --target "${TSAN_TARGETS[@]}"
