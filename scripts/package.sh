#!/usr/bin/env bash
# Writes the Windows package, dist/viewer-windows-x86_64.zip, from a Windows build folder:
# viewer.exe, SDL2.dll (the window loads it), any DLL of the compiler's that either of them
# imports (none when viewer.exe is linked statically, as cmake/mingw-w64.cmake does), the
# licences of everything shipped or linked in, and a short read-me.
#   scripts/package.sh [--check] [BUILD]     BUILD: build-windows/ unless given
#   --check   then unpacks the zip into an empty folder and runs its viewer.exe there under
#             wine, with a wine folder of its own and nothing else on its path: --version,
#             --help, every recorded sameness case (scripts/check-sameness.sh) and, where
#             Xvfb is installed, a window that ends by Esc
# The zip is the same byte for byte for the same build: entries sorted, every time stamp the
# last commit's (SOURCE_DATE_EPOCH when set), no owners or extra fields. It is written beside
# its place and renamed into it, so that a failed run leaves no half-written package.
set -euo pipefail
me=package.sh
root="$(cd "$(dirname "$0")/.." && pwd)"
fail() { echo "$me: $*" >&2; exit 2; }

check=false
build=""
for arg in "$@"; do
  case "$arg" in
    --check) check=true ;;
    -h | --help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    -*) fail "unknown option $arg (known: --check)" ;;
    *) [ -z "$build" ] || fail "one build folder, not \"$build\" and \"$arg\""
       build="$arg" ;;
  esac
done
build="$(realpath -m "${build:-$root/build-windows}")"

triple=x86_64-w64-mingw32
objdump=$triple-objdump
for tool in $objdump $triple-strip zip unzip "$triple-gcc-posix" dpkg-query; do
  command -v "$tool" >/dev/null ||
    fail "$tool is missing: install the Windows build's tools with scripts/deps.sh --arch windows"
done
cache="$build/CMakeCache.txt"
[ -f "$cache" ] ||
  fail "$build is not a build folder: build for Windows first (scripts/run-tests.sh --arch windows)"
exe="$build/platform/viewer.exe"
[ -f "$exe" ] || fail "no $exe: build the viewer there first (cmake --build $build --target viewer)"
$objdump -f "$exe" | grep -q 'file format pei-x86-64' ||
  fail "$exe is not a program for x86-64 Windows"
cached() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }
prefix="$(cached VIEWER_MINGW_PREFIX)"
[ -n "$prefix" ] && [ -f "$prefix/bin/SDL2.dll" ] ||
  fail "the build's VIEWER_MINGW_PREFIX (\"$prefix\") has no bin/SDL2.dll: configure the build" \
       "with the folder that scripts/mingw-libraries.sh prints"
version="$(cached CMAKE_PROJECT_VERSION)"
[ -n "$version" ] || fail "$cache names no project version"

name=viewer-windows-x86_64
dist="$root/dist"
zipfile="$dist/$name.zip"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
stage="$work/$name"
mkdir -p "$stage/licences" "$dist"

