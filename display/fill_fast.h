// The fill's arithmetic in doubles, giving the same 6-byte reals and shades as the
// operation-by-operation form, and falling back on it where a double cannot decide.
//
// Why doubles decide: a 6-byte real has 40 significant bits, and every rounding boundary of
// the 6-byte format (a value halfway between two neighbours) has 41, so it is a double.
// Let t be the exact result of one operation on stored values, e = t rounded to extended
// (64 bits) and s = t rounded to double (53 bits). Rounding is monotonic and the boundary H
// is representable in both, so e and s each lie on t's side of H or on H. And e = H forces
// s = H: t is then within half an extended unit of H, much nearer than half a double unit.
// So whenever s is not itself a boundary, e and s round to the same 6-byte real, and that
// rounding is a plain rounding of s's bits. When s is on a boundary it is decided only if it
// is exact; otherwise the plain form decides.
//
// The same holds wherever the doubles are IEEE doubles rounded once to nearest, without
// flushing to zero (FormRuns, forms.cpp): the vector operations are SSE2's on
// x86-64 and SIMDe's same-named ones elsewhere, which give the same bits for every input
// they get here (simd.h says which inputs those are).
//
// Faults. Where the plain form faults (an overflowing store, a division by zero, an integer
// store out of range, a NaN), the values here are out of the safe range, infinite, NaN or
// zero where they divide, and so never decided: the plain functions then work the value out
// and fault as the plain form does, in the same order. Nothing here relies on a trap of its
// own operations, which most processors do not have: the doubles raise no fault of their own
// for finite stored values (none overflows, nothing is divided by zero), and no pixel is
// written from an infinity or a NaN.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "display/fill_shade.h"
#include "display/fill_walk.h"
#include "display/simd.h"

