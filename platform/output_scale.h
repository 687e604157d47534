// Pictures to share: the 320 x 200 frame at N x (320 x 240), stretched to the 4:3 shape a
// VGA monitor gave it and enlarged as the window's sharp filter does, worked out in integers
// so that every platform writes the same bytes.
//
// Per axis the frame is first enlarged by the largest whole multiple that fits, with hard
// pixel edges: N columns for each pixel, m = floor(6N / 5) rows. Across, that is already
// the final width. Down, one smooth (linear) step takes the 200m rows to the final 240N:
// output row y samples the enlarged rows at (y + 1/2) x 200m / 240N - 1/2, as a linear
// filter samples at pixel centres, each colour channel weighted by its distance and
// rounded half up. When N is a multiple of 5, m is 6N / 5 exactly, no smooth step is
// needed, and every pixel becomes a whole block of N x 6N/5 keeping its DAC index.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/machine.h"
#include "platform/vga_palette.h"

namespace platform {

inline constexpr int kMaxOutputScale = 16;  // 5120 x 3840

struct ScaledPicture {
  int width = 0;
  int height = 0;
  bool indexed = false;         // one DAC index a pixel; otherwise red, green, blue bytes
  std::vector<uint8_t> pixels;  // row 0 first
};

// The size of a picture written at `scale`: the exact 320 x 200 frame for 0, otherwise
// 320N x 240N.
struct PictureSize {
  int width = 0;
  int height = 0;
};
constexpr PictureSize OutputSize(int scale) {
  return scale == 0
             ? PictureSize{machine::kScreenWidth, machine::kScreenHeight}
             : PictureSize{machine::kScreenWidth * scale, machine::kScreenHeight * 6 / 5 * scale};
}

// Whether `scale` keeps every pixel a whole block of one DAC index.
constexpr bool ScaleKeepsIndices(int scale) {
  return scale % 5 == 0;
}

// `frame` (machine::kVideoBytes DAC indices) at `scale` (1 to kMaxOutputScale): indexed
// when ScaleKeepsIndices(scale), otherwise in truecolour with the DAC's colours as Level8
// gives them.
ScaledPicture ScaleFrame(const uint8_t* frame, const DacTable& dac, int scale);

// The same picture in DAC indices whatever the scale, for formats of 256 colours: a pixel
// whose colour the smooth step left as one of its two rows' keeps that row's index; any
// other colour it made is shown as the nearest colour the DAC holds (the least sum of
// squared differences of the 8-bit channels, the lowest index among equals).
ScaledPicture ScaleFrameToDac(const uint8_t* frame, const DacTable& dac, int scale);

}  // namespace platform
