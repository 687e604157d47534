// Triangles wholly on the screen, lit along z: the faces of a frame, nearly all of them a few
// pixels in size, where deciding each value on its own would cost more than working it out.
//
// Every stored value is worked out in doubles as in fill_fast.h, but nothing is decided on
// the way: each way the doubles could leave a value undecided is noted in one mask, looked
// at once at the end. If it is set, the caller draws the triangle again with the walk, which
// decides each value on its own. That writes exactly the same pixels, since where a pixel
// goes depends only on the corners' points, never on a normal, so nothing drawn here stays.
//
// The work goes in three passes: the crossings of every row first, since more than half of
// the rows of a small triangle have none of width and many triangles have no span at all;
// then the running normals of the edges down to the last row drawn; then the spans.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "display/fill_fast.h"

namespace display::fast {
namespace {

// 1 / k, correctly rounded, for every step count and width of a triangle on the screen.
constexpr int kReciprocals = 512;
constexpr std::array<double, kReciprocals> kReciprocal = [] {
  std::array<double, kReciprocals> r{};
  for (int k = 1; k < kReciprocals; ++k) r[k] = 1.0 / k;
  return r;
}();

// Corner normals, and steps, of 0 or of magnitudes from 2^-80 to 2^20. Every value a running
// sum of them reaches is then 0 or a multiple of 2^-119 (a 6-byte real from 2^-80 up is one,
// sums of them are, and so is their rounding), far from both ends of the 6-byte range: no
// sum needs its exponent checked.
inline constexpr double kSmallestPart = 0x1p-80;
inline constexpr double kLargestPart = 0x1p20;

// d (lanes) / k is d times the rounded reciprocal: within two units of the last place of the
// exact quotient, so it decides the 6-byte rounding unless it lies this near a boundary.
inline constexpr int kQuotientMargin = 3;

// The crossings are at most 320 and within 2^-43 of the exact ones; an exact one that is not
// whole lies at least 1/398 below the next whole number. A nudge between the two makes
// truncation right for the whole ones too.
inline constexpr double kCrossingNudge = 0x1p-20;

// Shades come from 63 z LZ / (length LightLen) using the unrounded length: together with the
// doubles' own errors that is within 2^-39.8 (relative) of the extended value, and so within
// 2^-29.8 of it for shades up to kShadeLimit. A value this near a half is left undecided.
inline constexpr double kShadeMargin = 0x1p-28;
inline constexpr double kSmallestSquare = 0x1p-100;

__m128i Mask(__m128d m) { return _mm_castpd_si128(m); }

__m128d Select(__m128d mask, __m128d ifSet, __m128d ifClear) {
  return _mm_or_pd(_mm_and_pd(mask, ifSet), _mm_andnot_pd(mask, ifClear));
}

// All ones in each half that is neither 0 nor within the working range.
__m128i OutsideWorkingRange(__m128d v) {
  const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), v);
  const __m128d inside = _mm_and_pd(_mm_cmpge_pd(magnitude, _mm_set1_pd(kSmallestPart)),
                                    _mm_cmple_pd(magnitude, _mm_set1_pd(kLargestPart)));
  return Mask(_mm_cmpeq_pd(_mm_or_pd(inside, _mm_cmpeq_pd(v, _mm_setzero_pd())),
                           _mm_setzero_pd()));
}

// Whether s = a + b is exact in each half: s - a and s - b give back the other term. (With
// |a| >= |b|, s - a is exact, so it can give back b only if s is.)
__m128d SumIsExact(__m128d a, __m128d b, __m128d s) {
  return _mm_and_pd(_mm_cmpeq_pd(_mm_sub_pd(s, a), b), _mm_cmpeq_pd(_mm_sub_pd(s, b), a));
}

// The stored a + b. Off a boundary the double decides; on one, only an exact sum does.
[[gnu::always_inline]] inline __m128d Sum48(__m128d a, __m128d b, __m128i& undecided) {
  const __m128d s = _mm_add_pd(a, b);
  const __m128i halfway =
      _mm_cmpeq_epi32(_mm_and_si128(_mm_castpd_si128(s),
                                    _mm_set1_epi64x(static_cast<int64_t>(kDroppedBits))),
                      _mm_set1_epi64x(static_cast<int64_t>(kHalf)));
  undecided = _mm_or_si128(undecided, _mm_andnot_si128(Mask(SumIsExact(a, b, s)), halfway));
  return RoundAway48(s);
}

