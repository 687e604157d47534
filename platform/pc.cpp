/*
 * Keeps the state of the emulated machine and calls a backend hook after it changes, so a hook
 * sees the new mode, colours or pixels. KeyWaiting and ReadKeyByte poll first and then look at the
 * buffer; ReadKeyByte repeats this, with AwaitInput between rounds, until a byte comes. An
 * interrupt only becomes a request in keyboard_, and the break itself leaves ReadKeyByte as a
 * ProgramExit exception.
 */
#include "platform/pc.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/runtime.h"
#include "platform/signals.h"

namespace platform {

EmulatedPc::EmulatedPc() : EmulatedPc(Options{}) {}

EmulatedPc::EmulatedPc(const Options& options)
    : options_(options), video_(machine::kVideoBytes, 0) {}

void EmulatedPc::SetVideoMode(uint8_t mode) {
  mode_ = mode;
  if (mode == machine::kModeGraphics) {
    dac_ = Mode13hPalette();
    std::fill(video_.begin(), video_.end(), 0);
  }
  ModeSet(mode);
}

void EmulatedPc::SetDacRegister(uint16_t index, uint8_t red, uint8_t green, uint8_t blue) {
  // Index and levels wrap rather than fail: index 256 loads register 0, and a level of 64 becomes
  // 0.
  dac_[index & 0xff] = DacColour{static_cast<uint8_t>(red & 63), static_cast<uint8_t>(green & 63),
                                 static_cast<uint8_t>(blue & 63)};
  DacLoaded();
}

void EmulatedPc::PresentFrame(const uint8_t* pixels) {
  std::memcpy(video_.data(), pixels, machine::kVideoBytes);
  ++framesShown_;
  Show(video_.data(), dac_);
}

void EmulatedPc::InitKeyboard() {
  KeyboardStarted();
}

bool EmulatedPc::KeyWaiting() {
  Poll();
  return keyboard_.KeyWaiting();
}

uint8_t EmulatedPc::ReadKeyByte() {
  for (;;) {
    Poll();
    uint8_t byte = 0;
    switch (keyboard_.ReadByte(byte)) {
      case KeyboardBuffer::ReadResult::kByte:
        return byte;
      case KeyboardBuffer::ReadResult::kBreak:
        consoleText_ += "^C\n";
        if (options_.console != nullptr) {
          // The terminal's own echo and ours would read "^C^C": the line is only ended.
          std::fputs(breakEchoed_ ? "\n" : "^C\n", options_.console);
          std::fflush(options_.console);
        }
        throw machine::ProgramExit{machine::kExitBreak};
      case KeyboardBuffer::ReadResult::kEmpty:
        break;
    }
    AwaitInput();
  }
}

void EmulatedPc::TakeTerminalInterrupt() {
  const Interrupt interrupt = TakeInterrupt();
  if (!interrupt.pending) return;
  // Remembered here because the terminal echoes at once, while ReadKeyByte ends the line only when
  // it reaches the break.
  if (interrupt.fromTerminal && TerminalEchoedInterrupt(options_.console)) breakEchoed_ = true;
  keyboard_.RequestBreak();
}

void EmulatedPc::AwaitInput() {
  throw std::logic_error("key read with no key waiting");
}

void* EmulatedPc::AllocateBlock(size_t bytes) {
  if (options_.failAllocation || heapBlock_) return nullptr;
  // If this fails heapBlock_ stays null, so a later request is tried again. The bytes are not
  // zeroed.
  heapBlock_.reset(new (std::nothrow) uint8_t[bytes]);
  return heapBlock_.get();
}

void EmulatedPc::RuntimeError(int number, const void* where) {
  RuntimeErrorExit(number, where);
}

}  // namespace platform
