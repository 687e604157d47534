#include "display/fill.h"

#include <cassert>
#include <cmath>
#include <utility>

namespace display {
namespace {

using numbers::Ext;
using numbers::Extended;
using numbers::Real48;

constexpr float RowShift = 0.5f;
constexpr float ShadeScale = 63.0f;
constexpr int FirstDrawnRow = 1;
constexpr int LastDrawnRow = 198;

// Everything the fill knows about one edge of the polygon.
struct Edge {
  int16_t dx = 0;  // EdgeDX
  int16_t dy = 0;  // EdgeDY
  Real48 base;     // EdgeBase: dy x the x of the edge's first corner
  Real48 offset;   // EdgeOffset: dx x the level of the edge's first corner
  NormalRow normal;
  NormalRow normalStep;
};

Real48 Sum48(Real48 a, Real48 b) { return Real48::FromExtended(a.ToExtended() + b.ToExtended()); }

NormalRow Advance(const NormalRow& n, const NormalRow& step) {
  return NormalRow{Sum48(n.x, step.x), Sum48(n.y, step.y), Sum48(n.z, step.z)};
}

// The difference stays in extended until the quotient is stored.
Real48 EdgeStep(Real48 upper, Real48 lower, Extended divisor) {
  return Real48::FromExtended((lower.ToExtended() - upper.ToExtended()) / divisor);
}

// The difference is stored as a 6-byte real before it is divided.
Real48 SpanStep(Real48 left, Real48 right, Extended width) {
  const Real48 difference = Real48::FromExtended(right.ToExtended() - left.ToExtended());
  return Real48::FromExtended(difference.ToExtended() / width);
}

// 63 cos(angle between the normal and the light), the sign dropped after the rounding.
uint8_t Shade(const NormalRow& n, Extended lightX, Extended lightY, Extended lightZ,
              Extended lightLen) {
  const Extended x = n.x.ToExtended(), y = n.y.ToExtended(), z = n.z.ToExtended();
  const Real48 normalLength = Real48::FromExtended(std::sqrt(x * x + y * y + z * z));
  const Extended d = x * lightX + y * lightY + z * lightZ;
  const Extended v = d / (normalLength.ToExtended() * lightLen) * Ext(ShadeScale);
  const uint32_t rounded = static_cast<uint32_t>(numbers::RoundToInt32(v));
  const uint32_t magnitude = (rounded & 0x80000000u) ? 0u - rounded : rounded;
  return static_cast<uint8_t>(magnitude);
}

}  // namespace

void FillShadedPolygon(DisplayState& display, uint8_t CornerCount,
                       const CornerPointTable& CornerPoints,
                       const CornerNormalTable& CornerNormals, int16_t LightX, int16_t LightY,
                       int16_t LightZ, Real48 LightLen) {
  const int N = CornerCount;
  // The closing corner N + 1 must fit in the tables: more corners are not drawn at all.
  if (N > MaxCorners - 1) return;

  Table<Real48, MaxCorners> CornerLevel;
  for (int i = 1; i <= N + 1; ++i) {
    CornerLevel[i] = Real48::FromExtended(Ext(int32_t{CornerPoints[i].y}) + Ext(RowShift));
  }

  int16_t TopRow = 200;
  int16_t BottomRow = 0;
  for (int i = 1; i <= N; ++i) {
    const int16_t y = CornerPoints[i].y;
    if (y > BottomRow) BottomRow = y;
    if (y < TopRow) TopRow = y;
  }

  Table<Edge, MaxCorners> edges;
  for (int i = 1; i <= N; ++i) {
    const ScreenPoint& from = CornerPoints[i];
    const ScreenPoint& to = CornerPoints[i + 1];
    Edge& edge = edges[i];
    edge.dx = numbers::Low16(int32_t{to.x} - from.x);
    edge.dy = numbers::Low16(int32_t{to.y} - from.y);
    edge.base = Real48::FromExtended(Ext(int32_t{edge.dy}) * Ext(int32_t{from.x}));
    edge.offset = Real48::FromExtended(Ext(int32_t{edge.dx}) * CornerLevel[i].ToExtended());
  }
  for (int i = 1; i <= N; ++i) {
    Edge& edge = edges[i];
    if (edge.dy == 0) continue;  // a horizontal edge is never active
    const bool firstIsUpper = CornerPoints[i].y < CornerPoints[i + 1].y;
    const NormalRow& upper = CornerNormals[firstIsUpper ? i : i + 1];
    const NormalRow& lower = CornerNormals[firstIsUpper ? i + 1 : i];
    // |dy| + 1 in 16-bit arithmetic: the edge never quite reaches its lower corner's normal.
    const int16_t steps = numbers::Low16(numbers::Low16(edge.dy < 0 ? -edge.dy : edge.dy) + 1);
    const Extended divisor = Ext(int32_t{steps});
    edge.normal = upper;
    edge.normalStep = NormalRow{EdgeStep(upper.x, lower.x, divisor),
                                EdgeStep(upper.y, lower.y, divisor),
                                EdgeStep(upper.z, lower.z, divisor)};
  }

  const Extended lightX = Ext(int32_t{LightX}), lightY = Ext(int32_t{LightY});
  const Extended lightZ = Ext(int32_t{LightZ}), lightLen = LightLen.ToExtended();

  int16_t SpanLeft = 0, SpanRight = 0;
  NormalRow LeftNormal, RightNormal;
  // Rows below the last drawn one change nothing that can be seen, so the scan stops there.
  const int lastRow = BottomRow < LastDrawnRow ? BottomRow : LastDrawnRow;
  for (int y = TopRow + 1; y <= lastRow; ++y) {
    bool firstCrossing = false;
    const Extended row = Ext(int32_t{y});
    for (int e = 1; e <= N; ++e) {
      const Extended a = CornerLevel[e].ToExtended(), b = CornerLevel[e + 1].ToExtended();
      const bool active = (row >= a && row <= b) || (row >= b && row <= a);
      if (!active) continue;
      Edge& edge = edges[e];
      edge.normal = Advance(edge.normal, edge.normalStep);
      const Extended crossing =
          (edge.base.ToExtended() + Ext(int32_t{edge.dx}) * row - edge.offset.ToExtended()) /
          Ext(int32_t{edge.dy});
      const int16_t c = numbers::Low16(numbers::TruncToInt32(crossing));
      if (!firstCrossing) {
        SpanLeft = c;
        LeftNormal = edge.normal;
        firstCrossing = true;
      } else {
        SpanRight = c;
        RightNormal = edge.normal;
      }
    }
    if (SpanLeft == SpanRight || y >= LastDrawnRow + 1 || y <= FirstDrawnRow - 1) continue;
    if (SpanLeft > SpanRight) {
      std::swap(SpanLeft, SpanRight);
      std::swap(LeftNormal, RightNormal);
    }
    const int16_t W = numbers::Low16(int32_t{SpanRight} - SpanLeft);
    const Extended width = Ext(int32_t{W});
    NormalRow PixelNormal = LeftNormal;
    const NormalRow PixelNormalStep{SpanStep(LeftNormal.x, RightNormal.x, width),
                                    SpanStep(LeftNormal.y, RightNormal.y, width),
                                    SpanStep(LeftNormal.z, RightNormal.z, width)};
    uint8_t* rowPixels = display.FrameBuffer + y * ScreenWidth;
    // Columns off the screen are clipped, not wrapped onto the next row: those on the left
    // only advance the normal, and nothing right of the screen can be seen.
    const int lastColumn = SpanRight < ScreenWidth - 1 ? SpanRight : ScreenWidth - 1;
    for (int x = SpanLeft; x <= lastColumn; ++x) {
      if (x >= 0) {
        assert(y * ScreenWidth + x < BufferSize);
        rowPixels[x] = Shade(PixelNormal, lightX, lightY, lightZ, lightLen);
      }
      PixelNormal = Advance(PixelNormal, PixelNormalStep);
    }
  }
}

}  // namespace display
