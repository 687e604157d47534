// The vector operations of the fast forms of the fill and of culling (viewer/cull.cpp), on
// every processor the fast forms run on.
//
// Both are written with SSE2's operations and types (_mm_*, __m128, __m128d, __m128i). On
// x86-64 they are the processor's own instructions. Elsewhere Debian's SIMDe supplies them
// under the same names: with NEON on 64-bit Arm, with SIMD128 on WebAssembly built with it,
// and in plain C++ where neither is there. SIMDe's SIMDE_FAST_* options give up exact results
// for speed; none may be set, and the SIMDE_NO_FAST_* defines below keep -ffast-math or
// -ffinite-math-only from setting them behind our back.
//
// What the fill and culling take from these operations, read off SIMDe's own
// implementations (version 0.7.4: the NEON one for 64-bit Arm, the SIMD128 one and the
// portable one), for the inputs they give them:
//
// - Arithmetic: add, sub, mul, div and sqrt, ps and pd (culling: sub_ps, mul_pd, sub_pd and
//   sub_sd). Each is one IEEE operation, rounded once under the current rounding, with
//   subnormals: AArch64's vector unit (vaddq, vdivq, vsqrtq, ...), SIMD128's f32x4/f64x2
//   operations and C++'s own with FLT_EVAL_METHOD 0 all are, and so is SSE2.
//   FormRuns (forms.cpp) makes sure, for the fill and culling alike, that the rounding is to
//   nearest and nothing is flushed to zero. (32-bit Arm's NEON divides and takes square
//   roots by estimates and flushes subnormals: the fast forms do not run there.)
// - Compares (cmpeq, cmplt, cmpge, cmpgt, cmple, ps and pd; cmplt_sd, which culling takes of
//   its cross products; cmpeq, cmplt, cmpgt epi16 and epi32, which culling also takes of the
//   coordinates' bits): all ones or all zeros in each lane, false for a NaN, as SSE2's.
// - movemask_ps, movemask_pd, movemask_epi8: the lanes' sign bits, lane 0 in bit 0 (culling
//   counts the facing faces and finds the normals on a boundary with them).
// - Bit operations, integer adds and subtracts, shifts by constants (srli_epi64 by 52),
//   shuffles, unpacks, movelh, movehl, casts, sets, loads (culling's loadl_epi64, load_ss,
//   loadu_ps; the fill's load_sd), stores and cvtss_f32: they move bits and are the same
//   everywhere, lane for lane (the lane order below).
// - packs_epi32 and packus_epi16: saturating, as SSE2's; the fill packs values 0 to 255 only.
// - max_epi16: the signed maximum of each 16-bit lane.
// - cvtps_epi32: SIMDe rounds to nearest, ties to even (vrndnq, or roundeven), and gives
//   INT32_MIN outside (-2^31, 2^31) and for a NaN, as SSE2 does under round to nearest. The
//   fill converts values from 0 to just over 1024. On SIMD128 SIMDe does it lane by lane, with
//   two roundings of a library each: the form below takes SIMD128's own instructions.
// - movemask_ps, movemask_pd and movemask_epi8 on SIMD128: SIMDe's are loops over the lanes;
//   the forms below are SIMD128's bitmask instructions, which take the same sign bits.
// - cvttps_epi32: truncation, with INT32_MIN for 2^31 and over and for a NaN, and (saturated)
//   below -2^31: as SSE2's everywhere. The fill converts crossings, within +-2^19.
// - cvttpd_epi32: SIMDe's loop gives INT32_MIN from 2^31 - 1 up, where SSE2 still gives
//   2^31 - 1; the same elsewhere. The fill converts values from 0 to 1024 only. On SIMD128
//   the form below is SSE2's, from SIMD128's saturating truncation.
// - cvtepi32_pd, cvtepi32_ps: exact for the whole numbers of at most 24 bits the fill has.
// - cvtps_pd: exact, as every single is a double (culling widens its edges with it).
// - cvtpd_ps: one rounding to nearest, as SSE2's, for doubles of at most 2^20 in the fill,
//   and in culling for its normals: 0 or of a magnitude from 2^-78 to below 2^27, within the
//   singles' normal range.
// - max_ps: SIMDe selects a where a > b, else b, exactly SSE2's rule, NaNs included. On
//   SIMD128 the form below takes one instruction for it, and for max_pd too.
//
// What SIMDe does not reproduce, and how the fill does without it (culling uses none of it):
//
// - cvtpd_epi32: where it is not native SIMDe rounds halves away from zero (round), SSE2 to
//   even. The fill rounds doubles to whole numbers by adding and taking away 2^52 instead.
// - max_pd, max_sd: NEON's vmaxq and SIMD128's own max give a NaN for a NaN in either operand
//   and +0 for -0 against +0, where SSE2 gives the second operand. (On SIMD128 max_pd is
//   taken from the pseudo-maximum below, which is SSE2's rule.) The fill takes the maximum only
//   of values that are neither NaN nor -0: squares against a positive bound, and magnitudes
//   it has checked against a limit first (a NaN fails that check).
// - rsqrt_ps, rsqrt_ss: SSE's estimate is within 1.5 2^-12. SIMDe gives NEON's raw vrsqrteq
//   (off by up to 2^-8.2 over [1, 4)) and, in SIMD128 and portable C++, an integer trick with
//   one Newton step (up to 2^-10.1): both beyond the 2^-10.7 the fill's bound allows. The
//   fill's inverse length (fill_shade.h) takes the estimate only where it is SSE's own
//   (kNativeSse2) and otherwise divides by the square root.
#pragma once

