// The vertex normals' fast form (normals.cpp says why each of its values is the exact form's)
// in AVX2's encoding, built apart from the rest and run only where the stages' Form::kAvx2
// runs. The same single operations on the same lanes in the same order: each face's normal
// added to its corners' sums, faces ascending, a face's corners in order, the faces whose
// normal is +0, +0, +0 passed over; then each sum divided by its vertex's count, eight
// vertices a round (docs/stage-bounds.md, section 3). No multiply is fused with an add: the
// file is built without FMA and without contraction, and it defines nothing but its entry.
#include <immintrin.h>

#include <cstdint>
#include <type_traits>

#include "viewer/normals_eight.h"

#if !defined(__AVX2__) || defined(__FMA__)
#error "this file is built with AVX2 and without FMA"
#endif

namespace viewer::eight {
namespace {

static_assert(sizeof(Vec3) == 12 && sizeof(LaneSums) == 16);

template <bool kEveryCornerNamesAVertex>
[[gnu::always_inline]] inline void Scatter(const NormalRows& rows) {
  const uintptr_t below = reinterpret_cast<uintptr_t>(rows.sums) - sizeof(LaneSums);
  const auto vertices = static_cast<unsigned>(rows.vertexCount);
  const __m128i three = _mm_setr_epi32(-1, -1, -1, 0);
  // `four` holds the face's normal in lanes 0 to 2; lane 3 is made +0.
  const auto add = [&](__m128 four, const uint16_t* corner) {
    // The three words all zero bits: a culled face, passed over.
    if (_mm_testz_si128(_mm_castps_si128(four), three)) return;
    const __m128 normal = _mm_blend_ps(four, _mm_setzero_ps(), 8);
    // Corner c's sum lies c rows of 16 bytes beyond the row before the first (an address
    // formed as a number, as it lies outside the row's array).
    const auto addTo = [&](uint16_t c) {
      if constexpr (!kEveryCornerNamesAVertex) {
        if (c - 1u >= vertices) [[unlikely]]
          return;
      }
      float* const sum = reinterpret_cast<float*>(below + (uintptr_t{c} << 4));
      _mm_store_ps(sum, _mm_add_ps(_mm_load_ps(sum), normal));
    };
    // The three corners in their order, written out.
    addTo(corner[0]);
    addTo(corner[1]);
    addTo(corner[2]);
  };
  // Every face but the last read as 16 bytes (the last word the next face's x), the last as
  // 8 and 4, so that nothing is read beyond the table.
  const float* normal = &rows.faceNormals[0].x;
  const uint16_t* corner = rows.corners;
  const int faces = rows.faceCount;
  for (int f = 0; f + 1 < faces; ++f, normal += 3, corner += 3) add(_mm_loadu_ps(normal), corner);
  if (faces > 0) {
    add(_mm_movelh_ps(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(normal))),
                      _mm_load_ss(normal + 2)),
        corner);
  }
}

}  // namespace

bool ComputeVertexNormalsAvx2(const NormalRows& rows) {
  const int vertices = rows.vertexCount;
  LaneSums* const sums = rows.sums;
  // Zero, hidden from the compiler so that it keeps this loop of stores (two sums each)
  // instead of calling memset, whose string store the profiler counts byte by byte.
  __m256 zero = _mm256_setzero_ps();
  asm("" : "+x"(zero));
  int cleared = 0;
  for (; cleared + 2 <= vertices; cleared += 2) _mm256_storeu_ps(sums[cleared].lanes, zero);
  if (cleared < vertices) _mm_store_ps(sums[cleared].lanes, _mm256_castps256_ps128(zero));
  if (rows.everyCornerNamesAVertex) {
    Scatter<true>(rows);
  } else {
    Scatter<false>(rows);
  }
  // The means. A lane is finite where its magnitude's bits are below those of infinity: the
  // largest magnitude of every lane is kept, unsigned, and compared once at the end.
  const __m256i magnitude = _mm256_set1_epi32(0x7fffffff);
  __m256i largest = _mm256_setzero_si256();
  const uint16_t* const adjacent = rows.adjacent;
  Vec3* const means = rows.means;
  // Count k of eight in lanes 0 to 3 and k + 1 in lanes 4 to 7, for k = 0, 2, 4, 6; and the
  // lanes of a pair of means, x y z of each, packed.
  const __m256i pair0 = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  const __m256i pair1 = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
  const __m256i pair2 = _mm256_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5);
  const __m256i pair3 = _mm256_setr_epi32(6, 6, 6, 6, 7, 7, 7, 7);
  const __m256i packed = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  __m128i largestOfOne = _mm_setzero_si128();
  const auto one = [&](int v) {
    const int count = adjacent[v];
    if (count == 0) return;
    const __m128 m = _mm_div_ps(_mm_load_ps(sums[v].lanes), _mm_cvtepi32_ps(_mm_set1_epi32(count)));
    largestOfOne = _mm_max_epu32(
        largestOfOne, _mm_and_si128(_mm_castps_si128(m), _mm256_castsi256_si128(magnitude)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&means[v].x), _mm_castps_si128(m));
    _mm_store_ss(&means[v].z, _mm_movehl_ps(m, m));
  };
  int v = 0;
  for (; v + 8 <= vertices; v += 8) {
    const __m128i counts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(adjacent + v));
    // A vertex of no face keeps its mean: such an eight goes one vertex at a time.
    if (!_mm_testz_si128(_mm_cmpeq_epi16(counts, _mm_setzero_si128()), _mm_set1_epi32(-1)))
        [[unlikely]] {
      for (int j = v; j < v + 8; ++j) one(j);
      continue;
    }
    const __m256 divisors = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(counts));
    const auto mean = [&](int at, __m256i pair) {
      const __m256 m = _mm256_div_ps(_mm256_loadu_ps(sums[v + at].lanes),
                                     _mm256_permutevar8x32_ps(divisors, pair));
      largest = _mm256_max_epu32(largest, _mm256_and_si256(_mm256_castps_si256(m), magnitude));
      return _mm256_permutevar8x32_ps(m, packed);
    };
    // Each of the first three stores writes 8 bytes beyond its pair, which the next writes
    // again; the last pair is written as 16 and 8 bytes, so nothing beyond the eight.
    _mm256_storeu_ps(&means[v].x, mean(0, pair0));
    _mm256_storeu_ps(&means[v + 2].x, mean(2, pair1));
    _mm256_storeu_ps(&means[v + 4].x, mean(4, pair2));
    const __m256 last = mean(6, pair3);
    _mm_storeu_ps(&means[v + 6].x, _mm256_castps256_ps128(last));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&means[v + 7].y),
                     _mm_castps_si128(_mm256_extractf128_ps(last, 1)));
  }
  for (; v < vertices; ++v) one(v);
  const __m128i both = _mm_max_epu32(
      _mm_max_epu32(_mm256_castsi256_si128(largest), _mm256_extracti128_si256(largest, 1)),
      largestOfOne);
  // Every lane finite: its magnitude's bits below 0x7f800000, infinity's (below 2^31 each, so
  // a signed comparison orders them).
  const __m128i beyond = _mm_cmpgt_epi32(both, _mm_set1_epi32(0x7f7fffff));
  return _mm_testz_si128(beyond, beyond);
}

}  // namespace viewer::eight
