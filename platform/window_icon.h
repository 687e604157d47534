// The window's icon: the built-in model in its start pose, as the program draws it, made by
// tools/icongen (which also writes the icon installed for the desktop).
#pragma once

#include <cstdint>

namespace platform {

struct WindowIcon {
  int size = 0;                    // square, size x size pixels
  const uint32_t* argb = nullptr;  // row by row from the top left, 0xAARRGGBB
};

WindowIcon TheWindowIcon();

}  // namespace platform
