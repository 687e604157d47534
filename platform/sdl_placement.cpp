#include "platform/sdl_placement.h"

#include <algorithm>
#include <cstdio>

#include "platform/sdl_library.h"
#include "platform/window_rules.h"

namespace platform {
namespace {

// The frame around the window, once the window manager has put it there and told; all zero
// when the driver cannot tell or no frame comes within a tenth of a second (no window
// manager, or one that draws none).
void AwaitFrame(SDL_Window* window, int& top, int& left, int& bottom, int& right) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (Sdl().SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) break;
    if (top != 0 || left != 0 || bottom != 0 || right != 0) return;
    Sdl().SDL_PumpEvents();  // the window manager's word on the frame is an event
    Sdl().SDL_Delay(10);
  }
  top = left = bottom = right = 0;
}

// Whether a window manager frames the window. A decorated window without a frame is one
// nobody manages; a driver that cannot tell (Wayland, where a compositor always is) counts
// as managed.
bool WindowManaged(SDL_Window* window) {
  if ((Sdl().SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS) != 0) return true;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (Sdl().SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) return true;
  AwaitFrame(window, top, left, bottom, right);
  return top != 0 || left != 0 || bottom != 0 || right != 0;
}

}  // namespace

WindowPlan PlanWindow(int scale, bool squarePixels) {
  WindowPlan plan;
  plan.asked = std::max(1, scale);
  plan.scale = plan.asked;
  SDL_Rect area{};
  if (Sdl().SDL_GetDisplayUsableBounds(0, &area) != 0 || area.w <= 0 || area.h <= 0) {
    return plan;
  }
  plan.fitted = true;
  plan.area = area;
  plan.scale = FitScale(plan.asked, squarePixels, area.w, area.h);
  const WindowSize size = SizeAtScale(plan.scale, squarePixels);
  plan.x = area.x + (area.w - size.w) / 2;
  plan.y = area.y + (area.h - size.h) / 2;
  return plan;
}

int SettleWindow(SDL_Window* window, const WindowPlan& plan, bool squarePixels, bool report) {
  int scale = plan.scale;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (plan.fitted) AwaitFrame(window, top, left, bottom, right);
  if (top != 0 || left != 0 || bottom != 0 || right != 0) {
    const SDL_Rect& area = plan.area;
    scale = FitScale(scale, squarePixels, area.w - left - right, area.h - top - bottom);
    const WindowSize size = SizeAtScale(scale, squarePixels);
    if (scale < plan.scale) Sdl().SDL_SetWindowSize(window, size.w, size.h);
    Sdl().SDL_SetWindowPosition(window, area.x + left + (area.w - left - right - size.w) / 2,
                                area.y + top + (area.h - top - bottom - size.h) / 2);
  }
  if (report && scale < plan.asked) {
    const WindowSize wanted = SizeAtScale(plan.asked, squarePixels);
    const WindowSize shown = SizeAtScale(scale, squarePixels);
    std::fprintf(stderr,
                 "viewer: a %d x %d window (--scale %d) does not fit the desktop's usable %d x "
                 "%d; opening it at --scale %d, %d x %d\n",
                 wanted.w, wanted.h, plan.asked, plan.area.w, plan.area.h, scale, shown.w, shown.h);
  }
  return scale;
}

void FullScreenToggle::Toggle(SDL_Window* window) {
  if (coveringDisplay_) {
    coveringDisplay_ = false;
    Sdl().SDL_SetWindowBordered(window, SDL_TRUE);
    Sdl().SDL_SetWindowSize(window, windowed_.w, windowed_.h);
    Sdl().SDL_SetWindowPosition(window, windowed_.x, windowed_.y);
    return;
  }
  const bool full = (Sdl().SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  if (full || WindowManaged(window)) {
    Sdl().SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    return;
  }
  SDL_Rect display{};
  const int index = std::max(0, Sdl().SDL_GetWindowDisplayIndex(window));
  if (Sdl().SDL_GetDisplayBounds(index, &display) != 0) return;
  Sdl().SDL_GetWindowPosition(window, &windowed_.x, &windowed_.y);
  Sdl().SDL_GetWindowSize(window, &windowed_.w, &windowed_.h);
  coveringDisplay_ = true;
  Sdl().SDL_SetWindowBordered(window, SDL_FALSE);
  Sdl().SDL_SetWindowSize(window, display.w, display.h);
  Sdl().SDL_SetWindowPosition(window, display.x, display.y);
}

}  // namespace platform
