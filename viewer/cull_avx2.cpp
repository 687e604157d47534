// The cull's scan of the usual range and its facing test eight at a time, and the facing
// faces' normals and keys four at a time with their doubles in one vector, built for AVX2
// (and only where the compiler can build a file for it apart from the rest), run only where
// Form::kAvx2 runs. Why each gives what cull.cpp's fast form gives: docs/stage-bounds.md,
// 2.9 to 2.11. No multiply is fused with an add: the file is built without FMA and without
// contraction. Nothing here is inline code of another file kept out of line.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "viewer/cull_eight.h"

#if !defined(__AVX2__) || defined(__FMA__)
#error "this file is built with AVX2 and without FMA"
#endif

namespace viewer::eight {
namespace {

// The tables, the rows and the bits are reached through plain arrays, pointers and builtins:
// the library's and the tables' member functions (operator[], countr_zero, popcount) would be
// kept out of line here by a build without inlining, for other files to link to.
static_assert(sizeof(Vec3) == 3 * sizeof(float), "x and y are read as one pair");
static_assert(sizeof(Face) == 3 * sizeof(uint16_t) && std::is_standard_layout_v<Face>,
              "a face is its three corners");

// Corner k (1 to 3) of the face `face`.
[[gnu::always_inline]] inline unsigned CornerOf(const Face* face, int k) {
  return reinterpret_cast<const uint16_t*>(face)[k - 1];
}

// After the shuffles of ListFacingEightsAvx2, lane j holds face kFaceOfLane[j] of the eight.
constexpr int kFaceOfLane[8] = {0, 1, 4, 5, 2, 3, 6, 7};

// For the lanes' facing bits m: the faces of the eight whose lanes are set, ascending, from
// lane 0 (the lanes past their number hold 0), and their number.
struct alignas(16) Listed {
  uint16_t faces[8];
};
struct ListedTable {
  Listed rows[256];
  uint8_t counts[256];
};
constexpr ListedTable MakeListed() {
  ListedTable table{};
  for (int m = 0; m < 256; ++m) {
    int n = 0;
    for (int face = 0; face < 8; ++face) {
      for (int lane = 0; lane < 8; ++lane) {
        if (kFaceOfLane[lane] == face && (m >> lane & 1) != 0) {
          table.rows[m].faces[n++] = static_cast<uint16_t>(face);
        }
      }
    }
    table.counts[m] = static_cast<uint8_t>(n);
  }
  return table;
}
constexpr ListedTable kListed = MakeListed();

// Vertex i's x and y (i from 1).
[[gnu::always_inline]] inline const float* XYOf(const Vec3* vertices, unsigned i) {
  return &vertices[std::size_t{i} - 1].x;
}

// Corner k of four faces: x and y of each, face by face, (x0, y0, x1, y1 | x2, y2, x3, y3).
[[gnu::always_inline]] inline __m256 CornersOfFour(const Vec3* vertices, const Face* four, int k) {
  const auto pairOf = [&](int a, int b) {
    const __m128 low = _mm_castsi128_ps(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(XYOf(vertices, CornerOf(four + a, k)))));
    return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(XYOf(vertices, CornerOf(four + b, k))));
  };
  return _mm256_insertf128_ps(_mm256_castps128_ps256(pairOf(0, 1)), pairOf(2, 3), 1);
}

// The edges of four faces and their products: (Ux Wy, Uy Wx) face by face, each product of
// two singles rounded to single; `u` and `w` are kept for the exact products.
struct FourProducts {
  __m256 u, w, products;
};
[[gnu::always_inline]] inline FourProducts ProductsOfFour(const Vec3* vertices, const Face* four) {
  const __m256 b = CornersOfFour(vertices, four, 2);
  const __m256 u = _mm256_sub_ps(CornersOfFour(vertices, four, 1), b);
  const __m256 w = _mm256_sub_ps(CornersOfFour(vertices, four, 3), b);
  return {u, w, _mm256_mul_ps(u, _mm256_permute_ps(w, _MM_SHUFFLE(2, 3, 0, 1)))};
}

