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
digest() { # LABEL FILE
  printf '%s %s %s %s\n' "$name" "$1" "$(stat -c %s "$2")" "$(sha256sum <"$2" | cut -d' ' -f1)"
}
{
  echo "# Written by tools/record-sameness.sh; the test reads it, nobody edits it."
  grep -v '^#' "$data/cases.txt" | while read -r name passes outputs; do
    [ -n "$name" ] || continue
    args=(--headless --keys-file "$data/$name.keys" --passes "$passes" --trace)
    for output in ${outputs//,/ }; do
      case "$output" in
        gif) args+=(--gif run.gif) ;;
        frames) args+=(--frames frames) ;;
        *) echo "record-sameness.sh: $name: unknown output $output" >&2; exit 1 ;;
      esac
    done
    run="$work/$name"
    mkdir "$run"
    code=0
    (cd "$run" && "$viewer" "${args[@]}" >"$work/$name.out" 2>"$work/$name.err" </dev/null) ||
      code=$?
    echo "$name exit $code"
    digest stdout "$work/$name.out"
    digest stderr "$work/$name.err"
    (cd "$run" && find . -type f -printf '%P\n' | LC_ALL=C sort) | while read -r file; do
      digest "$file" "$run/$file"
    done
  done
} >"$work/expected.txt"
mv "$work/expected.txt" "$data/expected.txt"
echo "wrote $data/expected.txt ($(grep -vc '^#' "$data/expected.txt") outputs)"
