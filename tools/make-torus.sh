#!/usr/bin/env bash
# Writes a torus as an OBJ mesh of quads on standard output, with sizes of another tool's
# choosing (so that it needs --fit): make-torus.sh [AROUND [TUBE [KNOTS]]]. With KNOTS > 0
# the tube's radius swells and shrinks that many times around the ring.
#   tools/make-torus.sh 48 24 5 > tests/data/models/torus.obj
set -euo pipefail
export LC_ALL=C
around="${1:-48}" tube="${2:-24}" knots="${3:-0}"
awk -v A="$around" -v T="$tube" -v K="$knots" 'BEGIN {
  pi = atan2(0, -1)
  print "# a torus of " A " x " T " quads"
  print "o torus"
  for (i = 0; i < A; i++) {
    u = 2 * pi * i / A
    r = 0.35 * (1 + (K > 0 ? 0.3 * cos(K * u) : 0))
    for (j = 0; j < T; j++) {
      w = 2 * pi * j / T
      R = 1 + r * cos(w)
      printf "v %.6f %.6f %.6f\n", R * cos(u), r * sin(w), R * sin(u)
    }
  }
  for (i = 0; i < A; i++) {
    for (j = 0; j < T; j++) {
      a = 1 + i * T + j; b = 1 + i * T + (j + 1) % T
      c = 1 + ((i + 1) % A) * T + (j + 1) % T; d = 1 + ((i + 1) % A) * T + j
      print "f " a " " b " " c " " d
    }
  }
}'
