#pragma once

#include "viewer/state.h"

namespace viewer {

void SortVisibleFaces(ViewerState& state);

}  // namespace viewer
