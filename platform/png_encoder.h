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
  int paletteEntries;     // when indexed, the first entries of the palette written (1 to 256)
  const uint8_t* up;      // one a row: nonzero where the row is written as its difference from
                          // the row above (PNG's filter "up"), zero where it is written as it is
  bool search;            // compressed by deflate's search at its default level, not by runs
};

// Appends `image` to `file` as an 8-bit PNG, with the first `image.paletteEntries` of
// `palette` when it is indexed, each row filtered as `image.up` says, and the whole
// compressed by deflate's run strategy at its fastest level or, when `image.search`, by its
// search for repeats at its default level (the writer chooses both, png_writer.cpp). On a
// failure of the encoder's
// own sets `reason` to its words and returns false; a failed write of `file` also returns
// false, and the file then tells its reason.
bool EncodePng(const PngImage& image, const RgbPalette& palette, PendingFile& file,
               std::string& reason);

}  // namespace platform
