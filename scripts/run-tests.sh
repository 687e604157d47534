#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   --werror          warnings are errors
#   --sanitize        build and run under AddressSanitizer and UndefinedBehaviourSanitizer
#   --soft-extended   the software extended type in place of the x87's, on x86 too
#   --compiler clang  build with Clang (and libstdc++) instead of GCC
#   --compiler libc++ build with Clang and its own standard library, libc++, with GoogleTest
#                     built from its sources (Debian's library is built against libstdc++)
#                     and without the benchmarks (Debian's Google Benchmark is too)
#   --arch aarch64    cross build for 64-bit Arm without the window; CTest and the tests start
#                     every program it builds under qemu-aarch64
#   --arch s390x      cross build of the viewer alone for big-endian s390x, or for 32-bit Arm
#   --arch armhf      (armhf), run under qemu through scripts/check-sameness.sh, with the
#                     libraries of scripts/cross-libraries.sh
#   --full            with --arch s390x or armhf: the whole suite under qemu instead (GoogleTest
#                     built from its sources)
#   --arch windows    cross build for x86-64 Windows with MinGW-w64 and the libraries of
#                     scripts/mingw-libraries.sh; the suite (GoogleTest built from its sources),
#                     the recorded outputs (scripts/check-sameness.sh) and the fault probe
#                     (scripts/check-fault-probe.sh) run under wine, in a wine prefix of the
#                     user's cache made once; then replaced files, a busy folder and Ctrl+C
#                     (scripts/check-wine-run.sh) and the window on Xvfb with openbox
#                     (scripts/check-window-wine.sh)
# Each configuration has a build folder of its own: build/, build-sanitize/, build-soft/,
# build-aarch64/, build-s390x/, build-armhf/, build-windows/, build-clang/, build-libcxx/ (and their combinations, such as build-soft-sanitize/).
#   JOBS              parallel build and test jobs (default: the number of processors)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
arch=""
soft=false
sanitize=false
compiler=gcc
full=false
while [ $# -gt 0 ]; do
  case "$1" in
    --werror) options+=(-DVIEWER_WERROR=ON) ;;
    --sanitize) sanitize=true ;;
    --soft-extended) soft=true ;;
    --arch) [ $# -ge 2 ] || { echo "run-tests.sh: --arch needs a value" >&2; exit 2; }
            arch="$2"; shift ;;
    --arch=*) arch="${1#--arch=}" ;;
    --full) full=true ;;
    --compiler) [ $# -ge 2 ] || { echo "run-tests.sh: --compiler needs a value" >&2; exit 2; }
                compiler="$2"; shift ;;
    --compiler=*) compiler="${1#--compiler=}" ;;
    *) echo "run-tests.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

if $full && [ "$arch" != s390x ] && [ "$arch" != armhf ]; then
  echo "run-tests.sh: --full goes with --arch s390x or --arch armhf" >&2
  exit 2
fi
build="$root/build"
deps=()
foreign=""
sameness_only=false
case "$arch" in
  "" | "$(uname -m)") ;;
  aarch64)
    foreign=aarch64
    build+="-aarch64"
    deps+=(--arch aarch64)
    options+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" -DVIEWER_WITH_SDL=OFF)
    ;;
  s390x | armhf)
    # Big-endian 64-bit and 32-bit Arm: the viewer alone, held to the recorded outputs (or
    # with --full the whole suite).
    foreign="$arch"
    build+="-$arch"
    deps+=(--arch "$arch")
    triple=s390x-linux-gnu
    [ "$arch" = armhf ] && triple=arm-linux-gnueabihf
    options+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/qemu-linux-gnu.cmake"
              -DVIEWER_CROSS_TRIPLE="$triple" -DVIEWER_WITH_SDL=OFF -DVIEWER_BUILD_BENCH=OFF)
    if $full; then
      build+="-full"
      options+=(-DVIEWER_GTEST_SOURCE=/usr/src/googletest)
    else
      sameness_only=true
      options+=(-DVIEWER_BUILD_TESTS=OFF)
    fi
    ;;
  windows)
    foreign=windows
    build+="-windows"
    deps+=(--arch windows)
    options+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake"
              -DVIEWER_GTEST_SOURCE=/usr/src/googletest -DVIEWER_BUILD_BENCH=OFF)
    ;;
  *) echo "run-tests.sh: unknown architecture $arch (known: aarch64, s390x, armhf, windows)" >&2; exit 2 ;;
