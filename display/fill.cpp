#include "display/fill.h"

namespace display {

void FillShadedPolygon(DisplayState& display, uint8_t CornerCount,
                       const CornerPointTable& CornerPoints, const CornerNormalTable& CornerNormals,
                       int16_t LightX, int16_t LightY, int16_t LightZ, numbers::Real48 LightLen) {
  switch (display.fill) {
    case FillMethod::kFast:
      FillShadedPolygonFast(display, CornerCount, CornerPoints, CornerNormals, LightX, LightY,
                            LightZ, LightLen);
      return;
    case FillMethod::kPlain:
      break;
  }
  FillShadedPolygonPlain(display, CornerCount, CornerPoints, CornerNormals, LightX, LightY, LightZ,
                         LightLen);
}

// The fast forms need IEEE doubles rounded once, as SSE2 gives them on every x86-64
// processor; a 32-bit build may keep doubles on the x87, which rounds them twice.
bool FillMethodSupported(FillMethod method) {
  switch (method) {
    case FillMethod::kPlain:
      return true;
    case FillMethod::kFast:
#if defined(__x86_64__)
      return __builtin_cpu_supports("sse2");
#else
      return false;
#endif
  }
  return false;
}

FillMethod BestFillMethod() {
  return FillMethodSupported(FillMethod::kFast) ? FillMethod::kFast : FillMethod::kPlain;
}

}  // namespace display
