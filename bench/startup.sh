#!/usr/bin/env bash
# Start-up of whole processes: the viewer's runs that open no window, against /bin/true, and
# the libraries the loader maps for them.
#   bench/startup.sh [VIEWER]     (default: build/platform/viewer)
#   RUNS                          runs of each command (default 500)
# With hyperfine installed, its figures; otherwise the mean wall time of RUNS runs of each,
# started from this shell (the shell's own fork and exec are in every figure alike).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
viewer="$(realpath "${1:-$root/build/platform/viewer}")"
runs="${RUNS:-500}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
commands=(
  "/bin/true"
  "$viewer --headless --passes 1"
  "$viewer --help"
  "$viewer --export-model model.obj"
  "$viewer --passes x"
)
echo "libraries mapped by a headless run:"
LD_DEBUG=libs "$viewer" --headless --passes 1 2>&1 >/dev/null | sed -n 's/.*calling init: /  /p'
if command -v hyperfine >/dev/null; then
  hyperfine -N -i --warmup 50 --runs "$runs" "${commands[@]}"
  exit
fi
for command in "${commands[@]}"; do
  read -r -a words <<<"$command"
  for _ in 1 2 3 4 5 6 7 8 9 10; do "${words[@]}" >/dev/null 2>&1 || true; done
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "${words[@]}" >/dev/null 2>&1 || true; done
  end=$(date +%s%N)
  awk -v ns="$((end - start))" -v runs="$runs" -v command="$command" \
    'BEGIN { printf "%8.3f ms  %s\n", ns / runs / 1e6, command }'
done
