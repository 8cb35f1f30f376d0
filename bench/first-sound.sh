#!/usr/bin/env bash
# Time to first sound of a folder of 2000 files, FLAC (2 s each) and MP3 (30 s each), from the
# window (`mvplayer FOLDER`, Qt offscreen, a private bus) and from `mvplayer --play FOLDER`,
# beside mpv and Audacious (`audacious -H`) in the same run, each on a private PulseAudio
# server of its own; the first sound is read from the server's null sink monitor
# (bench/first_sound.py). RUNS runs each (default 3), the median printed with every run.
# Uses a Release build (build/release, or the player MV_PLAYER names).
#   bench/first-sound.sh [RUNS] [FILES]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${1:-3}
FILES=${2:-2000}

PLAYER=${MV_PLAYER:-$("$ROOT/scripts/release-player.sh")}
command -v ffmpeg >/dev/null || { echo "first-sound: the ffmpeg program makes the files; not installed" >&2; exit 1; }

WORK=$(mktemp -d /tmp/mvfirst.XXXXXX)
cleanup() {
  [ -d "$WORK/pulse" ] && "$ROOT/scripts/pulse-server.sh" stop "$WORK/pulse" >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# One file of each kind, copied FILES times under names of their own (the content does not
# change what opening costs; the copies keep the cost of a file system full of files).
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=2:sample_rate=44100" -ac 2 "$WORK/one.flac"
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=30:sample_rate=44100" -ac 2 -b:a 192k "$WORK/one.mp3"
for kind in flac mp3; do
  mkdir -p "$WORK/$kind"
  for i in $(seq -w 1 "$FILES"); do cp "$WORK/one.$kind" "$WORK/$kind/$i - track.$kind"; done
done
sync

# Runs `$@` on a fresh private server and prints its time to first sound in ms.
measure() {
  "$ROOT/scripts/pulse-server.sh" start "$WORK/pulse" > "$WORK/pulse.env"
  rm -rf "$WORK/home" && mkdir -p "$WORK/home"
  HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" python3 "$ROOT/bench/first_sound.py" "$WORK/pulse.env" 20 -- "$@"
  "$ROOT/scripts/pulse-server.sh" stop "$WORK/pulse" >/dev/null 2>&1 || true
  rm -rf "$WORK/pulse"
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR ? a[int((NR + 1) / 2)] : "none")}'; }

row() {
  local name=$1; shift
  local times=() t
  for _ in $(seq "$RUNS"); do
    t=$(measure "$@")
    times+=("$t")
  done
  printf '%-26s %8s ms   (runs: %s)\n' "$name" "$(printf '%s\n' "${times[@]}" | grep -v none | median)" "${times[*]}"
}

echo "Time to first sound, $FILES files, median of $RUNS runs (each player on a private server)"
for kind in flac mp3; do
  dir="$WORK/$kind"
  echo "-- $FILES ${kind^^} files"
  # The floor: what the recording itself takes to hear one file played by the server's own client.
  command -v paplay >/dev/null && row "paplay, one file (floor)" paplay "$WORK/one.$kind"
  row "window" env QT_QPA_PLATFORM=offscreen dbus-run-session -- "$PLAYER" --new-window "$dir"
  row "--play" "$PLAYER" --play "$dir"
  if command -v mpv >/dev/null; then
    row "mpv" mpv --no-config --no-video --ao=pulse "$dir"
  else
    echo "mpv: not measured (scripts/install-peers.sh mpv)"
  fi
  if command -v audacious >/dev/null; then
    row "Audacious" dbus-run-session -- audacious -H "$dir"
  else
    echo "Audacious: not measured (scripts/install-peers.sh audacious)"
  fi
done
