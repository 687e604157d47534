// Video mode, palette registers and the off-screen frame buffer.
#pragma once

#include <cstdint>

#include "machine/machine.h"

namespace display {

// The forms of the fill, both giving the same bytes: operation by operation in extended, or
// with SSE2's operations (simd.h, which culling's fast form uses too) in doubles and singles
// wherever they decide the result.
enum class FillMethod { kPlain, kFast };

// What the Display owns: the frame buffer, allocated once by InitDisplay and never freed (it
// is the machine's heap block), and the machine it draws through. The buffer is laid out as
// the machine's video memory, machine::kVideoBytes bytes of machine::kScreenWidth a row.
struct DisplayState {
  machine::Machine* machine = nullptr;
  uint8_t* FrameBuffer = nullptr;
  FillMethod fill = FillMethod::kPlain;  // InitDisplay picks the fastest the processor runs
};

void InitDisplay(DisplayState& display);
void EnterGraphicsMode(DisplayState& display);
void LeaveGraphicsMode(DisplayState& display);
void SetPaletteEntry(DisplayState& display, int16_t index, uint8_t red, uint8_t green,
                     uint8_t blue);
void ClearBuffer(DisplayState& display);
void ShowBuffer(DisplayState& display);

}  // namespace display
