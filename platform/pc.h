// The PC the program expects, emulated once for every backend: the VGA's mode, DAC and video
// memory, the BIOS keyboard buffer with its break entry, the runtime's one heap block and
// the console that "^C" goes to. A backend (the window, the headless machine) adds only how
// the pixels are shown and where the keys come from, through the hooks below; what the
// program sees of its machine is the same behind each.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "platform/keyboard_buffer.h"
#include "platform/vga_palette.h"

namespace platform {

class EmulatedPc : public machine::Machine {
 public:
  struct Options {
    std::FILE* console = stdout;  // where "^C" goes; null keeps it in ConsoleText() only
    bool failAllocation = false;  // the heap has no room (for the error exit)
  };

  EmulatedPc();
  explicit EmulatedPc(const Options& options);

  // Setting mode 13h loads the mode's default DAC and clears video memory; every mode is
  // then passed to ModeSet.
  void SetVideoMode(uint8_t mode) override;
  void SetDacRegister(uint16_t index, uint8_t red, uint8_t green, uint8_t blue) override;
  void PresentFrame(const uint8_t* pixels) override;
  void InitKeyboard() override;
  bool KeyWaiting() override;
  uint8_t ReadKeyByte() override;
  // One block for the whole run: a second request finds no room.
  void* AllocateBlock(size_t bytes) override;
  [[noreturn]] void RuntimeError(int number, const void* where) override;

  // The hardware's state, for the backend and for tests. The DAC is black until a mode is
  // set; video memory holds the frame last presented.
  uint8_t Mode() const { return mode_; }
  const DacTable& Dac() const { return dac_; }
  const std::vector<uint8_t>& VideoMemory() const { return video_; }
  int64_t FramesShown() const { return framesShown_; }
  // The backend feeds its key events and break requests in here.
  KeyboardBuffer& Keyboard() { return keyboard_; }
  const KeyboardBuffer& Keyboard() const { return keyboard_; }
  // Everything written to the console, whether or not it also went to a file.
  const std::string& ConsoleText() const { return consoleText_; }

  // Turns a pending interrupt from the terminal (SIGINT, see signals.h) into a break
  // request. Backends call it where they look for input.
  void TakeTerminalInterrupt();

 protected:
  // The mode was set (the DAC and video memory already are as it leaves them).
  virtual void ModeSet(uint8_t /*mode*/) {}
  // A DAC register was loaded: on a VGA the picture on screen changes colour at once.
  virtual void DacLoaded() {}
  // A frame is in video memory, to be shown with the DAC as it stands.
  virtual void Show(const uint8_t* /*pixels*/, const DacTable& /*dac*/) {}
  // The keyboard was made ready at start-up.
  virtual void KeyboardStarted() {}
  // The program looks at the keyboard: take in the events that are due.
  virtual void Poll() {}
  // A key read found the buffer empty: wait a while for input. The default has no input to
  // wait for, and reports the read as an error of the caller's, since it would block for
  // ever.
  virtual void AwaitInput();

 private:
  Options options_;
  uint8_t mode_ = machine::kModeText;
  DacTable dac_{};
  std::vector<uint8_t> video_;
  int64_t framesShown_ = 0;
  KeyboardBuffer keyboard_;
  std::string consoleText_;
  bool breakEchoed_ = false;  // the terminal has shown the "^C" of the break already
  std::unique_ptr<uint8_t[]> heapBlock_;
};

}  // namespace platform
