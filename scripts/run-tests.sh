#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   --werror          warnings are errors
#   --sanitize        build and run under AddressSanitizer and UndefinedBehaviourSanitizer
#   --soft-extended   the software extended type in place of the x87's, on x86 too
#   --arch aarch64    cross build for 64-bit Arm without the window; CTest and the tests start
#                     every program it builds under qemu-aarch64
# Each configuration has a build folder of its own: build/, build-sanitize/, build-soft/,
# build-aarch64/ (and their combinations, such as build-soft-sanitize/).
#   JOBS              parallel build and test jobs (default: the number of processors)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
arch=""
soft=false
sanitize=false
while [ $# -gt 0 ]; do
  case "$1" in
    --werror) options+=(-DVIEWER_WERROR=ON) ;;
    --sanitize) sanitize=true ;;
    --soft-extended) soft=true ;;
    --arch) [ $# -ge 2 ] || { echo "run-tests.sh: --arch needs a value" >&2; exit 2; }
            arch="$2"; shift ;;
    --arch=*) arch="${1#--arch=}" ;;
    *) echo "run-tests.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

build="$root/build"
deps=()
foreign=""
case "$arch" in
  "" | "$(uname -m)") ;;
  aarch64)
    foreign=aarch64
    build+="-aarch64"
    deps+=(--arch aarch64)
    options+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" -DVIEWER_WITH_SDL=OFF)
    ;;
  *) echo "run-tests.sh: unknown architecture $arch (known: aarch64)" >&2; exit 2 ;;
esac
if $soft; then
  build+="-soft"
  options+=(-DVIEWER_SOFT_EXTENDED=ON)
fi
if $sanitize; then
  if [ -n "$foreign" ]; then
    # Their run-time stops with a fatal error of its own under qemu-user.
    echo "run-tests.sh: --sanitize does not run under the emulator of --arch $arch" >&2
    exit 2
  fi
  build+="-sanitize"
  options+=(-DVIEWER_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
fi
jobs="${JOBS:-$(nproc)}"
. "$root/scripts/steps.sh"

step "packages" "$root/scripts/deps.sh" "${deps[@]}"
. "$root/scripts/compiler-launcher.sh"
step "configure ${build#"$root"/}/" cmake -S "$root" -B "$build" "${options[@]}" "${launcher[@]}"
# A name the tree does not know would be ignored with a warning, and the suite would then
# test the hardware type under the software type's name.
if $soft && ! grep -q '^VIEWER_SOFT_EXTENDED:BOOL=ON$' "$build/CMakeCache.txt"; then
  echo "run-tests.sh: this tree has no VIEWER_SOFT_EXTENDED option" >&2
  exit 1
fi
step "build ${build#"$root"/}/" cmake --build "$build" -j"$jobs"
cd "$build"
step --summary '^[0-9]+% tests passed' "test ${build#"$root"/}/" \
  ctest --output-on-failure -j"$jobs"
