// The walk of the lit fill over a polygon: corner levels, edges, rows, spans and pixels, in
// the order the fill's results depend on. The arithmetic of each stored value comes from
// `Arith`, so that the operation-by-operation form and the fast forms share every decision
// about what is computed when, and differ only in how.
//
// Arith provides a type Row holding the three 6-byte reals of a running normal, and, each
// giving exactly the stored values of the operation it names:
//   Row Load(const NormalRow&)
//   Row EdgeStep(const NormalRow& upper, const NormalRow& lower, int16_t steps)
//                                                 (lower - upper) / steps, per component
//   Row Advance(const Row& n, const Row& step)    n + step
//   Row SpanStep(const Row& left, const Row& right, int16_t width)
//                                                 stored(right - left) / width
//   int16_t Crossing(const FillEdge<Row>&, int y)
//   void DrawSpan(uint8_t* row, int first, int last, Row n, const Row& step, const FillLight&)
//        shades columns first..last (last <= 319) of the row, advancing n by step after
//        each pixel, on the screen or left of it
#pragma once

#include <cassert>
#include <cstdint>
#include <new>
#include <utility>

#include "display/display.h"
#include "display/fill.h"
#include "display/numbers.h"

namespace display {

template <typename Row>
struct FillEdge {
  int16_t dx;              // EdgeDX
  int16_t dy;              // EdgeDY
  int16_t fromX, fromY;    // the edge's first corner
  numbers::Real48 base;    // EdgeBase: dy x the x of the first corner
  numbers::Real48 offset;  // EdgeOffset: dx x the level (y + 0.5) of the first corner
  Row normal;              // EdgeNormal
  Row normalStep;          // EdgeNormalStep
};

struct FillLight {
  int16_t x, y, z;
  numbers::Real48 length;
};

// The operation-by-operation results, for a fast form to fall back on.
numbers::Real48 PlainSum48(numbers::Real48 a, numbers::Real48 b);
numbers::Real48 PlainEdgeStep48(numbers::Real48 upper, numbers::Real48 lower, int16_t steps);
numbers::Real48 PlainSpanStep48(numbers::Real48 left, numbers::Real48 right, int16_t width);
int16_t PlainCrossing(int16_t dx, int16_t dy, numbers::Real48 base, numbers::Real48 offset, int y);
uint8_t PlainShade(const NormalRow& n, const FillLight& light);
numbers::Real48 PlainLength48(const NormalRow& n);
uint8_t PlainShadeFromLength(const NormalRow& n, numbers::Real48 length, const FillLight& light);

template <typename Arith>
void WalkPolygon(uint8_t* frameBuffer, uint8_t cornerCount, const CornerPointTable& points,
                 const CornerNormalTable& normals, const FillLight& light) {
  using numbers::Real48;
  using Row = typename Arith::Row;
  using Edge = FillEdge<Row>;
  constexpr int kLastDrawnRow = 198;
  const int N = cornerCount;
  // The closing corner N + 1 must fit in the tables: more corners are not drawn at all.
  if (N > MaxCorners - 1) return;

  // Corner y + 0.5, doubled: the rows are scanned at half-row heights, which no corner meets.
  // The per-call tables are left unset beyond the corners in use: clearing them costs more
  // than filling a small triangle.
  int32_t twiceLevelRows[MaxCorners];
  const auto twiceLevel = [&twiceLevelRows](int i) -> int32_t& { return twiceLevelRows[i - 1]; };
  for (int i = 1; i <= N + 1; ++i) twiceLevel(i) = 2 * int32_t{points[i].y} + 1;

  int16_t TopRow = 200;
  int16_t BottomRow = 0;
  for (int i = 1; i <= N; ++i) {
    const int16_t y = points[i].y;
    if (y > BottomRow) BottomRow = y;
    if (y < TopRow) TopRow = y;
  }
  // Rows below the last drawn one change nothing that can be seen, so the scan stops there;
  // a polygon that leaves no row to scan (a sliver within one row, say) needs no edges.
  const int lastRow = BottomRow < kLastDrawnRow ? BottomRow : kLastDrawnRow;
  if (TopRow + 1 > lastRow) return;

  alignas(Edge) unsigned char edgeRows[sizeof(Edge) * MaxCorners];
  const auto edges = [&edgeRows](int i) -> Edge& {
    assert(i >= 1 && i <= MaxCorners);
    return reinterpret_cast<Edge*>(edgeRows)[i - 1];
  };
  for (int i = 1; i <= N; ++i) {
    const ScreenPoint& from = points[i];
    const ScreenPoint& to = points[i + 1];
    Edge& edge = *new (&edges(i)) Edge;
    edge.dx = numbers::Low16(int32_t{to.x} - from.x);
    edge.dy = numbers::Low16(int32_t{to.y} - from.y);
    edge.fromX = from.x;
    edge.fromY = from.y;
    // Both products are whole or half numbers under 2^31: exact in a 6-byte real.
    edge.base = Real48::FromExactDouble(static_cast<double>(edge.dy) * from.x);
    edge.offset = Real48::FromExactDouble(static_cast<double>(edge.dx) * (from.y + 0.5));
    if (edge.dy == 0) continue;  // a horizontal edge is never active
    const bool firstIsUpper = from.y < to.y;
    const NormalRow& upper = normals[firstIsUpper ? i : i + 1];
    const NormalRow& lower = normals[firstIsUpper ? i + 1 : i];
    // |dy| + 1 in 16-bit arithmetic: the edge never quite reaches its lower corner's normal.
    const int16_t steps = numbers::Low16(numbers::Low16(edge.dy < 0 ? -edge.dy : edge.dy) + 1);
    edge.normal = Arith::Load(upper);
    edge.normalStep = Arith::EdgeStep(upper, lower, steps);
  }

  int16_t SpanLeft = 0, SpanRight = 0;
  Row LeftNormal = Arith::Load(NormalRow{}), RightNormal = LeftNormal;
  for (int y = TopRow + 1; y <= lastRow; ++y) {
    bool firstCrossing = false;
    for (int e = 1; e <= N; ++e) {
      // Active when 2y lies between the doubled levels of the edge's two corners.
      const int32_t a = twiceLevel(e), b = twiceLevel(e + 1), twiceY = 2 * y;
      if (!((twiceY >= a && twiceY <= b) || (twiceY >= b && twiceY <= a))) continue;
      Edge& edge = edges(e);
      edge.normal = Arith::Advance(edge.normal, edge.normalStep);
      const int16_t c = Arith::Crossing(edge, y);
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
    const Row PixelNormalStep = Arith::SpanStep(LeftNormal, RightNormal, W);
    // Columns off the screen are clipped, not wrapped onto the next row: those on the left
    // only advance the normal, and nothing right of the screen can be seen.
    const int lastColumn = SpanRight < ScreenWidth - 1 ? SpanRight : ScreenWidth - 1;
    Arith::DrawSpan(frameBuffer + y * ScreenWidth, SpanLeft, lastColumn, LeftNormal,
                    PixelNormalStep, light);
  }
}

// The pixel loop as written, for forms whose Row is a NormalRow: shade, store, advance.
template <typename Arith, typename ShadeFn>
void DrawSpanPixelByPixel(uint8_t* row, int first, int last, NormalRow n, const NormalRow& step,
                          const FillLight& light, ShadeFn shade) {
  for (int x = first; x <= last; ++x) {
    if (x >= 0) {
      assert(x < ScreenWidth);
      row[x] = shade(n, light);
    }
    n = Arith::Advance(n, step);
  }
}

}  // namespace display
