// The projection four vertices at a time, built for AVX2 (and only where the compiler can
// build a file for it apart from the rest), run only where the fill's Form::kAvx2 runs. The
// code is project_four.h's but for the doubles, which take the four lanes in one vector
// instead of two halves of two: ProjectHalf's operations lane for lane, each the 256-bit form
// of the same IEEE operation (docs/stage-bounds.md, section 4.4), so the same results and
// faults. No multiply is fused with an add: the file is built without FMA and without
// contraction. Nothing here is inline code of another file kept out of line (project_four.h
// says why).
#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstring>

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
    // The low 29 bits of each 64-bit lane: the upper half of the masked lane is 0, as is the
    // pattern's, so the 64-bit comparison is the comparison of the low 32 bits.
    const __m256i low = _mm256_and_si256(_mm256_castpd_si256(s), _mm256_set1_epi64x(0x1fffffff));
    const __m256d onBoundary =
        _mm256_castsi256_pd(_mm256_cmpeq_epi64(low, _mm256_set1_epi64x(0x10000000)));
    // In front the quotient lies from some 2^-119.9 to 2^25.1, in the singles' normal range
    // (4.6): that test of 4.1 is true in every lane it decides. Undecided: in front, and the
    // sum not exact or the quotient on a boundary (the error is never a NaN: d is finite).
    const __m256d undecided = _mm256_and_pd(
        front, _mm256_or_pd(_mm256_cmp_pd(error, _mm256_setzero_pd(), _CMP_NEQ_OQ), onBoundary));
    FourProjection out;
    out.decided = ~_mm256_movemask_pd(undecided) & 0xf;
    // The factor as a single (one rounding of a double of the normal range), widened back;
    // x p and y p exact, and their reach.
    const __m256d factor = _mm256_cvtps_pd(_mm256_cvtpd_ps(s));
    const __m256d px = _mm256_mul_pd(x, factor), py = _mm256_mul_pd(y, factor);
    const __m256d reachLimit = _mm256_set1_pd(kReach);
    const __m256d within =
        _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, px), reachLimit, _CMP_LE_OS),
                      _mm256_cmp_pd(_mm256_andnot_pd(sign, py), reachLimit, _CMP_LE_OS));
    out.reach = _mm256_movemask_pd(_mm256_andnot_pd(undecided, _mm256_and_pd(front, within)));
    // Nearest, ties to even, as numbers::RoundExactToInt32, of the lanes within reach, with
    // the centre added in the same exact subtraction (4.6); 0 in the others, which are not
    // converted from what they hold.
    const __m256d shift = _mm256_set1_pd(0x1.8p52);
    const __m256d wx = _mm256_and_pd(
        within, _mm256_sub_pd(_mm256_add_pd(px, shift), _mm256_set1_pd(0x1.8p52 - ScreenCentreX)));
    const __m256d wy = _mm256_and_pd(
        within, _mm256_sub_pd(_mm256_add_pd(py, shift), _mm256_set1_pd(0x1.8p52 - ScreenCentreY)));
    out.columns = _mm256_cvttpd_epi32(wx);
    out.rows = _mm256_cvttpd_epi32(wy);
    return out;
  }
};

// A word in all eight lanes, broadcast from memory: one instruction, where GCC builds a splat
// of an immediate in three inside the loop once the registers run out.
template <uint32_t kValue>
inline constexpr float kWordAsSingle = std::bit_cast<float>(kValue);
template <uint32_t kValue>
[[gnu::always_inline]] inline __m256i Splat() {
  return _mm256_castps_si256(_mm256_broadcast_ss(&kWordAsSingle<kValue>));
}

