#pragma once

#include "viewer/state.h"

namespace viewer {

void BuildAdjacency(ViewerState& state);

}  // namespace viewer
