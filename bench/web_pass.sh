#!/usr/bin/env bash
# The turning pass under node against the native one: `viewer --headless --keys 1:Right
# --passes 10000 --trace` less a run of one pass, divided by the 9,999 passes between, the
# native viewer and the command line under node in turns on one pinned core, in rounds; the
# medians and the ratio of each round close the output. Whole processes, so the figures
# include the trace's writing, as a user's run does.
#   bench/web_pass.sh [SITE] [VIEWER]   (default: build-web/site and build/platform/viewer)
#   ROUNDS  rounds (default 7)     CORE  the core (default 2)
# The page in headless Chromium: node bench/page_pass.mjs SITE.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
site="$(realpath "${1:-$root/build-web/site}")"
viewer="$(realpath "${2:-$root/build/platform/viewer}")"
rounds="${ROUNDS:-7}"
core="${CORE:-2}"
export NODE_PATH=/usr/share/nodejs
run=(--headless --keys 1:Right --trace)

# Microseconds a run of the command takes.
elapsed() {
  local start end
  start=$(date +%s%N)
  taskset -c "$core" "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}
# Microseconds a pass, to a hundredth.
per_pass() {
  local one many
  one=$(elapsed "$@" --passes 1)
  many=$(elapsed "$@" --passes 10000)
  echo "scale=2; ($many - $one) / 9999" | bc
}

figures=()
for round in $(seq "$rounds"); do
  native=$(per_pass "$viewer" "${run[@]}")
  node=$(per_pass node --no-experimental-fetch "$site/viewer-cli.js" "${run[@]}")
  ratio=$(echo "scale=2; $node / $native" | bc)
  echo "round $round: native $native us, node $node us, node / native $ratio"
  figures+=("$native $node $ratio")
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '%s\n' "${figures[@]}" | awk '{ print $1 }' | median | sed 's/^/native median us: /'
printf '%s\n' "${figures[@]}" | awk '{ print $2 }' | median | sed 's/^/node median us: /'
printf '%s\n' "${figures[@]}" | awk '{ print $3 }' | median | sed 's/^/node \/ native median: /'
