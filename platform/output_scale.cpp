#include "platform/output_scale.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "machine/machine.h"

namespace platform {
namespace {

using Rgb = std::array<uint8_t, 3>;

Rgb ColourOf(const DacColour& c) {
  return {Level8(c.red), Level8(c.green), Level8(c.blue)};
}

// Where output row y of the smooth step takes its colour: enlarged rows `upper` and
// `upper` + 1, the lower one weighted `weight` / `span`.
struct RowSample {
  int upper = 0;
  int64_t weight = 0;
  int64_t span = 1;
};

// Rows are sampled at their centres: y + 1/2 on the output is (y + 1/2) x from / to - 1/2
// on the enlarged rows; times 2 x to, all of it is whole. Above the first centre the first
// row is taken alone, as a linear filter clamps at the edge.
RowSample SampleRow(int y, int from, int to) {
  const int64_t span = int64_t{2} * to;
  const int64_t position = (int64_t{2} * y + 1) * from - to;
  if (position <= 0) return {0, 0, span};
  return {static_cast<int>(position / span), position % span, span};
}

struct Geometry {
  int scale = 1;
  int rowMultiple = 1;  // the whole multiple down: floor(6N / 5)
  int width = 0;
  int height = 0;
  int enlargedRows = 0;  // 200 x rowMultiple
};

Geometry GeometryOf(int scale) {
  assert(scale >= 1 && scale <= kMaxOutputScale);
  Geometry g;
  g.scale = scale;
  g.rowMultiple = scale * 6 / 5;
  g.width = OutputSize(scale).width;
  g.height = OutputSize(scale).height;
  g.enlargedRows = machine::kScreenHeight * g.rowMultiple;
  return g;
}

// The 320 colours of output row y, before the columns are widened; `blend` of the two
// source rows' DAC colours, or the one row's indices when the row needs no blend.
//
// `blend` of a pixel with itself must not depend on the sample, as neither the colour nor
// the index of a pixel blended with itself does: a row that takes one frame row alone is
// then the row above it again when that took the same frame row alone, and is copied.
// The pixels of a row, each `kScale` times: with the count known to the compiler, the
// copies of a pixel become a few wide stores.
template <int kScale, typename Pixel>
void WidenBy(const Pixel* line, uint8_t* at) {
  for (int x = 0; x < machine::kScreenWidth; ++x) {
    for (int copy = 0; copy < kScale; ++copy, at += sizeof(Pixel)) {
      std::memcpy(at, &line[x], sizeof(Pixel));
    }
  }
}

template <typename Pixel, int... kScales>
void Widen(const Pixel* line, int scale, uint8_t* at, std::integer_sequence<int, kScales...>) {
  ((scale == kScales + 1 ? WidenBy<kScales + 1>(line, at) : void()), ...);
}

template <typename Pixel, typename Blend>
void FillRows(const uint8_t* frame, const Geometry& g, uint8_t* out, Blend blend) {
  // A pixel is stored as its bytes: one index, or red, green, blue.
  constexpr size_t kBytes = sizeof(Pixel);
  const size_t rowBytes = static_cast<size_t>(g.width) * kBytes;
  std::array<Pixel, machine::kScreenWidth> line{};
  int aloneAbove = -1;  // the frame row that the row above took alone, if it did
  for (int y = 0; y < g.height; ++y) {
    const RowSample sample = SampleRow(y, g.enlargedRows, g.height);
    const int lowerEnlarged = std::min(sample.upper + 1, g.enlargedRows - 1);
    const int upperRow = sample.upper / g.rowMultiple;
    const int lowerRow = lowerEnlarged / g.rowMultiple;
    uint8_t* row = out + static_cast<size_t>(y) * rowBytes;
    const int alone = sample.weight == 0 || upperRow == lowerRow ? upperRow : -1;
    if (alone >= 0 && alone == aloneAbove) {
      std::memcpy(row, row - rowBytes, rowBytes);
      continue;
    }
    aloneAbove = alone;
    const uint8_t* upper = frame + upperRow * machine::kScreenWidth;
    const uint8_t* lower = frame + lowerRow * machine::kScreenWidth;
    for (size_t x = 0; x < line.size(); ++x) line[x] = blend(upper[x], lower[x], sample);
    Widen(line.data(), g.scale, row, std::make_integer_sequence<int, kMaxOutputScale>{});
  }
}

Rgb Blend(const Rgb& a, const Rgb& b, const RowSample& s) {
  Rgb mixed{};
  for (size_t c = 0; c < 3; ++c) {
    mixed[c] =
        static_cast<uint8_t>((a[c] * (s.span - s.weight) + b[c] * s.weight + s.span / 2) / s.span);
  }
  return mixed;
}

std::array<Rgb, 256> Colours(const DacTable& dac) {
  std::array<Rgb, 256> colours{};
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = ColourOf(dac[i]);
  return colours;
}

uint8_t NearestIndex(const Rgb& colour, const std::array<Rgb, 256>& colours) {
  int64_t best = -1;
  uint8_t index = 0;
  for (size_t i = 0; i < colours.size(); ++i) {
    int64_t distance = 0;
    for (size_t c = 0; c < 3; ++c) {
      const int64_t d = int64_t{colour[c]} - colours[i][c];
      distance += d * d;
    }
    if (best < 0 || distance < best) {
      best = distance;
      index = static_cast<uint8_t>(i);
    }
  }
  return index;
}

}  // namespace

ScaledPicture ScaleFrame(const uint8_t* frame, const DacTable& dac, int scale) {
  if (ScaleKeepsIndices(scale)) return ScaleFrameToDac(frame, dac, scale);
  const Geometry g = GeometryOf(scale);
  const std::array<Rgb, 256> colours = Colours(dac);
  static_assert(sizeof(Rgb) == 3, "a colour is its three bytes");
  ScaledPicture picture{g.width, g.height, false, {}};
  picture.pixels.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.height) * 3);
  // A blend of a colour with itself is that colour: (c (span - w) + c w + span / 2) / span
  // is c + (span / 2) / span, and span / 2 < span. Most pixels are such, and skip the
  // divisions.
  FillRows<Rgb>(frame, g, picture.pixels.data(), [&](uint8_t a, uint8_t b, const RowSample& s) {
    if (a == b || s.weight == 0) return colours[a];
    return Blend(colours[a], colours[b], s);
  });
  return picture;
}

ScaledPicture ScaleFrameToDac(const uint8_t* frame, const DacTable& dac, int scale) {
  const Geometry g = GeometryOf(scale);
  const std::array<Rgb, 256> colours = Colours(dac);
  // A frame shows few colours and fewer blends of them: each is looked up once.
  std::unordered_map<uint32_t, uint8_t> nearest;
  ScaledPicture picture{g.width, g.height, true, {}};
  picture.pixels.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.height));
  FillRows<uint8_t>(
      frame, g, picture.pixels.data(), [&](uint8_t a, uint8_t b, const RowSample& s) -> uint8_t {
        if (a == b || s.weight == 0) return a;
        const Rgb mixed = Blend(colours[a], colours[b], s);
        if (mixed == colours[a]) return a;
        if (mixed == colours[b]) return b;
        const uint32_t key = uint32_t{mixed[0]} << 16 | uint32_t{mixed[1]} << 8 | mixed[2];
        const auto found = nearest.find(key);
        if (found != nearest.end()) return found->second;
        const uint8_t index = NearestIndex(mixed, colours);
        nearest.emplace(key, index);
        return index;
      });
  return picture;
}

}  // namespace platform