#include <bit>
#include <cfloat>

#if defined(SIMDE_FAST_MATH) || defined(SIMDE_FAST_NANS) || defined(SIMDE_FAST_ROUND_MODE) || \
    defined(SIMDE_FAST_ROUND_TIES) || defined(SIMDE_FAST_CONVERSION_RANGE) ||                 \
    defined(SIMDE_FAST_EXCEPTIONS)
#error "the fill needs SIMDe's exact forms: build without SIMDE_FAST_* options"
#endif
#define SIMDE_NO_FAST_MATH
#define SIMDE_NO_FAST_NANS
#define SIMDE_NO_FAST_ROUND_MODE
#define SIMDE_NO_FAST_ROUND_TIES
#define SIMDE_NO_FAST_CONVERSION_RANGE
#define SIMDE_NO_FAST_EXCEPTIONS
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/sse2.h>

#if defined(SIMDE_WASM_SIMD128_NATIVE) && !defined(SIMDE_X86_SSE2_NATIVE)
#include <wasm_simd128.h>

#include <climits>

namespace display::simd::wasm {

// Below 2^22 in magnitude (all the fill gives it): v + 1.5 x 2^23 lies from 2^23 to below
// 2^24, where singles are the whole numbers, so the sum is 1.5 x 2^23 plus v rounded to
// nearest, ties to even (1.5 x 2^23 is even); its bits are those of 1.5 x 2^23 plus that
// whole number, in two's complement. One addition and one integer subtraction, where the
// conversion takes the engine a dozen instructions.
//
// Otherwise: to nearest, ties to even (f32x4.nearest), then truncated, which is exact for a
// whole number: in range that is SSE2's conversion under round to nearest. The saturating
// truncation gives 0 for a NaN and INT32_MAX from 2^31 up, where SSE2 gives INT32_MIN for
// every value outside [-2^31, 2^31) and for a NaN: the magnitude test, false for a NaN,
// selects INT32_MIN for all of them (-2^31 itself is INT32_MIN both ways).
inline simde__m128i CvtpsEpi32(simde__m128 a) {
  const v128_t v = simde__m128_to_wasm_v128(a);
  const v128_t magnitude = wasm_f32x4_abs(v);
  if (wasm_i32x4_all_true(wasm_f32x4_lt(magnitude, wasm_f32x4_splat(0x1p22f)))) [[likely]] {
    const v128_t shift = wasm_f32x4_splat(0x1.8p23f);
    return simde__m128i_from_wasm_v128(wasm_i32x4_sub(wasm_f32x4_add(v, shift), shift));
  }
  const v128_t rounded = wasm_f32x4_nearest(v);
  const v128_t inRange = wasm_f32x4_lt(wasm_f32x4_abs(rounded), wasm_f32x4_splat(0x1p31f));
  return simde__m128i_from_wasm_v128(wasm_v128_bitselect(wasm_i32x4_trunc_sat_f32x4(rounded),
                                                         wasm_i32x4_splat(INT32_MIN), inRange));
}

// SSE2's truncation of two doubles, in 32-bit lanes 0 and 1 (2 and 3 are 0): INT32_MIN for a
// NaN and wherever the whole part lies outside 32 bits, where the saturating truncation gives
// 0 and INT32_MAX or INT32_MIN. The magnitude test, false for a NaN, finds them: below 2^31
// the whole part is in range, and from -2^31 - 1 (exclusive) to -2^31 it is INT32_MIN both
// ways. SIMDe's loop gives INT32_MIN from 2^31 - 1 up.
inline simde__m128i CvttpdEpi32(simde__m128d a) {
  const v128_t v = simde__m128d_to_wasm_v128(a);
  const v128_t inRange = wasm_f64x2_lt(wasm_f64x2_abs(v), wasm_f64x2_splat(0x1p31));
  // The 64-bit lanes' tests as 32-bit lanes 0 and 1; lanes 2 and 3 keep the truncation's 0.
  const v128_t inRange32 = wasm_i32x4_shuffle(inRange, wasm_i32x4_splat(-1), 0, 2, 4, 4);
  return simde__m128i_from_wasm_v128(wasm_v128_bitselect(
      wasm_i32x4_trunc_sat_f64x2_zero(v), wasm_i32x4_make(INT32_MIN, INT32_MIN, 0, 0), inRange32));
}

// SSE2's maximum, a where a > b and b otherwise (so b for a NaN in either and for two zeros
// of either sign): SIMD128's pseudo-maximum of b and a, which is b < a ? a : b, one
// instruction. SIMDe gives SIMD128's own maximum for max_pd, which differs for NaNs and
// zeros, and a compare and a select for max_ps.
inline simde__m128 MaxPs(simde__m128 a, simde__m128 b) {
  return simde__m128_from_wasm_v128(
      wasm_f32x4_pmax(simde__m128_to_wasm_v128(b), simde__m128_to_wasm_v128(a)));
}
inline simde__m128d MaxPd(simde__m128d a, simde__m128d b) {
  return simde__m128d_from_wasm_v128(
      wasm_f64x2_pmax(simde__m128d_to_wasm_v128(b), simde__m128d_to_wasm_v128(a)));
}

// The lanes' sign bits, lane 0 in bit 0.
inline int MovemaskPs(simde__m128 a) {
  return static_cast<int>(wasm_i32x4_bitmask(simde__m128_to_wasm_v128(a)));
}
inline int MovemaskPd(simde__m128d a) {
  return static_cast<int>(wasm_i64x2_bitmask(simde__m128d_to_wasm_v128(a)));
}
inline int MovemaskEpi8(simde__m128i a) {
  return static_cast<int>(wasm_i8x16_bitmask(simde__m128i_to_wasm_v128(a)));
}

}  // namespace display::simd::wasm

