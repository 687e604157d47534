// The image encoders of the WebAssembly command line: JavaScript ones that its host
// (viewer-cli.js) hands in, since libpng and giflib are not to be had there. The C++ side
// keeps the files (written whole, as natively) and hands over only pixels and colours.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vga_palette.h"

namespace platform::js_encoder {

// The 256 DAC registers as 8-bit red, green, blue triples, each level as Level8(v): the
// palette of every image the viewer writes.
std::vector<uint8_t> PaletteBytes(const DacTable& dac);

// An 8-bit indexed PNG of machine::kVideoBytes pixels (row 0 first) with `palette`.
std::vector<uint8_t> EncodePng(const uint8_t* pixels, const std::vector<uint8_t>& palette);

// An animation under way in the host; the bytes of each step are returned as they are made.
class GifStream {
 public:
  GifStream();
  ~GifStream();
  GifStream(const GifStream&) = delete;
  GifStream& operator=(const GifStream&) = delete;

  // The header, the screen with `palette` as its colours and the loop for ever.
  std::vector<uint8_t> Begin(const std::vector<uint8_t>& palette);
  // One frame shown for `delay` hundredths of a second, in its own colours when `palette`
  // is given, else in the screen's.
  std::vector<uint8_t> Frame(const uint8_t* pixels, const std::vector<uint8_t>* palette, int delay);
  std::vector<uint8_t> End();

 private:
  int handle_;
};

}  // namespace platform::js_encoder
