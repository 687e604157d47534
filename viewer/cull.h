#pragma once

#include "viewer/state.h"

namespace viewer {

// Reads ModelFaces, Vertices; writes FaceNormals, VisibleCount, DepthKeys, DrawFaces (face order).
void CullFaces(ViewerState& state);

}  // namespace viewer
