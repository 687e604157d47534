#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, where they are missing.
#   --arch aarch64   also what the cross build for 64-bit Arm needs: the cross compiler, the
#                    :arm64 libraries (the arm64 architecture is added to dpkg first) and
#                    qemu-user, which runs the programs it builds
#   --arch s390x     the cross compiler for s390x, or for 32-bit Arm (armhf), and qemu-user
#   --arch armhf     (their libraries come from scripts/cross-libraries.sh)
#   --arch windows   MinGW-w64 (the POSIX-threads compilers), wine, GoogleTest's sources, the
#                    tools that build the libraries (apt's source tools, m4 for GMP), zip for
#                    the package, and the X server, window manager and tools that the
#                    window's check under wine uses; then the libraries of
#                    scripts/mingw-libraries.sh, built into the user's cache (that part needs
#                    no root)
#   --compiler clang   Clang in place of GCC
#   --compiler libc++  Clang with libc++, and GoogleTest's sources
# As root it runs apt-get itself; otherwise it prints the lines to run and fails.
set -euo pipefail

arch=""
compiler=gcc
while [ $# -gt 0 ]; do
  case "$1" in
    --arch) [ $# -ge 2 ] || { echo "deps.sh: --arch needs a value" >&2; exit 2; }
            arch="$2"; shift 2 ;;
    --arch=*) arch="${1#--arch=}"; shift ;;
    --compiler) [ $# -ge 2 ] || { echo "deps.sh: --compiler needs a value" >&2; exit 2; }
                compiler="$2"; shift 2 ;;
    --compiler=*) compiler="${1#--compiler=}"; shift ;;
    *) echo "deps.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

# Names without an architecture are the build machine's own (or architecture-independent).
packages=(
  cmake g++ make pkg-config ccache
  libsdl2-dev libpng-dev libgif-dev libcli11-dev libsimde-dev libmpfr-dev
  libgtest-dev libbenchmark-dev nlohmann-json3-dev
)
case "$compiler" in
  gcc) ;;
  clang) packages+=(clang) ;;
  libc++) packages+=(clang libc++-14-dev libc++abi-14-dev googletest) ;;
  *) echo "deps.sh: unknown compiler $compiler (known: gcc, clang, libc++)" >&2; exit 2 ;;
esac
foreign=""
case "$arch" in
  "" | "$(uname -m)") ;;
  aarch64)
    foreign=arm64
    packages+=(
      g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user
      libpng-dev:arm64 libgif-dev:arm64 zlib1g-dev:arm64 libmpfr-dev:arm64
      libgtest-dev:arm64 libbenchmark-dev:arm64
    )
    ;;
  s390x) packages+=(g++-s390x-linux-gnu qemu-user googletest) ;;
  armhf) packages+=(g++-arm-linux-gnueabihf qemu-user googletest) ;;
  windows)
    packages+=(g++-mingw-w64-x86-64-posix wine wine64 googletest dpkg-dev m4 zip
               xvfb openbox xdotool x11-utils x11-apps)
    ;;
  *) echo "deps.sh: unknown architecture $arch (known: aarch64, s390x, armhf, windows)" >&2
     exit 2 ;;
esac

native="$(dpkg --print-architecture)"
# A plain name must be installed for the build machine's architecture: with :arm64
# libraries present, dpkg-query alone also answers for those.
installed() {
  local name="${1%%:*}" want="${1#*:}"
  [ "$want" = "$1" ] && want="$native"
  dpkg-query -W -f='${Status} ${Architecture}\n' "$name" 2>/dev/null |
    grep -Eq "^install ok installed ($want|all)\$"
}

add_arch=false
if [ -n "$foreign" ] && ! dpkg --print-foreign-architectures | grep -qx "$foreign"; then
  add_arch=true
fi
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

# The Windows build's libraries are built from Debian's sources once the tools are there.
libraries() {
  if [ "$arch" = windows ]; then "$(dirname "$0")/mingw-libraries.sh" >/dev/null; fi
}

if [ ${#missing[@]} -eq 0 ] && ! $add_arch; then
  libraries
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  # Other runs on the same machine may hold the package database: wait for them.
  apt_get() { apt-get -o DPkg::Lock::Timeout=900 "$@" </dev/null; }
  if $add_arch; then dpkg --add-architecture "$foreign"; fi
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
  libraries
else
  echo "missing packages; install them with:" >&2
  if $add_arch; then echo "  sudo dpkg --add-architecture $foreign" >&2; fi
  echo "  sudo apt-get update" >&2
  echo "  sudo apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
