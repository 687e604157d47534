#!/usr/bin/env bash
# Sets up, builds and starts the viewer. Arguments go to the viewer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# The build speaks only when it fails.
if ! { cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build "$root/build" -j"$(nproc)" --target viewer; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
"$root/build/platform/viewer" "$@"