// Eight vertices' x, y and z (or their normals'), vertex i in lane i: the 24 singles of eight
// rows in a row, read in six 16-byte loads and sorted by five shuffles, each within its
// 128-bit half (the low half vertices 0 to 3, the high half 4 to 7).
static_assert(sizeof(Vec3) == 12 && offsetof(Vec3, y) == 4 && offsetof(Vec3, z) == 8);
struct EightLanes {
  __m256 x, y, z;
};
[[gnu::always_inline]] inline EightLanes EightOf(const Vec3* rows) {
  const float* const f = &rows->x;
  // Halves: x0 y0 z0 x1 | x4 y4 z4 x5, y1 z1 x2 y2 | y5 z5 x6 y6, z2 x3 y3 z3 | z6 x7 y7 z7.
  const __m256 m03 =
      _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f)), _mm_loadu_ps(f + 12), 1);
  const __m256 m14 =
      _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f + 4)), _mm_loadu_ps(f + 16), 1);
  const __m256 m25 =
      _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f + 8)), _mm_loadu_ps(f + 20), 1);
  const __m256 xy = _mm256_shuffle_ps(m14, m25, _MM_SHUFFLE(2, 1, 3, 2));  // x2 y2 x3 y3
  const __m256 yz = _mm256_shuffle_ps(m03, m14, _MM_SHUFFLE(1, 0, 2, 1));  // y0 z0 y1 z1
  return {_mm256_shuffle_ps(m03, xy, _MM_SHUFFLE(2, 0, 3, 0)),
          _mm256_shuffle_ps(yz, xy, _MM_SHUFFLE(3, 1, 2, 0)),
          _mm256_shuffle_ps(yz, m25, _MM_SHUFFLE(3, 0, 3, 1))};
}

[[gnu::always_inline]] inline Lanes HalfOf(const EightLanes& p, int half) {
  if (half == 0) {
    return {_mm256_castps256_ps128(p.x), _mm256_castps256_ps128(p.y), _mm256_castps256_ps128(p.z)};
  }
  return {_mm256_extractf128_ps(p.x, 1), _mm256_extractf128_ps(p.y, 1),
          _mm256_extractf128_ps(p.z, 1)};
}

// A normal's components, eight lanes: each with its magnitude's bits, whether it is zero (of
// either sign), and whether a 6-byte real holds it as it stands (ExactlyReal48Lanes: zero, or a
// magnitude from 2^-128 to below 2^127).
struct Component {
  __m256i bits, magnitude, zero, held;
};
[[gnu::always_inline]] inline Component ComponentOf(__m256 v) {
  constexpr uint32_t kLeast = 0x00200000u, kBeyond = 0x7f000000u;
  Component c;
  c.bits = _mm256_castps_si256(v);
  c.magnitude = _mm256_and_si256(c.bits, _mm256_set1_epi32(0x7fffffff));
  c.zero = _mm256_cmpeq_epi32(c.magnitude, _mm256_setzero_si256());
  // magnitude - least below beyond - least as unsigned: both flipped at the top bit, as signed.
  const __m256i offset = _mm256_xor_si256(
      _mm256_sub_epi32(c.magnitude, _mm256_set1_epi32(static_cast<int32_t>(kLeast))),
      _mm256_set1_epi32(INT32_MIN));
  const __m256i inside = _mm256_cmpgt_epi32(Splat<(kBeyond - kLeast) ^ 0x80000000u>(), offset);
  c.held = _mm256_or_si256(inside, c.zero);
  return c;
}

// Eight bits spread to eight bytes: bit i of m to the lowest bit of byte i (little-endian).
struct SpreadEight {
  uint64_t bytes[256];
};
inline constexpr SpreadEight kSpreadEight = [] {
  SpreadEight spread{};
  for (uint64_t m = 0; m < 256; ++m) {
    for (int i = 0; i < 8; ++i) spread.bytes[m] |= (m >> i & 1) << 8 * i;
  }
  return spread;
}();
static_assert(std::endian::native == std::endian::little);

