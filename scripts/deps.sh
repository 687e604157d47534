#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, where they are missing.
# As root it runs apt-get itself; otherwise it prints the line to run and fails.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libsdl2-dev libpng-dev libgif-dev libcli11-dev
  libgtest-dev libbenchmark-dev nlohmann-json3-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq </dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
else
  echo "missing packages; install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
