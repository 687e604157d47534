#include "platform/gif_frame_change.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/gif_lzw.h"

namespace platform {
namespace {

// Whether a pixel keeps its colour: by index while the palette stays, which is the common
// case and lets whole rows be compared at once; by the colour itself when it changed.
struct SameIndex {
  bool operator()(uint8_t before, uint8_t now) const { return before == now; }
  bool Row(const uint8_t* before, const uint8_t* now, int width) const {
    return std::memcmp(before, now, static_cast<size_t>(width)) == 0;
  }
};

struct SameColour {
  std::array<uint32_t, 256> before{}, now{};  // each entry's red, green, blue as one number

  SameColour(const RgbPalette& previous, const RgbPalette& current) {
    for (size_t i = 0; i < 256; ++i) {
      before[i] = Key(previous, i);
      now[i] = Key(current, i);
    }
  }
  static uint32_t Key(const RgbPalette& palette, size_t i) {
    return uint32_t{palette[i * 3]} << 16 | uint32_t{palette[i * 3 + 1]} << 8 | palette[i * 3 + 2];
  }
  bool operator()(uint8_t b, uint8_t n) const { return before[b] == now[n]; }
  bool Row(const uint8_t* b, const uint8_t* n, int width) const {
    for (int x = 0; x < width; ++x) {
      if (!(*this)(b[x], n[x])) return false;
    }
    return true;
  }
};

// The bits that the highest index of `change` needs, its transparent one too (so that it
// lies in a colour table of the image's own), at least 2 as the format asks; then its codes.
void Compress(FrameChange& change) {
  int highest = std::max(change.transparent, 0);
  for (const uint8_t index : change.pixels) highest = std::max(highest, int{index});
  change.indexBits = 2;
  while (change.indexBits < 8 && highest >> change.indexBits != 0) ++change.indexBits;
  change.codes = CompressLzw(change.pixels, change.indexBits);
}

FrameChange Whole(const uint8_t* picture, int width, int height) {
  FrameChange change;
  change.width = width;
  change.height = height;
  change.pixels.assign(picture, picture + static_cast<size_t>(width) * height);
  Compress(change);
  return change;
}

template <typename Same>
FrameChange Changed(const uint8_t* previous, const uint8_t* picture, int width, int height,
                    const Same& same) {
  const auto row = [width](const uint8_t* image, int y) {
    return image + static_cast<size_t>(y) * static_cast<size_t>(width);
  };
  int top = 0;
  while (top < height && same.Row(row(previous, top), row(picture, top), width)) ++top;
  FrameChange change;
  if (top == height) {
    change.width = change.height = 1;
    change.transparent = 0;
    change.pixels = {0};
    Compress(change);
    return change;
  }
  int bottom = height - 1;
  while (same.Row(row(previous, bottom), row(picture, bottom), width)) --bottom;
  // The columns: each row is searched only outside the columns already known to change.
  int left = width, right = -1;
  for (int y = top; y <= bottom; ++y) {
    const uint8_t* before = row(previous, y);
    const uint8_t* now = row(picture, y);
    int x = 0;
    while (x < left && same(before[x], now[x])) ++x;
    if (x < left) left = x;
    if (x == width) continue;  // the row is unchanged
    x = width - 1;
    while (x > right && same(before[x], now[x])) --x;
    if (x > right) right = x;
  }

  change.left = left;
  change.top = top;
  change.width = right - left + 1;
  change.height = bottom - top + 1;
  change.pixels.resize(static_cast<size_t>(change.width) * change.height);
  // First every pixel as it is now, with the indices the changed ones show noted; then the
  // unchanged ones as the transparent index, if one is left over.
  std::array<bool, 256> shown{};
  std::vector<uint8_t> kept(change.pixels.size());
  size_t i = 0;
  for (int y = top; y <= bottom; ++y) {
    const uint8_t* before = row(previous, y);
    const uint8_t* now = row(picture, y);
    for (int x = left; x <= right; ++x, ++i) {
      change.pixels[i] = now[x];
      kept[i] = same(before[x], now[x]) ? 1 : 0;
      if (kept[i] == 0) shown[now[x]] = true;
    }
  }
  int transparent = 0;
  while (transparent < 256 && shown[static_cast<size_t>(transparent)]) ++transparent;
  if (transparent < 256) {
    // An unchanged pixel after one written in its own index is written so too: the run goes
    // on, where the transparent index would break it.
    change.transparent = transparent;
    int written = -1;
    for (i = 0; i < change.pixels.size(); ++i) {
      if (kept[i] != 0 && change.pixels[i] != written) {
        change.pixels[i] = static_cast<uint8_t>(transparent);
      }
      written = change.pixels[i];
    }
  }
  Compress(change);
  return change;
}

}  // namespace

FrameChange ChangeOver(const uint8_t* previous, const RgbPalette& previousColours,
                       const uint8_t* picture, const RgbPalette& colours, int width, int height) {
  if (previous == nullptr) return Whole(picture, width, height);
  if (previousColours == colours) return Changed(previous, picture, width, height, SameIndex{});
  return Changed(previous, picture, width, height, SameColour(previousColours, colours));
}

}  // namespace platform
