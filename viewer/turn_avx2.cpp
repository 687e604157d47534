// The turn's fast form (turn.cpp) eight vertices a round, in AVX2's encoding, built apart from
// the rest and run only where the stages' Form::kAvx2 runs. Each lane does what a lane of
// TurnFourVertices does: the same coordinate widened to a double, the same products and sum
// (a c + b p, a q + b c), the same tests on the same bits before any arithmetic and on the
// same sums after, the same narrowing; only the gathering differs, singles moved between
// lanes (docs/stage-bounds.md, section 7.8). No multiply is fused with an add: the file is
// built without FMA and without contraction, and it defines nothing but its entry.
#include <immintrin.h>

#include <cstdint>

#include "viewer/turn_eight.h"

#if !defined(__AVX2__) || defined(__FMA__)
#error "this file is built with AVX2 and without FMA"
#endif

namespace viewer::eight {
namespace {

// turn.cpp's limits, the same bits.
constexpr uint32_t kBeyondTurned = 0x7e800000u;     // 2^126
constexpr uint32_t kLeastNormalHigh = 0x38100000u;  // the high word of the double 2^-126

// Eight vertices are 24 singles in three vectors of eight; the single at place 3 i + k is
// coordinate k of vertex i. Gathering coordinate k, lane i takes lane (3 i + k) mod 8 of
// vector (3 i + k) / 8; putting back, lane j of vector o takes lane (8 o + j) / 3 of the
// coordinate (8 o + j) mod 3.
constexpr int Source(int i, int k) {
  return (3 * i + k) / 8;
}
constexpr int FromSource(int k, int source) {
  int mask = 0;
  for (int i = 0; i < 8; ++i) mask |= Source(i, k) == source ? 1 << i : 0;
  return mask;
}
constexpr int OfCoordinate(int o, int k) {
  int mask = 0;
  for (int j = 0; j < 8; ++j) mask |= (8 * o + j) % 3 == k ? 1 << j : 0;
  return mask;
}

template <int k>
[[gnu::always_inline]] inline __m256 Gather(__m256 a, __m256 b, __m256 c) {
  const __m256i lanes = _mm256_setr_epi32(k % 8, (3 + k) % 8, (6 + k) % 8, (9 + k) % 8,
                                          (12 + k) % 8, (15 + k) % 8, (18 + k) % 8, (21 + k) % 8);
  const __m256 fromA = _mm256_permutevar8x32_ps(a, lanes);
  const __m256 fromB = _mm256_permutevar8x32_ps(b, lanes);
  const __m256 fromC = _mm256_permutevar8x32_ps(c, lanes);
  // The masks as constants, so that an unoptimised build passes them as immediates too.
  constexpr int kFromB = FromSource(k, 1), kFromC = FromSource(k, 2);
  return _mm256_blend_ps(_mm256_blend_ps(fromA, fromB, kFromB), fromC, kFromC);
}

// Vector o of the eight with coordinates kA and kB replaced by the lanes of na and nb.
template <int o, int kA, int kB>
[[gnu::always_inline]] inline __m256 PutBack(__m256 old, __m256 na, __m256 nb) {
  const __m256i lanes =
      _mm256_setr_epi32((8 * o) / 3, (8 * o + 1) / 3, (8 * o + 2) / 3, (8 * o + 3) / 3,
                        (8 * o + 4) / 3, (8 * o + 5) / 3, (8 * o + 6) / 3, (8 * o + 7) / 3);
  constexpr int kOfA = OfCoordinate(o, kA), kOfB = OfCoordinate(o, kB);
  return _mm256_blend_ps(_mm256_blend_ps(old, _mm256_permutevar8x32_ps(na, lanes), kOfA),
                         _mm256_permutevar8x32_ps(nb, lanes), kOfB);
}

// Lanes of all ones where a coordinate is 2^126 or more in magnitude, an infinity or a NaN.
[[gnu::always_inline]] inline __m256i OutsideTurnRange(__m256 v) {
  const __m256i m = _mm256_and_si256(_mm256_castps_si256(v), _mm256_set1_epi32(0x7fffffff));
  return _mm256_cmpgt_epi32(m, _mm256_set1_epi32(static_cast<int32_t>(kBeyondTurned - 1)));
}

// turn.cpp's Undecided, for four doubles of a and four of b: the low words and the high
// words of each 128-bit half gathered by an in-lane shuffle, then the same tests.
[[gnu::always_inline]] inline __m256i Undecided(__m256d a, __m256d b) {
  const __m256 first = _mm256_castpd_ps(a), other = _mm256_castpd_ps(b);
  const __m256i low = _mm256_castps_si256(_mm256_shuffle_ps(first, other, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m256i high =
      _mm256_castps_si256(_mm256_shuffle_ps(first, other, _MM_SHUFFLE(3, 1, 3, 1)));
  const __m256i boundary = _mm256_cmpeq_epi32(_mm256_and_si256(low, _mm256_set1_epi32(0x1fffffff)),
                                              _mm256_set1_epi32(0x10000000));
  const __m256i shifted = _mm256_add_epi32(_mm256_and_si256(high, _mm256_set1_epi32(0x7fffffff)),
                                           _mm256_set1_epi32(0x7fffffff));
  const __m256i tiny = _mm256_cmpgt_epi32(
      _mm256_set1_epi32(static_cast<int32_t>((kLeastNormalHigh - 1) ^ 0x80000000u)), shifted);
  return _mm256_or_si256(boundary, tiny);
}

[[gnu::always_inline]] inline __m256d Low(__m256 v) {
  return _mm256_cvtps_pd(_mm256_castps256_ps128(v));
}
[[gnu::always_inline]] inline __m256d High(__m256 v) {
  return _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1));
}
[[gnu::always_inline]] inline __m256 Narrowed(__m256d low, __m256d high) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high),
                              1);
}

