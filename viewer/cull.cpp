#include "viewer/cull.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>

#include "display/simd.h"
#include "numbers/numbers.h"
#include "viewer/cull_eight.h"

namespace viewer {
namespace {

using numbers::Ext;
using numbers::ToSingle;

// The x and y of a face's two edges, both from corner 2, each component rounded to single
// as it is formed.
struct EdgesXY {
  float Ux, Uy, Wx, Wy;
};
EdgesXY EdgesOf(const ViewerState& state, int f) {
  const Face& face = state.model->ModelFaces[f];
  const Vec3& A = state.Vertices[face[1]];
  const Vec3& B = state.Vertices[face[2]];
  const Vec3& C = state.Vertices[face[3]];
  return {ToSingle(Ext(A.x) - Ext(B.x)), ToSingle(Ext(A.y) - Ext(B.y)),
          ToSingle(Ext(C.x) - Ext(B.x)), ToSingle(Ext(C.y) - Ext(B.y))};
}

// A face that looks towards the eye, as written: its normal, every component stored as the
// program stores it; returns its key. `e` is EdgesOf(state, f).
int16_t FacingFaceExact(ViewerState& state, int f, const EdgesXY& e) {
  const Face& face = state.model->ModelFaces[f];
  const Vec3& A = state.Vertices[face[1]];
  const Vec3& B = state.Vertices[face[2]];
  const Vec3& C = state.Vertices[face[3]];
  const float Ux = e.Ux, Uy = e.Uy, Wx = e.Wx, Wy = e.Wy;
  const float Uz = ToSingle(Ext(A.z) - Ext(B.z));
  const float Wz = ToSingle(Ext(C.z) - Ext(B.z));
  state.FaceNormals[f] = Vec3{ToSingle(Ext(Uy) * Ext(Wz) - Ext(Uz) * Ext(Wy)),
                              ToSingle(Ext(Uz) * Ext(Wx) - Ext(Ux) * Ext(Wz)),
                              ToSingle(Ext(Ux) * Ext(Wy) - Ext(Wx) * Ext(Uy))};
  const auto meanZ = ((Ext(A.z) + Ext(B.z)) + Ext(C.z)) / Ext(3.0f);
  return numbers::Low16(numbers::RoundToInt32(meanZ));
}

void CullFacesExact(ViewerState& state) {
  const Model& model = *state.model;
  state.VisibleCount = 0;
  for (int f = 1; f <= model.faceCount; ++f) {
    const EdgesXY e = EdgesOf(state, f);
    // Products of singles are exact in extended, so the sign of t, and the decision, is.
    if (numbers::IsNegative(Ext(e.Ux) * Ext(e.Wy) - Ext(e.Wx) * Ext(e.Uy))) {  // t < 0, strictly
      const int16_t key = FacingFaceExact(state, f, e);
      state.VisibleCount = static_cast<int16_t>(state.VisibleCount + 1);
      state.DepthKeys[state.VisibleCount] = key;
      state.DrawFaces[state.VisibleCount] = static_cast<uint16_t>(f);
    } else {
      state.FaceNormals[f] = Vec3{0.0f, 0.0f, 0.0f};
    }
  }
}

// The fast form, in singles and doubles (run where they round once, to nearest, with
// subnormals: display::FormRuns), for a pass whose coordinates all lie in the usual range: each 0,
// or of a magnitude from 2^-16 to below 2^12 (a turned model keeps them there but for the rare
// coordinate that passes within 2^-16 of an axis; any other pass takes the exact form). Such a
// coordinate is a whole multiple of 2^-39. Why the values are then the stored ones, step by step:
//  - An edge component, a single less a single stored as a single, is the single difference
//    itself (the rule for one operation on two singles in numbers/expression.h). The exact
//    difference is a multiple of 2^-39 below 2^13, and so is its rounding to single (one of
//    2^-16 or more keeps at most 24 bits of a grid no finer than 2^-39; a smaller one has at
//    most 23 bits and is exact): finite, and no overflow to fault on.
//  - A product of two such components is exact in a double, as in extended (48 bits), so
//    both formats start each difference of the cross product from the same two values. The
//    difference D is a multiple of 2^-78 below 2^27, 0 or at least 2^-78 in magnitude.
//  - t < 0 is decided: rounding keeps the sign, and rounds to zero only a zero.
//  - D stored as a single: its rounding to a double, s, stores as its rounding to extended
//    unless s lands on a boundary of the singles (step 2 of numbers/expression.h; s lies
//    within the singles' normal range or is 0, which is exact and of the same sign in both
//    formats). A face with a component on a boundary is left to the exact form.
//  - The key: the sums of three multiples of 2^-39 below 2^14 have at most 53 bits, so are
//    exact in a double and in extended. The quotient q = sum / 3 then rounds, once in each
//    format, to the same integer unless the double lands on a half-integer h (step 2 again).
//    It lands there only if q is h: otherwise q - h = (sum - 3h) / 3 is a nonzero multiple
//    of 2^-39 / 3, more than the 2^-41 that is half a double's spacing below 2^13, away
//    from h. And a q that is h is exact in both, which round it alike (ties to even).
// So the stage needs no test beyond the range and the boundaries. docs/stage-bounds.md
// (section 2) derives what each limit needs: the tight one is the width of the range, which
// the keys' sums need to be at most 2^29 (the range has 2^28); neither end needs more of
// its own. The vector operations are
// those of display/simd.h: each subtraction and product one IEEE operation rounded once, the
// widening of singles to doubles exact, the narrowing back (cvtpd_ps) one rounding to nearest,
// here of values below 2^27; nothing here can overflow, divide by zero or meet a NaN, so
// nothing traps where the runtime has the faults unmasked.

using eight::kBeyondUsual;
using eight::kLeastUsual;

// Whether the cull's eights in AVX2 are built here, and run in `form`.
constexpr bool kEightsBuilt =
#if defined(VIEWER_CULL_AVX2)
    true;
#else
    false;
#endif
bool EightsRun(display::Form form) {
  return kEightsBuilt && form == display::Form::kAvx2;
}

static_assert(sizeof(Vec3) == 3 * sizeof(float), "the coordinates are read as one run");

// Eight coordinates at a time, over the vertices' coordinates as one run of singles, the rest
// one by one. On the magnitude's bits m, (m - least) below (beyond - least) as unsigned is a
// signed comparison of both flipped at the top bit, and (m - least) flipped is m plus
// (2^31 - least) modulo 2^32: one addition (docs/stage-bounds.md, 2.8). With `eights`, the
// eights in AVX2 (2.9).
bool InTheUsualRange(const ViewerState& state, bool eights) {
  const int n = 3 * state.model->vertexCount;
  const auto* coordinates = reinterpret_cast<const float*>(&state.Vertices[1]);
  int i = 0;
  bool usual = true;
#if defined(VIEWER_CULL_AVX2)
  if (eights) {
    usual = eight::UsualEightsAvx2(coordinates, n / 8);
    i = n / 8 * 8;
  }
#else
  static_cast<void>(eights);
#endif
  const __m128i magnitudeMask = _mm_set1_epi32(0x7fffffff);
  const __m128i offset = _mm_set1_epi32(std::bit_cast<int32_t>(0x80000000u - kLeastUsual));
  const __m128i limit =
      _mm_set1_epi32(std::bit_cast<int32_t>((kBeyondUsual - kLeastUsual) ^ 0x80000000u));
  const __m128i zero = _mm_setzero_si128();
  const auto usualFour = [&](const float* four) {
    const __m128i m = _mm_and_si128(_mm_castps_si128(_mm_loadu_ps(four)), magnitudeMask);
    return _mm_or_si128(_mm_cmpgt_epi32(limit, _mm_add_epi32(m, offset)), _mm_cmpeq_epi32(m, zero));
  };
  __m128i all = _mm_cmpeq_epi32(zero, zero);
  for (; i + 8 <= n; i += 8) {
    all = _mm_and_si128(all,
                        _mm_and_si128(usualFour(coordinates + i), usualFour(coordinates + i + 4)));
  }
  usual &= _mm_movemask_epi8(all) == 0xffff;
  for (; i < n; ++i) {
    const uint32_t m = std::bit_cast<uint32_t>(coordinates[i]) & 0x7fffffffu;
    usual &= (m == 0) | (m - kLeastUsual < kBeyondUsual - kLeastUsual);
  }
  return usual;
}

// The x and y of a vertex in lanes 0 and 1; and x, y, z, 0.
[[gnu::always_inline]] inline __m128 LoadXY(const Vec3& v) {
  return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v.x)));
}
[[gnu::always_inline]] inline __m128 LoadXYZ(const Vec3& v) {
  return _mm_movelh_ps(LoadXY(v), _mm_load_ss(&v.z));
}

