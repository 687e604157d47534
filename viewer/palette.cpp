#include "viewer/palette.h"

#include "numbers/numbers.h"

namespace viewer {
namespace {

using numbers::Ext;

constexpr float LevelScale = 63.0f;

// 63 x v is exact in extended (two singles); only its rounding to an integer counts.
uint8_t Level(float v) {
  return static_cast<uint8_t>(numbers::RoundToInt32(Ext(LevelScale) * Ext(v)));
}

float Step(float current, float end, int16_t length) {
  return numbers::ToSingle((Ext(end) - Ext(current)) / Ext(int32_t{length}));
}

// The running colour is a single and gains its step once per entry, so a segment's last
// entry gets the accumulated sum, not the stored end colour.
float Advance(float current, float step) {
  return numbers::ToSingle(Ext(current) + Ext(step));
}

}  // namespace

void BuildPalette(display::DisplayState& display) {
  int16_t S = 1;
  int r = 1;
  for (;;) {
    const int16_t L = RampLengths[r];
    Vec3 current = RampColours[r];
    const Vec3 end = RampColours[r + 1];
    const Vec3 step{Step(current.x, end.x, L), Step(current.y, end.y, L),
                    Step(current.z, end.z, L)};
    const int16_t E = static_cast<int16_t>(S + L);
    for (int16_t index = S; index <= E; ++index) {
      display::SetPaletteEntry(display, index, Level(current.x), Level(current.y),
                               Level(current.z));
      current =
          Vec3{Advance(current.x, step.x), Advance(current.y, step.y), Advance(current.z, step.z)};
    }
    S = static_cast<int16_t>(S + L);
    r = r + 1;
    if (S > 63) break;
  }
}

}  // namespace viewer
