// The cull's scan of the usual range and its facing test eight at a time, built for AVX2 (and
// only where the compiler can build a file for it apart from the rest), run only where
// Form::kAvx2 runs. Why each gives what cull.cpp's fast form gives: docs/stage-bounds.md,
// 2.9 and 2.10. No multiply is fused with an add: the file is built without FMA and without
// contraction. Nothing here is inline code of another file kept out of line.
#include <immintrin.h>

#include <array>
#include <bit>
#include <cstddef>

#include "viewer/cull_eight.h"

#if !defined(__AVX2__) || defined(__FMA__)
#error "this file is built with AVX2 and without FMA"
#endif

namespace viewer::eight {
namespace {

static_assert(sizeof(Vec3) == 3 * sizeof(float) && sizeof(Face) == 3 * sizeof(uint16_t),
              "the coordinates and the faces' corners are read as runs");

// After the blends of ListFacingEightsAvx2, lane j of the corners holds face kFaceOfLane[j] of
// the eight.
constexpr std::array<int, 8> kFaceOfLane = {0, 3, 6, 1, 4, 7, 2, 5};

// For the lanes' facing bits m: the faces of the eight whose lanes are set, ascending, from
// lane 0 (the lanes past their number hold 0).
struct alignas(16) Listed {
  uint16_t faces[8];
};
constexpr std::array<Listed, 256> MakeListed() {
  std::array<Listed, 256> table{};
  for (int m = 0; m < 256; ++m) {
    int n = 0;
    for (int face = 0; face < 8; ++face) {
      for (int lane = 0; lane < 8; ++lane) {
        if (kFaceOfLane[lane] == face && (m >> lane & 1) != 0) {
          table[m].faces[n++] = static_cast<uint16_t>(face);
        }
      }
    }
  }
  return table;
}
constexpr std::array<Listed, 256> kListed = MakeListed();

// The 16-bit corners of eight faces (24 in a run, 3 a face) as the three corners' rows,
// each 8 lanes of (index - 1) times 3: the offset of the vertex's x among the coordinates.
// Corner c of face k is element 3k + c, which is lane (3k + c) mod 8 of the run's vector
// (3k + c) div 8: each corner takes its eight from distinct lanes of the three vectors, so
// two blends gather them, in the lane order 0, 3, 6, 1, 4, 7, 2, 5 for corner 1 and that
// order turned by one lane (corner 2) and by two (corner 3), which the alignr undo.
struct CornerOffsets {
  __m256i a, b, c;
};
[[gnu::always_inline]] inline __m256i OffsetsOf(__m128i corners) {
  const __m128i fromZero = _mm_sub_epi16(corners, _mm_set1_epi16(1));
  return _mm256_mullo_epi32(_mm256_cvtepu16_epi32(fromZero), _mm256_set1_epi32(3));
}
[[gnu::always_inline]] inline CornerOffsets OffsetsOfEight(const Face* eight) {
  const auto* run = reinterpret_cast<const __m128i*>(eight);
  const __m128i v0 = _mm_loadu_si128(run), v1 = _mm_loadu_si128(run + 1);
  const __m128i v2 = _mm_loadu_si128(run + 2);
  const __m128i a = _mm_blend_epi16(_mm_blend_epi16(v0, v1, 0x92), v2, 0x24);
  const __m128i b = _mm_blend_epi16(_mm_blend_epi16(v0, v1, 0x24), v2, 0x49);
  const __m128i c = _mm_blend_epi16(_mm_blend_epi16(v0, v1, 0x49), v2, 0x92);
  return {OffsetsOf(a), OffsetsOf(_mm_alignr_epi8(b, b, 2)), OffsetsOf(_mm_alignr_epi8(c, c, 4))};
}

}  // namespace

// On the magnitude's bits m of each coordinate: the largest m, and the least of m - 1, which
// wraps a 0 round to the largest word so that a zero never is the least. The eights are usual
// exactly when the largest m is below kBeyondUsual and the least m - 1 is at least
// kLeastUsual - 1 (docs/stage-bounds.md, 2.9).
bool UsualEightsAvx2(const float* coordinates, int eights) {
  const __m256i magnitudeMask = _mm256_set1_epi32(0x7fffffff), one = _mm256_set1_epi32(1);
  __m256i largest = _mm256_setzero_si256(), least = _mm256_set1_epi32(-1);
  const auto take = [&](const float* eight) {
    const __m256i m = _mm256_and_si256(_mm256_castps_si256(_mm256_loadu_ps(eight)), magnitudeMask);
    largest = _mm256_max_epu32(largest, m);
    least = _mm256_min_epu32(least, _mm256_sub_epi32(m, one));
  };
  int i = 0;
  for (; i + 2 <= eights; i += 2) {
    take(coordinates + 8 * i);
    take(coordinates + 8 * i + 8);
  }
  if (i < eights) take(coordinates + 8 * i);
  const __m256i highest = _mm256_set1_epi32(static_cast<int>(kBeyondUsual - 1));
  const __m256i lowest = _mm256_set1_epi32(static_cast<int>(kLeastUsual - 1));
  const __m256i below = _mm256_cmpeq_epi32(_mm256_max_epu32(largest, highest), highest);
  const __m256i above = _mm256_cmpeq_epi32(_mm256_min_epu32(least, lowest), lowest);
  return _mm256_movemask_epi8(_mm256_and_si256(below, above)) == -1;
}

// Eight faces a round: the x and y of their corners gathered, the edges as cull.cpp forms
// them, and t < 0 decided from the products rounded to single where they differ, from the
// exact products where they are equal (docs/stage-bounds.md, 2.10); the facing faces' numbers
// then stored, ascending, by one store of eight.
int ListFacingEightsAvx2(const Vec3* vertices, const Face* faces, int eights, uint16_t* facing) {
  const float* const xs = &vertices->x;
  const float* const ys = &vertices->y;
  int count = 0;
  __m128i first = _mm_set1_epi16(1);
  for (int e = 0; e < eights; ++e) {
    const CornerOffsets at = OffsetsOfEight(faces + std::size_t{8} * static_cast<unsigned>(e));
    const __m256 bx = _mm256_i32gather_ps(xs, at.b, 4), by = _mm256_i32gather_ps(ys, at.b, 4);
    const __m256 ux = _mm256_sub_ps(_mm256_i32gather_ps(xs, at.a, 4), bx);
    const __m256 uy = _mm256_sub_ps(_mm256_i32gather_ps(ys, at.a, 4), by);
    const __m256 wx = _mm256_sub_ps(_mm256_i32gather_ps(xs, at.c, 4), bx);
    const __m256 wy = _mm256_sub_ps(_mm256_i32gather_ps(ys, at.c, 4), by);
    const __m256 p1 = _mm256_mul_ps(ux, wy), p2 = _mm256_mul_ps(uy, wx);
    unsigned lanes = static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(p1, p2, _CMP_LT_OQ)));
    unsigned equal = static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(p1, p2, _CMP_EQ_OQ)));
    if (equal != 0) [[unlikely]] {
      alignas(32) float edges[4][8];
      _mm256_store_ps(edges[0], ux);
      _mm256_store_ps(edges[1], uy);
      _mm256_store_ps(edges[2], wx);
      _mm256_store_ps(edges[3], wy);
      for (; equal != 0; equal &= equal - 1) {
        const int j = std::countr_zero(equal);
        const double exact1 = static_cast<double>(edges[0][j]) * static_cast<double>(edges[3][j]);
        const double exact2 = static_cast<double>(edges[1][j]) * static_cast<double>(edges[2][j]);
        lanes |= static_cast<unsigned>(exact1 < exact2) << j;
      }
    }
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(facing + count),
        _mm_add_epi16(first,
                      _mm_load_si128(reinterpret_cast<const __m128i*>(kListed[lanes].faces))));
    count += std::popcount(lanes);
    first = _mm_add_epi16(first, _mm_set1_epi16(8));
  }
  return count;
}

}  // namespace viewer::eight