// Whether a double of the singles' normal range, or 0, lies on a boundary of the singles:
// the 29 bits a single drops are 1 followed by zeros. Bits 0 and 1 for the two lanes.
[[gnu::always_inline]] inline int OnSingleBoundaries(__m128d s) {
  const __m128i low = _mm_and_si128(_mm_castpd_si128(s), _mm_set1_epi64x(0x1fffffff));
  return display::simd::MoveMaskLow32(_mm_cmpeq_epi32(low, _mm_set1_epi64x(0x10000000)));
}

// Row `i` of a table from its first row, i from 1: the index widened before the 1 is taken
// off, so that the offset is one address computation.
template <typename T>
[[gnu::always_inline]] inline const T& Row(const T* first, unsigned i) {
  return first[std::size_t{i} - 1];
}

// Whether faces f and f + 1 look towards the eye (bits 0 and 1), in the operations of the
// facing test above, a face to a 64-bit lane: the exact products P1 = Ux Wy and P2 = Uy Wx of
// both faces as doubles, and t < 0 taken as P1 < P2, which it is (docs/stage-bounds.md, 2.3):
// from u = (ux, uy, ux', uy') and w = (wx, wy, wx', wy') ordered as (ux, ux', uy, uy') and
// (wy, wy', wx, wx'), the low halves widened give both faces' P1, the high halves their P2.
[[gnu::always_inline]] inline int FacingPair(const Vec3* vertices, const Face& f0, const Face& f1) {
  const __m128 a = _mm_movelh_ps(LoadXY(Row(vertices, f0[1])), LoadXY(Row(vertices, f1[1])));
  const __m128 b = _mm_movelh_ps(LoadXY(Row(vertices, f0[2])), LoadXY(Row(vertices, f1[2])));
  const __m128 c = _mm_movelh_ps(LoadXY(Row(vertices, f0[3])), LoadXY(Row(vertices, f1[3])));
  const __m128 u = _mm_sub_ps(a, b), w = _mm_sub_ps(c, b);
  const __m128 us = _mm_shuffle_ps(u, u, _MM_SHUFFLE(3, 1, 2, 0));
  const __m128 ws = _mm_shuffle_ps(w, w, _MM_SHUFFLE(2, 0, 3, 1));
  const __m128d p1 = _mm_mul_pd(_mm_cvtps_pd(us), _mm_cvtps_pd(ws));
  const __m128d p2 =
      _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(us, us)), _mm_cvtps_pd(_mm_movehl_ps(ws, ws)));
  return _mm_movemask_pd(_mm_cmplt_pd(p1, p2));
}

