#!/usr/bin/env bash
# How soon controls are heard and how closely the meters follow what is heard, for the release
# build, on a private PulseAudio null sink: pause and resume latency, resume continuity, meter
# offset (bench_playback_latency, REPEAT runs, default 5); a pause, a resume and a seek sent to
# the window over the bus from another process, beside the same sent to mpv over its IPC socket
# when mpv is installed (bench_app_seek_latency, medians of 10 rounds, ratios printed); then the
# CPU of `mvplayer --play` and its sound server beside mpv's and Audacious's
# (scripts/measure-play.sh, SECONDS, default 30).
#   scripts/measure-latency.sh [REPEAT] [SECONDS]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
REPEAT=${1:-5}
SECS=${2:-30}

"$ROOT/scripts/setup-deps.sh" >&2
[ -z "${MV_NO_PEERS:-}" ] && "$ROOT/scripts/install-peers.sh" mpv
cmake -S "$ROOT" -B "$ROOT/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMV_BUILD_TESTS=OFF >/dev/null
cmake --build "$ROOT/build/bench" -j "${JOBS:-2}" --target bench_playback_latency bench_app_seek_latency mvplayer >&2

WORK=$(mktemp -d /tmp/mvlatency.XXXXXX)
cleanup() { "$ROOT/scripts/pulse-server.sh" stop "$WORK/pulse" || true; rm -rf "$WORK"; }
trap cleanup EXIT
(
  eval "$("$ROOT/scripts/pulse-server.sh" start "$WORK/pulse")"
  "$ROOT/build/bench/bench/bench_playback_latency" "$REPEAT" 2> >(grep -v '^RtAudio pulse: running' >&2)
  # The window runs on Qt's offscreen platform, on a private session bus.
  QT_QPA_PLATFORM=offscreen dbus-run-session -- "$ROOT/build/bench/bench/bench_app_seek_latency" \
    "$ROOT/build/bench/src/app/mvplayer" 10 2>/dev/null
)
MV_PLAYER="$ROOT/build/bench/src/app/mvplayer" "$ROOT/scripts/measure-play.sh" "$SECS"