// PrepareFourCorners' fields for eight corners in a row, corners[0..7], written whole: lane i's
// corner in three stores, its single normal (x y z 0), its largest magnitude and normal as
// doubles (one 32-byte store of the four singles widened), and its point, key and flags with 0
// in the padding. The values are PrepareFourCornersStoring's, lane for lane (4.6).
[[gnu::always_inline]] inline int PrepareEightCorners(__m256i column, __m256i row,
                                                      const Component (&n)[3],
                                                      display::TriangleCorner* corners) {
  // The lanes whose normal a 6-byte real holds keep it, every zero made +0, the others get
  // the normal 0, so that only such singles are widened below, as in PrepareFourCorners.
  const __m256i held = _mm256_and_si256(_mm256_and_si256(n[0].held, n[1].held), n[2].held);
  const auto cleaned = [&](const Component& c) __attribute__((always_inline)) {
    return _mm256_castsi256_ps(_mm256_and_si256(_mm256_andnot_si256(c.zero, c.bits), held));
  };
  const __m256 x = cleaned(n[0]), y = cleaned(n[1]), z = cleaned(n[2]);
  // The largest magnitude: for the held lanes (finite, none -0) the largest single is the
  // largest word, as unsigned; 0 in the others.
  const __m256 largest = _mm256_castsi256_ps(_mm256_and_si256(
      _mm256_max_epu32(_mm256_max_epu32(n[0].magnitude, n[1].magnitude), n[2].magnitude), held));
  const __m256i smallLanes = _mm256_cmpgt_epi32(Splat<0x49800000u>(), _mm256_castps_si256(largest));
  // On the screen: columns 0 to 319 and rows 0 to 199, each a test of the word as unsigned
  // (a negative one is 2^31 or more), which is within its bound exactly where the unsigned
  // minimum of it and the bound is the word itself.
  const auto within = [](__m256i v, __m256i last) __attribute__((always_inline)) {
    return _mm256_cmpeq_epi32(_mm256_min_epu32(v, last), v);
  };
  const __m256i onScreenLanes = _mm256_and_si256(within(column, Splat<machine::kScreenWidth - 1>()),
                                                 within(row, Splat<machine::kScreenHeight - 1>()));
  const int onScreen = _mm256_movemask_ps(_mm256_castsi256_ps(onScreenLanes));
  const __m256i key = _mm256_or_si256(_mm256_slli_epi32(row, 11), _mm256_slli_epi32(column, 2));
  // Rows largest, x, y, z: a transposition within each half; r[k] holds corner k (low half)
  // and corner k + 4 (high half).
  const __m256 t0 = _mm256_unpacklo_ps(largest, x), t1 = _mm256_unpacklo_ps(y, z);
  const __m256 t2 = _mm256_unpackhi_ps(largest, x), t3 = _mm256_unpackhi_ps(y, z);
  const __m256 r[4] = {_mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0)),
                       _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2)),
                       _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0)),
                       _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2))};
  // The last 16 bytes, transposed alike: point (column in the low half), key, flags, 0.
  const __m256i point = _mm256_or_si256(_mm256_and_si256(column, _mm256_set1_epi32(0xffff)),
                                        _mm256_slli_epi32(row, 16));
  const __m256i flags = _mm256_or_si256(_mm256_srli_epi32(onScreenLanes, 31),
                                        _mm256_slli_epi32(_mm256_srli_epi32(smallLanes, 31), 8));
  const __m256i pk01 = _mm256_unpacklo_epi32(point, key), pk23 = _mm256_unpackhi_epi32(point, key);
  const __m256i f01 = _mm256_unpacklo_epi32(flags, _mm256_setzero_si256()),
                f23 = _mm256_unpackhi_epi32(flags, _mm256_setzero_si256());
  const __m256i tail[4] = {_mm256_unpacklo_epi64(pk01, f01), _mm256_unpackhi_epi64(pk01, f01),
                           _mm256_unpacklo_epi64(pk23, f23), _mm256_unpackhi_epi64(pk23, f23)};
  auto* const bytes = reinterpret_cast<unsigned char*>(corners);
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    // x y z 0: the row moved down one single within each half.
    const __m256 single = _mm256_castsi256_ps(_mm256_srli_si256(_mm256_castps_si256(r[k]), 4));
    unsigned char* const low = bytes + 64 * k;
    unsigned char* const high = bytes + 64 * (k + 4);
    _mm_store_ps(reinterpret_cast<float*>(low), _mm256_castps256_ps128(single));
    _mm256_storeu_pd(reinterpret_cast<double*>(low + 16),
                     _mm256_cvtps_pd(_mm256_castps256_ps128(r[k])));
    _mm_store_si128(reinterpret_cast<__m128i*>(low + 48), _mm256_castsi256_si128(tail[k]));
    _mm_store_ps(reinterpret_cast<float*>(high), _mm256_extractf128_ps(single, 1));
    _mm256_storeu_pd(reinterpret_cast<double*>(high + 16),
                     _mm256_cvtps_pd(_mm256_extractf128_ps(r[k], 1)));
    _mm_store_si128(reinterpret_cast<__m128i*>(high + 48), _mm256_extracti128_si256(tail[k], 1));
  }
  return onScreen;
}

