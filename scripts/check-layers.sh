#!/usr/bin/env bash
# check-layers.sh [SRC [TESTS]]: checks that every #include "..." under SRC and TESTS (default:
# src/ and tests/ next to this script) names a folder its own folder may depend on.
# Dependencies point one way:
#   app -> engine/frontend -> engine/output -> engine/mix -> engine/decoders -> engine/core,
#   with platform below the front end and the app (platform/gui above the rest of platform).
# A test folder may use what the source folder it mirrors may use, the test support and the
# headers beside it.
# Prints each include that reaches around a layer and exits 1 if there is any; 0 otherwise.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SRC=${1:-"$ROOT/src"}
TESTS=${2:-"$(dirname "$SRC")/tests"}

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

# Test folders (relative to TESTS) -> the include prefixes they may use besides support/ and
# headers of their own folder. Mirrors of src/ folders take that folder's rules.
test_allowed() {
  case "$1" in
    support | support/codecs) echo "engine/ platform/" ;;  # fixtures for every layer
    alloc) echo "engine/" ;;                                # counts what the mix pass allocates
    helpers) echo "engine/ platform/" ;;                    # child programs driving the engine
    install) echo "" ;;
    soak) echo "app/ platform/" ;;
    *) allowed "$1" ;;
  esac
}

# White-box tests that look beneath their layer on purpose ("file:include"), each with why.
TEST_EXCEPTIONS=(
  # The level display against the real mix pass: a channel of its own adds known levels.
  "app/level_display_test.cpp:engine/mix/channel_registry.h"
  "app/level_display_test.cpp:engine/mix/mv_channel.h"
  "app/level_display_test.cpp:engine/core/master_volume.h"
  "app/level_display_test.cpp:engine/output/mix_pass.h"
  # The controls' rate and volume as the engine channel holds them (the front end sets them
  # but does not read them back).
  "app/transport_test.cpp:engine/mix/mv_channel.h"
)

bad=0
check() {  # check BASE FILE RULES-FUNCTION EXCEPTION...
  local base=$1 file=$2 rulesOf=$3
  shift 3
  local rel=${file#"$base"/}
  local dir
  dir=$(dirname "$rel")
  local rules
  rules=$($rulesOf "$dir")
  if [[ "$rulesOf" == test_allowed ]]; then
    [[ -z "$rules" ]] && rules="support/"
    rules="$rules support/ [^/]*"
  fi
  if [[ -z "$rules" ]]; then
    echo "check-layers: $rel: folder $dir has no layer rule" >&2
    bad=1
    return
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
      for exception in "$@"; do
        [[ "$rel:$target" == "$exception" ]] && ok=1
      done
    fi
    if [[ $ok == 0 ]]; then
      echo "check-layers: $rel includes \"$target\", which its layer may not use" >&2
      bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
}

while IFS= read -r file; do
  check "$SRC" "$file" allowed
done < <(find "$SRC" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
if [[ -d "$TESTS" ]]; then
  while IFS= read -r file; do
    check "$TESTS" "$file" test_allowed "${TEST_EXCEPTIONS[@]}"
  done < <(find "$TESTS" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
fi

# Above engine/output an output is a driver (IMvAudioDriver), whatever its backend: no file there
# names one. And no library's functions are defined underneath another library's.
for dir in app engine/frontend; do
  [[ -d "$SRC/$dir" ]] || continue
  while IFS= read -r hit; do
    echo "check-layers: ${hit#"$SRC"/} names an output backend above engine/output" >&2
    bad=1
  done < <(grep -rniE 'rtaudio|pulseaudio|libpulse|pa_[a-z]+_' "$SRC/$dir" || true)
done
while IFS= read -r hit; do
  echo "check-layers: ${hit#"$SRC"/} defines a function of libpulse-simple" >&2
  bad=1
done < <(grep -rnE '^[^/]*\bpa_simple_[a-z_]+\s*\(' "$SRC" --include='*.cpp' | grep -vE ';\s*$' || true)

if [[ $bad == 0 ]]; then
  echo "check-layers: every include follows the layers"
fi
exit $bad
