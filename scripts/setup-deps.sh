#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent: installs only what is missing, and refreshes the package lists only then.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev librtaudio-dev
  libflac-dev libvorbis-dev libogg-dev libdumb1-dev libopenmpt-dev
  libpng-dev zlib1g-dev
  libxcb1-dev  # the window-destroyed test destroys the window as another X client
  pulseaudio pulseaudio-utils libpulse-dev time xvfb xauth x11-utils imagemagick fonts-liberation
  clang libclang-rt-14-dev
  sox  # scripts/measure-levels.sh: its FLAC
  libasound2-dev  # ALSA's error lines go to a quiet handler unless --verbose
  # Installing and packaging: the validators and man that the install tests run, and what
  # `cpack -G DEB` needs to compute the package's Depends.
  desktop-file-utils appstream man-db groff-base dpkg-dev file
  dbus-daemon  # dbus-run-session: the player tests run on a private session bus
  ccache lintian  # a second build recompiles only what changed; the package check
  libmpg123-dev libopusfile-dev libsndfile1-dev libwavpack-dev  # MP3, Opus, libsndfile containers, WavPack
  mpg123 opus-tools wavpack  # reference decoders the render benchmark compares against
  libmp3lame-dev libopusenc-dev  # the tests make their MP3 and Opus fixtures with these encoders
  libsoxr-dev  # the channel's rate conversion
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev  # the last decoder row: AAC, ALAC and the rest
  ffmpeg  # the tests make their AAC, ALAC, APE and WMA fixtures with it
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "setup-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
