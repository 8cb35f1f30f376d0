#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer configurations and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=${JOBS:-2}

./scripts/setup-deps.sh

# ASan + UBSan, halting on the first report.
SAN_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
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
echo "test.sh: all tests passed"