// The same for face f alone, bit 0.
[[gnu::always_inline]] inline int FacingOne(const Vec3* vertices, const Face& face) {
  const __m128 b = LoadXY(Row(vertices, face[2]));
  const __m128d u = _mm_cvtps_pd(_mm_sub_ps(LoadXY(Row(vertices, face[1])), b));
  const __m128d w = _mm_cvtps_pd(_mm_sub_ps(LoadXY(Row(vertices, face[3])), b));
  const __m128d products = _mm_mul_pd(u, _mm_shuffle_pd(w, w, 1));  // ux wy, uy wx
  return _mm_movemask_pd(_mm_cmplt_sd(products, _mm_unpackhi_pd(products, products))) & 1;
}

// Four faces' corners k: their x, y and z, a face to a lane (the fourth lane of each row,
// 0, is dropped by the transposition).
struct CornerLanes {
  __m128 x, y, z;
};
[[gnu::always_inline]] inline CornerLanes CornersOf(const Vec3* vertices,
                                                    const Face* const (&faces)[4], int k) {
  const __m128 r0 = LoadXYZ(Row(vertices, (*faces[0])[k]));
  const __m128 r1 = LoadXYZ(Row(vertices, (*faces[1])[k]));
  const __m128 r2 = LoadXYZ(Row(vertices, (*faces[2])[k]));
  const __m128 r3 = LoadXYZ(Row(vertices, (*faces[3])[k]));
  const __m128 xy01 = _mm_unpacklo_ps(r0, r1), xy23 = _mm_unpacklo_ps(r2, r3);
  const __m128 z01 = _mm_unpackhi_ps(r0, r1), z23 = _mm_unpackhi_ps(r2, r3);
  return {_mm_movelh_ps(xy01, xy23), _mm_movehl_ps(xy23, xy01), _mm_movelh_ps(z01, z23)};
}