// Four faces' corners k: their x, y and z, a face to a lane (as cull.cpp's CornersOf).
struct CornerLanes {
  __m128 x, y, z;
};
[[gnu::always_inline]] inline __m128 LoadXYZ(const Vec3& v) {
  return _mm_movelh_ps(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v.x))),
                       _mm_load_ss(&v.z));
}
[[gnu::always_inline]] inline CornerLanes CornersOf(const Vec3* vertices,
                                                    const Face* const (&faces)[4], int k) {
  const __m128 r0 = LoadXYZ(vertices[std::size_t{CornerOf(faces[0], k)} - 1]);
  const __m128 r1 = LoadXYZ(vertices[std::size_t{CornerOf(faces[1], k)} - 1]);
  const __m128 r2 = LoadXYZ(vertices[std::size_t{CornerOf(faces[2], k)} - 1]);
  const __m128 r3 = LoadXYZ(vertices[std::size_t{CornerOf(faces[3], k)} - 1]);
  const __m128 xy01 = _mm_unpacklo_ps(r0, r1), xy23 = _mm_unpacklo_ps(r2, r3);
  const __m128 z01 = _mm_unpackhi_ps(r0, r1), z23 = _mm_unpackhi_ps(r2, r3);
  return {_mm_movelh_ps(xy01, xy23), _mm_movehl_ps(xy23, xy01), _mm_movelh_ps(z01, z23)};
}

[[gnu::always_inline]] inline void StoreNormal(Vec3& n, __m128 xyz) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&n.x), _mm_castps_si128(xyz));
  _mm_store_ss(&n.z, _mm_movehl_ps(xyz, xyz));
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

// Eight faces a round: the x and y of their corners loaded, the edges as cull.cpp forms them,
// and t < 0 decided from the products rounded to single where they differ, from the exact
// products where they are equal (docs/stage-bounds.md, 2.10); the facing faces' numbers then
// stored, ascending, by one store of eight.
int ListFacingEightsAvx2(const Vec3* vertices, const Face* faces, int eights, uint16_t* facing) {
  int count = 0;
  __m128i first = _mm_set1_epi16(1);
  for (int e = 0; e < eights; ++e) {
    const Face* const eight = faces + std::size_t{8} * static_cast<unsigned>(e);
    const FourProducts low = ProductsOfFour(vertices, eight);
    const FourProducts high = ProductsOfFour(vertices, eight + 4);
    // Ux Wy of the eight, and Uy Wx, in the lanes of kFaceOfLane.
    const __m256 p1 = _mm256_shuffle_ps(low.products, high.products, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 p2 = _mm256_shuffle_ps(low.products, high.products, _MM_SHUFFLE(3, 1, 3, 1));
    unsigned lanes = static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(p1, p2, _CMP_LT_OQ)));
    unsigned equal = static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(p1, p2, _CMP_EQ_OQ)));
    if (equal != 0) [[unlikely]] {
      // [four][u or w], face by face x and y; stored unaligned, as a stack that keeps 16 bytes
      // of alignment (Win64) may not place it on 32.
      float edges[2][2][8];
      _mm256_storeu_ps(edges[0][0], low.u);
      _mm256_storeu_ps(edges[0][1], low.w);
      _mm256_storeu_ps(edges[1][0], high.u);
      _mm256_storeu_ps(edges[1][1], high.w);
      for (; equal != 0; equal &= equal - 1) {
        const int j = __builtin_ctz(equal);
        const int face = kFaceOfLane[j];
        const float* const u = &edges[face / 4][0][2 * (face % 4)];
        const float* const w = &edges[face / 4][1][2 * (face % 4)];
        const double exact1 = static_cast<double>(u[0]) * static_cast<double>(w[1]);
        const double exact2 = static_cast<double>(u[1]) * static_cast<double>(w[0]);
        lanes |= static_cast<unsigned>(exact1 < exact2) << j;
      }
    }
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(facing + count),
        _mm_add_epi16(first,
                      _mm_load_si128(reinterpret_cast<const __m128i*>(kListed.rows[lanes].faces))));
    count += kListed.counts[lanes];
    first = _mm_add_epi16(first, _mm_set1_epi16(8));
  }
  return count;
}

