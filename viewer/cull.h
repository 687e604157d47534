#pragma once

#include "viewer/state.h"

namespace viewer {

void CullFaces(ViewerState& state);

}  // namespace viewer
