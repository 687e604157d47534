#!/usr/bin/env bash
# Builds the web page and the command line under node (WebAssembly, with Debian's
# Emscripten) into one folder, and prints that folder on its last line. Installs what it needs
# when missing: the Debian packages with apt-get when run as root (otherwise it prints the
# line to run and stops), the npm packages of web/ with npm ci. Its progress, a line a step,
# goes to standard error.
#   JOBS   parallel build jobs (default 4)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/steps.sh"
build="$root/build-web"
jobs="${JOBS:-4}"

packages=(cmake make emscripten nodejs npm libcli11-dev libsimde-dev)
missing=()
for p in "${packages[@]}"; do
  # Node and npm from elsewhere (a newer node ships its own npm) serve as well.
  case "$p" in
    nodejs) command -v node >/dev/null && continue ;;
    npm) command -v npm >/dev/null && continue ;;
  esac
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' ||
    missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    step "apt-get update" apt-get -o DPkg::Lock::Timeout=600 update -qq
    step "install ${missing[*]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
      --no-install-recommends "${missing[@]}"
  else
    echo "missing packages; install them with:" >&2
    echo "  sudo apt-get update" >&2
    echo "  sudo apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
fi

# The npm packages as the lock file has them, again whenever it changes.
stamp="$root/web/node_modules/.installed-lock"
if ! cmp -s "$root/web/package-lock.json" "$stamp" 2>/dev/null; then
  step "npm ci" npm ci --prefix "$root/web" --no-audit --no-fund --loglevel=error
  cp "$root/web/package-lock.json" "$stamp"
fi

# Emscripten's own tools are node programs that find their modules here.
export NODE_PATH=/usr/share/nodejs
. "$root/scripts/compiler-launcher.sh"
step "configure build-web/" emcmake cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DVIEWER_BUILD_TESTS=OFF -DVIEWER_BUILD_BENCH=OFF "${launcher[@]}" "$@"
step "build the page and the command line" cmake --build "$build" -j"$jobs"
echo "$build/site"
