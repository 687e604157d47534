#!/usr/bin/env bash
# Sets up, builds and starts the viewer. Arguments go to the viewer.
#   JOBS   parallel build jobs (default: the processors' number)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/steps.sh"
jobs="${JOBS:-$(nproc)}"
step "packages" "$root/scripts/deps.sh"
step "configure build/" cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
step "build the viewer" cmake --build "$root/build" -j"$jobs" --target viewer
exec "$root/build/platform/viewer" "$@"