// a - b, which must be exact: it is divided before it is stored.
inline __m128d ExactDifference(__m128d a, __m128d b, __m128i& undecided) {
  const __m128d minusB = _mm_xor_pd(b, _mm_set1_pd(-0.0));
  const __m128d d = _mm_add_pd(a, minusB);
  undecided = _mm_or_si128(undecided, _mm_andnot_si128(Mask(SumIsExact(a, minusB, d)),
                                                       _mm_set1_epi32(-1)));
  return d;
}

// The stored d / k, from the reciprocal of k.
[[gnu::always_inline]] inline __m128d Quotient48(__m128d d, __m128d reciprocal,
                                                 __m128i& undecided) {
  const __m128d q = _mm_mul_pd(d, reciprocal);
  const __m128i fromHalf =
      _mm_sub_epi32(_mm_and_si128(_mm_castpd_si128(q),
                                  _mm_set1_epi64x(static_cast<int64_t>(kDroppedBits))),
                    _mm_set1_epi64x(static_cast<int64_t>(kHalf)));
  const __m128i near =
      _mm_and_si128(_mm_cmpgt_epi32(fromHalf, _mm_set1_epi32(-kQuotientMargin - 1)),
                    _mm_cmplt_epi32(fromHalf, _mm_set1_epi32(kQuotientMargin + 1)));
  const __m128d stored = RoundAway48(q);
  undecided = _mm_or_si128(undecided, _mm_or_si128(near, OutsideWorkingRange(stored)));
  return stored;
}

// The shades of two pixels (x, y, z hold both normals), before the sign is dropped: whole
// numbers in the low two 32-bit lanes. k is |63 LZ / LightLen|.
[[gnu::always_inline]] inline __m128i ShadeTwo(__m128d x, __m128d y, __m128d z, __m128d k,
                                               __m128i& undecided) {
  const __m128d square =
      _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y)), _mm_mul_pd(z, z));
  // A normal of length (nearly) 0 is the walk's to shade, and to fault on.
  const __m128d tooShort = _mm_cmplt_pd(square, _mm_set1_pd(kSmallestSquare));
  const __m128d length = _mm_sqrt_pd(_mm_max_pd(square, _mm_set1_pd(kSmallestSquare)));
  const __m128d sign = _mm_set1_pd(-0.0);
  // |z| <= length, so the value stays within k <= kShadeLimit.
  const __m128d v = _mm_div_pd(_mm_mul_pd(_mm_andnot_pd(sign, z), k), length);
  const __m128i whole = _mm_cvtpd_epi32(v);  // to nearest
  const __m128d off = _mm_andnot_pd(sign, _mm_sub_pd(v, _mm_cvtepi32_pd(whole)));
  const __m128d nearHalf = _mm_cmpgt_pd(off, _mm_set1_pd(0.5 - kShadeMargin));
  undecided = _mm_or_si128(undecided, Mask(_mm_or_pd(tooShort, nearHalf)));
  return whole;
}

// `count` (at least 2) pixels from `out` on, the normal (xy, z in the low half) advanced by
// the step after each. Pixels go in pairs; the byte after the span is put back afterwards,
// since an odd count writes one pixel too many.
[[gnu::always_inline]] inline void DrawSpan(uint8_t* out, int count, __m128d xy, __m128d z,
                                            __m128d stepXy, __m128d stepZ, __m128d k,
                                            __m128i& undecided) {
  const uint8_t after = out[count];
  for (int i = 0;;) {
    const __m128d nextXy = Sum48(xy, stepXy, undecided);
    const __m128d nextZ = Sum48(z, stepZ, undecided);
    const __m128i shades = ShadeTwo(_mm_unpacklo_pd(xy, nextXy), _mm_unpackhi_pd(xy, nextXy),
                                    _mm_unpacklo_pd(z, nextZ), k, undecided);
    // The low 8 bits of each (0 to 1024): packing them to bytes cannot saturate.
    const __m128i low = _mm_and_si128(shades, _mm_set1_epi32(0xff));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(low, low), low);
    const auto two = static_cast<uint16_t>(_mm_cvtsi128_si32(bytes));
    std::memcpy(out + i, &two, sizeof two);
    i += 2;
    if (i >= count) break;
    xy = Sum48(nextXy, stepXy, undecided);
    z = Sum48(nextZ, stepZ, undecided);
  }
  out[count] = after;
}

struct Corner {
  int x, y;
  __m128d xy;  // the normal's x and y
  __m128d z;   // its z, and 0
};

// An edge from its upper corner to its lower one: the crossing's numerator
// (2 dy x + dx (2 (y - y1) - 1), at the first row), its increase per row and the reciprocal
// of its denominator 2 dy.
struct Crossings {
  double numerator, increase, reciprocal;
};