namespace display::fast {

using numbers::Real48;

inline constexpr uint64_t kDroppedBits = (uint64_t{1} << 13) - 1;  // below a 6-byte real's
inline constexpr uint64_t kHalf = uint64_t{1} << 12;

// Magnitudes between these biased exponents can neither fall under the 6-byte format's
// smallest value (2^-128) nor reach 2^127 by the rounding.
inline constexpr uint64_t kSafeLowExponent = 1023 - 120;
inline constexpr uint64_t kSafeHighExponent = 1023 + 125;

inline uint64_t BiasedExponent(double v) {
  return (std::bit_cast<uint64_t>(v) >> 52) & 0x7ff;
}

inline bool SafeExponent(uint64_t exponent) {
  return exponent >= kSafeLowExponent && exponent <= kSafeHighExponent;
}

// Rounds to 40 bits, halves away from zero. Adding half of the last kept bit to the
// sign-magnitude pattern carries into the exponent by itself when the significand overflows.
inline double RoundAway48(double s) {
  return std::bit_cast<double>((std::bit_cast<uint64_t>(s) + kHalf) & ~kDroppedBits);
}

// Whether the 6-byte rounding of a correctly rounded double result is that of its bits.
inline bool Decides48(double s) {
  const uint64_t bits = std::bit_cast<uint64_t>(s);
  if ((bits << 1) == 0) return true;  // only an exact zero rounds to zero
  return (bits & kDroppedBits) != kHalf && SafeExponent(BiasedExponent(s));
}

// With |a| >= |b| the rounding error of s = a + b is b - (s - a), exactly.
inline bool SumIsExact(double a, double b, double s) {
  const bool aBigger = std::abs(a) >= std::abs(b);
  const double big = aBigger ? a : b, small = aBigger ? b : a;
  return small - (s - big) == 0.0;
}

// A sum whose double lands on a boundary or outside the safe exponents.
[[gnu::noinline]] inline Real48 SumOnBoundary(Real48 a, Real48 b, double s) {
  // Exactly on a boundary (often, when the exponents are close): exact halves go away.
  if (SafeExponent(BiasedExponent(s)) && SumIsExact(a.AsDouble(), b.AsDouble(), s)) {
    return Real48::FromExactDouble(RoundAway48(s));
  }
  return PlainSum48(a, b);
}

[[gnu::always_inline]] inline Real48 Sum(Real48 a, Real48 b) {
  const double s = a.AsDouble() + b.AsDouble();
  if (Decides48(s)) [[likely]]
    return Real48::FromExactDouble(RoundAway48(s));
  return SumOnBoundary(a, b, s);
}

// Two operations before the store: the difference must be exact in a double (and so in
// extended) for the quotient to be one rounding of the same exact value.
inline Real48 EdgeStep(Real48 upper, Real48 lower, int16_t steps) {
  const double u = upper.AsDouble(), l = lower.AsDouble();
  const int apart = static_cast<int>(BiasedExponent(u)) - static_cast<int>(BiasedExponent(l));
  if (u == 0.0 || l == 0.0 || (apart <= 12 && apart >= -12)) {
    const double d = l - u;
    const double q = d / steps;
    if (Decides48(q)) return Real48::FromExactDouble(RoundAway48(q));
    // On a boundary: decided if the quotient is exact (as it is for a power-of-two divisor),
    // which the fused remainder tells exactly.
    if (SafeExponent(BiasedExponent(q)) && std::fma(q, steps, -d) == 0.0) {
      return Real48::FromExactDouble(RoundAway48(q));
    }
  }
  return PlainEdgeStep48(upper, lower, steps);
}

// The difference is a sum of stored values and stored itself, so Sum gives it exactly.
inline Real48 SpanStep(Real48 left, Real48 right, int16_t width) {
  const Real48 difference = Sum(right, Real48::FromExactDouble(-left.AsDouble()));
  const double q = difference.AsDouble() / width;
  if (Decides48(q)) return Real48::FromExactDouble(RoundAway48(q));
  return PlainSpanStep48(left, right, width);
}

// The crossing at height y - 0.5 is the exact rational
//   (2 dy x1 + dx (2 (y - y1) - 1)) / (2 dy),
// and unless it is an integer it lies at least 1 / (2 |dy|) >= 2^-17 from one. Numerator and
// denominator are exact in doubles, and the double quotient (at most 2^33) is within 2^-20 of
// the exact one, so it truncates the same way, as does the extended quotient.
template <typename Row>
inline int16_t Crossing(const FillEdge<Row>& edge, int y) {
  const int64_t numerator = 2 * int64_t{edge.EdgeDY} * edge.fromX +
                            int64_t{edge.EdgeDX} * (2 * (int64_t{y} - edge.fromY) - 1);
  const double quotient = static_cast<double>(numerator) / (2.0 * edge.EdgeDY);
  if (!(quotient > -2147483649.0 && quotient < 2147483648.0)) [[unlikely]] {
    return PlainCrossing(edge.EdgeDX, edge.EdgeDY, edge.EdgeBase, edge.EdgeOffset, y);
  }
  return numbers::Low16(static_cast<int32_t>(quotient));
}

// The walk's arithmetic: the three components of a running normal side by side in SSE2
// registers, x and y in one, z in the low half of another.
struct Row {
  __m128d xy;
  __m128d z;  // the high half stays 0
};

inline Row LoadRow(const NormalRow& n) {
  return Row{_mm_set_pd(n.y.AsDouble(), n.x.AsDouble()), _mm_set_sd(n.z.AsDouble())};
}

inline NormalRow StoreRow(const Row& r) {
  return NormalRow{Real48::FromExactDouble(_mm_cvtsd_f64(r.xy)),
                   Real48::FromExactDouble(_mm_cvtsd_f64(_mm_unpackhi_pd(r.xy, r.xy))),
                   Real48::FromExactDouble(_mm_cvtsd_f64(r.z))};
}

// For each half whose biased exponent (in its low 32 bits) is outside the safe range: all
// ones in that half's low 32 bits.
inline __m128i OutOfSafeRange(__m128i exponent) {
  return _mm_or_si128(
      _mm_cmplt_epi32(exponent, _mm_set1_epi64x(static_cast<int64_t>(kSafeLowExponent))),
      _mm_cmpgt_epi32(exponent, _mm_set1_epi64x(static_cast<int64_t>(kSafeHighExponent))));
}

// Decides48 for both halves at once: a bit mask (bits 0 and 1) of the halves it does not
// decide. `exact` marks halves known to be exact, which are decided on a boundary too.
inline int Undecided48(__m128d s, __m128i exact = _mm_setzero_si128()) {
  const __m128i bits = _mm_castpd_si128(s);
  const __m128i low = _mm_and_si128(bits, _mm_set1_epi64x(static_cast<int64_t>(kDroppedBits)));
  // Halfway: the low 32 bits hold the dropped bits (the high 32 of the masked value are 0).
  const __m128i halfway =
      _mm_andnot_si128(exact, _mm_cmpeq_epi32(low, _mm_set1_epi64x(static_cast<int64_t>(kHalf))));
  const __m128i exponent =
      _mm_and_si128(_mm_srli_epi64(bits, 52), _mm_set1_epi64x(0x7ff));  // in the low 32
  const __m128i zero = _mm_castpd_si128(_mm_cmpeq_pd(s, _mm_setzero_pd()));
  const __m128i undecided = _mm_andnot_si128(zero, _mm_or_si128(halfway, OutOfSafeRange(exponent)));
  // The low 32 bits of each half carry its verdict.
  return simd::MoveMaskLow32(undecided);
}

// Whether s = a + b (each half) is exact: the fast two-sum error is zero.
inline __m128i SumExact(__m128d a, __m128d b, __m128d s) {
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d aBigger = _mm_cmpge_pd(_mm_andnot_pd(sign, a), _mm_andnot_pd(sign, b));
  const __m128d big = _mm_or_pd(_mm_and_pd(aBigger, a), _mm_andnot_pd(aBigger, b));
  const __m128d small = _mm_or_pd(_mm_and_pd(aBigger, b), _mm_andnot_pd(aBigger, a));
  const __m128d error = _mm_sub_pd(small, _mm_sub_pd(s, big));
  return _mm_castpd_si128(_mm_cmpeq_pd(error, _mm_setzero_pd()));
}

inline __m128d RoundAway48(__m128d s) {
  const __m128i bits =
      _mm_add_epi64(_mm_castpd_si128(s), _mm_set1_epi64x(static_cast<int64_t>(kHalf)));
  return _mm_castsi128_pd(
      _mm_andnot_si128(_mm_set1_epi64x(static_cast<int64_t>(kDroppedBits)), bits));
}

// The double length of a pixel's normal is within 2.5 units of 2^-53 (relative) of the
// extended one, under 2.51 units of its own last place, so it decides the 6-byte rounding
// unless it lies within a few double units of a boundary. A margin of 2 would do
// (docs/fill-bounds.md, section 10).
inline constexpr int64_t kLengthMargin = 16;  // double units either side of a boundary

// The 6-byte lengths of two pixels' normals (x, y, z hold both). Returns a bit mask (bits 0
// and 1) of the pixels whose length the doubles leave undecided.
inline int LengthPair(__m128d x, __m128d y, __m128d z, __m128d& length48) {
  const __m128d length =
      _mm_sqrt_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y)), _mm_mul_pd(z, z)));
  const __m128i bits = _mm_castpd_si128(length);
  // The dropped bits, less a half, within the margin: too near a boundary.
  const __m128i fromHalf =
      _mm_sub_epi32(_mm_and_si128(bits, _mm_set1_epi64x(static_cast<int64_t>(kDroppedBits))),
                    _mm_set1_epi64x(static_cast<int64_t>(kHalf)));
  const __m128i nearBoundary =
      _mm_and_si128(_mm_cmpgt_epi32(fromHalf, _mm_set1_epi64x(-kLengthMargin - 1)),
                    _mm_cmplt_epi32(fromHalf, _mm_set1_epi64x(kLengthMargin + 1)));
  const __m128i exponent = _mm_srli_epi64(bits, 52);  // lengths are not negative
  length48 = RoundAway48(length);
  // The low 32 bits of each half carry the verdict.
  return simd::MoveMaskLow32(_mm_or_si128(nearBoundary, OutOfSafeRange(exponent)));
}

