#pragma once

#include "viewer/state.h"

namespace viewer {

// Reads ModelFaces, Vertices; writes FaceNormals, VisibleCount, DepthKeys, DrawFaces (face order).
void CullFaces(ViewerState& state);

// Whether every coordinate of the pass lies where CullFaces' fast form holds: each 0, or of a
// magnitude from 2^-16 to below 2^12 (docs/stage-bounds.md derives what the range needs).
bool CoordinatesInTheUsualRange(const ViewerState& state);

}  // namespace viewer
