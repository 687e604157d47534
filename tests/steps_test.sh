#!/usr/bin/env bash
# The scripts' quiet progress (scripts/steps.sh): a step that succeeds is one line and leaves
# no log; one that fails shows the end of its output, keeps the whole of it, and ends the
# script with the step's own exit code.
set -uo pipefail
steps="$(cd "$(dirname "$0")/.." && pwd)/scripts/steps.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "steps_test: $*" >&2; exit 1; }

err="$(root="$work" bash -c ". '$steps'; step --summary '^total' 'say hello' sh -c 'echo noise; echo total 3'" 2>&1 >/dev/null)" ||
  fail "a passing step failed: $err"
[[ "$err" =~ ^say\ hello\ \.\.\.\ ok\ \([0-9]+s\):\ total\ 3$ ]] || fail "passing step said: $err"
[ -e "$work/build-logs/say-hello.log" ] && fail "a passing step kept its log"

err="$(root="$work" bash -c ". '$steps'; step 'break it' sh -c 'echo the cause; exit 3'; echo after" 2>&1)"
code=$?
[ "$code" -eq 3 ] || fail "a failing step ended the script with $code, not 3"
[[ "$err" == *"after"* ]] && fail "the script went on after a failed step"
[[ "$err" == "break it ... failed (exit code 3); the end of its output (all of it in $work/build-logs/break-it.log):"$'\n'"the cause" ]] ||
  fail "failing step said: $err"
grep -qx "the cause" "$work/build-logs/break-it.log" || fail "the failed step's log was not kept"
echo "steps_test: ok"
