// Perspective projection of the visible faces and their submission to the fill.
#pragma once

#include "display/display.h"
#include "viewer/state.h"

namespace viewer {

inline constexpr float EyeDistance = 100.0f;
inline constexpr float FocalLength = 277.0f;
inline constexpr int ScreenCentreX = 160;
inline constexpr int ScreenCentreY = 100;

// The screen point of a working position: column round(x p) + 160, row round(y p) + 100,
// with p = 277 / (100 - z) rounded to single.
display::ScreenPoint ProjectPoint(const Vec3& v);

void DrawVisibleFaces(ViewerState& state, display::DisplayState& display);

}  // namespace viewer
