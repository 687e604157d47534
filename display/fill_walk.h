// The walk of the lit fill over a polygon: corner levels, edges, rows, spans and pixels, in
// the order the fill's results depend on. The arithmetic of each stored value comes from
// `Arith`, so that the operation-by-operation form and the fast form share every decision
// about what is computed when, and differ only in how.
//
// Arith provides, each giving exactly the stored 6-byte real of the operation it names:
//   Real48 Sum(Real48 a, Real48 b)                               a + b
//   Real48 EdgeStep(Real48 upper, Real48 lower, int16_t steps)   (lower - upper) / steps
//   Real48 SpanStep(Real48 left, Real48 right, int16_t width)    stored(right - left) / width
//   int16_t Crossing(const FillEdge&, int16_t fromX, int16_t fromY, int y)
//   uint8_t Shade(const NormalRow&, const FillLight&)
#pragma once

#include <cassert>
#include <cstdint>
#include <utility>

#include "display/display.h"
#include "display/fill.h"
#include "display/numbers.h"
#include "display/table.h"

namespace display {

struct FillEdge {
  int16_t dx = 0;          // EdgeDX
  int16_t dy = 0;          // EdgeDY
  numbers::Real48 base;    // EdgeBase: dy x the x of the edge's first corner
  numbers::Real48 offset;  // EdgeOffset: dx x the level of the edge's first corner
  NormalRow normal;        // EdgeNormal
  NormalRow normalStep;    // EdgeNormalStep
};

struct FillLight {
  int16_t x, y, z;
  numbers::Real48 length;
};

// The operation-by-operation results, for a fast form to fall back on.
numbers::Real48 PlainSum48(numbers::Real48 a, numbers::Real48 b);
numbers::Real48 PlainEdgeStep48(numbers::Real48 upper, numbers::Real48 lower, int16_t steps);
numbers::Real48 PlainSpanStep48(numbers::Real48 left, numbers::Real48 right, int16_t width);
int16_t PlainCrossing(const FillEdge& edge, int y);
uint8_t PlainShade(const NormalRow& n, const FillLight& light);

template <typename Arith>
NormalRow AdvanceNormal(const NormalRow& n, const NormalRow& step) {
  return NormalRow{Arith::Sum(n.x, step.x), Arith::Sum(n.y, step.y), Arith::Sum(n.z, step.z)};
}

template <typename Arith>
void WalkPolygon(uint8_t* frameBuffer, uint8_t cornerCount, const CornerPointTable& points,
                 const CornerNormalTable& normals, const FillLight& light) {
  using numbers::Ext;
  using numbers::Real48;
  constexpr int kLastDrawnRow = 198;
  const int N = cornerCount;
  // The closing corner N + 1 must fit in the tables: more corners are not drawn at all.
  if (N > MaxCorners - 1) return;

  // Corner y + 0.5: the rows are scanned at half-row heights, which no corner meets.
  Table<int32_t, MaxCorners> twiceLevel;
  for (int i = 1; i <= N + 1; ++i) twiceLevel[i] = 2 * int32_t{points[i].y} + 1;

  int16_t TopRow = 200;
  int16_t BottomRow = 0;
  for (int i = 1; i <= N; ++i) {
    const int16_t y = points[i].y;
    if (y > BottomRow) BottomRow = y;
    if (y < TopRow) TopRow = y;
  }

  Table<FillEdge, MaxCorners> edges;
  for (int i = 1; i <= N; ++i) {
    const ScreenPoint& from = points[i];
    const ScreenPoint& to = points[i + 1];
    FillEdge& edge = edges[i];
    edge.dx = numbers::Low16(int32_t{to.x} - from.x);
    edge.dy = numbers::Low16(int32_t{to.y} - from.y);
    edge.base = Real48::FromExtended(Ext(int32_t{edge.dy}) * Ext(int32_t{from.x}));
    edge.offset = Real48::FromExtended(Ext(int32_t{edge.dx}) *
                                       (Ext(int32_t{from.y}) + Ext(0.5f)));
    if (edge.dy == 0) continue;  // a horizontal edge is never active
    const bool firstIsUpper = from.y < to.y;
    const NormalRow& upper = normals[firstIsUpper ? i : i + 1];
    const NormalRow& lower = normals[firstIsUpper ? i + 1 : i];
    // |dy| + 1 in 16-bit arithmetic: the edge never quite reaches its lower corner's normal.
    const int16_t steps = numbers::Low16(numbers::Low16(edge.dy < 0 ? -edge.dy : edge.dy) + 1);
    edge.normal = upper;
    edge.normalStep = NormalRow{Arith::EdgeStep(upper.x, lower.x, steps),
                                Arith::EdgeStep(upper.y, lower.y, steps),
                                Arith::EdgeStep(upper.z, lower.z, steps)};
  }

  int16_t SpanLeft = 0, SpanRight = 0;
  NormalRow LeftNormal, RightNormal;
  // Rows below the last drawn one change nothing that can be seen, so the scan stops there.
  const int lastRow = BottomRow < kLastDrawnRow ? BottomRow : kLastDrawnRow;
  for (int y = TopRow + 1; y <= lastRow; ++y) {
    bool firstCrossing = false;
    for (int e = 1; e <= N; ++e) {
      // Active when 2y lies between the doubled levels of the edge's two corners.
      const int32_t a = twiceLevel[e], b = twiceLevel[e + 1], twiceY = 2 * y;
      if (!((twiceY >= a && twiceY <= b) || (twiceY >= b && twiceY <= a))) continue;
      FillEdge& edge = edges[e];
      edge.normal = AdvanceNormal<Arith>(edge.normal, edge.normalStep);
      const int16_t c = Arith::Crossing(edge, points[e].x, points[e].y, y);
      if (!firstCrossing) {
        SpanLeft = c;
        LeftNormal = edge.normal;
        firstCrossing = true;
      } else {
        SpanRight = c;
        RightNormal = edge.normal;
      }
    }
    if (SpanLeft == SpanRight || y >= kLastDrawnRow + 1 || y <= 0) continue;
    if (SpanLeft > SpanRight) {
      std::swap(SpanLeft, SpanRight);
      std::swap(LeftNormal, RightNormal);
    }
    const int16_t W = numbers::Low16(int32_t{SpanRight} - SpanLeft);
    NormalRow PixelNormal = LeftNormal;
    const NormalRow PixelNormalStep{Arith::SpanStep(LeftNormal.x, RightNormal.x, W),
                                    Arith::SpanStep(LeftNormal.y, RightNormal.y, W),
                                    Arith::SpanStep(LeftNormal.z, RightNormal.z, W)};
    uint8_t* rowPixels = frameBuffer + y * ScreenWidth;
    // Columns off the screen are clipped, not wrapped onto the next row: those on the left
    // only advance the normal, and nothing right of the screen can be seen.
    const int lastColumn = SpanRight < ScreenWidth - 1 ? SpanRight : ScreenWidth - 1;
    for (int x = SpanLeft; x <= lastColumn; ++x) {
      if (x >= 0) {
        assert(y * ScreenWidth + x < BufferSize);
        rowPixels[x] = Arith::Shade(PixelNormal, light);
      }
      PixelNormal = AdvanceNormal<Arith>(PixelNormal, PixelNormalStep);
    }
  }
}

}  // namespace display
