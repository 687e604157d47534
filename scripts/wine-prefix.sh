# Sourced by the scripts that run Windows programs: sets `wine` to the program that starts
# them (Debian's wine, or wine64 alone), WINEPREFIX to a prefix of the user's cache (made once
# by wine_prefix, then reused: making one takes a dozen seconds) and WINEDEBUG so that wine's
# own notes stay out of the programs' output.
wine="$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)"
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
export WINEPREFIX="${VIEWER_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/viewer/wine}"
export WINEDEBUG=-all
# No dialogs for a missing Mono or Gecko, no desktop menus.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

wine_prefix() {
  [ -x "$wine" ] || { echo "no wine: install it with scripts/deps.sh --arch windows" >&2; return 1; }
  mkdir -p "$WINEPREFIX"
  # One run makes it; another waits for it.
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.viewer-ready" ]; then
      "$wine" wineboot --init && "$wineserver" -w &&
        touch "$WINEPREFIX/.viewer-ready"
    fi
  ) 9>"$WINEPREFIX.lock" || return 1
  # Its server and its own programs kept running for five minutes between programs: a build
  # or CTest starts several at once, which otherwise each wait, for a minute or more, on
  # a server and its services being started by another.
  "$wineserver" -p300 2>/dev/null || true  # one already running keeps its own time
  "$wine" cmd.exe /c exit 0
}
