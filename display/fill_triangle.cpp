// Triangles wholly on the screen, lit along z: the faces of a frame, nearly all of them a few
// pixels in size, where deciding each value on its own would cost more than working it out.
//
// Every stored value is worked out in doubles as in fill_fast.h, but nothing is decided on
// the way: each way the doubles could leave a value undecided is noted in one mask, looked
// at once at the end. If it is set, the caller draws the triangle again with the walk, which
// decides each value on its own. That writes exactly the same pixels, since where a pixel
// goes depends only on the corners' points, never on a normal, so nothing drawn here stays.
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
inline constexpr uint64_t kLowestExponent = 1023 - 80;
inline constexpr uint64_t kHighestExponent = 1023 + 20;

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

// All ones in the low 32 bits of each half whose value is neither 0 nor in the working range.
__m128i OutsideWorkingRange(__m128d v) {
  const __m128i exponent =
      _mm_and_si128(_mm_srli_epi64(_mm_castpd_si128(v), 52), _mm_set1_epi64x(0x7ff));
  const __m128i outside = _mm_or_si128(
      _mm_cmplt_epi32(exponent, _mm_set1_epi64x(static_cast<int64_t>(kLowestExponent))),
      _mm_cmpgt_epi32(exponent, _mm_set1_epi64x(static_cast<int64_t>(kHighestExponent))));
  return _mm_andnot_si128(Mask(_mm_cmpeq_pd(v, _mm_setzero_pd())), outside);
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
inline __m128d Quotient48(__m128d d, __m128d reciprocal, __m128i& undecided) {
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
// numbers in the low two 32-bit lanes. k is 63 LZ / LightLen.
[[gnu::always_inline]] inline __m128i ShadeTwo(__m128d x, __m128d y, __m128d z, __m128d k,
                                               __m128i& undecided) {
  const __m128d square =
      _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y)), _mm_mul_pd(z, z));
  // A normal of length (nearly) 0 is the walk's to shade, and to fault on.
  const __m128d tooShort = _mm_cmplt_pd(square, _mm_set1_pd(kSmallestSquare));
  const __m128d length = _mm_sqrt_pd(_mm_max_pd(square, _mm_set1_pd(kSmallestSquare)));
  const __m128d sign = _mm_set1_pd(-0.0);
  // |z| <= length, so the magnitude stays within |k| <= kShadeLimit.
  const __m128d v = _mm_div_pd(_mm_andnot_pd(sign, _mm_mul_pd(z, k)), length);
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
  for (int i = 0; i < count; i += 2) {
    const __m128d aXy = xy, aZ = z;
    xy = Sum48(xy, stepXy, undecided);
    z = Sum48(z, stepZ, undecided);
    const __m128d bXy = xy, bZ = z;
    xy = Sum48(xy, stepXy, undecided);
    z = Sum48(z, stepZ, undecided);
    const __m128i shades = ShadeTwo(_mm_unpacklo_pd(aXy, bXy), _mm_unpackhi_pd(aXy, bXy),
                                    _mm_unpacklo_pd(aZ, bZ), k, undecided);
    // The low 8 bits of each (0 to 1024): packing them to bytes cannot saturate.
    const __m128i low = _mm_and_si128(shades, _mm_set1_epi32(0xff));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(low, low), low);
    const auto two = static_cast<uint16_t>(_mm_cvtsi128_si32(bytes));
    std::memcpy(out + i, &two, sizeof two);
  }
  out[count] = after;
}

struct Corner {
  int x, y;
  __m128d xy;  // the normal's x and y
  __m128d z;   // its z, and 0
};

// An edge from its upper corner to its lower one: the normal's step and the crossing's
// numerator (2 dy x + dx (2 (y - y1) - 1), at the first row), its increase per row and the
// reciprocal of its denominator 2 dy.
struct Edge {
  __m128d stepXy, stepZ;
  double numerator, increase, reciprocal;
};

Edge MakeEdge(const Corner& upper, const Corner& lower, __m128i& undecided) {
  const int dx = lower.x - upper.x, dy = lower.y - upper.y;
  // dy + 1 steps: the edge never quite reaches its lower corner's normal.
  const __m128d steps = _mm_set1_pd(kReciprocal[dy + 1]);
  Edge e;
  e.stepXy = Quotient48(ExactDifference(lower.xy, upper.xy, undecided), steps, undecided);
  e.stepZ = Quotient48(ExactDifference(lower.z, upper.z, undecided), steps, undecided);
  e.numerator = 2.0 * dy * upper.x + dx;
  e.increase = 2.0 * dx;
  e.reciprocal = 0.5 * kReciprocal[dy];  // unused when dy is 0: the edge is never active
  return e;
}

__m128d Select(__m128d mask, __m128d ifSet, __m128d ifClear) {
  return _mm_or_pd(_mm_and_pd(mask, ifSet), _mm_andnot_pd(mask, ifClear));
}

// Both edges active on a row: the long one (low halves, from the top corner to the bottom
// one) and a short one (high halves).
struct ActiveEdges {
  __m128d longXy, shortXy, z;  // the running normals, z of both in one
  __m128d longStepXy, shortStepXy, stepZ;
  __m128d numerator, increase, reciprocal;

  void TakeShort(const Corner& upper, const Edge& e) {
    shortXy = upper.xy;
    shortStepXy = e.stepXy;
    z = _mm_unpacklo_pd(z, upper.z);
    stepZ = _mm_unpacklo_pd(stepZ, e.stepZ);
    numerator = _mm_unpacklo_pd(numerator, _mm_set_sd(e.numerator));
    increase = _mm_unpacklo_pd(increase, _mm_set_sd(e.increase));
    reciprocal = _mm_unpacklo_pd(reciprocal, _mm_set_sd(e.reciprocal));
  }
};

