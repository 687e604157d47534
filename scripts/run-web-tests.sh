#!/usr/bin/env bash
# Builds the web page and the command line under node, and the native viewer they are held
# against (headless, in build-web-native/), then runs both kinds of web test: the command
# line under node against the native one (golden scripts, long turns, refusals, and the faults
# of a user's machine), and the page
# in headless Chromium (installed with apt-get when run as root); and the engine's golden test
# and fault probe built for WebAssembly, under node.
#   JOBS   parallel build jobs (default 4)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/steps.sh"
jobs="${JOBS:-4}"
# The native build's packages, GoogleTest's sources among them.
step "packages" "$root/scripts/deps.sh"
site="$("$root/scripts/build-web.sh" -DVIEWER_WEB_TESTS=ON | tail -n 1)"

if ! command -v chromium >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    step "apt-get update" apt-get -o DPkg::Lock::Timeout=600 update -qq
    step "install chromium" apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
      --no-install-recommends chromium
  else
    echo "chromium is missing; install it with: sudo apt-get install chromium" >&2
    exit 1
  fi
fi

native="$root/build-web-native"
. "$root/scripts/compiler-launcher.sh"
step "configure build-web-native/" cmake -S "$root" -B "$native" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIEWER_WITH_SDL=OFF "${launcher[@]}" \
  -DVIEWER_BUILD_TESTS=OFF -DVIEWER_BUILD_BENCH=OFF
step "build the native viewer" cmake --build "$native" -j"$jobs" --target viewer
export NODE_PATH=/usr/share/nodejs
step "build the WebAssembly tests" cmake --build "$root/build-web" -j"$jobs" \
  --target golden_test_wasm own_models_test_wasm fill_test_wasm page_keys_test_wasm fault_probe_wasm

cd "$root/web"
VIEWER_NATIVE="$native/platform/viewer" VIEWER_SITE="$site" \
  VIEWER_WASM_TESTS="$root/build-web/wasm-tests" step --summary '^# (tests|pass|fail) ' \
  "the web tests" node --test --test-concurrency=1 tests/wasm_programs.test.mjs \
  tests/cli_sameness.test.mjs tests/cli_faults.test.mjs tests/page.test.mjs \
  tests/page_use.test.mjs tests/run_web.test.mjs
