#include "platform/headless_machine.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/runtime.h"

namespace platform {

HeadlessMachine::HeadlessMachine(Options options)
    : options_(std::move(options)), video_(kVideoBytes, 0) {
  std::stable_sort(options_.keys.begin(), options_.keys.end(),
                   [](const KeyEvent& a, const KeyEvent& b) {
                     if (a.pass != b.pass) return a.pass < b.pass;
                     return !a.duringPass && b.duringPass;
                   });
}

void HeadlessMachine::SetVideoMode(uint8_t mode) {
  if (mode == kModeGraphics) {
    dac_ = Mode13hPalette();
    std::fill(video_.begin(), video_.end(), 0);
  }
}

void HeadlessMachine::SetDacRegister(uint16_t index, uint8_t red, uint8_t green, uint8_t blue) {
  dac_[index & 0xff] = DacColour{static_cast<uint8_t>(red & 63), static_cast<uint8_t>(green & 63),
                                 static_cast<uint8_t>(blue & 63)};
}

void HeadlessMachine::PresentFrame(const uint8_t* pixels) {
  std::memcpy(video_.data(), pixels, kVideoBytes);
  ++framesShown_;
  if (options_.sink != nullptr) options_.sink->FrameShown(pass_, video_.data(), dac_);
}

// The program tests the keyboard exactly twice in every pass, at its start and before it
// draws, so the polls tell which pass is running and where in it the program stands.
bool HeadlessMachine::KeyWaiting() {
  ++polls_;
  const bool secondTest = polls_ % 2 == 0;
  if (!secondTest) {
    pass_ = (polls_ + 1) / 2;
    if (pass_ > options_.passLimit) throw ProgramExit{0};
  }
  Deliver(pass_, secondTest);
  return keyboard_.KeyWaiting();
}

void HeadlessMachine::Deliver(int64_t pass, bool duringPass) {
  while (nextEvent_ < options_.keys.size()) {
    const KeyEvent& event = options_.keys[nextEvent_];
    const bool due = event.pass < pass || (event.pass == pass && (duringPass || !event.duringPass));
    if (!due) break;
    keyboard_.Push(event.key);  // a full buffer drops the key, as a PC's does
    ++nextEvent_;
  }
}

uint8_t HeadlessMachine::ReadKeyByte() {
  uint8_t byte = 0;
  switch (keyboard_.ReadByte(byte)) {
    case KeyboardBuffer::ReadResult::kByte:
      return byte;
    case KeyboardBuffer::ReadResult::kBreak:
      consoleText_ += "^C\n";
      if (options_.console != nullptr) {
        std::fputs("^C\n", options_.console);
        std::fflush(options_.console);
      }
      throw ProgramExit{kExitBreak};
    case KeyboardBuffer::ReadResult::kEmpty:
      break;
  }
  // No key can arrive any more: the program would wait for ever.
  throw std::logic_error("key read with no key waiting");
}

void* HeadlessMachine::AllocateBlock(size_t bytes) {
  if (options_.failAllocation || heapBlock_) return nullptr;
  heapBlock_.reset(new (std::nothrow) uint8_t[bytes]);
  return heapBlock_.get();
}

void HeadlessMachine::RuntimeError(int number, const void* where) {
  RuntimeErrorExit(number, where);
}

}  // namespace platform