// kA, kB: the coordinates turned (0 x, 2 z for the yaw; 1 y, 2 z for the pitch).
template <int kA, int kB>
int TurnEights(float* coordinates, int from, int count, __m256d c, __m256d p, __m256d q) {
  int i = from;
  for (; i + 8 <= count; i += 8) {
    float* const f = coordinates + 3 * i;
    const __m256 A = _mm256_loadu_ps(f), B = _mm256_loadu_ps(f + 8), C = _mm256_loadu_ps(f + 16);
    const __m256i outside = _mm256_or_si256(
        _mm256_or_si256(OutsideTurnRange(A), OutsideTurnRange(B)), OutsideTurnRange(C));
    if (!_mm256_testz_si256(outside, outside)) [[unlikely]]
      break;
    const __m256 a = Gather<kA>(A, B, C), b = Gather<kB>(A, B, C);
    const __m256d aLow = Low(a), aHigh = High(a), bLow = Low(b), bHigh = High(b);
    const __m256d naLow = _mm256_add_pd(_mm256_mul_pd(aLow, c), _mm256_mul_pd(bLow, p));
    const __m256d nbLow = _mm256_add_pd(_mm256_mul_pd(aLow, q), _mm256_mul_pd(bLow, c));
    const __m256d naHigh = _mm256_add_pd(_mm256_mul_pd(aHigh, c), _mm256_mul_pd(bHigh, p));
    const __m256d nbHigh = _mm256_add_pd(_mm256_mul_pd(aHigh, q), _mm256_mul_pd(bHigh, c));
    const __m256i undecided = _mm256_or_si256(Undecided(naLow, nbLow), Undecided(naHigh, nbHigh));
    if (!_mm256_testz_si256(undecided, undecided)) [[unlikely]]
      break;
    const __m256 na = Narrowed(naLow, naHigh), nb = Narrowed(nbLow, nbHigh);
    _mm256_storeu_ps(f, PutBack<0, kA, kB>(A, na, nb));
    _mm256_storeu_ps(f + 8, PutBack<1, kA, kB>(B, na, nb));
    _mm256_storeu_ps(f + 16, PutBack<2, kA, kB>(C, na, nb));
  }
  return i;
}

}  // namespace

int TurnEightsAvx2(float* coordinates, int from, int count, bool yaw, float cosStep,
                   float sinStep) {
  const __m256d c = _mm256_set1_pd(cosStep);
  const __m256d p = _mm256_set1_pd(yaw ? sinStep : -sinStep);
  const __m256d q = _mm256_set1_pd(yaw ? -sinStep : sinStep);
  return yaw ? TurnEights<0, 2>(coordinates, from, count, c, p, q)
             : TurnEights<1, 2>(coordinates, from, count, c, p, q);
}

}  // namespace viewer::eight