// ProjectFour's work for the eight vertices from rows' place `first` (0-based), written in
// place; gives the lanes ProjectVertex must do again (bit i for vertex first + 1 + i).
[[gnu::always_inline]] inline int ProjectEight(const Rows& rows, std::size_t first) {
  const EightLanes p = EightOf(rows.vertices + first);
  const __m256i exponent = _mm256_set1_epi32(0x7f800000);
  const auto notFinite = [&](__m256 v) __attribute__((always_inline)) {
    return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_castps_si256(v), exponent), exponent);
  };
  const __m256i anyNotFinite =
      _mm256_or_si256(_mm256_or_si256(notFinite(p.x), notFinite(p.y)), notFinite(p.z));
  if (!_mm256_testz_si256(anyNotFinite, anyNotFinite)) [[unlikely]] {
    return 0xff;
  }
  const FourProjection lo = Wide::Project(HalfOf(p, 0)), hi = Wide::Project(HalfOf(p, 1));
  const int decided = lo.decided | hi.decided << 4, reach = lo.reach | hi.reach << 4;
  const EightLanes normals = EightOf(rows.normals + first);
  const Component n[3] = {ComponentOf(normals.x), ComponentOf(normals.y), ComponentOf(normals.z)};
  const int normalBits = _mm256_movemask_ps(
      _mm256_castsi256_ps(_mm256_and_si256(_mm256_and_si256(n[0].held, n[1].held), n[2].held)));
  int onScreen;
  if constexpr (display::fast::kCornerStoredWhole) {
    onScreen = PrepareEightCorners(_mm256_set_m128i(hi.columns, lo.columns),
                                   _mm256_set_m128i(hi.rows, lo.rows), n, rows.corners + first);
  } else {
    // A corner laid out otherwise: four at a time, field by field, from the held normals.
    const __m256 held =
        _mm256_castsi256_ps(_mm256_and_si256(_mm256_and_si256(n[0].held, n[1].held), n[2].held));
    const EightLanes h{_mm256_and_ps(normals.x, held), _mm256_and_ps(normals.y, held),
                       _mm256_and_ps(normals.z, held)};
    const Lanes nl = HalfOf(h, 0), nh = HalfOf(h, 1);
    display::TriangleCorner* const c = rows.corners + first;
    display::TriangleCorner* const low[4] = {c, c + 1, c + 2, c + 3};
    display::TriangleCorner* const high[4] = {c + 4, c + 5, c + 6, c + 7};
    onScreen = display::fast::PrepareFourCorners({lo.columns, lo.rows, nl.x, nl.y, nl.z}, low) |
               display::fast::PrepareFourCorners({hi.columns, hi.rows, nh.x, nh.y, nh.z}, high)
                   << 4;
  }
  const uint64_t ready = kSpreadEight.bytes[reach] * kPointReady |
                         kSpreadEight.bytes[normalBits] * kNormalReady |
                         kSpreadEight.bytes[reach & normalBits & onScreen] * kCornerReady;
  std::memcpy(rows.ready + first, &ready, sizeof ready);
  return ~decided & 0xff;
}

}  // namespace

int ProjectEightsAvx2(const Rows& given, int eights, uint16_t* again) {
  // The rows' places read once: the stores may alias anything, the caller's Rows included.
  const Rows rows = given;
  int count = 0;
  for (int v = 0; v < eights; v += 8) {
    const int lanes = ProjectEight(rows, static_cast<std::size_t>(v));
    if (lanes != 0) [[unlikely]] {
      for (int j = 0; j < 8; ++j) {
        if ((lanes >> j & 1) != 0) again[count++] = static_cast<uint16_t>(v + 1 + j);
      }
    }
  }
  return count;
}

}  // namespace viewer::four
