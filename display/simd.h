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
// - Bit operations, integer adds and subtracts, shifts by constants (srli_epi64 by 52,
//   srli_si128 by 4), shuffles, unpacks, movelh, movehl, casts, sets, loads (culling's
//   loadl_epi64, load_ss, loadu_ps), stores and cvtss_f32: they move bits and are the same
//   everywhere. The fill stores lane 0 of a vector to memory as four bytes, which takes a
//   little-endian machine, as all three are.
// - packs_epi32 and packus_epi16: saturating, as SSE2's; the fill packs values 0 to 255 only.
// - max_epi16: the signed maximum of each 16-bit lane.
// - cvtps_epi32: SIMDe rounds to nearest, ties to even (vrndnq, or roundeven), and gives
//   INT32_MIN outside (-2^31, 2^31) and for a NaN, as SSE2 does under round to nearest. The
//   fill converts values from 0 to just over 1024.
// - cvttps_epi32: truncation, with INT32_MIN for 2^31 and over and for a NaN, and (saturated)
//   below -2^31: as SSE2's everywhere. The fill converts crossings, within +-2^19.
// - cvttpd_epi32: SIMDe's loop gives INT32_MIN from 2^31 - 1 up, where SSE2 still gives
//   2^31 - 1; the same elsewhere. The fill converts values from 0 to 1024 only.
// - cvtepi32_pd, cvtepi32_ps: exact for the whole numbers of at most 24 bits the fill has.
// - cvtps_pd: exact, as every single is a double (culling widens its edges with it).
// - cvtpd_ps: one rounding to nearest, as SSE2's, for doubles of at most 2^20 in the fill,
//   and in culling for its normals: 0 or of a magnitude from 2^-78 to below 2^27, within the
//   singles' normal range.
// - max_ps: SIMDe selects a where a > b, else b, exactly SSE2's rule, NaNs included.
//
// What SIMDe does not reproduce, and how the fill does without it (culling uses none of it):
//
// - cvtpd_epi32: where it is not native SIMDe rounds halves away from zero (round), SSE2 to
//   even. The fill rounds doubles to whole numbers by adding and taking away 2^52 instead.
// - max_pd, max_sd: NEON's vmaxq and SIMD128's max give a NaN for a NaN in either operand and
//   +0 for -0 against +0, where SSE2 gives the second operand. The fill takes the maximum only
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

static_assert(std::endian::native == std::endian::little,
              "the fill stores vector lanes as little-endian bytes");

namespace display::simd {

// Whether the operations are the processor's own SSE2 instructions.
#if defined(SIMDE_X86_SSE2_NATIVE)
inline constexpr bool kNativeSse2 = true;
#else
inline constexpr bool kNativeSse2 = false;
#endif

}  // namespace display::simd
