#!/usr/bin/env bash
# Builds the libraries that the Windows build needs, for x86-64 MinGW-w64, into a folder of
# their own under the user's cache, and prints that folder:
#   zlib     Debian's MinGW build of it (libz-mingw-w64-dev), its static library
#   libpng   static, from Debian's source package libpng1.6
#   giflib   static, from Debian's source package giflib
#   SDL2     SDL2.dll from Debian's source package libsdl2, video only: the program loads it
#            by name when a window opens, and is compiled against its headers
#   GMP, MPFR  static, from Debian's gmp and mpfr4, for the tests alone (never shipped)
# and the header-only libraries of the build machine (CLI11, SIMDe, the JSON library of the
# tests) reachable from its include/ and share/cmake/, since the cross compiler and a
# cross build's package search do not look in /usr.
# apt reads a sources list of its own (the host's Debian archives, with their source indexes)
# and keeps its index and downloads in the cache as well: the host's apt configuration and
# state stay untouched, and nothing here needs root.
# The folder is named by a hash of this script and of the cross compiler; a stamp in it says
# that it is complete, so that a second run only prints it, without the network. Debian's
# newer sources are taken when either changes, or with --rebuild.
#   scripts/mingw-libraries.sh [--rebuild]      JOBS=N: N compilers at a time (all cores)
# Each library's lines of output go to a log; on the terminal one line each.
set -euo pipefail
me=mingw-libraries.sh
script="$(realpath "$0")"
fail() { echo "$me: $*" >&2; exit 2; }

rebuild=false
for arg in "$@"; do
  case "$arg" in
    --rebuild) rebuild=true ;;
    -h | --help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$script"; exit 0 ;;
    *) fail "unknown option $arg (known: --rebuild)" ;;
  esac
done

triple=x86_64-w64-mingw32
cc=$triple-gcc-posix
cxx=$triple-g++-posix
jobs="${JOBS:-$(nproc)}"
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || fail "JOBS must be a positive number, not \"$jobs\""

# What the build machine must have; scripts/deps.sh --arch windows installs it.
need=()
for tool in "$cc" "$cxx" $triple-ar $triple-windres $triple-strip gcc m4 cmake make apt-get \
            apt-cache dpkg-deb dpkg-source dpkg flock sha256sum; do
  command -v "$tool" >/dev/null || need+=("$tool")
done
for header in simde/x86/sse2.h CLI/CLI.hpp nlohmann/json.hpp; do
  [ -f "/usr/include/$header" ] || need+=("/usr/include/$header")
done
for config in CLI11/CLI11Config.cmake nlohmann_json/nlohmann_jsonConfig.cmake; do
  [ -f "/usr/share/cmake/$config" ] || need+=("/usr/share/cmake/$config")
