#include "display/fill.h"

namespace display {

void FillShadedPolygon(DisplayState& display, uint8_t CornerCount,
                       const CornerPointTable& CornerPoints,
                       const CornerNormalTable& CornerNormals, int16_t LightX, int16_t LightY,
                       int16_t LightZ, numbers::Real48 LightLen) {
  if (display.fill == FillMethod::kFast) {
    FillShadedPolygonFast(display, CornerCount, CornerPoints, CornerNormals, LightX, LightY,
                          LightZ, LightLen);
  } else {
    FillShadedPolygonPlain(display, CornerCount, CornerPoints, CornerNormals, LightX, LightY,
                           LightZ, LightLen);
  }
}

FillMethod BestFillMethod() {
  // The fast form needs IEEE doubles with correct rounding, which every x86-64 processor
  // has in SSE2; a 32-bit build may be using the x87 for doubles too, where they would be
  // rounded twice.
#if defined(__x86_64__) || (defined(__SSE2_MATH__) && defined(__SSE2__))
  return __builtin_cpu_supports("sse2") ? FillMethod::kFast : FillMethod::kPlain;
#else
  return FillMethod::kPlain;
#endif
}

}  // namespace display
