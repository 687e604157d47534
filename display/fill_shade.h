// The triangle fill's shades: F |z| / |n|, with F = 63 |LZ| / LightLen the shade factor, from
// a normal worked out in singles or in doubles rather than stored, and decided only where the
// normal's error cannot move the shade across a half.
//
// Every bound and margin here is derived step by step in docs/fill-bounds.md; "section n"
// below is a section of it. N is the largest magnitude of a corner normal's component. The
// stored normal of a pixel is within 2^-30.17 N + 2^-117.19 of exact arithmetic (section 2),
// and so is the doubles' normal of the stored one, their own roundings hardly counting; the
// singles' is within 2^-17.71 N + 2^-117.19 of it (sections 3, 4). A normal q within e of the
// stored one and longer than 2.2 e moves the shade by at most 2 F e / |q| (section 5); each form's
// own roundings come on top (sections 6, 7), and a shade is decided only where all of it together
// stays short of the nearest half (section 8). The constants below are larger than the derivation
// needs, some by far (section 11); none is smaller.
#pragma once

#include <algorithm>

#include "display/simd.h"

namespace display::fast {

// The normal's error e = error N + allowance, in doubles (section 3) and in singles (section 4).
inline constexpr double kPreciseError = 0x1p-26;
inline constexpr double kPreciseFlushAllowance = 0x1p-113;
inline constexpr double kQuickError = 0x1p-17;
inline constexpr double kQuickFlushAllowance = 0x1p-112;
// The shade's own relative error, both forms' roundings together (sections 6, 8).
inline constexpr double kPreciseShadeError = 0x1p-37;
inline constexpr double kQuickShadeError = 0x1p-19;
// The shade moves by at most 2 F e / |q|; the rest covers the margin's own roundings
// (sections 5, 8).
inline constexpr double kSpreadFactor = 2.01;
// Squared lengths below this times e^2 are undecided, so a decided normal is longer than 2.2 e
// and the stored one is not 0 (sections 5, 8).
inline constexpr double kShortestSquareFactor = 5.0;
// Squares of singles stay clear of the singles' smallest values from here up (section 8).
inline constexpr double kQuickSmallestSquare = 0x1p-80;

// What a shade needs besides the normal: the factor F, and the margin around a half within
// which the shade is undecided, spread / length + fixed.
struct PreciseBounds {
  __m128d factor;
  __m128d spread;    // kSpreadFactor F e
  __m128d fixed;     // F times the shade's own relative error
  __m128d shortest;  // squared lengths below this are undecided
};

struct QuickBounds {
  __m128 factor, spread, fixed, shortest;
};

// For corner normals whose largest component is `largest`, and the shade factor `factor`.
inline PreciseBounds PreciseBoundsFor(double factor, double largest) {
  const double error = kPreciseError * largest + kPreciseFlushAllowance;
  return PreciseBounds{_mm_set1_pd(factor), _mm_set1_pd(kSpreadFactor * factor * error),
                       _mm_set1_pd(factor * kPreciseShadeError),
                       _mm_set1_pd(kShortestSquareFactor * error * error)};
}

// The singles' bounds in two parts: what the shade factor alone gives, worked out once for a
// light, and then, for each triangle, what its largest component adds. The operations are
// those of one expression, in its order: kSpreadFactor F e is (kSpreadFactor F) e.
struct QuickLightBounds {
  __m128 factor, fixed;
  double spreadFactor;  // kSpreadFactor F
};

inline QuickLightBounds QuickLightBoundsFor(double factor) {
  return QuickLightBounds{_mm_set1_ps(static_cast<float>(factor)),
                          _mm_set1_ps(static_cast<float>(factor * kQuickShadeError)),
                          kSpreadFactor * factor};
}

inline QuickBounds QuickBoundsFor(const QuickLightBounds& light, double largest) {
  const double error = kQuickError * largest + kQuickFlushAllowance;
  return QuickBounds{light.factor, _mm_set1_ps(static_cast<float>(light.spreadFactor * error)),
                     light.fixed,
                     _mm_set1_ps(static_cast<float>(
                         std::max(kShortestSquareFactor * error * error, kQuickSmallestSquare)))};
}

inline QuickBounds QuickBoundsFor(double factor, double largest) {
  return QuickBoundsFor(QuickLightBoundsFor(factor), largest);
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
  // |z| <= length, so the value stays within F.
  const __m128d v = _mm_mul_pd(_mm_mul_pd(_mm_andnot_pd(sign, z), b.factor), inverse);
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

// 1 / sqrt(square) in singles (square from 2^-80 up), within 2^-20.4 (relative; section 7).
//
// With SSE's own estimate, which processors give within 1.5 2^-12: one Newton step,
// r (1.5 - square / 2 r^2). From an estimate within a it leaves 1.5 a^2 and the step's
// roundings, some 3 2^-24 (2^-21.3 in all), so an estimate within 2^-10.7 would still do.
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
// singles leave undecided. Their relative error (the inverse length's 2^-20.4, the square's
// 1.5 2^-24 and three more roundings) is under 2^-19.94 (section 6).
[[gnu::always_inline]] inline __m128i ShadeFour(__m128 x, __m128 y, __m128 z, const QuickBounds& b,
                                                int& unsure) {
  const __m128 square =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
  const __m128 tooShort = _mm_cmplt_ps(square, b.shortest);
  const __m128 inverse = InverseLength(_mm_max_ps(square, b.shortest));
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 v = _mm_mul_ps(_mm_mul_ps(_mm_andnot_ps(sign, z), b.factor), inverse);
  const __m128 margin = _mm_add_ps(_mm_mul_ps(b.spread, inverse), b.fixed);
  const __m128i whole = _mm_cvtps_epi32(v);  // to nearest
  const __m128 off = _mm_andnot_ps(sign, _mm_sub_ps(v, _mm_cvtepi32_ps(whole)));
  const __m128 nearHalf = _mm_cmpge_ps(off, _mm_sub_ps(_mm_set1_ps(0.5f), margin));
  unsure = _mm_movemask_ps(_mm_or_ps(tooShort, nearHalf));
  return whole;
}

}  // namespace display::fast
