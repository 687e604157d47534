#include "viewer/project.h"

#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>

#include "display/fill.h"
#include "display/fill_corner.h"
#include "display/fill_fast.h"
#include "display/simd.h"
#include "numbers/numbers.h"

namespace viewer {
namespace {

using numbers::Ext;
using numbers::Real48;

float PerspectiveFactor(float z) {
  return numbers::ToSingle(Ext(FocalLength) / (Ext(EyeDistance) - Ext(z)));
}

// x p is exact (two singles), in extended as in a double; the centre is added to the 32-bit
// integer and the sum kept in 16 bits.
int16_t ScreenCoordinate(float v, float p, int centre) {
  return numbers::Low16(numbers::RoundExactToInt32(numbers::ExactProduct(v, p)) + centre);
}

// The near guard. A corner at the eye's depth would divide by zero, and one behind it
// would project mirrored through the eye; a corner just in front of it projects so far out
// that the 32-bit rounding faults or the 16-bit screen point wraps round. A face with such a
// corner is not submitted at all (there is no clipping): a face is drawn only if every
// corner has z < EyeDistance, which keeps 100 - z at least the spacing of singles below 100
// and p finite, and lands within NearGuardReach pixels of the screen centre both ways. The
// reach keeps every column and row, and every difference of two, inside 16 bits, so the fill
// sees nothing that wrapped round. It lies some fifty screen widths out: faces are dropped
// only once a corner is about to pass the eye, which the model's growth brings about after
// some 76 million turning passes, and every face within reach is drawn exactly as before.
constexpr double NearGuardReach = 16000.0;

// The quiet comparisons: a NaN (which only a masked fault could leave) compares false
// without raising the invalid-operation fault that an ordered comparison would.
bool InFrontOfTheEye(const Vec3& v) {
  return std::isless(v.z, EyeDistance);
}

// x p, exact, for a factor that the guard has let through.
bool WithinReach(float v, float p) {
  return std::islessequal(std::fabs(numbers::ExactProduct(v, p)), NearGuardReach);
}

[[gnu::always_inline]] inline display::NormalRow NormalRowOf(const Vec3& n) {
  return display::NormalRow{Real48::FromSingle(n.x), Real48::FromSingle(n.y),
                            Real48::FromSingle(n.z)};
}

[[gnu::always_inline]] inline bool PrepareCorners(const ViewerState& state, const Face& face,
                                                  display::CornerPointTable& points,
                                                  display::CornerNormalTable& normals) {
  const Vec3& A = state.Vertices[face[1]];
  const Vec3& B = state.Vertices[face[2]];
  const Vec3& C = state.Vertices[face[3]];
  if (!InFrontOfTheEye(A) || !InFrontOfTheEye(B) || !InFrontOfTheEye(C)) return false;
  // All three factors first, then the six coordinates, in corner order.
  const float pA = PerspectiveFactor(A.z);
  const float pB = PerspectiveFactor(B.z);
  const float pC = PerspectiveFactor(C.z);
  if (!WithinReach(A.x, pA) || !WithinReach(A.y, pA) || !WithinReach(B.x, pB) ||
      !WithinReach(B.y, pB) || !WithinReach(C.x, pC) || !WithinReach(C.y, pC)) {
    return false;
  }
  points[1] = {ScreenCoordinate(A.x, pA, ScreenCentreX), ScreenCoordinate(A.y, pA, ScreenCentreY)};
  points[2] = {ScreenCoordinate(B.x, pB, ScreenCentreX), ScreenCoordinate(B.y, pB, ScreenCentreY)};
  points[3] = {ScreenCoordinate(C.x, pC, ScreenCentreX), ScreenCoordinate(C.y, pC, ScreenCentreY)};
  points[4] = points[1];
  normals[1] = NormalRowOf(state.VertexNormals[face[1]]);
  normals[2] = NormalRowOf(state.VertexNormals[face[2]]);
  normals[3] = NormalRowOf(state.VertexNormals[face[3]]);
  normals[4] = normals[1];
  return true;
}

// A normal component that a 6-byte real holds as it stands (Real48::FromSingle's own test):
// zero, or a magnitude from 2^-128 to below 2^127. Read off the bits, which order the
// magnitudes of singles as their values (2^-128 is a subnormal single, 0x00200000; 2^127 is
// 0x7f000000; an infinity and the NaNs lie above), so no comparison can raise a fault.
bool ExactlyReal48(float v) {
  const uint32_t magnitude = std::bit_cast<uint32_t>(v) & 0x7fffffffu;
  constexpr uint32_t kLeast = 0x00200000u, kBeyond = 0x7f000000u;
  static_assert(std::bit_cast<uint32_t>(0x1p-128f) == kLeast &&
                std::bit_cast<uint32_t>(0x1p127f) == kBeyond);
  return (magnitude == 0) | (magnitude - kLeast < kBeyond - kLeast);
}

// Each vertex of a listed face once per pass (the fast form). A screen point and a normal
// row depend only on their vertex, so each corner of each face gets the values the per-face
// form gives it; the vertices of faces the near guard turns away are projected too, and
// their projection cannot fault: a vertex in front of the eye has 100 - z > 0, and at least
// the spacing of singles below 100, so the factor is finite and the division neither divides
// by zero nor overflows, and the rounding to 32 bits is reached only within reach. The factor
// is decided in doubles, where they round once (numbers::ToSingleTryingDoubles). A normal is
// converted here only where the conversion is exact (zero, or a magnitude from 2^-128 to
// below 2^127); any other is left to the face, where its conversion comes in the per-face
// form's order.
void ProjectVertex(ViewerState& state, int v) {
  uint8_t ready = 0;
  const Vec3& p = state.Vertices[v];
  if (InFrontOfTheEye(p)) {
    // A z of minus infinity (which only a masked fault leaves) is left to the extended
    // division, which gives +0 without a fault: the doubles' test of 100 - z would take
    // infinity from infinity, an invalid operation.
    const float factor =
        std::isfinite(p.z)
            ? numbers::ToSingleTryingDoubles(Ext(FocalLength) / (Ext(EyeDistance) - Ext(p.z)))
            : PerspectiveFactor(p.z);
    if (WithinReach(p.x, factor) && WithinReach(p.y, factor)) {
      state.vertexCorners[v].point = {ScreenCoordinate(p.x, factor, ScreenCentreX),
                                      ScreenCoordinate(p.y, factor, ScreenCentreY)};
      ready |= kPointReady;
    }
  }
  const Vec3& n = state.VertexNormals[v];
  if (ExactlyReal48(n.x) && ExactlyReal48(n.y) && ExactlyReal48(n.z)) {
    state.vertexCorners[v].normal = display::NormalRow{Real48::FromExactDouble(double{n.x} + 0.0),
                                                       Real48::FromExactDouble(double{n.y} + 0.0),
                                                       Real48::FromExactDouble(double{n.z} + 0.0)};
    ready |= kNormalReady;
  }
  if (ready == (kPointReady | kNormalReady)) {
    display::TriangleCorner& corner = state.vertexCorners[v];
    display::fast::PrepareTriangleCorner(corner.point, corner.normal, corner);
    if (corner.onScreen) ready |= kCornerReady;
  }
  state.vertexReady[v] = ready;
}

// Four vertices' x, y and z (or their normals'), a vertex to a lane.
struct Lanes {
  __m128 x, y, z;
};
[[gnu::always_inline]] inline Lanes LanesOf(const Vec3* rows, const uint16_t* listed) {
  const auto load = [rows](unsigned v) {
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
  const __m128d reachLimit = _mm_set1_pd(NearGuardReach), sign = _mm_set1_pd(-0.0);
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

// Four bits spread to four bytes: bit i of m to the lowest bit of byte i.
constexpr std::array<uint32_t, 16> kSpread = [] {
  std::array<uint32_t, 16> spread{};
  for (uint32_t m = 0; m < 16; ++m) {
    for (int i = 0; i < 4; ++i) spread[m] |= (m >> i & 1) << 8 * i;
  }
  return spread;
}();

// ProjectVertex for four listed vertices at once, a vertex to a lane (docs/stage-bounds.md,
// section 4.1); a vertex whose factor the doubles leave undecided, and all four where a
// coordinate is not finite (which the lanes' ordered comparisons would fault on), go to
// ProjectVertex itself.
void ProjectFourVertices(ViewerState& state, const uint16_t* listed) {
  const Lanes p = LanesOf(&state.Vertices[1], listed);
  const __m128i exponent = _mm_set1_epi32(0x7f800000);
  const auto notFinite = [&](__m128 v) {
    return _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(v), exponent), exponent);
  };
  if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(notFinite(p.x), notFinite(p.y)),
                                     notFinite(p.z))) != 0) [[unlikely]] {
    for (int i = 0; i < 4; ++i) ProjectVertex(state, listed[i]);
    return;
  }
  HalfProjection lo, hi;
  ProjectHalf(p, 0, lo);
  ProjectHalf(p, 1, hi);
  const int decided = lo.decided | hi.decided << 2, reach = lo.reach | hi.reach << 2;
  const Lanes n = LanesOf(&state.VertexNormals[1], listed);
  const __m128i exact = _mm_and_si128(
      _mm_and_si128(ExactlyReal48Lanes(n.x), ExactlyReal48Lanes(n.y)), ExactlyReal48Lanes(n.z));
  const int normalBits = _mm_movemask_ps(_mm_castsi128_ps(exact));
  // Every lane's corner is written; the ready bits say which parts of it hold. The lanes
  // whose normal is not held get the normal 0, so that only singles a 6-byte real holds reach
  // the corners' preparation; those the doubles leave undecided are done again below.
  const __m128 held = _mm_castsi128_ps(exact);
  // Within reach, or 0 plus the centre: from -16160 to 16160 either way.
  const __m128i columns = _mm_unpacklo_epi64(lo.column, hi.column);
  const __m128i rows = _mm_unpacklo_epi64(lo.row, hi.row);
  display::TriangleCorner* const corners[4] = {
      &state.vertexCorners[listed[0]], &state.vertexCorners[listed[1]],
      &state.vertexCorners[listed[2]], &state.vertexCorners[listed[3]]};
  const int onScreen = display::fast::PrepareFourCorners(
      display::fast::CornerLanes{columns, rows, _mm_and_ps(n.x, held), _mm_and_ps(n.y, held),
                                 _mm_and_ps(n.z, held)},
      corners);
  // Each lane's ready bits in its own byte of a word, lane 0 in the lowest.
  const uint32_t ready = kSpread[reach] * kPointReady | kSpread[normalBits] * kNormalReady |
                         kSpread[reach & normalBits & onScreen] * kCornerReady;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) state.vertexReady[listed[i]] = static_cast<uint8_t>(ready >> 8 * i);
  if (decided != 0xf) [[unlikely]] {
    for (int i = 0; i < 4; ++i) {
      if ((decided >> i & 1) == 0) ProjectVertex(state, listed[i]);
    }
  }
}

