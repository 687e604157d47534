// The grey ramp in DAC entries 1 to 64, built piecewise-linearly from two small tables.
#pragma once

#include <cstdint>

#include "display/display.h"
#include "display/table.h"
#include "viewer/model.h"

namespace viewer {

inline constexpr Table<int16_t, 2> RampLengths = {{{57, 6}}};
inline constexpr Table<Vec3, 3> RampColours = {{{
    Vec3{0.0f, 0.0f, 0.0f},
    Vec3{0.8f, 0.8f, 0.8f},
    Vec3{1.0f, 1.0f, 1.0f},
}}};

void BuildPalette(display::DisplayState& display);

}  // namespace viewer
