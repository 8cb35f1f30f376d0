#!/usr/bin/env bash
# A private PulseAudio server with a null sink, for the device tests.
#   eval "$(scripts/pulse-server.sh start DIR)"   starts it; prints the environment to export
#   scripts/pulse-server.sh stop DIR              stops it by its PID
# It runs with its own runtime folder, never exits when idle, does not autospawn, and listens on
# a native-protocol socket inside DIR. Exits non-zero when no server can be started.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }

case "$cmd" in
start)
  command -v pulseaudio >/dev/null || { echo "pulse-server: pulseaudio is not installed" >&2; exit 1; }
  rm -rf "$dir"
  mkdir -p "$dir/runtime" "$dir/state"
  chmod 700 "$dir/runtime"
  cat > "$dir/default.pa" <<PA
load-module module-null-sink sink_name=mvnull sink_properties=device.description=MVNull rate=44100 channels=2
set-default-sink mvnull
# Keep the null sink clocking with a silent stream (a null source looped into it): an idle null
# sink holds a new stream's first writes, and a close, for up to two seconds.
load-module module-null-source source_name=mvsilence
load-module module-loopback source=mvsilence sink=mvnull latency_msec=30 source_dont_move=true sink_dont_move=true
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/runtime/native
PA
  printf 'autospawn = no\n' > "$dir/client.conf"
  XDG_RUNTIME_DIR="$dir/runtime" PULSE_STATE_PATH="$dir/state" HOME="$dir" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=false \
    -F "$dir/default.pa" >"$dir/server.log" 2>&1 &
  echo $! > "$dir/pid"
  for _ in $(seq 1 50); do
    if PULSE_SERVER="unix:$dir/runtime/native" PULSE_CLIENTCONFIG="$dir/client.conf" pactl info >/dev/null 2>&1; then
      echo "export PULSE_SERVER=unix:$dir/runtime/native"
      echo "export PULSE_CLIENTCONFIG=$dir/client.conf"
      echo "export MV_PULSE_MONITOR=mvnull.monitor"
      exit 0
    fi
    if ! kill -0 "$(cat "$dir/pid")" 2>/dev/null; then break; fi
    sleep 0.1
  done
  echo "pulse-server: the server did not start; see $dir/server.log" >&2
  kill "$(cat "$dir/pid")" 2>/dev/null || true
  exit 1
  ;;
stop)
  if [ -f "$dir/pid" ]; then
    pid=$(cat "$dir/pid")
    # A stale pid file may name a process that is no longer our server: leave that one alone.
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != pulseaudio ]; then rm -f "$dir/pid"; exit 0; fi
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$dir/pid"
  fi
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
