#pragma once

#include "viewer/state.h"

namespace viewer {

void ComputeVertexNormals(ViewerState& state);

}  // namespace viewer
