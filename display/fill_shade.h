// The triangle fill's shades: 63 |z| / |n| times LZ / LightLen, from a normal worked out in
// singles or in doubles rather than stored, and decided only where the normal's error cannot
// move the shade across a half.
//
// The error bounds. N is the largest magnitude of a corner normal's component; every exact
// value on the way is within 1.01 N, every difference within 2.02 N.
//
// The stored normals against exact arithmetic: a 6-byte rounding is off by at most 2^-40 of
// its value (with the extended rounding before it, 2^-40 + 2^-63), or by 2^-128 where it
// drops a value to 0. Adding up the roundings of an edge's k steps, of the span's difference
// and step and of the pixels' j <= W steps, a component of a pixel's normal is off by at most
//   (3.03 k + 1.01 W + 10.1) (2^-40 + 2^-63) N + (6 k + 2 W + 2) 2^-128,
// which with k <= 198 and W <= 319 on the screen is under 2^-30 N + 2^-117.
//
// In doubles (the corner normal plus k steps of the edge, the span's difference and step,
// then j steps; see PreciseSpanOf) some 40 roundings of 2^-53 N come on top, so the normal
// (three components) is off by less than 2^-29.3 N + 2^-116.4. The bound used is eight times
// that.
//
// In singles (the corner normals rounded, an edge's step as difference times reciprocal, k of
// them and the sum, then the span's difference, step and j of them; see DrawSpans) a
// component is off by at most 45 2^-24 N from exact arithmetic, the normal by
// 78 2^-24 N = 2^-17.7 N, or 2^-17.6 N with the stored normals' own error. The bound used is
// 2^-17 N; 2^-112 covers the singles' smallest values.
//
// With a normal q within e of the stored one p and longer than 2.2 e, p is at least 1.2 e
// long (not 0, and of a length a 6-byte real holds), and the two point within 2 e / |q| of
// each other: the shade moves by at most 2 k e / |q|. To that come the shade's own errors,
// relative to it: the stored length's rounding and the extended operations, under 2^-39.9;
// some ten roundings of 2^-53 in doubles; in singles, see ShadeFour.
#pragma once

#include <algorithm>

#include "display/simd.h"

namespace display::fast {

inline constexpr double kPreciseError = 0x1p-26;
inline constexpr double kPreciseFlushAllowance = 0x1p-113;
inline constexpr double kPreciseShadeError = 0x1p-37;
inline constexpr double kQuickError = 0x1p-17;
inline constexpr double kQuickFlushAllowance = 0x1p-112;
inline constexpr double kQuickShadeError = 0x1p-19;
// Squares of singles stay clear of the singles' smallest values from here up.
inline constexpr double kQuickSmallestSquare = 0x1p-80;

// What a shade needs besides the normal: k = |63 LZ / LightLen|, and the margin around a half
// within which the shade is undecided, spread / length + fixed.
struct PreciseBounds {
  __m128d k;
  __m128d spread;    // k times twice the normal's error
  __m128d fixed;     // k times the shade's own relative error
  __m128d shortest;  // squared lengths below this are undecided
};

struct QuickBounds {
  __m128 k, spread, fixed, shortest;
};

// For corner normals whose largest component is `largest`.
inline PreciseBounds PreciseBoundsFor(double k, double largest) {
  const double error = kPreciseError * largest + kPreciseFlushAllowance;
  return PreciseBounds{_mm_set1_pd(k), _mm_set1_pd(2.01 * k * error),
                       _mm_set1_pd(k * kPreciseShadeError), _mm_set1_pd(5.0 * error * error)};
}

inline QuickBounds QuickBoundsFor(double k, double largest) {
  const double error = kQuickError * largest + kQuickFlushAllowance;
  return QuickBounds{
      _mm_set1_ps(static_cast<float>(k)), _mm_set1_ps(static_cast<float>(2.01 * k * error)),
      _mm_set1_ps(static_cast<float>(k * kQuickShadeError)),
      _mm_set1_ps(static_cast<float>(std::max(5.0 * error * error, kQuickSmallestSquare)))};
}

// The shades of two pixels in doubles (x, y, z hold both normals), as whole numbers in the
// low two 32-bit lanes; all ones in `undecided` for each the doubles leave undecided.
inline __m128i ShadeTwo(__m128d x, __m128d y, __m128d z, const PreciseBounds& b,
                        __m128i& undecided) {
  const __m128d square =
      _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y)), _mm_mul_pd(z, z));
  const __m128d tooShort = _mm_cmplt_pd(square, b.shortest);
  // A sum of squares of finite components is neither NaN nor -0, and the bound is positive:
  // the maximum is the same in every form of max_pd (simd.h).
  const __m128d inverse = _mm_div_pd(_mm_set1_pd(1.0), _mm_sqrt_pd(_mm_max_pd(square, b.shortest)));
  const __m128d sign = _mm_set1_pd(-0.0);
  // |z| <= length, so the value stays within k.
  const __m128d v = _mm_mul_pd(_mm_mul_pd(_mm_andnot_pd(sign, z), b.k), inverse);
  const __m128d margin = _mm_add_pd(_mm_mul_pd(b.spread, inverse), b.fixed);
  // To the nearest whole number, ties to even: from 0 to 2^51, v + 2^52 has units for its
  // last place, so the sum rounds v to whole, and taking 2^52 away again is exact.
  const __m128d big = _mm_set1_pd(0x1p52);
  const __m128d rounded = _mm_sub_pd(_mm_add_pd(v, big), big);
  const __m128d off = _mm_andnot_pd(sign, _mm_sub_pd(v, rounded));
  const __m128d nearHalf = _mm_cmpge_pd(off, _mm_sub_pd(_mm_set1_pd(0.5), margin));
  undecided = _mm_or_si128(undecided, _mm_castpd_si128(_mm_or_pd(tooShort, nearHalf)));
  return _mm_cvttpd_epi32(rounded);  // whole already
}

