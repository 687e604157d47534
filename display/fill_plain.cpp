// The fill's arithmetic operation by operation: every intermediate in extended, every stored
// value rounded to a 6-byte real. This is the reference the fast form is measured against.
#include <cmath>

#include "display/fill_walk.h"

namespace display {
namespace {

using numbers::Ext;
using numbers::Extended;
using numbers::Real48;

constexpr float ShadeScale = 63.0f;

struct PlainArithmetic {
  static Real48 Sum(Real48 a, Real48 b) {
    return Real48::FromExtended(a.ToExtended() + b.ToExtended());
  }

  // The difference stays in extended until the quotient is stored.
  static Real48 EdgeStep(Real48 upper, Real48 lower, int16_t steps) {
    return Real48::FromExtended((lower.ToExtended() - upper.ToExtended()) / Ext(int32_t{steps}));
  }

  // The difference is stored as a 6-byte real before it is divided.
  static Real48 SpanStep(Real48 left, Real48 right, int16_t width) {
    const Real48 difference = Real48::FromExtended(right.ToExtended() - left.ToExtended());
    return Real48::FromExtended(difference.ToExtended() / Ext(int32_t{width}));
  }

  static int16_t Crossing(const FillEdge& edge, int16_t, int16_t, int y) {
    const Extended row = Ext(int32_t{y});
    const Extended x = (edge.base.ToExtended() + Ext(int32_t{edge.dx}) * row -
                        edge.offset.ToExtended()) /
                       Ext(int32_t{edge.dy});
    return numbers::Low16(numbers::TruncToInt32(x));
  }

  // 63 cos(angle between the normal and the light), the sign dropped after the rounding.
  static uint8_t Shade(const NormalRow& n, const FillLight& light) {
    const Extended x = n.x.ToExtended(), y = n.y.ToExtended(), z = n.z.ToExtended();
    const Real48 normalLength = Real48::FromExtended(std::sqrt(x * x + y * y + z * z));
    const Extended d =
        x * Ext(int32_t{light.x}) + y * Ext(int32_t{light.y}) + z * Ext(int32_t{light.z});
    const Extended v =
        d / (normalLength.ToExtended() * light.length.ToExtended()) * Ext(ShadeScale);
    const uint32_t rounded = static_cast<uint32_t>(numbers::RoundToInt32(v));
    const uint32_t magnitude = (rounded & 0x80000000u) ? 0u - rounded : rounded;
    return static_cast<uint8_t>(magnitude);
  }
};

}  // namespace

void FillShadedPolygonPlain(DisplayState& display, uint8_t CornerCount,
                            const CornerPointTable& CornerPoints,
                            const CornerNormalTable& CornerNormals, int16_t LightX,
                            int16_t LightY, int16_t LightZ, Real48 LightLen) {
  WalkPolygon<PlainArithmetic>(display.FrameBuffer, CornerCount, CornerPoints, CornerNormals,
                               FillLight{LightX, LightY, LightZ, LightLen});
}

// Exposed for the fast form's fall-backs: the exact answer where a shortcut cannot decide.
Real48 PlainSum48(Real48 a, Real48 b) { return PlainArithmetic::Sum(a, b); }
Real48 PlainEdgeStep48(Real48 upper, Real48 lower, int16_t steps) {
  return PlainArithmetic::EdgeStep(upper, lower, steps);
}
Real48 PlainSpanStep48(Real48 left, Real48 right, int16_t width) {
  return PlainArithmetic::SpanStep(left, right, width);
}
int16_t PlainCrossing(const FillEdge& edge, int y) {
  return PlainArithmetic::Crossing(edge, 0, 0, y);
}
uint8_t PlainShade(const NormalRow& n, const FillLight& light) {
  return PlainArithmetic::Shade(n, light);
}

}  // namespace display
