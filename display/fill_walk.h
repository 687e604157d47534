// The walk of the lit fill over a polygon: corner levels, edges, rows, spans and pixels, in
// the order the fill's results depend on. The arithmetic of each stored value comes from
// `Arith` (the concept FillArithmetic below), so that the operation-by-operation form and the
// fast forms share every decision about what is computed when, and differ only in how.
#pragma once

#include <cassert>
#include <concepts>
#include <cstdint>
#include <new>
#include <utility>

#include "display/display.h"
#include "display/fill.h"
#include "numbers/numbers.h"

namespace display {

// One row of the program's edge tables (EdgeDX[i], EdgeDY[i], ...), for the edge from corner
// i to corner i + 1; fromX and fromY are ours, for the fast forms' crossings.
template <typename Row>
struct FillEdge {
  int16_t EdgeDX;              // the second corner's column less the first's
  int16_t EdgeDY;              // the second corner's row less the first's
  int16_t fromX, fromY;        // the first corner
  numbers::Real48 EdgeBase;    // EdgeDY x the first corner's column
  numbers::Real48 EdgeOffset;  // EdgeDX x the first corner's level (its row + 0.5)
  Row EdgeNormal;              // the running normal, from the upper corner down
  Row EdgeNormalStep;          // its step per row
};

struct FillLight {
  int16_t x, y, z;
  numbers::Real48 length;
};

// What the walk asks of an arithmetic: a type Row holding the three 6-byte reals of a running
// normal, and operations each giving exactly the stored values of the operation it names:
//   Load(n)                           the corner normal n as a Row
//   EdgeStep(upper, lower, steps)     (lower - upper) / steps, per component, stored once
//   Advance(n, step)                  n + step
//   SpanStep(left, right, width)      stored(right - left) / width
//   Crossing(edge, y)                 (EdgeBase + EdgeDX y - EdgeOffset) / EdgeDY, truncated
//   DrawSpan(row, first, last, n, step, light)
//        shades columns first..last (last <= 319) of the row, advancing n by step after
//        each pixel, on the screen or left of it
template <typename Arith, typename Row>
concept FillArithmeticOnRows = requires(const NormalRow& corner, const Row& n, int16_t count,
                                        const FillEdge<Row>& edge, int y, uint8_t* row, int column,
                                        const FillLight& light) {
  { Arith::Load(corner) } -> std::same_as<Row>;
  { Arith::EdgeStep(corner, corner, count) } -> std::same_as<Row>;
  { Arith::Advance(n, n) } -> std::same_as<Row>;
  { Arith::SpanStep(n, n, count) } -> std::same_as<Row>;
  { Arith::Crossing(edge, y) } -> std::same_as<int16_t>;
  Arith::DrawSpan(row, column, column, n, n, light);
};

template <typename Arith>
concept FillArithmetic = FillArithmeticOnRows<Arith, typename Arith::Row>;

// The operation-by-operation results, for a fast form to fall back on.
numbers::Real48 PlainSum48(numbers::Real48 a, numbers::Real48 b);
numbers::Real48 PlainEdgeStep48(numbers::Real48 upper, numbers::Real48 lower, int16_t steps);
numbers::Real48 PlainSpanStep48(numbers::Real48 left, numbers::Real48 right, int16_t width);
int16_t PlainCrossing(int16_t EdgeDX, int16_t EdgeDY, numbers::Real48 EdgeBase,
                      numbers::Real48 EdgeOffset, int y);
uint8_t PlainShade(const NormalRow& n, const FillLight& light);
numbers::Real48 PlainLength48(const NormalRow& n);
uint8_t PlainShadeFromLength(const NormalRow& n, numbers::Real48 length, const FillLight& light);

template <FillArithmetic Arith>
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
    edge.EdgeDX = numbers::Low16(int32_t{to.x} - from.x);
    edge.EdgeDY = numbers::Low16(int32_t{to.y} - from.y);
    edge.fromX = from.x;
    edge.fromY = from.y;
    // Both products are whole or half numbers under 2^31: exact in a 6-byte real.
    edge.EdgeBase = Real48::FromExactDouble(static_cast<double>(edge.EdgeDY) * from.x);
    edge.EdgeOffset = Real48::FromExactDouble(static_cast<double>(edge.EdgeDX) * (from.y + 0.5));
    if (edge.EdgeDY == 0) continue;  // a horizontal edge is never active
    const bool firstIsUpper = from.y < to.y;
    const NormalRow& upper = normals[firstIsUpper ? i : i + 1];
    const NormalRow& lower = normals[firstIsUpper ? i + 1 : i];
    // |dy| + 1 in 16-bit arithmetic: the edge never quite reaches its lower corner's normal.
    const int16_t steps =
        numbers::Low16(numbers::Low16(edge.EdgeDY < 0 ? -edge.EdgeDY : edge.EdgeDY) + 1);
    edge.EdgeNormal = Arith::Load(upper);
    edge.EdgeNormalStep = Arith::EdgeStep(upper, lower, steps);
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
      edge.EdgeNormal = Arith::Advance(edge.EdgeNormal, edge.EdgeNormalStep);
      const int16_t c = Arith::Crossing(edge, y);
      if (!firstCrossing) {
        SpanLeft = c;
        LeftNormal = edge.EdgeNormal;
        firstCrossing = true;
      } else {
        SpanRight = c;
        RightNormal = edge.EdgeNormal;
      }
    }
    // Rows above the screen only advance the edges; lastRow keeps y on or above the last
    // drawn row.
    assert(y <= kLastDrawnRow);
    if (SpanLeft == SpanRight || y <= 0) continue;
    if (SpanLeft > SpanRight) {
      std::swap(SpanLeft, SpanRight);
      std::swap(LeftNormal, RightNormal);
    }
    const int16_t W = numbers::Low16(int32_t{SpanRight} - SpanLeft);
    const Row PixelNormalStep = Arith::SpanStep(LeftNormal, RightNormal, W);
    // Columns off the screen are clipped, not wrapped onto the next row: those on the left
    // only advance the normal, and nothing right of the screen can be seen.
    const int lastColumn =
        SpanRight < machine::kScreenWidth - 1 ? SpanRight : machine::kScreenWidth - 1;
    Arith::DrawSpan(frameBuffer + y * machine::kScreenWidth, SpanLeft, lastColumn, LeftNormal,
                    PixelNormalStep, light);
  }
}

// The pixel loop as written, for forms whose Row is a NormalRow: shade, store, advance.
template <typename Arith, typename ShadeFn>
void DrawSpanPixelByPixel(uint8_t* row, int first, int last, NormalRow n, const NormalRow& step,
                          const FillLight& light, ShadeFn shade) {
  for (int x = first; x <= last; ++x) {
    if (x >= 0) {
      assert(x < machine::kScreenWidth);
      row[x] = shade(n, light);
    }
    n = Arith::Advance(n, step);
  }
}

}  // namespace display