# The DLLs a program imports that are not Windows' own: the prefix's, or the compiler's
# (its runtime, found where it links from). A DLL neither Windows' nor found stops the run.
windows_dll() {
  case "${1,,}" in
    kernel32.dll | user32.dll | gdi32.dll | advapi32.dll | shell32.dll | ole32.dll | \
    oleaut32.dll | imm32.dll | version.dll | winmm.dll | msvcrt.dll | setupapi.dll | \
    cfgmgr32.dll | dwmapi.dll | uxtheme.dll | ws2_32.dll | bcrypt.dll | ntdll.dll | \
    shlwapi.dll | comdlg32.dll | comctl32.dll | hid.dll | dinput8.dll | dxgi.dll | d3d*.dll | \
    opengl32.dll | ucrtbase.dll | api-ms-win-*.dll) return 0 ;;
  esac
  return 1
}
find_dll() {
  local found
  if [ -f "$prefix/bin/$1" ]; then echo "$prefix/bin/$1"; return 0; fi
  found="$($triple-gcc-posix -print-file-name="$1")"
  [ "$found" != "$1" ] && [ -f "$found" ] && echo "$found"
}
shipped=("$exe" "$prefix/bin/SDL2.dll")
for ((i = 0; i < ${#shipped[@]}; i++)); do
  while read -r dll; do
    windows_dll "$dll" && continue
    path="$(find_dll "$dll")" ||
      { echo "$me: $(basename "${shipped[i]}") needs $dll, which is neither Windows' nor found" >&2
        exit 1; }
    [[ " ${shipped[*]} " == *" $path "* ]] || shipped+=("$path")
  done < <($objdump -p "${shipped[i]}" | sed -n 's/^\s*DLL Name: //p')
done
stamp="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800)}"
# Shipped without their debugging sections (addr2line reads those in the build folder's
# viewer.exe: the code is the same); strip writes the time stamp of SOURCE_DATE_EPOCH into
# the header instead of its own time.
for file in "${shipped[@]}"; do
  cp "$file" "$stage/"
  SOURCE_DATE_EPOCH="$stamp" $triple-strip --strip-all "$stage/$(basename "$file")"
done

# Licences: the program's, the libraries' (from their Debian source packages, as
# scripts/mingw-libraries.sh kept them), and the compiler's runtime and MinGW-w64's start-up
# code and threads, which are linked into every program (their Debian packages' copyright
# files). GMP and MPFR serve the tests alone and are not shipped.
cp "$root/LICENSE" "$stage/licences/viewer.txt"
for library in SDL2 libpng zlib giflib; do
  cp "$prefix/share/licences/$library.txt" "$stage/licences/$library.txt"
done
package_copyright() {  # the copyright file of the Debian package that holds a file
  local owner
  owner="$(dpkg-query -S "$(realpath "$1")" 2>/dev/null | head -n 1 | cut -d: -f1)" ||
    true
  [ -n "$owner" ] && [ -f "/usr/share/doc/$owner/copyright" ] ||
    { echo "$me: no Debian package's copyright for $1" >&2; exit 1; }
  echo "/usr/share/doc/$owner/copyright"
}
cp "$(package_copyright "$($triple-g++-posix -print-file-name=libstdc++.a)")" \
  "$stage/licences/gcc-runtime.txt"
cp "$(package_copyright "$($triple-gcc-posix -print-file-name=libwinpthread.a)")" \
  "$stage/licences/mingw-w64-runtime.txt"

library_version() { sed -n "s/^$1 //p" "$prefix/share/licences/versions.txt"; }
compiler="$($triple-gcc-posix -dumpversion)"
compiler="${compiler%-posix}"
cat >"$stage/README.txt" <<EOF
viewer $version for 64-bit Windows

Shows a polygon model, its own built-in one or an OBJ mesh of yours, as a lit grey solid on
an emulated 320 x 200, 256-colour screen, turned by the arrow keys: the same pixels for the
same keys on every platform it runs on.

Running it
  Double-click viewer.exe for the window, or in a command prompt in this folder:
    viewer.exe                  the window
    viewer.exe --help           every option, the key scripts and the exit codes
    viewer.exe --headless --keys "1:Right 40:Up 70:Space" --passes 100 --frames frames
                                no window: 100 passes, every frame written as a PNG into
                                the folder frames
    viewer.exe --model my.obj --fit      your own model
  Keep SDL2.dll beside viewer.exe: the window needs it (headless runs do not).

Keys in the window
  Right, Left     turn about the vertical axis, 6 degrees a frame, until another key
  Up, Down        turn about the horizontal axis
  any other key   stop turning
  Esc             end after one more frame
  Alt+Enter       full screen on and off
  Ctrl+F5, Print Screen   save the frame on screen as viewer-NNNN.png
  Ctrl+F6         record the frames shown into viewer-NNNN.gif, on and off
  Pause           halt until the next key
  Ctrl+Break      end at once (exit code 255); so does Ctrl+C in the console

What is here
  viewer.exe      the program, built with MinGW-w64's GCC $compiler; libpng, giflib, zlib and
                  the C and C++ runtimes are linked into it
  SDL2.dll        the window's library, SDL $(library_version SDL2), video only
  licences\\       the licences of the program and of what it ships or contains: SDL,
                  libpng $(library_version libpng), giflib $(library_version giflib) and
                  zlib $(library_version zlib) (built from Debian's packages of those
                  versions), GCC's runtime and MinGW-w64's
EOF
# Windows' editors read text with CR LF.
for file in "$stage/README.txt" "$stage"/licences/*.txt; do sed -i 's/\r*$/\r/' "$file"; done

find "$stage" -type d -exec chmod 755 {} + -o -type f -exec chmod 644 {} +
find "$work" -exec touch -h -d "@$stamp" {} +
rm -f "$zipfile.partial"
(cd "$work" && find "$name" -type f | LC_ALL=C sort |
   TZ=UTC zip -q -X -D -9 "$zipfile.partial" -@) || { echo "$me: zip failed" >&2; exit 1; }
mv -f "$zipfile.partial" "$zipfile"
echo "$zipfile: $(stat -c %s "$zipfile") bytes, $(unzip -Z1 "$zipfile" | wc -l) files"

$check || exit 0

# The check: the zip alone in an empty folder, a wine folder of its own (not the tests' one),
# no path to other DLLs.
. "$root/scripts/wine-prefix.sh"
[ -x "$wine" ] || fail "--check needs wine: scripts/deps.sh --arch windows"
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
run="$work/run"
mkdir -p "$run"
unzip -q "$zipfile" -d "$run"
export WINEPREFIX="$work/wine"
unset WINEPATH
trap '"$wineserver" -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
"$wine" wineboot --init >/dev/null 2>&1 || true
program="$run/$name/viewer.exe"
checks=0
expect() {  # WHAT WANT-EXIT COMMAND...
  local what="$1" want="$2" got=0
  shift 2
  (cd "$run/$name" && "$@") >"$work/out" 2>&1 || got=$?
  if [ "$got" != "$want" ]; then
    echo "$me: the zip's viewer.exe: $what: exit code $got, not $want:" >&2
    tail -n 20 "$work/out" >&2
    exit 1
  fi
  checks=$((checks + 1))
}
expect "--version" 0 "$wine" "$program" --version
grep -q "$version" "$work/out" || { echo "$me: --version does not say $version" >&2; exit 1; }
expect "--help" 0 "$wine" "$program" --help
expect "the sameness cases" 0 "$root/scripts/check-sameness.sh" "$program" "$wine"
if command -v xvfb-run >/dev/null; then
  # wine's desktop, started by the runs before without a display, would refuse the window:
  # its server is let go first.
  "$wineserver" -w
  expect "a window ended by Esc" 0 xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$wine" "$program" --keys "5:Esc" --fps 0
fi
echo "$me: the zip's viewer.exe passed $checks checks under wine"