Crossings CrossingsOf(const Corner& upper, const Corner& lower) {
  const int dx = lower.x - upper.x, dy = lower.y - upper.y;
  // Unused when dy is 0: such an edge is never active.
  return Crossings{2.0 * dy * upper.x + dx, 2.0 * dx, 0.5 * kReciprocal[dy]};
}

// The step of the edge's normal: (lower - upper) / (dy + 1), the difference exact.
struct NormalStep {
  __m128d xy, z;
};

NormalStep NormalStepOf(const Corner& upper, const Corner& lower, __m128i& undecided) {
  // dy + 1 steps: the edge never quite reaches its lower corner's normal.
  const __m128d steps = _mm_set1_pd(kReciprocal[lower.y - upper.y + 1]);
  return NormalStep{
      Quotient48(ExactDifference(lower.xy, upper.xy, undecided), steps, undecided),
      Quotient48(ExactDifference(lower.z, upper.z, undecided), steps, undecided)};
}

// Per row: the two crossings, left in the low half.
__m128i RowCrossings(__m128d numerator, __m128d reciprocal) {
  return _mm_cvttpd_epi32(
      _mm_add_pd(_mm_mul_pd(numerator, reciprocal), _mm_set1_pd(kCrossingNudge)));
}

// The running normals of the long and the short edge of a row.
struct RowNormals {
  __m128d longXy, shortXy;
  __m128d z;  // long, short
};

bool OnScreen(const ScreenPoint& p) {
  return p.x >= 0 && p.x < ScreenWidth && p.y >= 0 && p.y < ScreenHeight;
}

constexpr int kMaxRows = ScreenHeight;

}  // namespace