// Four facing faces a round, a face to a lane: cull.cpp's NormalsOfFourFaces with the
// doubles of the four lanes in one vector instead of two halves, each operation the 256-bit
// form of the same IEEE operation on the same values (docs/stage-bounds.md, 2.11).
int NormalsOfFoursAvx2(const Vec3* vertices, const Face* faces, const uint16_t* listed, int fours,
                       Vec3* normals, int16_t* keys, uint16_t* again) {
  int count = 0;
  const __m256d three = _mm256_set1_pd(3.0), shift = _mm256_set1_pd(0x1.8p52);
  const __m256i low = _mm256_set1_epi64x(0x1fffffff), half = _mm256_set1_epi64x(0x10000000);
  // The low 29 bits of each 64-bit lane: the upper half of the masked lane is 0, as is the
  // pattern's, so the 64-bit comparison is the comparison of the low 32 bits.
  const auto onBoundary = [&](__m256d s) {
    return _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_castpd_si256(s), low), half);
  };
  for (int r = 0; r < fours; ++r) {
    const uint16_t* const four = listed + std::size_t{4} * static_cast<unsigned>(r);
    const Face* const rows[4] = {&faces[std::size_t{four[0]} - 1], &faces[std::size_t{four[1]} - 1],
                                 &faces[std::size_t{four[2]} - 1],
                                 &faces[std::size_t{four[3]} - 1]};
    const CornerLanes a = CornersOf(vertices, rows, 1), b = CornersOf(vertices, rows, 2),
                      c = CornersOf(vertices, rows, 3);
    const __m256d ux = _mm256_cvtps_pd(_mm_sub_ps(a.x, b.x));
    const __m256d uy = _mm256_cvtps_pd(_mm_sub_ps(a.y, b.y));
    const __m256d uz = _mm256_cvtps_pd(_mm_sub_ps(a.z, b.z));
    const __m256d wx = _mm256_cvtps_pd(_mm_sub_ps(c.x, b.x));
    const __m256d wy = _mm256_cvtps_pd(_mm_sub_ps(c.y, b.y));
    const __m256d wz = _mm256_cvtps_pd(_mm_sub_ps(c.z, b.z));
    const __m256d nx = _mm256_sub_pd(_mm256_mul_pd(uy, wz), _mm256_mul_pd(uz, wy));
    const __m256d ny = _mm256_sub_pd(_mm256_mul_pd(uz, wx), _mm256_mul_pd(ux, wz));
    const __m256d nz = _mm256_sub_pd(_mm256_mul_pd(ux, wy), _mm256_mul_pd(uy, wx));
    const __m256d q =
        _mm256_div_pd(_mm256_add_pd(_mm256_add_pd(_mm256_cvtps_pd(a.z), _mm256_cvtps_pd(b.z)),
                                    _mm256_cvtps_pd(c.z)),
                      three);
    const __m256d whole = _mm256_sub_pd(_mm256_add_pd(q, shift), shift);
    int exact = _mm256_movemask_pd(_mm256_castsi256_pd(
        _mm256_or_si256(_mm256_or_si256(onBoundary(nx), onBoundary(ny)), onBoundary(nz))));
    const __m128 sx = _mm256_cvtpd_ps(nx), sy = _mm256_cvtpd_ps(ny), sz = _mm256_cvtpd_ps(nz);
    // Back to face by face: (x, y, z, -) of each lane.
    const __m128 xy01 = _mm_unpacklo_ps(sx, sy), xy23 = _mm_unpackhi_ps(sx, sy);
    StoreNormal(normals[std::size_t{four[0]} - 1], _mm_movelh_ps(xy01, sz));
    StoreNormal(normals[std::size_t{four[1]} - 1],
                _mm_shuffle_ps(xy01, sz, _MM_SHUFFLE(1, 1, 3, 2)));
    StoreNormal(normals[std::size_t{four[2]} - 1],
                _mm_shuffle_ps(xy23, sz, _MM_SHUFFLE(2, 2, 1, 0)));
    StoreNormal(normals[std::size_t{four[3]} - 1],
                _mm_shuffle_ps(xy23, sz, _MM_SHUFFLE(3, 3, 3, 2)));
    // The keys lie within +-2^12 (the usual range): in 16 bits the saturating pack is exact.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(keys + std::size_t{4} * static_cast<unsigned>(r)),
                     _mm_packs_epi32(_mm256_cvttpd_epi32(whole), _mm_setzero_si128()));
    for (; exact != 0; exact &= exact - 1) [[unlikely]] {
        again[count++] = static_cast<uint16_t>(4 * r + __builtin_ctz(static_cast<unsigned>(exact)));
      }
  }
  return count;
}

}  // namespace viewer::eight