// The vertices the listed faces use, marked and then gathered without a branch on the mark;
// some two thirds of them while turning. Other vertices' rows keep what an earlier pass left,
// which no face of this pass reads.
void ProjectVertices(ViewerState& state) {
  uint8_t* const used = &state.vertexMarks[1];  // used[v] for vertex v, used[0] unused
  const Model& model = *state.model;
  std::fill_n(used, model.vertexCount + 1, uint8_t{0});
  const Face* const faces = &model.ModelFaces[1];
  const uint16_t* const drawn = &state.DrawFaces[1];
  for (int n = 0; n < state.VisibleCount; ++n) {
    const Face& face = faces[std::size_t{drawn[n]} - 1];
    used[face[1]] = used[face[2]] = used[face[3]] = 1;
  }
  uint16_t* const listed = &state.vertexScratch[1];
  int count = 0;
  for (int v = 1; v <= model.vertexCount; ++v) {
    listed[count] = static_cast<uint16_t>(v);
    count += used[v];
  }
  int i = 0;
  if constexpr (numbers::kDoublesRoundOnce) {
    for (; i + 4 <= count; i += 4) ProjectFourVertices(state, listed + i);
  }
  for (; i < count; ++i) ProjectVertex(state, listed[i]);
}

// The face's tables from its corners' projections (the normals converted by the face where a
// vertex's are not ready).
void FillTables(ViewerState& state, const Face& face) {
  const int a = face[1], b = face[2], c = face[3];
  state.PolyPoints[1] = state.vertexCorners[a].point;
  state.PolyPoints[2] = state.vertexCorners[b].point;
  state.PolyPoints[3] = state.vertexCorners[c].point;
  state.PolyPoints[4] = state.PolyPoints[1];
  if ((state.vertexReady[a] & state.vertexReady[b] & state.vertexReady[c] & kNormalReady) != 0)
      [[likely]] {
    state.PolyNormals[1] = state.vertexCorners[a].normal;
    state.PolyNormals[2] = state.vertexCorners[b].normal;
    state.PolyNormals[3] = state.vertexCorners[c].normal;
  } else {
    state.PolyNormals[1] = NormalRowOf(state.VertexNormals[a]);
    state.PolyNormals[2] = NormalRowOf(state.VertexNormals[b]);
    state.PolyNormals[3] = NormalRowOf(state.VertexNormals[c]);
  }
  state.PolyNormals[4] = state.PolyNormals[1];
}

