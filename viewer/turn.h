// Keyboard control and the incremental rotation of the working vertices.
#pragma once

#include <cstdint>

#include "machine/machine.h"
#include "viewer/state.h"

namespace viewer {

inline constexpr int16_t KeyRight = -77;
inline constexpr int16_t KeyLeft = -75;
inline constexpr int16_t KeyDown = -80;
inline constexpr int16_t KeyUp = -72;
inline constexpr int16_t KeyEscape = 27;

// One whole key: its character code, or the negated scan code of an extended key.
int16_t ReadKeyCode(machine::Machine& machine);

// Reads a key into LastKey and sets the step angles, their cosines and sines from it.
void HandleKey(ViewerState& state, machine::Machine& machine);

// Turns every working vertex in place by one step, about the axis LastKey selects.
void RotateVertices(ViewerState& state);

void ResetRotation(ViewerState& state);

}  // namespace viewer
