#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it as Debian would:
#   scripts/check-package.sh [BUILD_DIR]     (default build/release; configured when missing)
# dpkg-deb must read it and find the documents a Debian package carries (the copyright file,
# the changelog, the gzipped manual page) and a wrapped description; lintian must report no
# error. What lintian still says is printed, each known tag with why it stays. Exits non-zero
# on any failed check, on a lintian error, and on a warning that is not listed below.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}

# Tags lintian may still give, and why they stay.
declare -A KNOWN=(
  [no-manual-page]="never expected: the page is installed; listed so that a regression is named"
  [binary-without-manpage]="never expected: the page is installed; listed so that a regression is named"
  [hardening-no-fortify-functions]="info only: the build takes CMake's Release flags, not dpkg-buildflags (no -D_FORTIFY_SOURCE=2)"
  [hardening-no-bindnow]="info only: Debian's own default flags do not ask for -z now either (hardening=+bindnow is opt-in)"
  [binary-has-unneeded-section]="info only: cpack's strip keeps the .comment section (the compiler's version), a few bytes"
  [no-symbols-control-file]="only for packages that ship shared libraries; this one ships none"
  [initial-upload-closes-no-bugs]="a project's own package, not a Debian upload: there is no bug to close"
  [extended-description-is-probably-too-short]="never expected; listed so that a regression is named"
  [custom-library-search-path]="never expected; listed so that a regression is named"
)

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMV_BUILD_TESTS=OFF -DMV_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$BUILD" -j "${JOBS:-2}" --target mvplayer mv_docs

OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
(cd "$BUILD" && cpack -G DEB -B "$OUT" >/dev/null)
DEB=$(ls "$OUT"/*.deb)
echo "check-package: $(basename "$DEB")"

fail=0
check() {  # description, then a command that must succeed
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then echo "  ok    $what"; else echo "  FAIL  $what"; fail=1; fi
}
contents=$(dpkg-deb -c "$DEB" | awk '{print $6}')
has() { grep -qx "$1" <<<"$contents"; }
check "dpkg-deb reads the package" dpkg-deb --info "$DEB"
check "carries ./usr/share/doc/mvplayer/copyright" has ./usr/share/doc/mvplayer/copyright
check "carries ./usr/share/doc/mvplayer/changelog.gz" has ./usr/share/doc/mvplayer/changelog.gz
check "the manual page is gzipped" has ./usr/share/man/man1/mvplayer.1.gz
check "no manual page left uncompressed" bash -c "! grep -q '/man1/mvplayer.1\$' <<<'$contents'"
dpkg-deb -x "$DEB" "$OUT/root"
check "the copyright file is machine-readable and names a licence" \
  bash -c "head -1 '$OUT/root/usr/share/doc/mvplayer/copyright' | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' &&
           grep -q '^License: [^ ]' '$OUT/root/usr/share/doc/mvplayer/copyright'"
check "the version is the program's" \
  bash -c "[ \"\$(dpkg-deb -f '$DEB' Version)\" = \"\$('$OUT/root/usr/bin/mvplayer' --version | cut -d' ' -f2)\" ]"
check "the description's lines are under 80 columns" \
  bash -c "! dpkg-deb -f '$DEB' Description | awk 'length > 79 {bad=1} END {exit !bad}'"

# lintian: E: fails; a W: or I: that is not known fails too, so that nothing new goes unread.
LINTIAN_OUT=$(lintian --tag-display-limit 0 --display-info "$DEB" 2>&1 || true)
echo "lintian says:"
if [ -z "$LINTIAN_OUT" ]; then echo "  (nothing)"; fi
while IFS= read -r line; do
  [ -z "$line" ] && continue
  if ! grep -qE '^[EWIPXNOC]: ' <<<"$line"; then
    echo "  note  $line"  # lintian about itself (e.g. running as root), not about the package
    continue
  fi
  kind=${line%%:*}
  tag=$(awk '{print $3}' <<<"$line")
  if [ "$kind" = "E" ]; then
    echo "  ERROR $line"
    fail=1
  elif [ -n "${KNOWN[$tag]+x}" ]; then
    echo "  kept  $line"
    echo "        why: ${KNOWN[$tag]}"
  elif [ "$kind" = "N" ] || [ "$kind" = "P" ] || [ "$kind" = "X" ]; then
    echo "  note  $line"
  else
    echo "  NEW   $line"
    fail=1
  fi
done <<<"$LINTIAN_OUT"

if [ "$fail" -ne 0 ]; then
  echo "check-package: FAILED" >&2
  exit 1
fi
echo "check-package: passed"