esac
case "$compiler" in
  gcc) ;;
  clang)
    if [ -n "$foreign" ]; then
      echo "run-tests.sh: --compiler clang builds for this machine only, not --arch $arch" >&2
      exit 2
    fi
    build+="-clang"
    deps+=(--compiler clang)
    options+=(-DCMAKE_CXX_COMPILER=clang++)
    ;;
  libc++)
    if [ -n "$foreign" ]; then
      echo "run-tests.sh: --compiler libc++ builds for this machine only, not --arch $arch" >&2
      exit 2
    fi
    build+="-libcxx"
    deps+=(--compiler libc++)
    # GoogleTest's own build is C and C++.
    options+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
              -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++
              -DVIEWER_GTEST_SOURCE=/usr/src/googletest -DVIEWER_BUILD_BENCH=OFF)
    ;;
  *) echo "run-tests.sh: unknown compiler $compiler (known: gcc, clang, libc++)" >&2; exit 2 ;;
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
if [ "$arch" = s390x ] || [ "$arch" = armhf ]; then
  options+=(-DVIEWER_CROSS_LIBRARIES="$("$root/scripts/cross-libraries.sh" "$arch")")
fi
if [ "$arch" = windows ]; then
  mingw_prefix="$("$root/scripts/mingw-libraries.sh")"
  options+=(-DVIEWER_MINGW_PREFIX="$mingw_prefix")
  . "$root/scripts/wine-prefix.sh"
  step "wine prefix" wine_prefix
  # SDL2.dll for the tests that link it, and for the window.
  export WINEPATH="$mingw_prefix/bin"
fi
. "$root/scripts/compiler-launcher.sh"
step "configure ${build#"$root"/}/" cmake -S "$root" -B "$build" "${options[@]}" "${launcher[@]}"
# A name the tree does not know would be ignored with a warning, and the suite would then
# test the hardware type under the software type's name.
if $soft && ! grep -q '^VIEWER_SOFT_EXTENDED:BOOL=ON$' "$build/CMakeCache.txt"; then
  echo "run-tests.sh: this tree has no VIEWER_SOFT_EXTENDED option" >&2
  exit 1
fi
if $sameness_only; then
  step "build ${build#"$root"/}/ (the viewer)" cmake --build "$build" -j"$jobs" --target viewer
  mapfile -t emulator <"$build/emulator-words.txt"
  exec "$root/scripts/check-sameness.sh" "$build/platform/viewer" "${emulator[@]}"
fi
step "build ${build#"$root"/}/" cmake --build "$build" -j"$jobs"
cd "$build"
step --summary '^[0-9]+% tests passed' "test ${build#"$root"/}/" \
  ctest --output-on-failure -j"$jobs"
if [ "$arch" = windows ]; then
  step "sameness under wine" "$root/scripts/check-sameness.sh" "$build/platform/viewer.exe" "$wine"
  base="$(x86_64-w64-mingw32-objdump -p "$build/tests/fault_probe.exe" | awk '$1 == "ImageBase" { print "0x" $2 }')"
  step "fault probe under wine" "$root/scripts/check-fault-probe.sh" "$build/tests/fault_probe.exe" \
    x86_64-w64-mingw32-addr2line "$base" "$wine"
  step "files and Ctrl+C under wine" "$root/scripts/check-wine-run.sh" "$build/platform/viewer.exe"
  step "window under wine" "$root/scripts/check-window-wine.sh" "$build/platform/viewer.exe"
fi
