#!/usr/bin/env bash
# Sets up, builds and starts the viewer. Arguments go to the viewer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target viewer >/dev/null
exec "$root/build/platform/viewer" "$@"
