#!/usr/bin/env bash
# The runtime's error exit of a cross build, watched from outside: the fault probe
# (tests/fault_probe.cpp) of any build, started through a command prefix (wine, an emulator),
# gives each fault's exit code and one line "Runtime error N at 0xOFFSET.", the masked section
# masks both units, the coprocessor computes at 64 bits, and the offsets lead addr2line back to
# the line of the fault. tests/runtime_error_test.cpp holds the native build to the same.
#   scripts/check-fault-probe.sh PROBE ADDR2LINE IMAGE_BASE [PREFIX WORD...]
#     IMAGE_BASE is added to an offset for addr2line: 0 for a Linux program, the ImageBase
#     that objdump -p shows for a Windows one
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -ge 3 ] || { echo "usage: check-fault-probe.sh PROBE ADDR2LINE IMAGE_BASE [PREFIX WORD...]" >&2; exit 2; }
probe="$(realpath "$1")"
addr2line="$2"
base="$3"
shift 3
prefix=("$@")
source="$root/tests/fault_probe.cpp"
failures=0
fail() { echo "check-fault-probe.sh: $*" >&2; failures=$((failures + 1)); }

run() { # FAULT: sets out and code
  code=0
  out="$("${prefix[@]}" "$probe" "$1" 2>&1)" || code=$?
}

# Each fault: its number, as the exit code and in the message.
for pair in divide:200 overflow:205 invalid:207 real48:205 round:207 heap:203 fill-plain:207 \
            fill-fast:207 angle:207 normals-fast:205 normals-exact:205 masked-then-divide:200; do
  fault="${pair%%:*}" number="${pair#*:}"
  run "$fault"
  [ "$code" -eq "$number" ] || fail "$fault: exit code $code, not $number: $out"
  [[ "$out" =~ ^"Runtime error $number at 0x"[0-9a-f]+\.$ ]] || fail "$fault: message \"$out\""
done
run masked
[ "$code" -eq 0 ] && [[ "$out" == "no fault"* ]] || fail "masked: exit code $code: $out"
if grep -q '"precision"' "$source"; then
  run precision
  [ "$code" -eq 0 ] && [ "$out" = "extended precision: yes" ] ||
    fail "precision: exit code $code: $out"
fi

# The offsets name the faulting lines.
for fault in divide overflow invalid angle; do
  run "$fault"
  offset="$(sed -n 's/.* at 0x\([0-9a-f]*\)\.$/\1/p' <<<"$out")"
  [ -n "$offset" ] || { fail "$fault: no offset in \"$out\""; continue; }
  address="$(printf '0x%x' $((base + 0x$offset)))"
  line="$("$addr2line" -i -e "$probe" "$address" | sed -n 's/.*fault_probe\.cpp:\([0-9]*\).*/\1/p' | tail -n 1)"
  [ -n "$line" ] || { fail "$fault: addr2line names no line of fault_probe.cpp at $address"; continue; }
  text="$(sed -n "${line}p" "$source")"
  [[ "$text" == *"FAULT-LINE $fault"* ]] || fail "$fault: line $line is not the fault's: $text"
done

if [ "$failures" -ne 0 ]; then
  echo "check-fault-probe.sh: $failures checks failed" >&2
  exit 1
fi
echo "check-fault-probe.sh: every fault's exit, message and line as expected" >&2
