#!/usr/bin/env bash
# Builds the web page and serves its folder on 127.0.0.1 until interrupted.
#   PORT   the port to serve on (default 8000)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
site="$("$root/scripts/build-web.sh" | tail -n 1)"
port="${PORT:-8000}"
echo "serving $site"
echo "open http://127.0.0.1:$port/ (add ?fps=0 for unpaced, ?fps=N for N frames a second)"
# The module compiles as it downloads only when it comes as application/wasm.
exec python3 - "$site" "$port" <<'PY'
import functools, http.server, sys
site, port = sys.argv[1], int(sys.argv[2])
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=site)
handler.func.extensions_map[".wasm"] = "application/wasm"
handler.func.extensions_map[".js"] = "text/javascript"
http.server.ThreadingHTTPServer(("127.0.0.1", port), handler).serve_forever()
PY
