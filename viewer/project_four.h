// The projection four vertices at a time (docs/stage-bounds.md, section 4.1), shared by
// project.cpp (SSE2's operations, or NEON's and SIMD128's through SIMDe) and project_avx2.cpp
// (whose eights take the same steps in AVX2's encoding, run only where the fill's Form::kAvx2
// runs). Every
// function here is inlined wherever it is used, so that the file built for AVX2 keeps no copy
// of it out of line that another file's callers could be linked to; the rows are reached
// through plain pointers for the same reason.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "display/fill_corner.h"
#include "display/simd.h"
#include "viewer/model.h"
#include "viewer/project.h"
#include "viewer/state.h"

namespace viewer::four {

// See NearGuardReach's comment in project.cpp.
inline constexpr double kReach = 16000.0;

// The rows the projection reads and writes, each from vertex 1's.
struct Rows {
  const Vec3* vertices;
  const Vec3* normals;
  display::TriangleCorner* corners;
  uint8_t* ready;
};

// Four vertices' x, y and z (or their normals'), a vertex to a lane.
struct Lanes {
  __m128 x, y, z;
};
[[gnu::always_inline]] inline Lanes LanesOf(const Vec3* rows, const uint16_t* listed) {
  const auto load = [rows](unsigned v) __attribute__((always_inline)) {
    const Vec3& p = rows[std::size_t{v} - 1];
    return _mm_movelh_ps(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&p.x))),
                         _mm_load_ss(&p.z));
  };
  const __m128 r0 = load(listed[0]), r1 = load(listed[1]), r2 = load(listed[2]),
               r3 = load(listed[3]);
  const __m128 xy01 = _mm_unpacklo_ps(r0, r1), xy23 = _mm_unpacklo_ps(r2, r3);
  const __m128 z01 = _mm_unpackhi_ps(r0, r1), z23 = _mm_unpackhi_ps(r2, r3);
  return {_mm_movelh_ps(xy01, xy23), _mm_movehl_ps(xy23, xy01), _mm_movelh_ps(z01, z23)};
}

[[gnu::always_inline]] inline __m128d Widened(__m128 v, int half) {
  return _mm_cvtps_pd(half == 0 ? v : _mm_movehl_ps(v, v));
}
[[gnu::always_inline]] inline __m128d Select(__m128d mask, __m128d a, __m128d b) {
  return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

// Two of the four vertices (one half): the factor where doubles decide it, the screen point
// where it is within reach.
struct HalfProjection {
  int decided;          // bits 0 and 1: in front of the eye and the factor decided, or not in front
  int reach;            // bits 0 and 1: in front, decided and within reach
  __m128i column, row;  // lanes 0 and 1
};
[[gnu::always_inline]] inline void ProjectHalf(const Lanes& p, int half, HalfProjection& out) {
  const __m128d eye = _mm_set1_pd(EyeDistance), one = _mm_set1_pd(1.0);
  const __m128d x = Widened(p.x, half), y = Widened(p.y, half), z = Widened(p.z, half);
  const __m128d front = _mm_cmplt_pd(z, eye);
  // 100 - z, and whether it is exact (the error of the rounded sum, as numbers' SumError).
  const __m128d minusZ = _mm_xor_pd(z, _mm_set1_pd(-0.0));
  const __m128d d = _mm_add_pd(eye, minusZ);
  const __m128d bb = _mm_sub_pd(d, eye);
  const __m128d error = _mm_add_pd(_mm_sub_pd(eye, _mm_sub_pd(d, bb)), _mm_sub_pd(minusZ, bb));
  // Behind the eye the quotient is not wanted: 1 in its place, so nothing divides by zero.
  const __m128d s = _mm_div_pd(_mm_set1_pd(FocalLength), Select(front, d, one));
  const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), s);
  const __m128i low = _mm_and_si128(_mm_castpd_si128(s), _mm_set1_epi64x(0x1fffffff));
  const int onBoundary =
      display::simd::MoveMaskLow32(_mm_cmpeq_epi32(low, _mm_set1_epi64x(0x10000000)));
  const __m128d normal = _mm_and_pd(_mm_cmpge_pd(magnitude, _mm_set1_pd(0x1p-126)),
                                    _mm_cmplt_pd(magnitude, _mm_set1_pd(0x1p127)));
  const __m128d decided = _mm_and_pd(_mm_cmpeq_pd(error, _mm_setzero_pd()), normal);
  const int frontBits = _mm_movemask_pd(front);
  out.decided = (~frontBits | (_mm_movemask_pd(decided) & ~onBoundary)) & 3;
  // The factor as a single (one rounding of a double of the normal range), widened back; x p
  // and y p exact, and their reach.
  const __m128 single = _mm_cvtpd_ps(s);
  const __m128d factor = _mm_cvtps_pd(single);
  const __m128d px = _mm_mul_pd(x, factor), py = _mm_mul_pd(y, factor);
  const __m128d reachLimit = _mm_set1_pd(kReach), sign = _mm_set1_pd(-0.0);
  const __m128d within = _mm_and_pd(_mm_cmple_pd(_mm_andnot_pd(sign, px), reachLimit),
                                    _mm_cmple_pd(_mm_andnot_pd(sign, py), reachLimit));
  out.reach = frontBits & out.decided & _mm_movemask_pd(within);
  // Nearest, ties to even, as numbers::RoundExactToInt32, of the lanes within reach (0 in the
  // others, which are not converted from what they hold).
  const __m128d shift = _mm_set1_pd(0x1.8p52);
  const __m128d wx = _mm_and_pd(within, _mm_sub_pd(_mm_add_pd(px, shift), shift));
  const __m128d wy = _mm_and_pd(within, _mm_sub_pd(_mm_add_pd(py, shift), shift));
  out.column = _mm_add_epi32(_mm_cvttpd_epi32(wx), _mm_set1_epi32(ScreenCentreX));
  out.row = _mm_add_epi32(_mm_cvttpd_epi32(wy), _mm_set1_epi32(ScreenCentreY));
}