// 1 / sqrt(square) in singles (square from 2^-80 up), within 2^-20.4 (relative).
//
// With SSE's own estimate, which processors give within 1.5 2^-12: one Newton step,
// r (1.5 - square / 2 r^2). From an estimate within e it leaves 1.5 e^2 and the step's four
// roundings, so an estimate within 2^-10.6 would still do.
//
// Elsewhere there is no such estimate (see simd.h): 1 / sqrt(square), two correct roundings
// of 2^-24 each, so within 2^-23 / (1 - 2^-24), far inside the bound.
//
// A test checks the function over two whole binades, the period of the estimate's error, and
// at random elsewhere.
[[gnu::always_inline]] inline __m128 InverseLength(__m128 square) {
  if constexpr (simd::kNativeSse2) {
    const __m128 r = _mm_rsqrt_ps(square);
    const __m128 half = _mm_mul_ps(square, _mm_set1_ps(0.5f));
    return _mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(1.5f), _mm_mul_ps(half, _mm_mul_ps(r, r))));
  } else {
    return _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(square));
  }
}

// The shades of four pixels in singles, as whole numbers; `unsure` gets a bit for each the
// singles leave undecided. Their relative error (the inverse length's, the square's 2^-23
// and three more roundings) is under 2^-20.1.
[[gnu::always_inline]] inline __m128i ShadeFour(__m128 x, __m128 y, __m128 z, const QuickBounds& b,
                                                int& unsure) {
  const __m128 square =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
  const __m128 tooShort = _mm_cmplt_ps(square, b.shortest);
  const __m128 inverse = InverseLength(_mm_max_ps(square, b.shortest));
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 v = _mm_mul_ps(_mm_mul_ps(_mm_andnot_ps(sign, z), b.k), inverse);
  const __m128 margin = _mm_add_ps(_mm_mul_ps(b.spread, inverse), b.fixed);
  const __m128i whole = _mm_cvtps_epi32(v);  // to nearest
  const __m128 off = _mm_andnot_ps(sign, _mm_sub_ps(v, _mm_cvtepi32_ps(whole)));
  const __m128 nearHalf = _mm_cmpge_ps(off, _mm_sub_ps(_mm_set1_ps(0.5f), margin));
  unsure = _mm_movemask_ps(_mm_or_ps(tooShort, nearHalf));
  return whole;
}

}  // namespace display::fast
