/*
 * Passes mode, palette and frame requests on to the machine and keeps the one off-screen buffer
 * that drawing goes into. The machine pointer must be set before InitDisplay, and InitDisplay must
 * run before ClearBuffer or ShowBuffer, which assert the buffer.
 */
#include "display/display.h"

#include <cassert>
#include <cstring>

#include "display/fill.h"
#include "numbers/compiler.h"

namespace display {

void InitDisplay(DisplayState& display) {
  display.FrameBuffer = static_cast<uint8_t*>(display.machine->AllocateBlock(machine::kVideoBytes));
  if (display.FrameBuffer == nullptr) {
    display.machine->RuntimeError(machine::kErrorHeapOverflow, NUMBERS_RETURN_ADDRESS());
  }
}

void EnterGraphicsMode(DisplayState& display) {
  display.machine->SetVideoMode(machine::kModeGraphics);
}

void LeaveGraphicsMode(DisplayState& display) {
  display.machine->SetVideoMode(machine::kModeText);
}

// The index goes to the machine whole; only the low 8 bits of each level are passed on.
void SetPaletteEntry(DisplayState& display, int16_t index, uint8_t red, uint8_t green,
                     uint8_t blue) {
  // The cast wraps a negative index: -1 arrives as 65535.
  display.machine->SetDacRegister(static_cast<uint16_t>(index), red, green, blue);
}

void ClearBuffer(DisplayState& display) {
  assert(display.FrameBuffer != nullptr);
  // Colour index 0 everywhere, so no pixel of the previous frame remains.
  std::memset(display.FrameBuffer, 0, machine::kVideoBytes);
}

void ShowBuffer(DisplayState& display) {
  assert(display.FrameBuffer != nullptr);
  display.machine->PresentFrame(display.FrameBuffer);
}

}  // namespace display
