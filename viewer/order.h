#pragma once

#include "viewer/state.h"

namespace viewer {

// Reads VisibleCount; sorts DepthKeys and DrawFaces 1..VisibleCount by ascending key, stably.
void SortVisibleFaces(ViewerState& state);

}  // namespace viewer
