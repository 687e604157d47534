// The fill's arithmetic operation by operation: every intermediate in extended, every stored
// value rounded to a 6-byte real. This is the reference the fast forms are measured against.
#include "display/fill_walk.h"

namespace display {
namespace {

using numbers::Ext;
using numbers::Real48;

constexpr float ShadeScale = 63.0f;

Real48 Sum(Real48 a, Real48 b) {
  return Real48::FromExtended(Ext(a) + Ext(b));
}

// The difference stays in extended until the quotient is stored.
Real48 EdgeStep(Real48 upper, Real48 lower, int16_t steps) {
  return Real48::FromExtended((Ext(lower) - Ext(upper)) / Ext(int32_t{steps}));
}

// The difference is stored as a 6-byte real before it is divided.
Real48 SpanStep(Real48 left, Real48 right, int16_t width) {
  const Real48 difference = Real48::FromExtended(Ext(right) - Ext(left));
  return Real48::FromExtended(Ext(difference) / Ext(int32_t{width}));
}

Real48 Length(const NormalRow& n) {
  const auto x = Ext(n.x), y = Ext(n.y), z = Ext(n.z);
  return Real48::FromExtended(numbers::Sqrt(x * x + y * y + z * z));
}

// 63 cos(angle between the normal and the light), the sign dropped after the rounding.
uint8_t ShadeFromLength(const NormalRow& n, Real48 normalLength, const FillLight& light) {
  const auto d = Ext(n.x) * Ext(int32_t{light.x}) + Ext(n.y) * Ext(int32_t{light.y}) +
                 Ext(n.z) * Ext(int32_t{light.z});
  const auto v = d / (Ext(normalLength) * Ext(light.length)) * Ext(ShadeScale);
  const uint32_t rounded = static_cast<uint32_t>(numbers::RoundToInt32(v));
  const uint32_t magnitude = (rounded & 0x80000000u) ? 0u - rounded : rounded;
  return static_cast<uint8_t>(magnitude);
}

uint8_t Shade(const NormalRow& n, const FillLight& light) {
  return ShadeFromLength(n, Length(n), light);
}

struct PlainArithmetic {
  using Row = NormalRow;

  static Row Load(const NormalRow& n) { return n; }
  static Row EdgeStep(const NormalRow& upper, const NormalRow& lower, int16_t steps) {
    return Row{display::EdgeStep(upper.x, lower.x, steps),
               display::EdgeStep(upper.y, lower.y, steps),
               display::EdgeStep(upper.z, lower.z, steps)};
  }
  static Row Advance(const Row& n, const Row& step) {
    return Row{Sum(n.x, step.x), Sum(n.y, step.y), Sum(n.z, step.z)};
  }
  static Row SpanStep(const Row& left, const Row& right, int16_t width) {
    return Row{display::SpanStep(left.x, right.x, width), display::SpanStep(left.y, right.y, width),
               display::SpanStep(left.z, right.z, width)};
  }
  static int16_t Crossing(const FillEdge<Row>& edge, int y) {
    return PlainCrossing(edge.EdgeDX, edge.EdgeDY, edge.EdgeBase, edge.EdgeOffset, y);
  }
  static void DrawSpan(uint8_t* row, int first, int last, Row n, const Row& step,
                       const FillLight& light) {
    DrawSpanPixelByPixel<PlainArithmetic>(row, first, last, n, step, light, Shade);
  }
};

static_assert(FillArithmetic<PlainArithmetic>);

}  // namespace

void FillShadedPolygonPlain(DisplayState& display, uint8_t CornerCount,
                            const CornerPointTable& CornerPoints,
                            const CornerNormalTable& CornerNormals, int16_t LightX, int16_t LightY,
                            int16_t LightZ, Real48 LightLen) {
  WalkPolygon<PlainArithmetic>(display.FrameBuffer, CornerCount, CornerPoints, CornerNormals,
                               FillLight{LightX, LightY, LightZ, LightLen});
}

Real48 PlainSum48(Real48 a, Real48 b) {
  return Sum(a, b);
}
Real48 PlainEdgeStep48(Real48 upper, Real48 lower, int16_t steps) {
  return EdgeStep(upper, lower, steps);
}
Real48 PlainSpanStep48(Real48 left, Real48 right, int16_t width) {
  return SpanStep(left, right, width);
}

// The column where the edge crosses the level y: (EdgeBase + EdgeDX y - EdgeOffset) / EdgeDY in
// extended, truncated toward zero.
int16_t PlainCrossing(int16_t EdgeDX, int16_t EdgeDY, Real48 EdgeBase, Real48 EdgeOffset, int y) {
  const auto x = (Ext(EdgeBase) + Ext(int32_t{EdgeDX}) * Ext(int32_t{y}) - Ext(EdgeOffset)) /
                 Ext(int32_t{EdgeDY});
  return numbers::Low16(numbers::TruncToInt32(x));
}

uint8_t PlainShade(const NormalRow& n, const FillLight& light) {
  return Shade(n, light);
}
Real48 PlainLength48(const NormalRow& n) {
  return Length(n);
}
uint8_t PlainShadeFromLength(const NormalRow& n, Real48 length, const FillLight& light) {
  return ShadeFromLength(n, length, light);
}

}  // namespace display
