#pragma once

#include "viewer/state.h"

namespace viewer {

// Reads AdjCount, AdjFaces, FaceNormals; writes VertexNormals (NormalSum: its sum, left zero).
void ComputeVertexNormals(ViewerState& state);

}  // namespace viewer
