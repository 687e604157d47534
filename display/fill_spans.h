// What the triangle fill (fill_triangle.cpp) and its span drawers share: the triangle's rows
// with a span, its edges in singles and as the tables give them, and the doubles' shades of
// four pixels. DrawSpans (fill_triangle.cpp) shades four pixels at a time; DrawSpansEight
// (fill_spans_avx2.cpp, Form::kAvx2) eight, with the same per-pixel arithmetic.
//
// fill_spans_avx2.cpp is built for AVX2 and must not define code that another file could
// end up running: an inline function of a header it compiled out of line would be AVX2 code
// the linker may keep for every caller. So this header defines types, constants and
// declarations only, and that file uses no inline function of the headers below it; a test
// of the build (check_avx2_object.cmake) reads its object for any such definition.
#pragma once

#include <array>
#include <cstdint>

#include "display/fill.h"
#include "display/fill_shade.h"

namespace display::fast::spans {

// 1 / n, correctly rounded, for every step count and width of a triangle on the screen. A
// plain array in a struct rather than std::array, whose operator[] is an inline function the
// AVX2 file would compile (see above).
inline constexpr int kReciprocals = 512;
struct SingleReciprocals {
  float of[kReciprocals];
};
inline constexpr SingleReciprocals kSingleReciprocal = [] {
  SingleReciprocals r{};
  for (int n = 1; n < kReciprocals; ++n) r.of[n] = 1.0f / static_cast<float>(n);
  return r;
}();

// A corner of the triangle, sorted by row: its place and what was worked out for it.
struct Corner {
  int x, y;
  const TriangleCorner* at;
};

// An edge's normal k rows below its upper corner is the corner's plus k steps of
// (lower - upper) / (dy + 1): the edge never quite reaches its lower corner's normal.
// In singles: x, y, z and 0.
struct QuickEdge {
  float upperRow;
  __m128 normal, step;
};

// An edge as the tables give it, for the doubles.
struct EdgeEnds {
  const Corner* upper;
  const Corner* lower;
};

// An edge both ways: in singles, and as the tables give it for the doubles.
struct Edge {
  QuickEdge quick;
  EdgeEnds ends;
};

// The corners by their row in the tables, 1 to 3 (row 0 unused).
using CornersByRow = std::array<const TriangleCorner*, 4>;

// Everything about a triangle that the spans share.
struct Triangle {
  uint8_t* frameBuffer;
  QuickBounds quick;
  double factor, largest;  // for the doubles' bounds
};

// A row with a span: its columns x to x + width.
struct SpanRow {
  int16_t y, x, width;
};

// A row's first normal and its step along the row (x, y, z and 0), from its edges: one form
// for both drawers, so that both shade from the same operands. Always inlined, so that the
// file built for AVX2 keeps no copy of it (its object check).
struct RowNormals {
  __m128 first, step;
};

[[gnu::always_inline]] inline RowNormals RowNormalsOf(const QuickEdge& left, const QuickEdge& right,
                                                      const SpanRow& r) {
  const float y = r.y;
  const __m128 first =
      _mm_add_ps(left.normal, _mm_mul_ps(_mm_set1_ps(y - left.upperRow), left.step));
  const __m128 last =
      _mm_add_ps(right.normal, _mm_mul_ps(_mm_set1_ps(y - right.upperRow), right.step));
  return RowNormals{
      first, _mm_mul_ps(_mm_sub_ps(last, first), _mm_set1_ps(kSingleReciprocal.of[r.width]))};
}

// Pixels j to j + 3 of the span of row y in doubles; those from `pixels` on are past the
// span and cannot leave it undecided.
__m128i ShadeFourPrecisely(const Triangle& t, const EdgeEnds& left, const EdgeEnds& right, int y,
                           int width, int j, int pixels, __m128i& undecided);

// The spans of rows between a left and a right edge: the long edge (edges[0]) and the upper
// one (edges[1]) for the first `upperCount` rows, the lower one (edges[2]) below. Pixel j's
// normal is the left end's plus j steps of (right - left) / width. `undecided` gets all ones
// in a 64-bit half for a pixel the doubles leave undecided.
void DrawSpans(const Triangle& t, const SpanRow* rows, int count, int upperCount, bool shortOnRight,
               const Edge (&edges)[3], __m128i& undecided);
void DrawSpansEight(const Triangle& t, const SpanRow* rows, int count, int upperCount,
                    bool shortOnRight, const Edge (&edges)[3], __m128i& undecided);

// The eight-lane inverse length DrawSpansEight shades with, for squares from 2^-80 up: for the
// test of its bound, the one InverseLength has (fill_shade.h). Form::kAvx2 must run here.
void InverseLengthsEight(const float (&squares)[8], float (&inverses)[8]);

}  // namespace display::fast::spans
