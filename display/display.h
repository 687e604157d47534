// Video mode, palette registers and the off-screen frame buffer.
#pragma once

#include <cstdint>

#include "display/forms.h"
#include "machine/machine.h"

namespace display {

// What the Display owns: the frame buffer, allocated once by InitDisplay and never freed (it
// is the machine's heap block), and the machine it draws through. The buffer is laid out as
// the machine's video memory, machine::kVideoBytes bytes of machine::kScreenWidth a row.
struct DisplayState {
  machine::Machine* machine = nullptr;
  uint8_t* FrameBuffer = nullptr;
  Form fill = Form::kExact;  // the fill's form: the program's start-up sets it (BestForms)
};

void InitDisplay(DisplayState& display);
void EnterGraphicsMode(DisplayState& display);
void LeaveGraphicsMode(DisplayState& display);
void SetPaletteEntry(DisplayState& display, int16_t index, uint8_t red, uint8_t green,
                     uint8_t blue);
void ClearBuffer(DisplayState& display);
void ShowBuffer(DisplayState& display);

}  // namespace display
