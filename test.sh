#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer configurations and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=${JOBS:-2}
SUITE_START=$SECONDS

# The suite makes the environment it needs, whatever the caller's shell holds: a bare
# `env -i PATH=... HOME=...` shell, a root login over ssh or a container have no runtime folder.
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ] || [ ! -w "$XDG_RUNTIME_DIR" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/mvruntime.XXXXXX)
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
  OWN_RUNTIME_DIR=$XDG_RUNTIME_DIR
fi
export HOME=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
export PATH=${PATH:-/usr/sbin:/usr/bin:/sbin:/bin}
export LANG=${LANG:-C.UTF-8}  # Qt warns on stderr in a non-UTF-8 locale
# No display, sound server or bus of the caller's reaches the tests: each suite starts its own.
unset DISPLAY WAYLAND_DISPLAY XDG_SESSION_TYPE PULSE_SERVER DBUS_SESSION_BUS_ADDRESS

# What each stage ran and how long it took, printed at the end.
STAGES=()
stage_done() {  # name, start second, ctest log
  local ran
  ran=$(grep -Eo 'tests passed, [0-9]+ tests failed out of [0-9]+' "$3" | head -1 | grep -Eo '[0-9]+$' || echo 0)
  STAGES+=("$(printf '%-34s %5s tests  %4d s' "$1" "$ran" $((SECONDS - $2)))")
}
# ctest in folder $1 with the arguments that follow. The device tests (label "sink") time what
# is heard on the null sink against the clock, and a busy machine can push one past a bound: a
# device test that failed runs once more, alone. Any other failure, or a device test that fails
# twice, fails the stage.
run_ctest() {
  local dir=$1
  shift
  (cd "$dir" && ctest --output-on-failure -j "$JOBS" --timeout 600 "$@") && return 0
  local failed sinks
  failed=$(sed -n 's/^[0-9]*://p' "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | sort -u)
  sinks=$(cd "$dir" && ctest -N -L '^sink$' | sed -n 's/^ *Test *#[0-9]*: //p' | sort -u)
  [ -n "$failed" ] || return 1
  [ -z "$(comm -23 <(echo "$failed") <(echo "$sinks"))" ] || return 1
  echo "test.sh: the device tests that failed run once more, alone"
  (cd "$dir" && ctest --output-on-failure --timeout 600 --rerun-failed "$@")
}
print_stages() {
  echo "test.sh: stages"
  local line
  for line in "${STAGES[@]}"; do echo "  $line"; done
  echo "  total wall time: $((SECONDS - SUITE_START)) s"
}

t0=$SECONDS
./scripts/setup-deps.sh
STAGES+=("$(printf '%-34s %5s        %4d s' "packages" "" $((SECONDS - t0)))")

# ASan + UBSan, halting on the first report.
SAN_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMV_BUILD_BENCH=OFF -DMV_WERROR=ON \
  -DCMAKE_C_FLAGS="$SAN_FLAGS" -DCMAKE_CXX_FLAGS="$SAN_FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
t0=$SECONDS
cmake --build build/asan -j "$JOBS"
STAGES+=("$(printf '%-34s %5s        %4d s' "build (ASan + UBSan)" "" $((SECONDS - t0)))")

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"

# A private PulseAudio server with a null sink for the device tests; stopped on exit.
PULSE_DIR=$(mktemp -d /tmp/mvpulse.XXXXXX)  # short path: unix socket names are limited to 108 bytes
stop_pulse() {
  "$ROOT/scripts/pulse-server.sh" stop "$PULSE_DIR" || true
  rm -rf "$PULSE_DIR"
  if [ -n "${OWN_RUNTIME_DIR:-}" ]; then rm -rf "$OWN_RUNTIME_DIR"; fi
  if [ -z "${STAGES_PRINTED:-}" ]; then print_stages; fi
}
trap stop_pulse EXIT
if pulse_env=$("$ROOT/scripts/pulse-server.sh" start "$PULSE_DIR"); then
  eval "$pulse_env"
else
  echo "test.sh: no PulseAudio server could be started; device tests will skip" >&2
fi

t0=$SECONDS
LOG=$(mktemp /tmp/mvctest.XXXXXX)
run_ctest build/asan 2>&1 | tee "$LOG"
stage_done "tests (ASan + UBSan)" "$t0" "$LOG"

# ThreadSanitizer over the engine tests only (the mix pass runs on another thread than the
# application's calls): any report fails the run.
ENGINE_TESTS=(test_core test_decoders test_mix test_output test_output_sink test_frontend test_frontend_sink test_mix_alloc)
TSAN_FLAGS="-fsanitize=thread -O1 -g -fno-omit-frame-pointer"
# No precompiled headers here: at -O1 they change GCC 12's inlining enough for a false -Warray-bounds.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMV_BUILD_GUI=OFF -DMV_BUILD_BENCH=OFF -DMV_WERROR=ON -DMV_PCH=OFF \
  -DCMAKE_C_FLAGS="$TSAN_FLAGS" -DCMAKE_CXX_FLAGS="$TSAN_FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
TSAN_TARGETS=()
for t in "${ENGINE_TESTS[@]}"; do
  if ninja -C build/tsan -t targets all 2>/dev/null | grep -q "^$t:"; then TSAN_TARGETS+=("$t"); fi
done
t0=$SECONDS
cmake --build build/tsan -j "$JOBS" --target "${TSAN_TARGETS[@]}"
STAGES+=("$(printf '%-34s %5s        %4d s' "build (TSan, engine)" "" $((SECONDS - t0)))")
t0=$SECONDS
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/scripts/tsan.supp" \
  run_ctest build/tsan -L '^(core|decoders|mix|output|frontend|alloc)$' 2>&1 | tee "$LOG"
stage_done "tests (TSan, engine)" "$t0" "$LOG"
rm -f "$LOG"
STAGES_PRINTED=1
print_stages
echo "test.sh: all tests passed"
