// The DAC as setting mode 13h leaves it, and the conversion of its 6-bit levels for a screen
// or an image file.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

struct DacColour {
  uint8_t red = 0, green = 0, blue = 0;  // 6-bit levels, 0 to 63
  friend constexpr bool operator==(const DacColour&, const DacColour&) = default;
};

using DacTable = std::array<DacColour, 256>;

// The 256 registers after a switch to mode 13h.
const DacTable& Mode13hPalette();

// A 6-bit level as an 8-bit intensity: round(v x 255 / 63).
constexpr uint8_t Level8(uint8_t level6) {
  return static_cast<uint8_t>((static_cast<unsigned>(level6 & 63) * 255 * 2 + 63) / (2 * 63));
}

}  // namespace platform
