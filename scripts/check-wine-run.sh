#!/usr/bin/env bash
# What a user of the Windows viewer meets beyond the recorded outputs, under wine: an output
# file replaced whole, a frames folder that one run at a time may write, and Ctrl+C (wine
# hands a SIGINT to the console's handler as Ctrl+C) ending a run by the break, with "^C",
# exit code 255 and nothing half-written left behind.
#   scripts/check-wine-run.sh VIEWER.EXE       (the wine prefix of scripts/wine-prefix.sh)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/wine-prefix.sh"
[ $# -eq 1 ] || { echo "usage: check-wine-run.sh VIEWER.EXE" >&2; exit 2; }
viewer="$(realpath "$1")"
fail() { echo "check-wine-run.sh: $*" >&2; exit 1; }
work="$(mktemp -d)"
pid=""
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

# A file in the way is replaced, whole.
echo "an older file" >run.gif
"$wine" "$viewer" --headless --passes 3 --gif run.gif || fail "--gif over a file: exit code $?"
[ "$(head -c 6 run.gif)" = GIF89a ] || fail "run.gif was not replaced"
"$wine" "$viewer" --headless --passes 3 --gif alone.gif
cmp -s run.gif alone.gif || fail "the replacing run.gif differs from a new one"

# A long run holds its frames folder; a second run into it is refused and writes nothing.
"$wine" "$viewer" --headless --passes 100000 --frames frames >long.out 2>long.err &
pid=$!
for _ in $(seq 100); do
  [ -n "$(ls frames 2>/dev/null | grep '^pass-' || true)" ] && break
  sleep 0.1
done
code=0
"$wine" "$viewer" --headless --passes 3 --frames frames 2>second.err || code=$?
[ "$code" -eq 2 ] || fail "a second run into a busy folder: exit code $code"
grep -q "is being written by another run" second.err || fail "the second run said: $(cat second.err)"

# Ctrl+C: the break.
kill -INT "$pid"
code=0
wait "$pid" || code=$?
pid=""
[ "$code" -eq 255 ] || fail "after Ctrl+C: exit code $code: $(cat long.err)"
[ "$(cat long.out)" = "^C" ] || fail "after Ctrl+C the output was: $(cat long.out)"
left="$(ls -A frames | grep -v '^pass-[0-9]*\.png$' || true)"
[ -z "$left" ] || fail "left behind in the frames folder: $left"
for frame in frames/pass-*.png; do
  [ "$(head -c 4 "$frame" | od -An -tx1 | tr -d ' ')" = 89504e47 ] || fail "$frame is not whole"
done
echo "check-wine-run.sh: replaced files, the busy folder and Ctrl+C as on Linux" >&2