// Lanes whose component a 6-byte real holds as it stands (ExactlyReal48, lane by lane).
[[gnu::always_inline]] inline __m128i ExactlyReal48Lanes(__m128 v) {
  const __m128i magnitude = _mm_and_si128(_mm_castps_si128(v), _mm_set1_epi32(0x7fffffff));
  constexpr uint32_t kLeast = 0x00200000u, kBeyond = 0x7f000000u;
  // magnitude - least below beyond - least as unsigned: both flipped at the top bit, as signed.
  const __m128i flip = _mm_set1_epi32(INT32_MIN);
  const __m128i offset =
      _mm_xor_si128(_mm_sub_epi32(magnitude, _mm_set1_epi32(static_cast<int32_t>(kLeast))), flip);
  const __m128i inside = _mm_cmpgt_epi32(
      _mm_set1_epi32(static_cast<int32_t>((kBeyond - kLeast) ^ 0x80000000u)), offset);
  return _mm_or_si128(inside, _mm_cmpeq_epi32(magnitude, _mm_setzero_si128()));
}

// Four bits spread to four bytes: bit i of m to the lowest bit of byte i. A built-in array,
// read without a call even where nothing is inlined.
struct Spread {
  uint32_t bytes[16];
};
inline constexpr Spread kSpread = [] {
  Spread spread{};
  for (uint32_t m = 0; m < 16; ++m) {
    for (int i = 0; i < 4; ++i) spread.bytes[m] |= (m >> i & 1) << 8 * i;
  }
  return spread;
}();

// Lanes whose exponent bits are all ones.
[[gnu::always_inline]] inline __m128i NotFinite(__m128 v, __m128i exponent) {
  return _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(v), exponent), exponent);
}

// The four lanes' projection (bit i, or lane i, for listed[i]).
struct FourProjection {
  int decided;            // in front of the eye and the factor decided, or not in front
  int reach;              // in front, decided and within reach
  __m128i columns, rows;  // within reach, or 0 plus the centre: within 16160 of 0 either way
};

// SSE2's form: two halves of two lanes in doubles.
struct ByHalves {
  [[gnu::always_inline]] static FourProjection Project(const Lanes& p) {
    HalfProjection lo, hi;
    ProjectHalf(p, 0, lo);
    ProjectHalf(p, 1, hi);
    return {lo.decided | hi.decided << 2, lo.reach | hi.reach << 2,
            _mm_unpacklo_epi64(lo.column, hi.column), _mm_unpacklo_epi64(lo.row, hi.row)};
  }
};

