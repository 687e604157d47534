#pragma once

#include "viewer/state.h"

namespace viewer {

// Reads ModelFaces; writes AdjCount and AdjFaces, each vertex's faces in ascending order.
void BuildAdjacency(ViewerState& state);

}  // namespace viewer