bool FillTriangle(uint8_t* frameBuffer, const CornerPointTable& points,
                  const CornerNormalTable& normals, const FillLight& light) {
  if (!(points[4] == points[1]) || !(normals[4] == normals[1])) return false;
  if (!OnScreen(points[1]) || !OnScreen(points[2]) || !OnScreen(points[3])) return false;
  if (light.x != 0 || light.y != 0 || !(light.length.AsDouble() > 0.0)) return false;
  const double lightFactor = std::abs(63.0 * light.z / light.length.AsDouble());
  if (!(lightFactor <= kShadeLimit)) return false;

  // Top, middle and bottom corner by row (ties in any order: an edge within one row is never
  // active), sorted without branches.
  const int k0 = points[1].y * 4 + 1, k1 = points[2].y * 4 + 2, k2 = points[3].y * 4 + 3;
  const int low = std::min(k0, k1), high = std::max(k0, k1), rest = std::max(low, k2);
  const auto corner = [&](int key) {
    const ScreenPoint& p = points[key & 3];
    const NormalRow& n = normals[key & 3];
    return Corner{p.x, p.y, _mm_set_pd(n.y.AsDouble(), n.x.AsDouble()),
                  _mm_set_sd(n.z.AsDouble())};
  };
  const Corner top = corner(std::min(low, k2));
  const Corner middle = corner(std::min(high, rest));
  const Corner bottom = corner(std::max(high, rest));

  // Rows below the last drawn one (198) are not scanned: nothing in them can be seen.
  const int firstRow = top.y + 1, lastRow = std::min(bottom.y, ScreenHeight - 2);
  const int split = std::min(middle.y, lastRow);  // the last row of the upper edge
  if (firstRow > lastRow) return true;
  // The short edges lie on one side of the long one all the way down, so the crossings keep
  // their order: the left edge's crossing goes in the low half. In a triangle of no area all
  // crossings coincide, and no span is drawn.
  const int64_t side = int64_t{middle.x - top.x} * (bottom.y - top.y) -
                       int64_t{middle.y - top.y} * (bottom.x - top.x);
  if (side == 0) return true;
  const bool shortOnRight = side > 0;
  // All ones in the half of the short edges.
  const __m128d shortHalf = _mm_castsi128_pd(
      shortOnRight ? _mm_set_epi64x(-1, 0) : _mm_set_epi64x(0, -1));

  // First pass: the crossings of every row, and which rows have a span.
  const Crossings longEdge = CrossingsOf(top, bottom), upperEdge = CrossingsOf(top, middle),
                  lowerEdge = CrossingsOf(middle, bottom);
  const auto pair = [&](double longValue, double shortValue) {
    return Select(shortHalf, _mm_set1_pd(shortValue), _mm_set1_pd(longValue));
  };
  __m128d numerator = pair(longEdge.numerator, upperEdge.numerator);
  __m128d increase = pair(longEdge.increase, upperEdge.increase);
  __m128d reciprocal = pair(longEdge.reciprocal, upperEdge.reciprocal);
  int16_t spanLeft[kMaxRows], spanWidth[kMaxRows];
  uint8_t drawnRows[kMaxRows];
  int drawn = 0, lastDrawn = 0;
  for (int y = firstRow, row = 0; y <= lastRow; ++y, ++row) {
    if (y == split + 1) {
      numerator = Select(shortHalf, _mm_set1_pd(lowerEdge.numerator), numerator);
      increase = Select(shortHalf, _mm_set1_pd(lowerEdge.increase), increase);
      reciprocal = Select(shortHalf, _mm_set1_pd(lowerEdge.reciprocal), reciprocal);
    }
    const __m128i crossings = RowCrossings(numerator, reciprocal);
    numerator = _mm_add_pd(numerator, increase);
    const int left = _mm_cvtsi128_si32(crossings);
    const int width = _mm_cvtsi128_si32(_mm_shuffle_epi32(crossings, 1)) - left;
    assert(width >= 0);
    spanLeft[row] = static_cast<int16_t>(left);
    spanWidth[row] = static_cast<int16_t>(width);
    drawnRows[drawn] = static_cast<uint8_t>(row);
    drawn += width != 0;
    lastDrawn = width != 0 ? row : lastDrawn;
  }
  if (drawn == 0) return true;

  // Second pass: the running normals of both edges, row by row down to the last span, the
  // long edge's z in the low half and the short edge's in the high one.
  __m128i undecided = _mm_setzero_si128();
  for (const Corner* c : {&top, &middle, &bottom}) {
    undecided = _mm_or_si128(
        undecided, _mm_or_si128(OutsideWorkingRange(c->xy), OutsideWorkingRange(c->z)));
  }
  const int lastDrawnRow = firstRow + lastDrawn;
  const NormalStep longStep = NormalStepOf(top, bottom, undecided);
  NormalStep shortStep{};
  if (firstRow <= split) shortStep = NormalStepOf(top, middle, undecided);
  RowNormals n{top.xy, top.xy, _mm_unpacklo_pd(top.z, top.z)};
  RowNormals step{longStep.xy, shortStep.xy, _mm_unpacklo_pd(longStep.z, shortStep.z)};
  RowNormals rowNormals[kMaxRows];
  for (int y = firstRow, row = 0; y <= lastDrawnRow; ++y, ++row) {
    if (y == split + 1) {
      shortStep = NormalStepOf(middle, bottom, undecided);
      n.shortXy = middle.xy;
      n.z = _mm_unpacklo_pd(n.z, middle.z);
      step.shortXy = shortStep.xy;
      step.z = _mm_unpacklo_pd(step.z, shortStep.z);
    }
    n.longXy = Sum48(n.longXy, step.longXy, undecided);
    n.shortXy = Sum48(n.shortXy, step.shortXy, undecided);
    n.z = Sum48(n.z, step.z, undecided);
    rowNormals[row] = n;
  }

  // Third pass: the spans, each from its left edge's normal to its right edge's.
  const __m128d minus = _mm_set1_pd(-0.0);
  const __m128d shortRight = _mm_castsi128_pd(_mm_set1_epi64x(-int64_t{shortOnRight}));
  const __m128d k = _mm_set1_pd(lightFactor);
  for (int i = 0; i < drawn; ++i) {
    const int row = drawnRows[i];
    const RowNormals& r = rowNormals[row];
    const __m128d leftXy = Select(shortRight, r.longXy, r.shortXy);
    const __m128d rightXy = Select(shortRight, r.shortXy, r.longXy);
    const __m128d z = Select(shortRight, r.z, _mm_shuffle_pd(r.z, r.z, 1));  // left, right
    const int width = spanWidth[row];
    const __m128d divisor = _mm_set1_pd(kReciprocal[width]);
    const __m128d stepXy = Quotient48(Sum48(rightXy, _mm_xor_pd(leftXy, minus), undecided),
                                      divisor, undecided);
    const __m128d stepZ = Quotient48(
        Sum48(_mm_shuffle_pd(z, z, 1), _mm_xor_pd(z, minus), undecided), divisor, undecided);
    const int y = firstRow + row, left = spanLeft[row];
    assert(left >= 0 && left + width < ScreenWidth && y >= 1 && y < ScreenHeight - 1);
    DrawSpan(frameBuffer + y * ScreenWidth + left, width + 1, leftXy,
             _mm_move_sd(_mm_setzero_pd(), z), stepXy, _mm_move_sd(_mm_setzero_pd(), stepZ), k,
             undecided);
  }
  return (_mm_movemask_ps(_mm_castsi128_ps(undecided)) & 0b0101) == 0;
}

}  // namespace display::fast
