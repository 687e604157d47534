// The byte encoding of a PNG, apart from the choice of what it shows (png_writer.cpp): libpng
// natively (png_encoder_libpng.cpp), the host's JavaScript encoder on WebAssembly (web/).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/file_io.h"
#include "platform/vga_palette.h"

namespace platform {

// 256 colours as 8-bit red, green, blue triples.
using RgbPalette = std::array<uint8_t, 256 * 3>;

// The DAC's registers as an image's palette, each level as Level8(v).
RgbPalette PaletteOf(const DacTable& dac);

// An image as the encoders take it: colour indices into a palette, or red, green, blue bytes.
struct PngImage {
  int width;
  int height;
  bool indexed;
  const uint8_t* pixels;  // row 0 first, no padding
};

// Appends `image` to `file` as an 8-bit PNG, with `palette` (all 256 entries) when it is
// indexed. On a failure of the encoder's own sets `reason` to its words and returns false;
// a failed write of `file` also returns false, and the file then tells its reason.
bool EncodePng(const PngImage& image, const RgbPalette& palette, PendingFile& file,
               std::string& reason);

}  // namespace platform
