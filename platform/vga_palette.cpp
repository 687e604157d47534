/*
 * Builds the 256 colour registers of mode 13h from small tables of 6-bit levels and a hue-ring
 * rule, once, and hands every caller the same read-only table.
 */
#include "platform/vga_palette.h"

#include <cstddef>

namespace platform {
namespace {

DacTable MakeMode13hPalette() {
  // The braces zero every register, which is what leaves the last eight black: no loop below
  // writes to them.
  DacTable table{};
  // 0-15: the sixteen text colours.
  constexpr uint8_t kText[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                    {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (int i = 0; i < 16; ++i) table[i] = {kText[i][0], kText[i][1], kText[i][2]};
  // 16-31: a grey ramp.
  constexpr uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) table[16 + i] = {kGreys[i], kGreys[i], kGreys[i]};
  // 32-247: nine rings of 24 hues (three brightnesses, three saturations each). A ring steps
  // through the five levels of its row: blue, magenta, red, yellow, green, cyan, back to blue.
  constexpr uint8_t kRings[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  for (int ring = 0; ring < 9; ++ring) {
    const uint8_t* l = kRings[ring];
    // The row's top level sets a ring's brightness; the closer its bottom level is to the top, the
    // paler the hues.
    const uint8_t lo = l[0], hi = l[4];
    const uint8_t hues[24][3] = {{lo, lo, hi}, {l[1], lo, hi}, {l[2], lo, hi}, {l[3], lo, hi},
                                 {hi, lo, hi}, {hi, lo, l[3]}, {hi, lo, l[2]}, {hi, lo, l[1]},
                                 {hi, lo, lo}, {hi, l[1], lo}, {hi, l[2], lo}, {hi, l[3], lo},
                                 {hi, hi, lo}, {l[3], hi, lo}, {l[2], hi, lo}, {l[1], hi, lo},
                                 {lo, hi, lo}, {lo, hi, l[1]}, {lo, hi, l[2]}, {lo, hi, l[3]},
                                 {lo, hi, hi}, {lo, l[3], hi}, {lo, l[2], hi}, {lo, l[1], hi}};
    for (int h = 0; h < 24; ++h) {
      // Ring 3, hue 4 lands on 32 + 72 + 4 = 108 as {28, 0, 28}, a darker magenta; the last, ring
      // 8, hue 23, is 247.
      table[static_cast<std::size_t>(32 + ring * 24 + h)] = {hues[h][0], hues[h][1], hues[h][2]};
    }
  }
  // 248-255 stay black.
  return table;
}

}  // namespace

const DacTable& Mode13hPalette() {
  // Built on the first call, even if threads race to it, and the reference stays valid until
  // static objects are destroyed at exit.
  static const DacTable table = MakeMode13hPalette();
  return table;
}

}  // namespace platform
