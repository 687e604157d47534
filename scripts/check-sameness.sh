#!/usr/bin/env bash
# Runs the recorded sameness cases of tests/data/sameness/ with a viewer built for any
# platform, started through a command prefix (an emulator, wine), and holds its exit code,
# standard output, standard error and every file it writes to the digests that the x86 build
# recorded in expected.txt. Every output that differs is named.
#   scripts/check-sameness.sh VIEWER [PREFIX WORD...]
#     e.g. scripts/check-sameness.sh build-s390x/platform/viewer qemu-s390x -L /usr/s390x-linux-gnu
#   scripts/check-sameness.sh --write FILE VIEWER [PREFIX WORD...]
#     writes the digests to FILE instead of comparing (tools/record-sameness.sh)
# The viewer is given relative paths only, so that a prefix whose program sees another file
# system (wine's drives) finds its files as well.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
data="$root/tests/data/sameness"
usage() { echo "usage: check-sameness.sh [--write FILE] VIEWER [PREFIX WORD...]" >&2; exit 2; }
write=""
if [ "${1:-}" = --write ]; then
  [ $# -ge 2 ] || usage
  write="$2"
  shift 2
fi
[ $# -ge 1 ] || usage
viewer="$(realpath "$1")"
shift
prefix=("$@")
[ -f "$viewer" ] || { echo "check-sameness.sh: no program $viewer" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/keys"
cp "$data"/*.keys "$work/keys/"
digest() { # LABEL FILE
  printf '%s %s %s %s\n' "$name" "$1" "$(stat -c %s "$2")" "$(sha256sum <"$2" | cut -d' ' -f1)"
}
grep -v '^#' "$data/cases.txt" | while read -r name passes outputs; do
  [ -n "$name" ] || continue
  args=(--headless --keys-file "../keys/$name.keys" --passes "$passes" --trace)
  for output in ${outputs//,/ }; do
    case "$output" in
      gif) args+=(--gif run.gif) ;;
      frames) args+=(--frames frames) ;;
      *) echo "check-sameness.sh: $name: unknown output $output" >&2; exit 1 ;;
    esac
  done
  run="$work/$name"
  mkdir "$run"
  code=0
  (cd "$run" && "${prefix[@]}" "$viewer" "${args[@]}" >"$work/$name.out" 2>"$work/$name.err" \
    </dev/null) || code=$?
  echo "$name exit $code"
  digest stdout "$work/$name.out"
  digest stderr "$work/$name.err"
  (cd "$run" && find . -type f -printf '%P\n' | LC_ALL=C sort) | while read -r file; do
    digest "$file" "$run/$file"
  done
done >"$work/got.txt"

if [ -n "$write" ]; then
  { echo "# Written by tools/record-sameness.sh; the test reads it, nobody edits it."
    cat "$work/got.txt"; } >"$write"
  exit 0
fi
grep -v '^#' "$data/expected.txt" >"$work/want.txt"
total="$(wc -l <"$work/want.txt")"
if cmp -s "$work/want.txt" "$work/got.txt"; then
  echo "check-sameness.sh: all $total outputs the same"
  exit 0
fi
# One line per output that differs, is missing or is extra.
LC_ALL=C sort "$work/want.txt" >"$work/want.sorted"
LC_ALL=C sort "$work/got.txt" >"$work/got.sorted"
LC_ALL=C comm -23 "$work/want.sorted" "$work/got.sorted" | sed 's/^/expected: /' >&2
LC_ALL=C comm -13 "$work/want.sorted" "$work/got.sorted" | sed 's/^/got:      /' >&2
differ="$(LC_ALL=C comm -23 "$work/want.sorted" "$work/got.sorted" | wc -l)"
echo "check-sameness.sh: $differ of $total outputs differ" >&2
exit 1
