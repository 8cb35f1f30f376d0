#!/usr/bin/env bash
# Installs what is missing, builds the release player and runs it with the given arguments.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
PLAYER=$("$HERE/scripts/release-player.sh")
exec "$PLAYER" "$@"
