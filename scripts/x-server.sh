# Sourced by the scripts that test a window: a temporary folder `work`, the programs they
# start (`started`, ended with the folder on exit), and `start_x_server`, an Xvfb at
# 1024 x 768 on a display number it picks itself (free whatever else runs here), exported as
# DISPLAY. The sourcing script defines `fail` first.
work="$(mktemp -d)"
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_x_server() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  started+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  DISPLAY=":$(head -n 1 "$work/display")"
  export DISPLAY
  [ "$DISPLAY" != ":" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
}
