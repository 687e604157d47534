/*
 * Chooses the fill by display.fill. The fast and AVX2 forms share one entry, which is given the
 * form again to tell them apart and the light packed as a FillLight; the exact form breaks out to
 * the plain fill.
 */
#include "display/fill.h"

#include "display/fill_fast.h"

namespace display {

void FillShadedPolygon(DisplayState& display, uint8_t CornerCount,
                       const CornerPointTable& CornerPoints, const CornerNormalTable& CornerNormals,
                       int16_t LightX, int16_t LightY, int16_t LightZ, numbers::Real48 LightLen) {
  switch (display.fill) {
    case Form::kFast:
    case Form::kAvx2:
      fast::FillPolygon(display.FrameBuffer, CornerCount, CornerPoints, CornerNormals,
                        FillLight{LightX, LightY, LightZ, LightLen}, display.fill);
      return;
    case Form::kExact:
      break;
  }
  FillShadedPolygonPlain(display, CornerCount, CornerPoints, CornerNormals, LightX, LightY, LightZ,
                         LightLen);
}

}  // namespace display