#undef _mm_cvtps_epi32
#undef _mm_cvttpd_epi32
#undef _mm_max_ps
#undef _mm_max_pd
#undef _mm_movemask_ps
#undef _mm_movemask_pd
#undef _mm_movemask_epi8
#define _mm_cvtps_epi32(a) display::simd::wasm::CvtpsEpi32(a)
#define _mm_cvttpd_epi32(a) display::simd::wasm::CvttpdEpi32(a)
#define _mm_max_ps(a, b) display::simd::wasm::MaxPs(a, b)
#define _mm_max_pd(a, b) display::simd::wasm::MaxPd(a, b)
#define _mm_movemask_ps(a) display::simd::wasm::MovemaskPs(a)
#define _mm_movemask_pd(a) display::simd::wasm::MovemaskPd(a)
#define _mm_movemask_epi8(a) display::simd::wasm::MovemaskEpi8(a)
#endif

namespace display::simd {

// Lane order. A vector's lanes lie in memory order, lane 0 first, on every processor (SIMDe's
// lanes are arrays), and the bytes within a lane in the machine's order. So where a wide lane
// is read as narrower ones, which of them holds its low bits is the machine's: the low 32
// bits of 64-bit lane k are 32-bit lane 2k on a little-endian machine and 2k + 1 on a
// big-endian one (s390x). The fill and the cull name such a lane through these, never by a
// fixed number; everything else they do keeps to one lane width at a time.
inline constexpr bool kLittleEndian = std::endian::native == std::endian::little;
static_assert(kLittleEndian || std::endian::native == std::endian::big,
              "lanes of mixed byte order are not known here");
// The 32-bit lane that holds the low 32 bits of 64-bit lane 0 (for lane 1: two further on).
inline constexpr int kLow32 = kLittleEndian ? 0 : 1;
// The 16-bit lane that holds the top 16 bits of 64-bit lane 0 (for lane 1: four further on).
inline constexpr int kTop16 = kLittleEndian ? 3 : 0;
// movemask_epi8's bits for the two bytes of those 16-bit lanes, in both 64-bit lanes.
inline constexpr int kTop16Bytes = 0x3 << (2 * kTop16) | 0x3 << (2 * kTop16 + 8);

// The top bit of the low 32 bits of each 64-bit lane, as bits 0 and 1.
[[gnu::always_inline]] inline int MoveMaskLow32(__m128i v) {
  const int lanes = _mm_movemask_ps(_mm_castsi128_ps(v));
  return (lanes >> kLow32 & 1) | (lanes >> (kLow32 + 1) & 2);
}

// Whether the operations are the processor's own SSE2 instructions.
#if defined(SIMDE_X86_SSE2_NATIVE)
inline constexpr bool kNativeSse2 = true;
#else
inline constexpr bool kNativeSse2 = false;
#endif

}  // namespace display::simd