// A face the fill by vertex does not take, through its tables and the polygon fill. Out of
// line: few faces come here, and the faces' loop keeps its registers for those that do not.
[[gnu::noinline]] void FillFaceByPolygon(ViewerState& state, display::DisplayState& display,
                                         const Face& face) {
  FillTables(state, face);
  display::FillShadedPolygon(display, 3, state.PolyPoints, state.PolyNormals, LightVector[0],
                             LightVector[1], LightVector[2], Real48::FromSingle(state.LightLength));
}

// The fast form: the corners' values from the vertices' projections. A face is drawn exactly
// when all three corners are in front and within reach, as in PrepareFaceCorners. With the
// fast fill, a face whose corners are all ready goes to its entry by vertex, which draws what
// the fill of the face's tables draws; where that entry cannot (a corner off the screen, a
// shade it leaves undecided), the tables are filled and go to the fill. The light is made
// once, at the first face that needs it, where the per-face form first converts it. The
// tables end as the per-face form leaves them: those of the last face drawn.
[[gnu::flatten]] void DrawFacesOfProjectedVertices(ViewerState& state,
                                                   display::DisplayState& display) {
  ProjectVertices(state);
  const Model& model = *state.model;
  const int count = state.VisibleCount;
  const bool byVertex = display.fill >= display::Form::kFast;
  display::fast::TriangleLight light{};
  const Face* tablesOwed = nullptr;  // the last face drawn by vertex, its tables not yet filled
  const auto fillPolygon = [&](const Face& face) {
    FillFaceByPolygon(state, display, face);
    tablesOwed = nullptr;
  };
  // The rows reached from their first: row i is first[i - 1], the index widened first.
  const Face* const faces = &model.ModelFaces[1];
  const uint16_t* const drawn = &state.DrawFaces[1];
  const uint8_t* const readyRows = &state.vertexReady[1];
  const display::TriangleCorner* const corners = &state.vertexCorners[1];
  struct Entry {
    const Face& face;
    std::size_t a, b, c;
    unsigned ready;
  };
  const auto entry = [&](int n) {
    const Face& face = faces[std::size_t{drawn[n]} - 1];
    const std::size_t a = face[1] - std::size_t{1}, b = face[2] - std::size_t{1},
                      c = face[3] - std::size_t{1};
    return Entry{face, a, b, c, static_cast<unsigned>(readyRows[a] & readyRows[b] & readyRows[c])};
  };
  int n = 0;
  if (byVertex) {
    // Up to the first face drawn by vertex, where the light is prepared (never where no face
    // is); from there on, without asking again.
    for (; n < count; ++n) {
      const Entry e = entry(n);
      if ((e.ready & kPointReady) == 0) continue;
      if ((e.ready & kNormalReady) != 0) [[likely]] {
        light = display::fast::PrepareTriangleLight(
            display::FillLight{LightVector[0], LightVector[1], LightVector[2],
                               Real48::FromSingle(state.LightLength)},
            display.fill);
        break;
      }
      fillPolygon(e.face);
    }
    // Where the light suits, the faces whose three corners are whole go to the fill by vertex
    // with nothing left for it to ask, run after run in its own loop; a run ends at a face
    // whose corners are not whole, or that the fill leaves undecided, and that face goes to
    // the polygon fill where its points are ready. Where the light does not suit, the fill
    // by vertex would decline every face: each goes to the polygon fill as those do.
    if (light.suits) {
      const display::fast::WholeCorners whole{corners, readyRows, kCornerReady};
      while (n < count) {
        const int stop = display::fast::FillTrianglesOfCorners(display.FrameBuffer, whole, faces,
                                                               drawn, n, count, light);
        if (stop > n) tablesOwed = &faces[std::size_t{drawn[stop - 1]} - 1];
        if (stop == count) break;
        const Entry e = entry(stop);
        if ((e.ready & kPointReady) != 0) fillPolygon(e.face);
        n = stop + 1;
      }
    } else {
      for (; n < count; ++n) {
        const Entry e = entry(n);
        if ((e.ready & kPointReady) != 0) fillPolygon(e.face);
      }
    }
  } else {
    for (; n < count; ++n) {
      const Entry e = entry(n);
      if ((e.ready & kPointReady) != 0) fillPolygon(e.face);
    }
  }
  if (tablesOwed != nullptr) FillTables(state, *tablesOwed);
}