// Lanes 0 and 1 (half 0) or 2 and 3 (half 1) of four singles, as doubles.
[[gnu::always_inline]] inline __m128d Widened(__m128 v, int half) {
  return _mm_cvtps_pd(half == 0 ? v : _mm_movehl_ps(v, v));
}

// Two of four facing faces (one half) in doubles: the normal, stored as singles, the keys,
// and whether a component of a normal lies on a boundary.
struct HalfBlock {
  __m128 nx, ny, nz;  // lanes 0 and 1
  __m128i keys;       // 32-bit integers in lanes 0 and 1
  int boundary;       // bits 0 and 1
};
[[gnu::always_inline]] inline HalfBlock HalfOf(const __m128 (&edges)[6], const CornerLanes& a,
                                               const CornerLanes& b, const CornerLanes& c,
                                               int half) {
  const __m128d ux = Widened(edges[0], half), uy = Widened(edges[1], half);
  const __m128d uz = Widened(edges[2], half), wx = Widened(edges[3], half);
  const __m128d wy = Widened(edges[4], half), wz = Widened(edges[5], half);
  const __m128d nx = _mm_sub_pd(_mm_mul_pd(uy, wz), _mm_mul_pd(uz, wy));
  const __m128d ny = _mm_sub_pd(_mm_mul_pd(uz, wx), _mm_mul_pd(ux, wz));
  const __m128d nz = _mm_sub_pd(_mm_mul_pd(ux, wy), _mm_mul_pd(uy, wx));  // t
  const __m128d q =
      _mm_div_pd(_mm_add_pd(_mm_add_pd(Widened(a.z, half), Widened(b.z, half)), Widened(c.z, half)),
                 _mm_set1_pd(3.0));
  const __m128d shift = _mm_set1_pd(0x1.8p52);  // as numbers::detail::NearestWhole
  const __m128d whole = _mm_sub_pd(_mm_add_pd(q, shift), shift);
  const __m128i low = _mm_set1_epi64x(0x1fffffff), half29 = _mm_set1_epi64x(0x10000000);
  const auto onBoundary = [&](__m128d s) {
    return _mm_cmpeq_epi32(_mm_and_si128(_mm_castpd_si128(s), low), half29);
  };
  const __m128i boundary =
      _mm_or_si128(_mm_or_si128(onBoundary(nx), onBoundary(ny)), onBoundary(nz));
  return {_mm_cvtpd_ps(nx), _mm_cvtpd_ps(ny), _mm_cvtpd_ps(nz), _mm_cvttpd_epi32(whole),
          display::simd::MoveMaskLow32(boundary)};
}

[[gnu::always_inline]] inline void StoreNormal(Vec3& n, __m128 xyz) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&n.x), _mm_castps_si128(xyz));
  _mm_store_ss(&n.z, _mm_movehl_ps(xyz, xyz));
}

