#!/usr/bin/env bash
# Writes tests/data/sameness/expected.txt: the exit code and the SHA-256 digests of what the
# headless viewer writes for each case of tests/data/sameness/cases.txt. Every platform and
# configuration is held to these, so only the x86 build with the coprocessor's extended type
# may write them.
#   tools/record-sameness.sh [BUILD_DIR]   (default: build/, brought up to date first)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
data="$root/tests/data/sameness"
viewer="$build/platform/viewer"
refuse() {
  echo "record-sameness.sh: $1; the digests come only from an x86 build with the hardware" \
    "extended type" >&2
  exit 1
}

cache="$build/CMakeCache.txt"
[ -f "$cache" ] || refuse "$build is no CMake build folder"
grep -q '^CMAKE_TOOLCHAIN_FILE:[A-Z]*=.' "$cache" && refuse "$build is a cross build"
grep -q '^VIEWER_SOFT_EXTENDED:BOOL=ON$' "$cache" && refuse "$build uses the software extended type"
if grep -q '^VIEWER_HAVE_X87_LONG_DOUBLE:INTERNAL=' "$cache" &&
  ! grep -q '^VIEWER_HAVE_X87_LONG_DOUBLE:INTERNAL=1$' "$cache"; then
  refuse "long double is not the x87 format in $build"
fi
cmake --build "$build" --target viewer >/dev/null
# The ELF machine field, at offset 18: 62 for x86-64, 3 for 32-bit x86.
machine="$(od -An -tu2 -j18 -N2 "$viewer" | tr -d ' ')"
[ "$machine" = 62 ] || [ "$machine" = 3 ] || refuse "$viewer is not an x86 program"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The same runs as every platform's check makes.
"$root/scripts/check-sameness.sh" --write "$work/expected.txt" "$viewer"
mv "$work/expected.txt" "$data/expected.txt"
echo "wrote $data/expected.txt ($(grep -vc '^#' "$data/expected.txt") outputs)"