// The exact form, face by face. Flattened, so that PrepareFaceCorners is worked out in the
// loop rather than called for every face, which costs some 2 ns a face.
[[gnu::flatten]] void DrawFacesCornerByCorner(ViewerState& state, display::DisplayState& display) {
  const Model& model = *state.model;
  const int count = state.VisibleCount;
  for (int n = 1; n <= count; ++n) {
    const Face& face = model.ModelFaces[state.DrawFaces[n]];
    if (!PrepareFaceCorners(state, face, state.PolyPoints, state.PolyNormals)) continue;
    display::FillShadedPolygon(display, 3, state.PolyPoints, state.PolyNormals, LightVector[0],
                               LightVector[1], LightVector[2],
                               Real48::FromSingle(state.LightLength));
  }
}

}  // namespace

display::ScreenPoint ProjectPoint(const Vec3& v) {
  const float p = PerspectiveFactor(v.z);
  return display::ScreenPoint{ScreenCoordinate(v.x, p, ScreenCentreX),
                              ScreenCoordinate(v.y, p, ScreenCentreY)};
}

bool PrepareFaceCorners(const ViewerState& state, const Face& face,
                        display::CornerPointTable& points, display::CornerNormalTable& normals) {
  return PrepareCorners(state, face, points, normals);
}

void DrawVisibleFaces(ViewerState& state, display::DisplayState& display) {
  if (state.stageForm >= display::Form::kFast) {
    DrawFacesOfProjectedVertices(state, display);
  } else {
    DrawFacesCornerByCorner(state, display);
  }
}

}  // namespace viewer
