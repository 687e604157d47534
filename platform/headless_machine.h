// The machine without a window: video memory and the DAC are kept in memory, keys arrive
// from a script at given passes, and the run ends after a given pass.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/key_script.h"
#include "platform/keyboard_buffer.h"
#include "platform/machine.h"
#include "platform/vga_palette.h"

namespace platform {

// Receives every frame shown, with the DAC as it stood then.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void FrameShown(int64_t pass, const uint8_t* pixels, const DacTable& dac) = 0;
};

class HeadlessMachine : public Machine {
 public:
  struct Options {
    std::vector<KeyEvent> keys;
    int64_t passLimit = 1;        // the run ends when pass passLimit + 1 would begin
    FrameSink* sink = nullptr;    // may be null
    std::FILE* console = stdout;  // where "^C" goes; null keeps it in ConsoleText()
    bool failAllocation = false;  // the heap has no room (for the error exit)
  };

  explicit HeadlessMachine(Options options);

  void SetVideoMode(uint8_t mode) override;
  void SetDacRegister(uint16_t index, uint8_t red, uint8_t green, uint8_t blue) override;
  void PresentFrame(const uint8_t* pixels) override;
  void InitKeyboard() override {}
  bool KeyWaiting() override;
  uint8_t ReadKeyByte() override;
  void* AllocateBlock(size_t bytes) override;
  [[noreturn]] void RuntimeError(int number, const void* where) override;

  // What a test can look at.
  const DacTable& Dac() const { return dac_; }
  const std::vector<uint8_t>& VideoMemory() const { return video_; }
  int64_t FramesShown() const { return framesShown_; }
  const std::string& ConsoleText() const { return consoleText_; }
  const KeyboardBuffer& Keyboard() const { return keyboard_; }

 private:
  void Deliver(int64_t pass, bool duringPass);

  Options options_;
  DacTable dac_{};
  std::vector<uint8_t> video_;
  int64_t framesShown_ = 0;
  KeyboardBuffer keyboard_;
  int64_t polls_ = 0;
  int64_t pass_ = 0;
  size_t nextEvent_ = 0;  // options_.keys sorted by (pass, phase), in script order within
  std::string consoleText_;
  std::unique_ptr<uint8_t[]> heapBlock_;
};

}  // namespace platform
