#!/usr/bin/env bash
# The window on a real desktop: an X server (Xvfb, 1024 x 768) with the openbox window
# manager, which frames the window after it is mapped, once without a panel and once with a
# 40-pixel one at the bottom (openbox's margins, as a panel's strut makes them). Each time the
# whole frame, title bar included, lies inside the usable area (the scale lowered when the
# window would not fit, with one line saying so), the window cannot be made smaller than the
# picture, the title is the program's, and Esc ends the program with exit code 0. Installs
# Xvfb, openbox, xdotool and xwininfo with apt-get when run as root.
#   JOBS                    parallel build jobs (default 4)
#   VIEWER_WINDOW_PICTURE   if set, a PNG of the framed window is written there (the README's
#                           picture; needs xwd and netpbm's pnmtopng)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/steps.sh"
jobs="${JOBS:-4}"

missing=()
for p in xvfb openbox xdotool x11-utils; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' ||
    missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages; install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  step "apt-get update" apt-get -o DPkg::Lock::Timeout=600 update -qq
  step "install ${missing[*]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing[@]}"
fi
step "packages" "$root/scripts/deps.sh"
step "configure build/" cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
step "build the viewer" cmake --build "$root/build" -j"$jobs" --target viewer
viewer="$root/build/platform/viewer"

fail() { echo "run-desktop-tests.sh: $*" >&2; exit 1; }

. "$root/scripts/x-server.sh"
start_x_server

# $1: the bottom margin openbox keeps free (a panel's height).
start_openbox() {
  cat >"$work/rc.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>0</top><bottom>$1</bottom><left>0</left><right>0</right></margins>
</openbox_config>
XML
  openbox --config-file "$work/rc.xml" >"$work/openbox.log" 2>&1 &
  openbox_pid=$!
  started+=("$openbox_pid")
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  fail "openbox did not start: $(cat "$work/openbox.log")"
}

# The screen's X, Y, W x H as a PNG at $VIEWER_WINDOW_PICTURE: the screen as xwd dumps it
# (its own format, read here: netpbm's reader takes Xvfb's 24-bit pixels for 32-bit ones),
# cut and written as a PPM, then as a PNG.
window_picture() {
  xwd -root -silent >"$work/screen.xwd"
  python3 - "$work/screen.xwd" "$@" <<'PY' | pnmtopng >"$VIEWER_WINDOW_PICTURE"
import struct, sys
data = open(sys.argv[1], "rb").read()
header = struct.unpack(">25I", data[:100])
size, byte_order, bits, line, colours = header[0], header[7], header[11], header[12], header[19]
red, green, blue = header[14:17]
x0, y0, w, h = (int(v) for v in sys.argv[2:6])
step, start, out = bits // 8, size + colours * 12, bytearray()
for y in range(y0, y0 + h):
    row = data[start + y * line:start + (y + 1) * line]
    for x in range(x0, x0 + w):
        v = int.from_bytes(row[x * step:(x + 1) * step], "little" if byte_order == 0 else "big")
        out += bytes(((v & red) >> 16, (v & green) >> 8, v & blue))
sys.stdout.buffer.write(b"P6\n%d %d\n255\n" % (w, h) + bytes(out))
PY
}

# One run: $1 the panel's height, $2 the window's size expected, $3 the smallest it may be
# made, then the viewer's options.
check_window() {
  local panel="$1" expected="$2" smallest="$3"
  shift 3
  start_openbox "$panel"
  (cd "$work" && exec "$viewer" "$@") 2>"$work/viewer.err" &
  local pid=$!
  started+=("$pid")
  local id=""
  for _ in $(seq 100); do
    id="$(xdotool search --pid "$pid" --onlyvisible 2>/dev/null | head -n 1 || true)"
    [ -n "$id" ] && xprop -id "$id" _NET_FRAME_EXTENTS | grep -q '=' && break
    sleep 0.1
  done
  [ -n "$id" ] || fail "no window appeared: $(cat "$work/viewer.err")"
  sleep 0.5  # the window settles in its frame
  local info left right top bottom x y w h area
  info="$(xwininfo -id "$id")"
  x="$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")"
  y="$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")"
  w="$(sed -n 's/^ *Width: *//p' <<<"$info")"
  h="$(sed -n 's/^ *Height: *//p' <<<"$info")"
  IFS=', ' read -r left right top bottom <<<"$(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //')"
  area="$(xprop -root _NET_WORKAREA | sed 's/.*= //' | cut -d, -f1-4 | tr -d ' ')"
  IFS=, read -r ax ay aw ah <<<"$area"
  local what="panel $panel: window ${w}x${h} at $x,$y, frame $left,$right,$top,$bottom, usable ${aw}x${ah}+$ax+$ay"
  [ "${w}x${h}" = "$expected" ] || fail "$what: expected a ${expected} window"
  [ $((x - left)) -ge "$ax" ] && [ $((y - top)) -ge "$ay" ] &&
    [ $((x + w + right)) -le $((ax + aw)) ] && [ $((y + h + bottom)) -le $((ay + ah)) ] ||
    fail "$what: the frame is not inside the usable area"
  local title
  title="$(xprop -id "$id" _NET_WM_NAME | sed 's/.*= //')"
  [[ "$title" == '"viewer '* ]] || fail "$what: title $title"
  # The README's picture of the window, frame and title bar included, on request.
  if [ -n "${VIEWER_WINDOW_PICTURE:-}" ] && [ "$panel" -eq 0 ] && [ $# -eq 0 ]; then
    window_picture "$((x - left))" "$((y - top))" "$((w + left + right))" "$((h + top + bottom))"
  fi
  # Made smaller than the picture by the user, or a script, it stays the picture's size.
  xdotool windowsize "$id" 150 100
  sleep 0.5
  info="$(xwininfo -id "$id")"
  w="$(sed -n 's/^ *Width: *//p' <<<"$info")"
  h="$(sed -n 's/^ *Height: *//p' <<<"$info")"
  [ "${w}x${h}" = "$smallest" ] || fail "$what: resized to ${w}x${h}, not $smallest"
  xdotool windowactivate --sync "$id" key Escape
  local code=0
  wait "$pid" || code=$?
  [ "$code" -eq 0 ] || fail "$what: exit code $code: $(cat "$work/viewer.err")"
  kill "$openbox_pid"
  wait "$openbox_pid" 2>/dev/null || true
  echo "desktop: $what: ok" >&2
}

check_window 0 960x720 320x240
[ ! -s "$work/viewer.err" ] || fail "a window that fits said: $(cat "$work/viewer.err")"
check_window 40 640x480 320x240
grep -qx "viewer: a 960 x 720 window (--scale 3) does not fit the desktop's usable 1024 x 728; opening it at --scale 2, 640 x 480" \
  "$work/viewer.err" || fail "the lowered scale was not said: $(cat "$work/viewer.err")"
check_window 0 640x400 320x200 --scale 2 --square-pixels
echo "desktop tests: ok" >&2
