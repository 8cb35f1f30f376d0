#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer configurations and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=${JOBS:-2}

./scripts/setup-deps.sh

# ASan + UBSan, halting on the first report.
SAN_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMV_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$SAN_FLAGS" -DCMAKE_CXX_FLAGS="$SAN_FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build/asan -j "$JOBS"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"

# A private PulseAudio server with a null sink for the device tests; stopped on exit.
PULSE_DIR=$(mktemp -d /tmp/mvpulse.XXXXXX)  # short path: unix socket names are limited to 108 bytes
stop_pulse() { "$ROOT/scripts/pulse-server.sh" stop "$PULSE_DIR" || true; rm -rf "$PULSE_DIR"; }
trap stop_pulse EXIT
if pulse_env=$("$ROOT/scripts/pulse-server.sh" start "$PULSE_DIR"); then
  eval "$pulse_env"
else
  echo "test.sh: no PulseAudio server could be started; device tests will skip" >&2
fi

(cd build/asan && ctest --output-on-failure -j "$JOBS" --timeout 600)

# ThreadSanitizer over the engine tests only (the mix pass runs on another thread than the
# application's calls): any report fails the run.
ENGINE_TESTS=(test_core test_decoders test_mix test_output test_output_sink test_frontend test_frontend_sink test_mix_alloc)
TSAN_FLAGS="-fsanitize=thread -O1 -g -fno-omit-frame-pointer"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMV_BUILD_GUI=OFF -DMV_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$TSAN_FLAGS" -DCMAKE_CXX_FLAGS="$TSAN_FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
TSAN_TARGETS=()
for t in "${ENGINE_TESTS[@]}"; do
  if ninja -C build/tsan -t targets all 2>/dev/null | grep -q "^$t:"; then TSAN_TARGETS+=("$t"); fi
done
cmake --build build/tsan -j "$JOBS" --target "${TSAN_TARGETS[@]}"
(cd build/tsan && TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/scripts/tsan.supp" \
  ctest --output-on-failure -j "$JOBS" --timeout 600 -L '^(core|decoders|mix|output|frontend|alloc)$')
echo "test.sh: all tests passed"
