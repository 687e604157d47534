#include "viewer/cull.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <span>

#include "display/simd.h"
#include "numbers/numbers.h"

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

constexpr uint32_t kLeastUsual = 0x37800000u;   // the bits of 2^-16
constexpr uint32_t kBeyondUsual = 0x45800000u;  // of 2^12

static_assert(sizeof(Vec3) == 3 * sizeof(float), "the coordinates are read as one run");

// Four coordinates at a time, over the vertices' coordinates as one run of singles.
bool InTheUsualRange(const ViewerState& state) {
  const int n = 3 * state.model->vertexCount;
  const auto* coordinates = reinterpret_cast<const float*>(&state.Vertices[1]);
  const __m128i magnitudeMask = _mm_set1_epi32(0x7fffffff);
  const __m128i least = _mm_set1_epi32(std::bit_cast<int32_t>(kLeastUsual));
  const __m128i flip = _mm_set1_epi32(INT32_MIN);
  const __m128i limit =
      _mm_set1_epi32(std::bit_cast<int32_t>((kBeyondUsual - kLeastUsual) ^ 0x80000000u));
  __m128i unusual = _mm_setzero_si128();
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i m = _mm_and_si128(_mm_castps_si128(_mm_loadu_ps(coordinates + i)), magnitudeMask);
    // (m - least) below (beyond - least) as unsigned: both flipped at the top bit, as signed.
    const __m128i offset = _mm_xor_si128(_mm_sub_epi32(m, least), flip);
    const __m128i outside = _mm_andnot_si128(_mm_cmpgt_epi32(limit, offset), _mm_cmpeq_epi32(m, m));
    unusual =
        _mm_or_si128(unusual, _mm_andnot_si128(_mm_cmpeq_epi32(m, _mm_setzero_si128()), outside));
  }
  bool usual = _mm_movemask_epi8(unusual) == 0;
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

bool CullFacesFast(ViewerState& state) {
  if (!InTheUsualRange(state)) return false;
  const Model& model = *state.model;
  // First the visibility of every face, without a branch on it: t from (ux, uy) and
  // (wx, wy), two lanes each. The facing faces are listed in face order, as the exact form
  // lists them, aside: the rows above the count keep theirs.
  uint16_t* const facing = &state.faceScratch[1];
  int count = 0;
  for (int f = 1; f <= model.faceCount; ++f) {
    const Face& face = model.ModelFaces[f];
    const __m128 b = LoadXY(state.Vertices[face[2]]);
    const __m128d u = _mm_cvtps_pd(_mm_sub_ps(LoadXY(state.Vertices[face[1]]), b));
    const __m128d w = _mm_cvtps_pd(_mm_sub_ps(LoadXY(state.Vertices[face[3]]), b));
    const __m128d products = _mm_mul_pd(u, _mm_shuffle_pd(w, w, 1));  // ux wy, uy wx
    const __m128d t = _mm_sub_sd(products, _mm_unpackhi_pd(products, products));
    facing[count] = static_cast<uint16_t>(f);
    count += _mm_movemask_pd(_mm_cmplt_sd(t, _mm_setzero_pd())) & 1;
  }
  const std::span<Vec3> normals = state.FaceNormals.First(model.faceCount);
  std::fill(normals.begin(), normals.end(), Vec3{0.0f, 0.0f, 0.0f});
  std::copy_n(facing, count, &state.DrawFaces[1]);
  // Then the normals and keys of the facing ones: x and y of the normal in two lanes, z = t.
  for (int slot = 1; slot <= count; ++slot) {
    const int f = facing[slot - 1];
    const Face& face = model.ModelFaces[f];
    const Vec3& A = state.Vertices[face[1]];
    const Vec3& B = state.Vertices[face[2]];
    const Vec3& C = state.Vertices[face[3]];
    const __m128 b = LoadXYZ(B);
    const __m128 u = _mm_sub_ps(LoadXYZ(A), b), w = _mm_sub_ps(LoadXYZ(C), b);
    const __m128d uxy = _mm_cvtps_pd(u), uz = _mm_cvtps_pd(_mm_movehl_ps(u, u));
    const __m128d wxy = _mm_cvtps_pd(w), wz = _mm_cvtps_pd(_mm_movehl_ps(w, w));
    // (uy wz - uz wy, uz wx - ux wz), and (ux wy - wx uy).
    const __m128d nxy =
        _mm_sub_pd(_mm_mul_pd(_mm_shuffle_pd(uxy, uz, 1), _mm_shuffle_pd(wz, wxy, 0)),
                   _mm_mul_pd(_mm_shuffle_pd(uz, uxy, 0), _mm_shuffle_pd(wxy, wz, 1)));
    const __m128d products = _mm_mul_pd(uxy, _mm_shuffle_pd(wxy, wxy, 1));
    const __m128d nz = _mm_sub_sd(products, _mm_unpackhi_pd(products, products));
    const double q = ((static_cast<double>(A.z) + B.z) + C.z) / 3.0;
    if ((OnSingleBoundaries(nxy) | (OnSingleBoundaries(nz) & 1)) != 0) [[unlikely]] {
      state.DepthKeys[slot] = FacingFaceExact(state, f, EdgesOf(state, f));
      continue;
    }
    const __m128 n = _mm_movelh_ps(_mm_cvtpd_ps(nxy), _mm_cvtpd_ps(nz));
    state.FaceNormals[f] = Vec3{_mm_cvtss_f32(n), _mm_cvtss_f32(_mm_shuffle_ps(n, n, 1)),
                                _mm_cvtss_f32(_mm_movehl_ps(n, n))};
    state.DepthKeys[slot] = numbers::Low16(numbers::detail::NearestInt32(q));
  }
  state.VisibleCount = static_cast<int16_t>(count);
  return true;
}

}  // namespace

bool CoordinatesInTheUsualRange(const ViewerState& state) {
  return InTheUsualRange(state);
}

void CullFaces(ViewerState& state) {
  if (state.stageForm >= display::Form::kFast && CullFacesFast(state)) return;
  CullFacesExact(state);
}

}  // namespace viewer
