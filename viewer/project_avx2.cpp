// The projection four vertices at a time, built for AVX2 (and only where the compiler can
// build a file for it apart from the rest), run only where the fill's Form::kAvx2 runs. The
// code is project_four.h's but for the doubles, which take the four lanes in one vector
// instead of two halves of two: ProjectHalf's operations lane for lane, each the 256-bit form
// of the same IEEE operation (docs/stage-bounds.md, section 4.4), so the same results and
// faults. No multiply is fused with an add: the file is built without FMA and without
// contraction. Nothing here is inline code of another file kept out of line (project_four.h
// says why).
#include <immintrin.h>

#include "viewer/project_four.h"

#if !defined(__AVX2__) || defined(__FMA__)
#error "this file is built with AVX2 and without FMA"
#endif

namespace viewer::four {
namespace {

// ProjectHalf's steps, all four lanes at once. The ordered predicates are those of SSE2's
// cmplt_pd, cmple_pd and cmpge_pd (signalling, _OS), and cmpeq_pd's (quiet, _OQ); the lanes
// hold no NaN (ProjectFour's finiteness test), so none raises anything.
struct Wide {
  [[gnu::always_inline]] static FourProjection Project(const Lanes& p) {
    const __m256d eye = _mm256_set1_pd(EyeDistance), one = _mm256_set1_pd(1.0);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d x = _mm256_cvtps_pd(p.x), y = _mm256_cvtps_pd(p.y), z = _mm256_cvtps_pd(p.z);
    const __m256d front = _mm256_cmp_pd(z, eye, _CMP_LT_OS);
    // 100 - z, and whether it is exact (the error of the rounded sum, as numbers' SumError).
    const __m256d minusZ = _mm256_xor_pd(z, sign);
    const __m256d d = _mm256_add_pd(eye, minusZ);
    const __m256d bb = _mm256_sub_pd(d, eye);
    const __m256d error =
        _mm256_add_pd(_mm256_sub_pd(eye, _mm256_sub_pd(d, bb)), _mm256_sub_pd(minusZ, bb));
    // Behind the eye the quotient is not wanted: 1 in its place, so nothing divides by zero.
    const __m256d s = _mm256_div_pd(_mm256_set1_pd(FocalLength), _mm256_blendv_pd(one, d, front));
    const __m256d magnitude = _mm256_andnot_pd(sign, s);
    // The low 29 bits of each 64-bit lane: the upper half of the masked lane is 0, as is the
    // pattern's, so the 64-bit comparison is the comparison of the low 32 bits.
    const __m256i low = _mm256_and_si256(_mm256_castpd_si256(s), _mm256_set1_epi64x(0x1fffffff));
    const int onBoundary = _mm256_movemask_pd(
        _mm256_castsi256_pd(_mm256_cmpeq_epi64(low, _mm256_set1_epi64x(0x10000000))));
    const __m256d normal =
        _mm256_and_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(0x1p-126), _CMP_GE_OS),
                      _mm256_cmp_pd(magnitude, _mm256_set1_pd(0x1p127), _CMP_LT_OS));
    const __m256d decided =
        _mm256_and_pd(_mm256_cmp_pd(error, _mm256_setzero_pd(), _CMP_EQ_OQ), normal);
    const int frontBits = _mm256_movemask_pd(front);
    FourProjection out;
    out.decided = (~frontBits | (_mm256_movemask_pd(decided) & ~onBoundary)) & 0xf;
    // The factor as a single (one rounding of a double of the normal range), widened back;
    // x p and y p exact, and their reach.
    const __m256d factor = _mm256_cvtps_pd(_mm256_cvtpd_ps(s));
    const __m256d px = _mm256_mul_pd(x, factor), py = _mm256_mul_pd(y, factor);
    const __m256d reachLimit = _mm256_set1_pd(kReach);
    const __m256d within =
        _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, px), reachLimit, _CMP_LE_OS),
                      _mm256_cmp_pd(_mm256_andnot_pd(sign, py), reachLimit, _CMP_LE_OS));
    out.reach = frontBits & out.decided & _mm256_movemask_pd(within);
    // Nearest, ties to even, as numbers::RoundExactToInt32, of the lanes within reach (0 in
    // the others, which are not converted from what they hold).
    const __m256d shift = _mm256_set1_pd(0x1.8p52);
    const __m256d wx = _mm256_and_pd(within, _mm256_sub_pd(_mm256_add_pd(px, shift), shift));
    const __m256d wy = _mm256_and_pd(within, _mm256_sub_pd(_mm256_add_pd(py, shift), shift));
    out.columns = _mm_add_epi32(_mm256_cvttpd_epi32(wx), _mm_set1_epi32(ScreenCentreX));
    out.rows = _mm_add_epi32(_mm256_cvttpd_epi32(wy), _mm_set1_epi32(ScreenCentreY));
    return out;
  }
};

}  // namespace

int ProjectFoursAvx2(const Rows& rows, uint16_t* listed, int count) {
  return ProjectFours<Wide>(rows, listed, count);
}

}  // namespace viewer::four
