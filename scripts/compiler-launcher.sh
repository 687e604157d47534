# Sourced by the build scripts after they set `root`: ccache in front of the compiler when it
# is installed (scripts/deps.sh installs it), with its cache outside the clone
# (~/.cache/ccache unless CCACHE_DIR names another) and the paths under the clone taken
# relative to it, so that a fresh clone of the same tree finds the entries an earlier one
# left. CCACHE_DISABLE=1 builds without it. Sets `launcher` to the CMake options to add.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
