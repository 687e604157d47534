# Sourced by the scripts for their quiet progress: a line per step on standard error, each
# step's output in a log that is kept, and shown, only when the step fails. Needs $root.
#   step [--summary REGEX] NAME COMMAND...
#       runs COMMAND with its output in build-logs/NAME.log and says "NAME ... ok (Ns)",
#       with the last line of its output that matches REGEX; on failure the log's end, where
#       the whole log is kept, and the script ends with the step's exit code.
step() {
  local summary=""
  if [ "$1" = --summary ]; then
    summary="$2"
    shift 2
  fi
  local name="$1"
  shift
  local logs="$root/build-logs"
  mkdir -p "$logs"
  local log
  log="$logs/$(printf '%s' "$name" | tr -c 'A-Za-z0-9_.-' '-').log"
  local started=$SECONDS code=0
  printf '%s ... ' "$name" >&2
  "$@" >"$log" 2>&1 </dev/null || code=$?
  if [ "$code" -eq 0 ]; then
    local said=""
    [ -n "$summary" ] && said="$(grep -E "$summary" "$log" | tail -n 1 || true)"
    printf 'ok (%ds)%s\n' $((SECONDS - started)) "${said:+: $said}" >&2
    rm -f "$log"
    return 0
  fi
  printf 'failed (exit code %d); the end of its output (all of it in %s):\n' "$code" "$log" >&2
  tail -n 200 "$log" >&2
  exit "$code"
}