// With the light along z, d = z LZ exactly and v = 63 z LZ / (length LightLen); the double
// v is within 5 units of 2^-53 (relative) of the extended one. Below 1024 that is far under
// 2^-30 (2^-40.99; docs/fill-bounds.md, section 10), so v decides the integer unless it lies
// that near a half.
inline constexpr double kShadeLimit = 1024.0;
inline constexpr double kHalfMargin = 0x1p-30;

// The shades of two pixels from their normals' z and 6-byte lengths. Returns a bit mask of
// the pixels the doubles leave undecided; their bytes in `out` are then meaningless.
inline int ShadeFromLengthPair(__m128d z, __m128d length48, const FillLight& light, uint8_t* out) {
  // The product of two 6-byte reals is 0 only where one of them is: the plain form divides by
  // zero there and faults, so the pixel is its to shade. The division here takes 1 instead,
  // to raise nothing itself.
  const __m128d denominator = _mm_mul_pd(length48, _mm_set1_pd(light.length.AsDouble()));
  const __m128d byZero = _mm_cmpeq_pd(denominator, _mm_setzero_pd());
  const __m128d divisor =
      _mm_or_pd(_mm_andnot_pd(byZero, denominator), _mm_and_pd(byZero, _mm_set1_pd(1.0)));
  const __m128d v =
      _mm_mul_pd(_mm_div_pd(_mm_mul_pd(z, _mm_set1_pd(light.z)), divisor), _mm_set1_pd(63.0));
  const __m128d inRange =
      _mm_cmplt_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), v), _mm_set1_pd(kShadeLimit));
  // Nothing huge or undefined goes on to the conversion, which would fault on it.
  const __m128d magnitude = _mm_and_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), v), inRange);
  // Magnitudes are not negative, so truncation is the floor.
  const __m128i whole = _mm_cvttpd_epi32(magnitude);
  const __m128d fraction = _mm_sub_pd(magnitude, _mm_cvtepi32_pd(whole));
  const __m128d nearHalf =
      _mm_cmplt_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), _mm_sub_pd(fraction, _mm_set1_pd(0.5))),
                   _mm_set1_pd(kHalfMargin));
  // whole + 1 where the fraction is over a half: subtracting the all-ones mask adds 1. (Each
  // half of the mask is all ones or all zeros, so either 32-bit lane of it will do.)
  const __m128i up = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpgt_pd(fraction, _mm_set1_pd(0.5))),
                                       _MM_SHUFFLE(3, 3, 2, 0));
  const __m128i shade = _mm_sub_epi32(whole, up);
  out[0] = static_cast<uint8_t>(_mm_cvtsi128_si32(shade));
  out[1] = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(shade, 1)));
  return (~_mm_movemask_pd(inRange) & 3) | _mm_movemask_pd(nearHalf) | _mm_movemask_pd(byZero);
}