// The normals and keys of the facing faces in slots `slot` to slot + 3, a face to a lane.
void NormalsOfFourFaces(ViewerState& state, const Vec3* vertices, int slot) {
  const Face* const rows = &state.model->ModelFaces[1];
  const uint16_t* const listed = &state.DrawFaces[slot];
  const Face* const faces[4] = {&Row(rows, listed[0]), &Row(rows, listed[1]), &Row(rows, listed[2]),
                                &Row(rows, listed[3])};
  const CornerLanes a = CornersOf(vertices, faces, 1), b = CornersOf(vertices, faces, 2),
                    c = CornersOf(vertices, faces, 3);
  const __m128 edges[6] = {_mm_sub_ps(a.x, b.x), _mm_sub_ps(a.y, b.y), _mm_sub_ps(a.z, b.z),
                           _mm_sub_ps(c.x, b.x), _mm_sub_ps(c.y, b.y), _mm_sub_ps(c.z, b.z)};
  const HalfBlock lo = HalfOf(edges, a, b, c, 0), hi = HalfOf(edges, a, b, c, 1);
  // Back to face by face: (x, y, z, -) of each lane.
  const __m128 xy01 = _mm_unpacklo_ps(lo.nx, lo.ny), xy23 = _mm_unpacklo_ps(hi.nx, hi.ny);
  StoreNormal(state.FaceNormals[listed[0]], _mm_movelh_ps(xy01, lo.nz));
  StoreNormal(state.FaceNormals[listed[1]], _mm_shuffle_ps(xy01, lo.nz, _MM_SHUFFLE(1, 1, 3, 2)));
  StoreNormal(state.FaceNormals[listed[2]], _mm_movelh_ps(xy23, hi.nz));
  StoreNormal(state.FaceNormals[listed[3]], _mm_shuffle_ps(xy23, hi.nz, _MM_SHUFFLE(1, 1, 3, 2)));
  // The keys lie within +-2^12 (the usual range): in 16 bits the saturating pack is exact.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&state.DepthKeys[slot]),
                   _mm_packs_epi32(_mm_unpacklo_epi64(lo.keys, hi.keys), _mm_setzero_si128()));
  int exact = lo.boundary | hi.boundary << 2;
  while (exact != 0) [[unlikely]] {
      const int i = std::countr_zero(static_cast<unsigned>(exact));
      state.DepthKeys[slot + i] = FacingFaceExact(state, listed[i], EdgesOf(state, listed[i]));
      exact &= exact - 1;
    }
}

// The normal and key of the facing face in `slot`, in the operations of a lane of
// NormalsOfFourFaces.
void NormalOfOneFace(ViewerState& state, const Vec3* vertices, int slot) {
  const int f = state.DrawFaces[slot];
  const Face& face = state.model->ModelFaces[f];
  const Vec3& A = Row(vertices, face[1]);
  const Vec3& B = Row(vertices, face[2]);
  const Vec3& C = Row(vertices, face[3]);
  const __m128 b = LoadXYZ(B);
  const __m128 u = _mm_sub_ps(LoadXYZ(A), b), w = _mm_sub_ps(LoadXYZ(C), b);
  const __m128d uxy = _mm_cvtps_pd(u), uz = _mm_cvtps_pd(_mm_movehl_ps(u, u));
  const __m128d wxy = _mm_cvtps_pd(w), wz = _mm_cvtps_pd(_mm_movehl_ps(w, w));
  // (uy wz - uz wy, uz wx - ux wz), and (ux wy - uy wx).
  const __m128d nxy =
      _mm_sub_pd(_mm_mul_pd(_mm_shuffle_pd(uxy, uz, 1), _mm_shuffle_pd(wz, wxy, 0)),
                 _mm_mul_pd(_mm_shuffle_pd(uz, uxy, 0), _mm_shuffle_pd(wxy, wz, 1)));
  const __m128d products = _mm_mul_pd(uxy, _mm_shuffle_pd(wxy, wxy, 1));
  const __m128d nz = _mm_sub_sd(products, _mm_unpackhi_pd(products, products));
  if ((OnSingleBoundaries(nxy) | (OnSingleBoundaries(nz) & 1)) != 0) [[unlikely]] {
    state.DepthKeys[slot] = FacingFaceExact(state, f, EdgesOf(state, f));
    return;
  }
  StoreNormal(state.FaceNormals[f], _mm_movelh_ps(_mm_cvtpd_ps(nxy), _mm_cvtpd_ps(nz)));
  const double q = ((static_cast<double>(A.z) + B.z) + C.z) / 3.0;
  state.DepthKeys[slot] = numbers::Low16(numbers::detail::NearestInt32(q));
}

