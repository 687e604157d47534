// The program in a window on the desktop, with a PC keyboard behind it.
#pragma once

#include "viewer/model.h"

namespace platform {

struct WindowOptions {
  enum class Filter { kSharp, kNearest, kLinear };
  int scale = 3;               // window size: scale x (320 x 240)
  bool fullscreen = false;     // borderless, at the desktop's resolution
  bool squarePixels = false;   // no 4:3 correction
  Filter filter = Filter::kSharp;
  int fps = 30;                // frame slots per second for ShowBuffer; 0 runs unpaced
};

// Runs the program in a window and returns its exit code. When no window can be opened,
// writes one line naming the reason (and suggesting --headless) to standard error and
// returns 1.
int RunInWindow(const WindowOptions& options, const viewer::Model& model);

}  // namespace platform
