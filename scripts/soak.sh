#!/usr/bin/env bash
# Soak run: the real player window under a private Xvfb display, playing on a private
# PulseAudio server, driven by random actions (presets, Open through the replaceable dialog,
# Play/Pause, Loop, Slow/Fast, position, volume, pan) at random intervals through files of every
# format, for MINUTES. At the end it prints the actions done, the resident memory at the start,
# after the first minute and at the end, and any sanitizer report. Not run by the tests.
#   scripts/soak.sh MINUTES [asan|release] [SEED]
# Builds mv_soak in build/asan (default) or build/soak-release.
set -euo pipefail
HERE=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 MINUTES [asan|release] [SEED]" >&2; exit 2; }
minutes=$1
flavour=${2:-asan}
seed=${3:-1}

"$HERE/scripts/setup-deps.sh" >&2
case "$flavour" in
asan)
  build=$HERE/build/asan
  if [ ! -f "$build/build.ninja" ]; then
    SAN="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    cmake -S "$HERE" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS="$SAN" \
      -DCMAKE_CXX_FLAGS="$SAN" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  fi
  ;;
release)
  build=$HERE/build/soak-release
  cmake -S "$HERE" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMV_BUILD_BENCH=OFF >/dev/null
  ;;
*) echo "soak: unknown build $flavour" >&2; exit 2 ;;
esac
cmake --build "$build" -j "${JOBS:-2}" --target mv_soak >&2

work=$(mktemp -d /tmp/mvsoak.XXXXXX)
cleanup() {
  "$HERE/scripts/pulse-server.sh" stop "$work/pulse" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
eval "$("$HERE/scripts/pulse-server.sh" start "$work/pulse")"

mkdir -p "$work/files"
log=$work/soak.log
# ASan keeps freed memory in quarantine (up to 256 MB) to catch late uses, so the ASan build's
# resident memory grows by that much whatever the player does; for a figure that means
# something there, add SOAK_ASAN_OPTIONS=quarantine_size_mb=0 (the release build needs none).
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=0:abort_on_error=1${SOAK_ASAN_OPTIONS:+:$SOAK_ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
status=0
# xvfb-run picks a free display and ends the server with the player.
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 800x540x24 -nolisten tcp" \
  "$build/tests/mv_soak" "$minutes" "$work/files" "$seed" >"$log" 2>&1 || status=$?
grep '^soak:' "$log" || true
if grep -qE 'ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer|WARNING: ThreadSanitizer' "$log"; then
  echo "soak: sanitizer report:"
  grep -A30 -E 'ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer|WARNING: ThreadSanitizer' "$log" | head -80
  status=1
else
  echo "soak: no sanitizer report"
fi
[ "$status" -eq 0 ] || { echo "soak: the player exited with status $status; last lines:"; tail -20 "$log"; }
exit "$status"