// A triangle on the screen lit along z, drawn in one go. False when it is not such a triangle
// or a shade was left undecided: the caller then draws it with the walk, which writes the
// same pixels and decides every value. With Form::kAvx2 the spans are shaded eight pixels at
// a time (a form that must run here), with any other fast form four.
bool FillTriangle(uint8_t* frameBuffer, const CornerPointTable& points,
                  const CornerNormalTable& normals, const FillLight& light, Form form);

// The entry by vertex: what a face's fill needs of each corner, worked out once for a vertex
// and used by every face it is a corner of, and of the light, once for all faces. The fill of
// three corners is then that of tables holding them (rows 1 to 3, row 4 repeating row 1),
// with the same result.
void PrepareTriangleCorner(const ScreenPoint& point, const NormalRow& normal,
                           TriangleCorner& corner);
struct TriangleLight {
  FillLight light;
  double factor;  // 63 |LZ| / LightLen
  bool suits;     // lit along z, of a finite positive length, the factor within kShadeLimit
  bool eight;     // the spans shaded eight pixels at a time (Form::kAvx2)
  QuickLightBounds quick;  // the singles' bounds' part the factor gives (fill_shade.h)
};
TriangleLight PrepareTriangleLight(const FillLight& light, Form form);
bool FillTriangleOfCorners(uint8_t* frameBuffer, const TriangleCorner& a, const TriangleCorner& b,
                           const TriangleCorner& c, const TriangleLight& light);

// Any polygon, with the walk and this arithmetic.
void FillByWalk(uint8_t* frameBuffer, uint8_t cornerCount, const CornerPointTable& points,
                const CornerNormalTable& normals, const FillLight& light);

// The fast form of the fill: a triangle in one go where it can be, the walk otherwise. Inline,
// so that the frame's faces reach the triangle fill through one call rather than three.
inline void FillPolygon(uint8_t* frameBuffer, uint8_t cornerCount, const CornerPointTable& points,
                        const CornerNormalTable& normals, const FillLight& light, Form form) {
  if (cornerCount == 3 && FillTriangle(frameBuffer, points, normals, light, form)) return;
  FillByWalk(frameBuffer, cornerCount, points, normals, light);
}

struct Arithmetic {
  using Row = fast::Row;

  static Row Load(const NormalRow& n) { return LoadRow(n); }