[[gnu::always_inline]] inline void DrawRow(uint8_t* frameBuffer, int y, ActiveEdges& a,
                                           __m128d k, __m128i& undecided) {
  a.longXy = Sum48(a.longXy, a.longStepXy, undecided);
  a.shortXy = Sum48(a.shortXy, a.shortStepXy, undecided);
  a.z = Sum48(a.z, a.stepZ, undecided);
  const __m128i crossings = _mm_cvttpd_epi32(
      _mm_add_pd(_mm_mul_pd(a.numerator, a.reciprocal), _mm_set1_pd(kCrossingNudge)));
  a.numerator = _mm_add_pd(a.numerator, a.increase);
  const int longX = _mm_cvtsi128_si32(crossings);
  const int shortX = _mm_cvtsi128_si32(_mm_shuffle_epi32(crossings, 1));
  if (longX == shortX) return;

  const bool longLeft = longX < shortX;
  const int left = longLeft ? longX : shortX;
  const int width = longLeft ? shortX - longX : longX - shortX;
  const __m128d longMask = _mm_castsi128_pd(_mm_set1_epi64x(-int64_t{longLeft}));
  const __m128d leftXy = Select(longMask, a.longXy, a.shortXy);
  const __m128d rightXy = Select(longMask, a.shortXy, a.longXy);
  const __m128d swappedZ = _mm_shuffle_pd(a.z, a.z, 1);
  const __m128d leftZ = _mm_move_sd(_mm_setzero_pd(), Select(longMask, a.z, swappedZ));
  const __m128d rightZ = _mm_move_sd(_mm_setzero_pd(), Select(longMask, swappedZ, a.z));
  const __m128d minus = _mm_set1_pd(-0.0);
  const __m128d reciprocal = _mm_set1_pd(kReciprocal[width]);
  const __m128d stepXy = Quotient48(Sum48(rightXy, _mm_xor_pd(leftXy, minus), undecided),
                                    reciprocal, undecided);
  const __m128d stepZ =
      Quotient48(Sum48(rightZ, _mm_xor_pd(leftZ, minus), undecided), reciprocal, undecided);
  assert(left >= 0 && left + width < ScreenWidth && y >= 1 && y < ScreenHeight - 1);
  DrawSpan(frameBuffer + y * ScreenWidth + left, width + 1, leftXy, leftZ, stepXy, stepZ, k,
           undecided);
}

bool OnScreen(const ScreenPoint& p) {
  return p.x >= 0 && p.x < ScreenWidth && p.y >= 0 && p.y < ScreenHeight;
}

}  // namespace

bool FillTriangle(uint8_t* frameBuffer, const CornerPointTable& points,
                  const CornerNormalTable& normals, const FillLight& light) {
  if (!(points[4] == points[1]) || !(normals[4] == normals[1])) return false;
  if (!OnScreen(points[1]) || !OnScreen(points[2]) || !OnScreen(points[3])) return false;
  if (light.x != 0 || light.y != 0 || !(light.length.AsDouble() > 0.0)) return false;
  const double lightFactor = 63.0 * light.z / light.length.AsDouble();
  if (!(std::abs(lightFactor) <= kShadeLimit)) return false;

  __m128i undecided = _mm_setzero_si128();
  Corner corners[3];
  for (int i = 0; i < 3; ++i) {
    const NormalRow& n = normals[i + 1];
    Corner& c = corners[i];
    c = Corner{points[i + 1].x, points[i + 1].y, _mm_set_pd(n.y.AsDouble(), n.x.AsDouble()),
               _mm_set_sd(n.z.AsDouble())};
    undecided = _mm_or_si128(undecided, _mm_or_si128(OutsideWorkingRange(c.xy),
                                                     OutsideWorkingRange(c.z)));
  }
  // Top, middle and bottom corner by row (ties in any order: an edge within one row is never
  // active), sorted without branches.
  const int k0 = corners[0].y * 4, k1 = corners[1].y * 4 + 1, k2 = corners[2].y * 4 + 2;
  const int low = std::min(k0, k1), high = std::max(k0, k1);
  const int rest = std::max(low, k2);
  const Corner& top = corners[std::min(low, k2) & 3];
  const Corner& middle = corners[std::min(high, rest) & 3];
  const Corner& bottom = corners[std::max(high, rest) & 3];

  // Rows below the last drawn one (198) are not scanned: nothing in them can be seen.
  const int firstRow = top.y + 1, lastRow = std::min(bottom.y, ScreenHeight - 2);
  if (firstRow > lastRow) return true;

  const Edge longEdge = MakeEdge(top, bottom, undecided);
  const Edge upperEdge = MakeEdge(top, middle, undecided);
  const Edge lowerEdge = MakeEdge(middle, bottom, undecided);
  ActiveEdges a;
  a.longXy = top.xy;
  a.longStepXy = longEdge.stepXy;
  a.z = top.z;
  a.stepZ = longEdge.stepZ;
  a.numerator = _mm_set_sd(longEdge.numerator);
  a.increase = _mm_set_sd(longEdge.increase);
  a.reciprocal = _mm_set_sd(longEdge.reciprocal);
  a.TakeShort(top, upperEdge);

  const __m128d k = _mm_set1_pd(lightFactor);
  int y = firstRow;
  for (const int split = std::min(middle.y, lastRow); y <= split; ++y) {
    DrawRow(frameBuffer, y, a, k, undecided);
  }
  if (y <= lastRow) {
    a.TakeShort(middle, lowerEdge);
    for (; y <= lastRow; ++y) DrawRow(frameBuffer, y, a, k, undecided);
  }
  return (_mm_movemask_ps(_mm_castsi128_ps(undecided)) & 0b0101) == 0;
}

}  // namespace display::fast
