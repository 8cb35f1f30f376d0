#!/usr/bin/env bash
# check-layers.sh [SRC]: checks that every #include "..." under SRC (default: src/ next to this
# script) names a folder its own folder may depend on. Dependencies point one way:
#   app -> engine/frontend -> engine/output -> engine/mix -> engine/decoders -> engine/core,
#   with platform below the front end and the app (platform/gui above the rest of platform).
# Prints each include that reaches around a layer and exits 1 if there is any; 0 otherwise.
set -euo pipefail
SRC=${1:-"$(cd "$(dirname "$0")/.." && pwd)/src"}

# Folder (relative to SRC) -> the include prefixes it may use.
allowed() {
  case "$1" in
    app) echo "app/ platform/ engine/frontend/" ;;
    engine/frontend) echo "engine/ platform/" ;;
    engine/output) echo "engine/core/ engine/decoders/ engine/mix/ engine/output/" ;;
    engine/mix) echo "engine/core/ engine/decoders/ engine/mix/" ;;
    engine/decoders) echo "engine/core/ engine/decoders/" ;;
    engine/core) echo "engine/core/" ;;
    platform/gui) echo "platform/" ;;
    platform) echo "platform/[a-z_]*\.h" ;;
    *) echo "" ;;
  esac
}

# TEMPORARY allow-list ("file:include"). t_app.cpp still takes the engine's unit codes from the
# decoders' header; engine/frontend/t_music.h (through channel_functions.h) already carries them,
# so the include can simply go. Remove the entry with it.
TEMPORARY_EXCEPTIONS=(
  "app/t_app.cpp:engine/decoders/mv_music.h"
)

bad=0
while IFS= read -r file; do
  rel=${file#"$SRC"/}
  dir=$(dirname "$rel")
  rules=$(allowed "$dir")
  if [[ -z "$rules" ]]; then
    echo "check-layers: $rel: folder $dir has no layer rule" >&2
    bad=1
    continue
  fi
  while IFS= read -r target; do
    ok=0
    for rule in $rules; do
      # A rule ending in / allows the folder and everything below it; otherwise it is a pattern
      # for one header directly in that folder.
      if [[ "$rule" == */ ]]; then
        [[ "$target" == "$rule"* ]] && ok=1
      elif [[ "$target" =~ ^${rule}$ ]]; then
        ok=1
      fi
      [[ $ok == 1 ]] && break
    done
    if [[ $ok == 0 ]]; then
      for exception in "${TEMPORARY_EXCEPTIONS[@]}"; do
        [[ "$rel:$target" == "$exception" ]] && ok=1
      done
    fi
    if [[ $ok == 0 ]]; then
      echo "check-layers: $rel includes \"$target\", which its layer may not use" >&2
      bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$SRC" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

if [[ $bad == 0 ]]; then
  echo "check-layers: every include follows the layers"
fi
exit $bad
