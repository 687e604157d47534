#!/usr/bin/env bash
# The Windows viewer's window under wine, on an X server (Xvfb) with the openbox window
# manager: it opens through SDL2.dll, plays a key script, and the picture on the screen, taken
# by the X server, is byte for byte the frame that the headless replay of the same script
# writes; Esc then ends it with exit code 0.
#   scripts/check-window-wine.sh VIEWER.EXE      (SDL2.dll beside it or on WINEPATH; the wine
#                                                 prefix of scripts/wine-prefix.sh)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/wine-prefix.sh"
[ $# -eq 1 ] || { echo "usage: check-window-wine.sh VIEWER.EXE" >&2; exit 2; }
viewer="$(realpath "$1")"
fail() { echo "check-window-wine.sh: $*" >&2; exit 1; }
for tool in Xvfb openbox xdotool xwininfo xwd python3; do
  command -v "$tool" >/dev/null || fail "no $tool: scripts/run-desktop-tests.sh installs it"
done

. "$root/scripts/x-server.sh"
start_x_server
openbox >"$work/openbox.log" 2>&1 &
started+=($!)
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

# Turned right, then up, then held still: from pass 30 on every frame is the same.
keys="1:Right 12:Up 30:Space"
(cd "$work" && "$wine" "$viewer" --headless --keys "$keys" --passes 40 --frames replay) ||
  fail "the headless replay failed"
(cd "$work" && exec "$wine" "$viewer" --scale 1 --square-pixels --keys "$keys") \
  >"$work/viewer.out" 2>"$work/viewer.err" &
pid=$!
started+=("$pid")
id=""
for _ in $(seq 300); do
  id="$(xdotool search --onlyvisible --name '^viewer' 2>/dev/null | head -n 1 || true)"
  [ -n "$id" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the window ended: $(cat "$work/viewer.err")"
  sleep 0.1
done
[ -n "$id" ] || fail "no window appeared: $(cat "$work/viewer.err")"
sleep 3  # past pass 40 at 30 frames a second
size="$(xwininfo -id "$id" | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w "x" h }')"
[ "$size" = 320x200 ] || fail "the window is $size, not 320x200"
xwd -id "$id" -silent >"$work/screen.xwd"
python3 - "$work/screen.xwd" "$work/replay/pass-000040.png" <<'PY' || fail "the window's picture is not the replay's frame"
import struct, sys, zlib

def xwd_rgb(path):
    data = open(path, "rb").read()
    header = struct.unpack(">25I", data[:100])
    size, byte_order, bits, line, colours = header[0], header[7], header[11], header[12], header[19]
    width, height = header[4], header[5]
    red, green, blue = header[14:17]
    step, start = bits // 8, size + colours * 12
    out = []
    for y in range(height):
        row = data[start + y * line:start + (y + 1) * line]
        for x in range(width):
            v = int.from_bytes(row[x * step:(x + 1) * step], "little" if byte_order == 0 else "big")
            out.append(((v & red) >> 16, (v & green) >> 8, v & blue))
    return width, height, out

def png_rgb(path):
    data = open(path, "rb").read()
    pos, idat, palette = 8, b"", []
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 3, "an indexed PNG of 8 bits"
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, length, 3)]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, rows, prev = zlib.decompress(idat), [], bytes(width)
    for y in range(height):
        kind, line = raw[y * (width + 1)], bytearray(raw[y * (width + 1) + 1:(y + 1) * (width + 1)])
        for x in range(width):
            a = line[x - 1] if x else 0
            b, c = prev[x], prev[x - 1] if x else 0
            p = a + b - c
            pred = [0, a, b, (a + b) // 2,
                    a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c][kind]
            line[x] = (line[x] + pred) & 255
        rows.append(bytes(line))
        prev = bytes(line)
    return width, height, [palette[i] for row in rows for i in row]

screen, frame = xwd_rgb(sys.argv[1]), png_rgb(sys.argv[2])
if screen[:2] != frame[:2]:
    sys.exit("sizes %dx%d and %dx%d" % (screen[:2] + frame[:2]))
differ = sum(1 for s, f in zip(screen[2], frame[2]) if s != f)
if differ:
    sys.exit("%d of %d pixels differ" % (differ, len(frame[2])))
PY
xdotool windowactivate --sync "$id" key Escape
code=0
wait "$pid" || code=$?
[ "$code" -eq 0 ] || fail "exit code $code after Esc: $(cat "$work/viewer.err")"
echo "check-window-wine.sh: the window's picture is the replay's frame, and Esc ends it" >&2
