// The program in a window on the desktop, with a PC keyboard behind it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/key_script.h"
#include "platform/vga_palette.h"
#include "viewer/model.h"
#include "viewer/program.h"

namespace platform {

struct WindowOptions {
  enum class Filter { kSharp, kNearest, kLinear };
  int scale = 3;              // window size: scale x (320 x 240), or 320 x 200 with square pixels
  bool fullscreen = false;    // borderless, at the desktop's resolution
  bool squarePixels = false;  // no 4:3 correction
  Filter filter = Filter::kSharp;
  int fps = 30;         // frame slots per second for ShowBuffer; 0 runs unpaced
  int outputScale = 0;  // screenshots at N x (320 x 240) (output_scale.h); 0 the exact frame
  // Played into the keyboard at the passes they name; the user's keys reach the program
  // once the last has arrived.
  std::vector<KeyEvent> keys;
  std::string recordPath;  // empty: the session is not recorded
  bool overwrite = false;  // a file already at recordPath is replaced rather than refused
};

// A test's view into a run in the window. Everything is called on the program's thread:
// PassEnded after each pass of the frame loop, FramePresented right after a frame is on
// screen and before its pacing wait, KeyboardLookComes just before the program looks at the
// keyboard (a test or a read). Events a test pushes into SDL's queue from FramePresented are
// taken up by the program's next look at the keyboard; from KeyboardLookComes, by that look.
class WindowObserver : public viewer::PassMonitor {
 public:
  virtual void FramePresented(const uint8_t* pixels, const DacTable& dac) = 0;
  virtual void KeyboardLookComes() {}
};

// Runs the program in a window and returns its exit code. When no window can be opened,
// writes one line naming the reason (and suggesting --headless) to standard error and
// returns machine::kExitNoWindow; a record file that cannot be created is refused first,
// with machine::kExitUsage. The program itself passes no observer.
int RunInWindow(const WindowOptions& options, const viewer::Model& model,
                WindowObserver* observer = nullptr);

// Whether this build has the window backend (a build without SDL, or under node, has not).
bool WindowBuilt();

}  // namespace platform
