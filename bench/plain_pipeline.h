// The same pipeline in plain floating point, for comparison only: every stage as a
// straightforward single-precision program would write it, the same coverage rule (the
// fill's walk) but the shades in singles, so its pixels are near the program's, not equal.
#pragma once

#include "display/display.h"
#include "viewer/state.h"

namespace bench {

// One drawn pass on `state` (set up by the program's start-up): turn, cull, normals, order,
// clear, project and fill, show.
void PlainDrawnPass(viewer::ViewerState& state, display::DisplayState& display);

}  // namespace bench