// Every normal +0 (the faces that look away keep it). The bits of +0 are all zero, so the rows
// are filled as bytes, 64 to a round in vectors of 16 (the library's fill of bytes may repeat
// a store of one byte, which a profile of instructions counts byte by byte), the last few one
// by one.
void ZeroNormals(std::span<Vec3> normals) {
  static_assert(std::numeric_limits<float>::is_iec559 && std::is_trivially_copyable_v<Vec3>);
  auto* const bytes = reinterpret_cast<unsigned char*>(normals.data());
  const std::size_t size = normals.size_bytes();
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    for (std::size_t k = 0; k < 64; k += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i + k), zero);
    }
  }
  for (; i + 16 <= size; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i), zero);
  for (; i < size; ++i) bytes[i] = 0;
}

// First the facing test of every face, two at a time and without a branch on it (where AVX2
// runs, eight at a time first, 2.10); the facing faces are listed in face order, as the exact
// form lists them, aside, so that the rows above the count keep theirs. Then the normals and
// keys of the facing ones, four at a time (docs/stage-bounds.md, 2.7; in AVX2's doubles, 2.11):
// each lane does the operations the argument above names, in the same order, on the same
// values.
bool CullFacesFast(ViewerState& state) {
  const bool eights = EightsRun(state.stageForm);
  if (!InTheUsualRange(state, eights)) return false;
  const Model& model = *state.model;
  const int faceCount = model.faceCount;
  const Vec3* const vertices = &state.Vertices[1];
  const Face* const rows = &model.ModelFaces[1];
  uint16_t* const facing = &state.faceScratch[1];
  int count = 0;
  int f = 1;
#if defined(VIEWER_CULL_AVX2)
  if (eights) {
    count = eight::ListFacingEightsAvx2(vertices, rows, faceCount / 8, facing);
    f = faceCount / 8 * 8 + 1;
  }
#endif
  for (; f + 1 <= faceCount; f += 2) {
    const int bits = FacingPair(vertices, Row(rows, f), Row(rows, f + 1));
    facing[count] = static_cast<uint16_t>(f);
    count += bits & 1;
    facing[count] = static_cast<uint16_t>(f + 1);
    count += bits >> 1;
  }
  if (f == faceCount) {
    facing[count] = static_cast<uint16_t>(f);
    count += FacingOne(vertices, Row(rows, f));
  }
  ZeroNormals(state.FaceNormals.First(faceCount));
  std::copy_n(facing, count, &state.DrawFaces[1]);
  int slot = 1;
#if defined(VIEWER_CULL_AVX2)
  if (eights) {
    uint16_t* const again = &state.faceScratch[1];  // free again once copied
    const int n = eight::NormalsOfFoursAvx2(vertices, rows, &state.DrawFaces[1], count / 4,
                                            &state.FaceNormals[1], &state.DepthKeys[1], again);
    for (int k = 0; k < n; ++k) {
      const int f = state.DrawFaces[again[k] + 1];
      state.DepthKeys[again[k] + 1] = FacingFaceExact(state, f, EdgesOf(state, f));
    }
    slot = count / 4 * 4 + 1;
  }
#endif
  for (; slot + 3 <= count; slot += 4) NormalsOfFourFaces(state, vertices, slot);
  for (; slot <= count; ++slot) NormalOfOneFace(state, vertices, slot);
  state.VisibleCount = static_cast<int16_t>(count);
  return true;
}

}  // namespace

bool CoordinatesInTheUsualRange(const ViewerState& state) {
  return InTheUsualRange(state, EightsRun(state.stageForm));
}

void CullFaces(ViewerState& state) {
  if (state.stageForm >= display::Form::kFast && CullFacesFast(state)) return;
  CullFacesExact(state);
}

}  // namespace viewer