  // All three components at once when each difference is exact in a double and each
  // quotient lands off a boundary; otherwise one by one.
  static Row EdgeStep(const NormalRow& upper, const NormalRow& lower, int16_t steps) {
    const Row u = LoadRow(upper), l = LoadRow(lower);
    const __m128d minus = _mm_set1_pd(-0.0);
    const __m128d dxy = _mm_sub_pd(l.xy, u.xy), dz = _mm_sub_pd(l.z, u.z);
    const __m128i exactXy = SumExact(l.xy, _mm_xor_pd(u.xy, minus), dxy);
    const __m128i exactZ = SumExact(l.z, _mm_xor_pd(u.z, minus), dz);
    if ((_mm_movemask_pd(_mm_castsi128_pd(_mm_and_si128(exactXy, exactZ))) & 3) == 3) {
      const __m128d w = _mm_set1_pd(steps);
      const __m128d qxy = _mm_div_pd(dxy, w), qz = _mm_div_pd(dz, w);
      if ((Undecided48(qxy) | Undecided48(qz)) == 0) [[likely]] {
        return Row{RoundAway48(qxy), RoundAway48(qz)};
      }
    }
    return LoadRow(NormalRow{fast::EdgeStep(upper.x, lower.x, steps),
                             fast::EdgeStep(upper.y, lower.y, steps),
                             fast::EdgeStep(upper.z, lower.z, steps)});
  }

  // n + step where the doubles decide all three components, which cannot fault then; false
  // (and `sum` unset) where they do not.
  [[gnu::always_inline]] static bool TryAdvance(const Row& n, const Row& step, Row& sum) {
    const __m128d xy = _mm_add_pd(n.xy, step.xy);
    const __m128d z = _mm_add_pd(n.z, step.z);
    if ((Undecided48(xy) | Undecided48(z)) != 0) [[unlikely]] {
      // Sums of close exponents land exactly halfway quite often; exact halves go away.
      if ((Undecided48(xy, SumExact(n.xy, step.xy, xy)) |
           Undecided48(z, SumExact(n.z, step.z, z))) != 0) {
        return false;
      }
    }
    sum = Row{RoundAway48(xy), RoundAway48(z)};
    return true;
  }

  [[gnu::always_inline]] static Row Advance(const Row& n, const Row& step) {
    Row sum;
    if (TryAdvance(n, step, sum)) [[likely]]
      return sum;
    return AdvanceOneByOne(n, step);
  }

  static Row SpanStep(const Row& left, const Row& right, int16_t width) {
    const __m128d minus = _mm_set1_pd(-0.0);
    const __m128d dxy = _mm_sub_pd(right.xy, left.xy);
    const __m128d dz = _mm_sub_pd(right.z, left.z);
    if ((Undecided48(dxy, SumExact(right.xy, _mm_xor_pd(left.xy, minus), dxy)) |
         Undecided48(dz, SumExact(right.z, _mm_xor_pd(left.z, minus), dz))) == 0) [[likely]] {
      const __m128d w = _mm_set1_pd(width);
      const __m128d qxy = _mm_div_pd(RoundAway48(dxy), w);
      const __m128d qz = _mm_div_pd(RoundAway48(dz), w);
      if ((Undecided48(qxy) | Undecided48(qz)) == 0) [[likely]] {
        return Row{RoundAway48(qxy), RoundAway48(qz)};
      }
    }
    const NormalRow l = StoreRow(left), r = StoreRow(right);
    return LoadRow(NormalRow{fast::SpanStep(l.x, r.x, width), fast::SpanStep(l.y, r.y, width),
                             fast::SpanStep(l.z, r.z, width)});
  }

  static int16_t Crossing(const FillEdge<Row>& edge, int y) { return fast::Crossing(edge, y); }

  static void DrawSpan(uint8_t* row, int first, int last, Row n, const Row& step,
                       const FillLight& light);
  // Pixel by pixel, shade then step, in the plain form's order.
  [[gnu::noinline]] static void DrawSpanInOrder(uint8_t* row, int first, int last, Row n,
                                                const Row& step, const FillLight& light);

  [[gnu::noinline]] static Row AdvanceOneByOne(const Row& n, const Row& step) {
    const NormalRow a = StoreRow(n), b = StoreRow(step);
    return LoadRow(NormalRow{fast::Sum(a.x, b.x), fast::Sum(a.y, b.y), fast::Sum(a.z, b.z)});
  }
};

static_assert(FillArithmetic<Arithmetic>);

}  // namespace display::fast
