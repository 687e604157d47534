// What an animation's image must hold for a picture to follow the one before it: only the
// rectangle in which a pixel's colour changed, and in it a transparent index wherever the
// colour stayed, so that the image below shows through (each image is left in place). The
// decoded animation shows every picture exactly; the encoder has fewer pixels to compress,
// and runs of the transparent index where there were pixels of the model.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/png_encoder.h"

namespace platform {

struct FrameChange {
  int left = 0, top = 0, width = 0, height = 0;
  int transparent = -1;         // the index that leaves the pixel below, or -1 for none
  std::vector<uint8_t> pixels;  // width x height colour indices, row 0 first
  // Every index is below 2^indexBits (2 to 8): the image's codes start at indexBits + 1 bits
  // and a colour table of its own needs only the first 2^indexBits entries. The program's
  // frames show black and a grey ramp below index 128, which saves a bit on every early code.
  int indexBits = 8;
  std::vector<uint8_t> codes;  // `pixels` compressed (CompressLzw of gif_lzw.h)
};

// The image that shows `picture` (`width` x `height` indices in `colours`) over `previous`,
// the picture shown before it in `previousColours`, or the whole picture without
// transparency when `previous` is null.
//
// A pixel counts as unchanged when it shows the same colour, so that a change of palette
// alone is drawn too. When no pixel changed the image is the one pixel at the corner, left
// transparent: the picture still needs its image for its delay. The transparent index is
// the lowest index that no changed pixel shows; when the changed pixels show all 256 there
// is none, and the rectangle is written whole in the picture's own indices. An unchanged
// pixel that follows one written in its own index is written in its own index too.
FrameChange ChangeOver(const uint8_t* previous, const RgbPalette& previousColours,
                       const uint8_t* picture, const RgbPalette& colours, int width, int height);

}  // namespace platform
