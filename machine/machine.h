// The machine the program runs on, as small as the program needs it: the BIOS video
// services, video memory, the keyboard and the runtime's few services. The Viewer and the
// Display reach the outside world only through this contract; the platform provides it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/exit_codes.h"

namespace machine {

inline constexpr uint8_t kModeGraphics = 0x13;  // 320 x 200, 256 colours
inline constexpr uint8_t kModeText = 0x03;      // 80 x 25 colour text

// Video memory as mode 13h lays it out: one byte a pixel, each an index into the DAC, row by
// row from the top left.
inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr int kVideoBytes = kScreenWidth * kScreenHeight;

// Thrown by the machine to end the program where it stands (a break request, the end of a
// scripted run, a closed window), with one of the codes of exit_codes.h. Nothing in the
// program catches it; the entry point turns it into the exit code.
struct ProgramExit {
  int code;
};

class Machine {
 public:
  virtual ~Machine() = default;

  // Video: set a BIOS video mode (kModeGraphics or kModeText).
  virtual void SetVideoMode(uint8_t mode) = 0;
  // Video: load one DAC colour register. The VGA keeps the low 8 bits of the register number
  // and the low 6 bits of each level.
  virtual void SetDacRegister(uint16_t index, uint8_t red, uint8_t green, uint8_t blue) = 0;
  // Video memory: show kVideoBytes indexed pixels in the mode 13h layout.
  virtual void PresentFrame(const uint8_t* pixels) = 0;

  // Keyboard: made ready once at start-up.
  virtual void InitKeyboard() = 0;
  // Keyboard: is a key waiting? Never blocks, never consumes.
  virtual bool KeyWaiting() = 0;
  // Keyboard: one byte of the next key, blocking until there is one. An extended key is a 0
  // byte followed by its scan code on the next call. Reading a break request does not
  // return: the machine empties the buffer, writes "^C" and a line break to the console and
  // ends the program with kExitBreak.
  virtual uint8_t ReadKeyByte() = 0;

  // Runtime: the one heap block of the program, or nullptr when there is no room.
  virtual void* AllocateBlock(size_t bytes) = 0;
  // Runtime: the error exit. Writes "Runtime error N at ADDR." and ends the program with
  // exit code N; `where` is the code that failed.
  [[noreturn]] virtual void RuntimeError(int number, const void* where) = 0;

  // The frame loop says where it stands, so that a machine that plays keys into a run (or
  // records one) knows the pass without counting the program's calls. Pass `pass` (from 1)
  // begins: its first keyboard test comes next.
  virtual void PassBegins(int64_t /*pass*/) {}
  // The keyboard test that decides whether the pass draws comes next.
  virtual void DrawTestComes() {}
};

}  // namespace machine
