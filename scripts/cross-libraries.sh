#!/usr/bin/env bash
# Unpacks the libraries of another architecture that the build needs from Debian (libpng,
# giflib, zlib, MPFR, GMP) into a folder of their own, for the cross builds that run under
# qemu, and prints the folder. They are not installed beside the build machine's own: dpkg
# refuses a foreign package whose version differs from the native one, as happens when one
# architecture's build lags another's, and the host's package database and apt configuration
# stay untouched.
# apt reads the host's sources with an index and a cache of its own, kept in the folder, so
# a second run downloads nothing.
#   scripts/cross-libraries.sh ARCH   (a Debian architecture: s390x, armhf)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -eq 1 ] || { echo "usage: cross-libraries.sh ARCH" >&2; exit 2; }
arch="$1"
case "$arch" in
  s390x | armhf) ;;
  *) echo "cross-libraries.sh: unknown architecture $arch (known: s390x, armhf)" >&2; exit 2 ;;
esac
dir="$root/build-libs-$arch"
# The viewer's (libpng, giflib, zlib) and the tests' (MPFR, GMP).
packages=(libpng-dev libpng16-16 libgif-dev libgif7 zlib1g-dev zlib1g libmpfr-dev libmpfr6 libgmp-dev
          libgmp10)
stamp="$dir/unpacked"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "${packages[*]}" ]; then
  echo "$dir/root"
  exit 0
fi

rm -rf "$dir"
mkdir -p "$dir/state/lists/partial" "$dir/cache/archives/partial" "$dir/debs" "$dir/root"
: >"$dir/state/status"
apt_private=(-o "APT::Architecture=$arch" -o "APT::Architectures=$arch"
             -o "Dir::State=$dir/state" -o "Dir::State::status=$dir/state/status"
             -o "Dir::Cache=$dir/cache" -o "Debug::NoLocking=1" -qq)
# As root apt would hand the download to its own user, who cannot write into the folder.
[ "$(id -u)" -ne 0 ] || apt_private+=(-o "APT::Sandbox::User=root")
apt-get "${apt_private[@]}" update >&2
(cd "$dir/debs" && apt-get "${apt_private[@]}" download "${packages[@]}" >&2)
for deb in "$dir"/debs/*.deb; do dpkg-deb -x "$deb" "$dir/root"; done
# The development links are absolute (/usr/lib/...): made relative, so that they point
# into the folder.
find "$dir/root" -type l | while read -r link; do
  target="$(readlink "$link")"
  case "$target" in
    /*) ln -sf "$(realpath -m --relative-to="$(dirname "$link")" "$dir/root$target")" "$link" ;;
  esac
done
echo "${packages[*]}" >"$stamp"
echo "$dir/root"
