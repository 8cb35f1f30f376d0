#!/usr/bin/env bash
# Runs the player under a private Xvfb display with FILE and saves a screenshot of the screen
# (the window sits at 32,32 with no window manager) to OUT.png.
#   scripts/screenshot.sh FILE OUT.png [SECONDS]
# SECONDS (default 3): how long the player runs before the picture is taken; the start-up
# alone takes about a second. Uses the release build (built if missing), or $MVPLAYER.
set -euo pipefail
HERE=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 FILE OUT.png [SECONDS]" >&2; exit 2; }
file=$1
out=$2
wait_s=${3:-3}

"$HERE/scripts/setup-deps.sh" >&2
player=${MVPLAYER:-}
[ -n "$player" ] && player=$(cd "$(dirname "$player")" && pwd)/$(basename "$player")
if [ -z "$player" ]; then
  player=$("$HERE/scripts/release-player.sh")
fi

# A free display number, and a screen a little larger than the window.
display=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "screenshot: no free X display number" >&2; exit 1; }

work=$(mktemp -d /tmp/mvshot.XXXXXX)
xvfb_pid=""
player_pid=""
cleanup() {
  [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 800x540x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done

# The player runs in a scratch folder so that its preset list there is empty, unless the
# caller's folder holds one (then it is copied in).
[ -f mv_list.txt ] && cp mv_list.txt "$work/"
abs_file=$(cd "$(dirname "$file")" && pwd)/$(basename "$file")
(cd "$work" && DISPLAY=$display QT_QPA_PLATFORM=xcb exec "$player" -- "$abs_file") >"$work/player.log" 2>&1 &
player_pid=$!
sleep "$wait_s"
if ! kill -0 "$player_pid" 2>/dev/null; then
  echo "screenshot: the player ended early:" >&2
  cat "$work/player.log" >&2
  exit 1
fi
DISPLAY=$display import -window root -crop 760x500+22+22 +repage "$out"
echo "screenshot: saved $out" >&2
