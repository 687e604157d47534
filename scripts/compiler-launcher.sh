# Sourced by the build scripts after they set `root`: ccache in front of the compiler when it
# is installed (scripts/deps.sh installs it), with its cache outside the clone
# (~/.cache/ccache unless CCACHE_DIR names another). The compiler's command is left as it is,
# so that what it writes is byte for byte what it writes without ccache. CCACHE_DISABLE=1
# builds without it. Sets `launcher` to the CMake options to add.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
