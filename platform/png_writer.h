// Indexed images of the screen: 320 x 200, one palette entry per DAC register.
#pragma once

#include <cstdint>
#include <string>

#include "platform/vga_palette.h"

namespace platform {

// Writes `pixels` (machine::kVideoBytes colour indices, row 0 first) as an 8-bit indexed PNG
// whose palette holds all 256 DAC registers, each level as Level8(v). The file appears whole:
// it is written beside `path` and renamed into place. On failure returns false, sets `error`
// to one line, and leaves no file behind.
bool WritePng(const std::string& path, const uint8_t* pixels, const DacTable& dac,
              std::string& error);

}  // namespace platform
