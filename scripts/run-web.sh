#!/usr/bin/env bash
# Builds the web page and serves its folder on 127.0.0.1 until interrupted.
#   PORT   the port to serve on (default 8000)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
port="${PORT:-8000}"
if ! [[ "$port" =~ ^[0-9]{1,5}$ ]] || [ "$((10#$port))" -lt 1 ] || [ "$((10#$port))" -gt 65535 ]; then
  echo "run-web.sh: PORT=${port:0:40} is not a port number; give one from 1 to 65535" >&2
  exit 2
fi
port="$((10#$port))"
site="$("$root/scripts/build-web.sh" | tail -n 1)"
# The port is taken before the address is printed, so that a busy one is said in one line and
# the address printed is one that answers. The module compiles as it downloads only when it
# comes as application/wasm.
exec python3 - "$site" "$port" <<'PY'
import errno, functools, http.server, sys
site, port = sys.argv[1], int(sys.argv[2])
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=site)
handler.func.extensions_map[".wasm"] = "application/wasm"
handler.func.extensions_map[".js"] = "text/javascript"
try:
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
except OSError as error:
    if error.errno == errno.EADDRINUSE:
        why = "is in use; stop what serves on it, or choose another: PORT=N scripts/run-web.sh"
    elif error.errno == errno.EACCES:
        why = "needs privileges; choose one from 1024 up: PORT=N scripts/run-web.sh"
    else:
        why = f"cannot be served: {error.strerror}"
    print(f"run-web.sh: port {port} on 127.0.0.1 {why}", file=sys.stderr)
    sys.exit(2)
print(f"serving {site}", flush=True)
print(f"open http://127.0.0.1:{port}/ (add ?fps=0 for unpaced, ?fps=N for N frames a second)",
      flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
PY