// ProjectVertex for four listed vertices at once, a vertex to a lane (docs/stage-bounds.md,
// section 4.1). Gives the lanes ProjectVertex must do again (bit i for listed[i]): those
// whose factor the doubles leave undecided, and all four, with nothing written, where a
// coordinate is not finite (which the lanes' ordered comparisons would fault on).
// The doubles' part is Projector::Project's (ByHalves: where AVX2 runs, the eights of
// project_avx2.cpp take every vertex instead).
template <typename Projector>
[[gnu::always_inline]] inline int ProjectFour(const Rows& rows, const uint16_t* listed) {
  const Lanes p = LanesOf(rows.vertices, listed);
  const __m128i exponent = _mm_set1_epi32(0x7f800000);
  if (_mm_movemask_epi8(
          _mm_or_si128(_mm_or_si128(NotFinite(p.x, exponent), NotFinite(p.y, exponent)),
                       NotFinite(p.z, exponent))) != 0) [[unlikely]] {
    return 0xf;
  }
  const FourProjection projected = Projector::Project(p);
  const int decided = projected.decided, reach = projected.reach;
  const Lanes n = LanesOf(rows.normals, listed);
  const __m128i exact = _mm_and_si128(
      _mm_and_si128(ExactlyReal48Lanes(n.x), ExactlyReal48Lanes(n.y)), ExactlyReal48Lanes(n.z));
  const int normalBits = _mm_movemask_ps(_mm_castsi128_ps(exact));
  // Every lane's corner is written; the ready bits say which parts of it hold. The lanes
  // whose normal is not held get the normal 0, so that only singles a 6-byte real holds reach
  // the corners' preparation; those the doubles leave undecided are done again by the caller.
  const __m128 held = _mm_castsi128_ps(exact);
  // The rows' places read before the first store (a byte's store could alias them).
  uint8_t* const readyRows = rows.ready;
  display::TriangleCorner* const cornerRows = rows.corners;
  display::TriangleCorner* const corners[4] = {
      &cornerRows[std::size_t{listed[0]} - 1], &cornerRows[std::size_t{listed[1]} - 1],
      &cornerRows[std::size_t{listed[2]} - 1], &cornerRows[std::size_t{listed[3]} - 1]};
  const int onScreen = display::fast::PrepareFourCorners(
      display::fast::CornerLanes{projected.columns, projected.rows, _mm_and_ps(n.x, held),
                                 _mm_and_ps(n.y, held), _mm_and_ps(n.z, held)},
      corners);
  // Each lane's ready bits in its own byte of a word, lane 0 in the lowest.
  const uint32_t ready = kSpread.bytes[reach] * kPointReady |
                         kSpread.bytes[normalBits] * kNormalReady |
                         kSpread.bytes[reach & normalBits & onScreen] * kCornerReady;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    readyRows[std::size_t{listed[i]} - 1] = static_cast<uint8_t>(ready >> 8 * i);
  }
  return ~decided & 0xf;
}

// ProjectFour<Projector> over listed[0..count) in fours (count's last count % 4 left). The vertices
// ProjectVertex must do again are gathered at the front of the list, over places the fours
// have already read (the k-th of them goes to a place no later than its own); gives how many.
template <typename Projector>
[[gnu::always_inline]] inline int ProjectFours(const Rows& rows, uint16_t* listed, int count) {
  int again = 0;
  for (int i = 0; i + 4 <= count; i += 4) {
    const int lanes = ProjectFour<Projector>(rows, listed + i);
    if (lanes != 0) [[unlikely]] {
      for (int j = 0; j < 4; ++j) {
        if ((lanes >> j & 1) != 0) listed[again++] = listed[i + j];
      }
    }
  }
  return again;
}

// Every vertex from 1 to eights (a multiple of 8) eight at a time, the doubles four lanes at
// once, built for AVX2 (project_avx2.cpp, docs/stage-bounds.md 4.6); only where Form::kAvx2
// runs. Writes to again[0..) the vertices ProjectVertex must do again, in ascending order, and
// gives how many.
int ProjectEightsAvx2(const Rows& rows, int eights, uint16_t* again);

}  // namespace viewer::four