done
if [ ${#need[@]} -gt 0 ]; then
  fail "missing ${need[*]}: install them with scripts/deps.sh --arch windows (as root)"
fi

cache="${XDG_CACHE_HOME:-$HOME/.cache}/viewer"
mkdir -p "$cache" 2>/dev/null && [ -w "$cache" ] ||
  fail "cannot write into $cache: set XDG_CACHE_HOME to a folder of yours"
key="$( { cat "$script"; "$cc" --version | head -n 1; } | sha256sum | cut -c 1-16)"
prefix="$cache/mingw-$key"
stamp="$prefix/.complete"

# The header-only libraries are the build machine's own, linked, so that they follow its
# packages; their CMake files are copied, since they find their headers from where they lie.
link_headers() {
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  local dir
  for dir in simde CLI nlohmann; do ln -sfn "/usr/include/$dir" "$prefix/include/$dir"; done
  for dir in CLI11 nlohmann_json; do
    rm -rf "$prefix/share/cmake/$dir"
    cp -r "/usr/share/cmake/$dir" "$prefix/share/cmake/$dir"
  done
}

# One build at a time per user: another run waits for it, then finds its stamp.
exec 9>"$cache/mingw.lock"
if ! flock -n 9; then
  echo "$me: waiting for another run that builds the libraries" >&2
  flock 9
fi
if [ -f "$stamp" ] && ! $rebuild; then
  link_headers
  echo "$prefix"
  exit 0
fi

work="$cache/mingw-work-$key"
logs="$cache/logs"
rm -rf "$work" "$prefix"
mkdir -p "$work/build" "$work/src" "$logs" "$prefix/lib" "$prefix/include" "$prefix/share/licences"
log="$logs/mingw-$key.log"
: >"$log"
started=$SECONDS

# Runs a step with its output in the log; on failure, the end of the log and exit 1.
step() {
  local what="$1"
  shift
  echo "== $what: $*" >>"$log"
  if ! "$@" >>"$log" 2>&1 </dev/null; then
    echo "$me: $what failed; the end of its log ($log):" >&2
    tail -n 25 "$log" >&2
    exit 1
  fi
}

# apt's own folder: the host's Debian archives with their source indexes as well.
apt_dir="$cache/apt"
mkdir -p "$apt_dir/etc/sources.list.d" "$apt_dir/state/lists/partial" \
         "$apt_dir/cache/archives/partial" "$cache/sources"
: >"$apt_dir/etc/sources.list"
[ -f "$apt_dir/state/status" ] || : >"$apt_dir/state/status"
debian_sources() {
  # One-line lists: every deb line of an archive of Debian's, with its deb-src twin.
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk '$1 == "deb" && /debian/ { print; $1 = "deb-src"; print }' "$file"
  done >"$apt_dir/etc/sources.list"
  # deb822 stanzas: those of Debian's archives, with deb-src among their types.
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)URIs:[^\n]*debian/ && !/(^|\n)Enabled: *no/ {
           sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb deb-src"); sub(/^\n/, ""); print }' "$file"
  done >"$apt_dir/etc/sources.list.d/debian.sources"
  [ -s "$apt_dir/etc/sources.list" ] || [ -s "$apt_dir/etc/sources.list.d/debian.sources" ] ||
    fail "no Debian archive in /etc/apt/sources.list or /etc/apt/sources.list.d"
}
debian_sources
apt_private=(-o "Dir::Etc::SourceList=$apt_dir/etc/sources.list"
             -o "Dir::Etc::SourceParts=$apt_dir/etc/sources.list.d"
             -o "Dir::State=$apt_dir/state" -o "Dir::State::status=$apt_dir/state/status"
             -o "Dir::Cache=$apt_dir/cache" -o "Debug::NoLocking=1" -o "Acquire::Languages=none"
             -o "APT::Get::Only-Source=true")
# As root apt would hand the download to its own user, who cannot write into the folder.
[ "$(id -u)" -ne 0 ] || apt_private+=(-o "APT::Sandbox::User=root")
step "reading Debian's package index" apt-get "${apt_private[@]}" update

# The versions an index offers, newest first: a mirror may list a version that it does not
# yet hold, and the next one is then taken.
newest_first() {
  local versions=() v i j
  mapfile -t versions
  for ((i = 1; i < ${#versions[@]}; i++)); do
    v="${versions[i]}"
    for ((j = i - 1; j >= 0; j--)); do
      dpkg --compare-versions "${versions[j]}" lt "$v" || break
      versions[j + 1]="${versions[j]}"
    done
    versions[j + 1]="$v"
  done
  printf '%s\n' "${versions[@]}"
}
source_versions() {
  apt-cache "${apt_private[@]}" showsrc "$1" | awk '$1 == "Version:" { print $2 }' | sort -u |
    newest_first
}
binary_versions() {
  apt-cache "${apt_private[@]}" madison "$1" | awk -F' [|] ' '{ print $2 }' | sort -u |
    newest_first
}

# Fetches and unpacks a source package into $work/src/NAME; sets `version`.
fetch_source() {
  local name="$1" v
  for v in $(source_versions "$name"); do
    echo "== fetching $name $v" >>"$log"
    if (cd "$cache/sources" &&
        apt-get "${apt_private[@]}" source --download-only "$name=$v") >>"$log" 2>&1 </dev/null
    then
      version="$v"
      local dsc="$cache/sources/${name}_${v#*:}.dsc"
      step "unpacking $name" dpkg-source -x "$dsc" "$work/src/$name"
      return 0
    fi
  done
  echo "$me: Debian's archive gave no source of $name; see $log" >&2
  exit 1
}

# The cross build's CMake settings for the libraries: their dependencies found in the prefix
# alone, never in the build machine's folders.
cat >"$work/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $cc)
set(CMAKE_CXX_COMPILER $cxx)
set(CMAKE_RC_COMPILER $triple-windres)
set(CMAKE_FIND_ROOT_PATH "$prefix")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
# The folders of the build are left out of the file names that the objects keep (SDL's
# assertions name their sources), so that SDL2.dll is the same whoever builds it, wherever.
cflags="-ffile-prefix-map=$work/= -ffile-prefix-map=$prefix/="
cmake_build() {
  local name="$1"
  shift
  step "configuring $name" cmake -S "$work/src/$name" -B "$work/build/$name" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$cflags" -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
  step "building $name" cmake --build "$work/build/$name" -j "$jobs"
  step "installing $name" cmake --install "$work/build/$name" --strip
}
in_folder() { (cd "$1" && shift && "$@"); }
autotools_build() {
  local name="$1"
  shift
  mkdir -p "$work/build/$name"
  step "configuring $name" in_folder "$work/build/$name" "$work/src/$name/configure" \
    --host=$triple --build="$(gcc -dumpmachine)" --prefix="$prefix" --disable-shared \
    --enable-static CC="$cc" CFLAGS="-O2 $cflags" "$@"
  step "building $name" make -C "$work/build/$name" -j "$jobs"
  step "installing $name" make -C "$work/build/$name" install
}

versions_file="$prefix/share/licences/versions.txt"
: >"$versions_file"
done_line() {  # NAME VERSION LICENCE: one line on the terminal, one in the versions' list
  echo "$1 $2" >>"$versions_file"
  cp "$3" "$prefix/share/licences/$1.txt"
  printf '%-8s %-24s %3d s\n' "$1" "$2" $((SECONDS - lap)) >&2
  lap=$SECONDS
}
lap=$SECONDS

# zlib: Debian builds it for MinGW. Only its static library is taken, so that libpng and
# the program need no zlib1.dll.
zlib_deb=""
for v in $(binary_versions libz-mingw-w64-dev); do
  echo "== fetching libz-mingw-w64-dev $v" >>"$log"
  rm -f "$work"/*.deb
  if (cd "$work" && apt-get "${apt_private[@]}" download "libz-mingw-w64-dev=$v") >>"$log" 2>&1 \
     </dev/null; then
    zlib_deb="$(ls "$work"/libz-mingw-w64-dev_*.deb)"
    version="$v"
    break
  fi
done
if [ -z "$zlib_deb" ]; then
  echo "$me: Debian's archive gave no libz-mingw-w64-dev; see $log" >&2
  exit 1
fi
step "unpacking zlib" dpkg-deb -x "$zlib_deb" "$work/zlib"
cp "$work/zlib/usr/$triple"/include/{zlib.h,zconf.h} "$prefix/include/"
cp "$work/zlib/usr/$triple/lib/libz.a" "$prefix/lib/"
done_line zlib "$version" "$work/zlib/usr/share/doc/libz-mingw-w64-dev/copyright"

fetch_source libpng1.6
cmake_build libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF
done_line libpng "$version" "$work/src/libpng1.6/debian/copyright"

# giflib has a plain makefile; its library alone is built.
fetch_source giflib
step "building giflib" make -C "$work/src/giflib" -j "$jobs" libgif.a CC="$cc" AR="$triple-ar" \
  CFLAGS="-std=gnu99 -O2 -Wall -Wno-format-truncation $cflags"
cp "$work/src/giflib/gif_lib.h" "$prefix/include/"
cp "$work/src/giflib/libgif.a" "$prefix/lib/"
done_line giflib "$version" "$work/src/giflib/debian/copyright"

# SDL2: the video subsystem and what it rests on; sound, game controllers and sensors are of
# no use to the program. GCC's runtime is linked in, so that SDL2.dll needs Windows' DLLs
# alone; no link time in its export table, so that only scripts/package.sh stamps it.
fetch_source libsdl2
cmake_build libsdl2 -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF -DSDL_TESTS=OFF \
  -DSDL_AUDIO=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF \
  -DSDL_POWER=OFF -DSDL_CCACHE=OFF \
  -DCMAKE_SHARED_LINKER_FLAGS="-static-libgcc -Wl,--no-insert-timestamp"
done_line SDL2 "$version" "$work/src/libsdl2/debian/copyright"

# The tests' references. Debian's GMP source leaves out the manual but its makefile still
# names that folder: an empty one stands in.
fetch_source gmp
mkdir -p "$work/src/gmp/doc"
printf 'all install install-data install-exec uninstall clean distclean check:\n\t@:\n' \
  >"$work/src/gmp/doc/Makefile.in"
autotools_build gmp
done_line GMP "$version" "$work/src/gmp/debian/copyright"
fetch_source mpfr4
autotools_build mpfr4 --with-gmp="$prefix"
done_line MPFR "$version" "$work/src/mpfr4/debian/copyright"
rm -f "$prefix"/lib/*.la

link_headers
rm -rf "$work"
cp "$versions_file" "$stamp"
echo "$me: built in $((SECONDS - started)) s: $prefix" >&2
echo "$prefix"
