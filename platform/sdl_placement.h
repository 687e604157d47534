// Where the window goes on the desktop, and full screen where no window manager makes it.
// Every function calls SDL: callers mask the floating-point faults.
#pragma once

#include <SDL.h>

namespace platform {

// The window's size and place before it exists: the largest scale, up to the one asked for,
// whose window fits into the usable area of the first display (without its panels and
// docks), centred there. Without a usable area to go by, the scale asked for, centred by SDL.
struct WindowPlan {
  int asked = 1;
  int scale = 1;
  int x = SDL_WINDOWPOS_CENTERED;
  int y = SDL_WINDOWPOS_CENTERED;
  bool fitted = false;  // `area` is known and the window was fitted into it
  SDL_Rect area{};
};
WindowPlan PlanWindow(int scale, bool squarePixels);

// Once the window exists: the frame a window manager puts around it is known to some of
// SDL's drivers, and the window shrinks further if with it it would not fit, and is centred
// with it. When the scale is lower than the one asked for and `report` is set, one line on
// standard error says so. Returns the scale.
int SettleWindow(SDL_Window* window, const WindowPlan& plan, bool squarePixels, bool report);

// Alt+Enter. Full screen is a request to the window manager, and without one SDL would draw a
// full-screen picture into a window that stays as it was; there the window covers the
// display itself, borderless, and goes back to its place after.
class FullScreenToggle {
 public:
  void Toggle(SDL_Window* window);

 private:
  bool coveringDisplay_ = false;
  SDL_Rect windowed_{};  // the window's place before it covered the display
};

}  // namespace platform
