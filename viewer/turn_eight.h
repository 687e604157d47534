// The turn's fast form eight vertices a round as AVX2 runs it (turn_avx2.cpp), on the
// coordinates as a plain row of singles, so that no inline function of the tables is built
// for AVX2.
#pragma once

namespace viewer::eight {

// Turns vertices `from`, `from` + 8, ... eight at a time, each eight whose coordinates and
// sums the fast form decides (turn.cpp, docs/stage-bounds.md section 7), and stops at the
// first eight it does not decide, which it leaves as it is; returns where it stopped (the
// first vertex not turned). `coordinates` holds x, y, z of vertex 0, then of vertex 1, ...;
// `count` vertices; the yaw turns x and z, the pitch y and z. The steps' magnitudes are at
// most 1. Defined only where the file is built (VIEWER_TURN_AVX2), run only where
// Form::kAvx2 runs.
int TurnEightsAvx2(float* coordinates, int from, int count, bool yaw, float cosStep, float sinStep);

}  // namespace viewer::eight
