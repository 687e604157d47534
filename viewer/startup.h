// Start-up of the Viewer's state.
#pragma once

#include "viewer/state.h"

namespace viewer {

// The length of the light vector (0, 0, 50), as the program forms it: 50.0.
float ComputeLightLength();

// Fills Vertices from the model: x less 100, then all three times 0.3.
void ScaleModel(ViewerState& state);

}  // namespace viewer
