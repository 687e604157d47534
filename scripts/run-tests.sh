#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   --werror     warnings are errors
#   --sanitize   build and run under AddressSanitizer and UndefinedBehaviourSanitizer
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
for arg in "$@"; do
  case "$arg" in
    --werror) options+=(-DVIEWER_WERROR=ON) ;;
    --sanitize) build="$root/build-sanitize"; options+=(-DVIEWER_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
    *) echo "run-tests.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done
"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)" </dev/null
