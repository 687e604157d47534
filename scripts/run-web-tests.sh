#!/usr/bin/env bash
# Builds the web page and the command line under node, and the native viewer they are held
# against (headless, in build-web-native/), then runs both kinds of web test: the command
# line under node against the native one (golden scripts, long turns, refusals), and the page
# in headless Chromium (installed with apt-get when run as root).
#   JOBS   parallel build jobs (default 4)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${JOBS:-4}"
site="$("$root/scripts/build-web.sh" | tail -n 1)"

if ! command -v chromium >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get -o DPkg::Lock::Timeout=600 update -qq </dev/null
    apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends chromium \
      </dev/null >/dev/null
  else
    echo "chromium is missing; install it with: sudo apt-get install chromium" >&2
    exit 1
  fi
fi

"$root/scripts/deps.sh"
native="$root/build-web-native"
cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIEWER_WITH_SDL=OFF \
  -DVIEWER_BUILD_TESTS=OFF -DVIEWER_BUILD_BENCH=OFF >/dev/null
cmake --build "$native" -j"$jobs" --target viewer >/dev/null

cd "$root/web"
VIEWER_NATIVE="$native/platform/viewer" VIEWER_SITE="$site" \
  node --test --test-concurrency=1 tests/cli_sameness.test.mjs tests/page.test.mjs </dev/null
