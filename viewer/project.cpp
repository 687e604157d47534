#include "viewer/project.h"

#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "display/fill.h"
#include "display/fill_corner.h"
#include "display/fill_fast.h"
#include "display/simd.h"
#include "numbers/numbers.h"
#include "viewer/project_four.h"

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
static_assert(four::kReach == NearGuardReach);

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

// The listing's constants (docs/stage-bounds.md, 4.5). Eight marks read as one word, mark i
// in byte i (MarksOf; on a big-endian machine the word's bytes turned round): times kMarksToLanes,
// bit 8i goes to bit 56 + i and every other product bit lands below bit 56 or beyond bit 63, each
// at a bit of its own, so the top byte has mark i in bit i; times kMarksToCount the top byte is the
// marks' sum, at most 8.
constexpr uint64_t kMarksToLanes = 0x0102040810204080u;
constexpr uint64_t kMarksToCount = 0x0101010101010101u;

// The marks of vertices v to v + 7, mark i in byte i of the word (its lowest byte first).
inline uint64_t MarksOf(const uint8_t* marks) {
  uint64_t word;
  std::memcpy(&word, marks, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// For each set of marked lanes (bit i for lane i), the lanes' numbers, ascending, then zeros.
struct MarkedLanes {
  alignas(16) std::array<std::array<uint16_t, 8>, 256> rows{};
  constexpr MarkedLanes() {
    for (unsigned lanes = 0; lanes < 256; ++lanes) {
      int at = 0;
      for (uint16_t lane = 0; lane < 8; ++lane) {
        if ((lanes >> lane & 1) != 0) rows[lanes][at++] = lane;
      }
    }
  }
  __m128i operator[](unsigned lanes) const {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(rows[lanes].data()));
  }
};
constexpr MarkedLanes kMarkedLanes;

// The vertices the listed faces use, marked and then gathered without a branch on the mark;
// some two thirds of them while turning. Other vertices' rows keep what an earlier pass left,
// which no face of this pass reads.
void ProjectVertices(ViewerState& state, [[maybe_unused]] bool avx2) {
  const Model& model = *state.model;
#if defined(VIEWER_PROJECT_AVX2)
  // Where AVX2 runs, eight vertices cost less than the marking and the listing save: every
  // vertex is projected, eight at a time (docs/stage-bounds.md 4.6), the last count % 8 and
  // those the doubles leave undecided one by one.
  if (avx2 && numbers::kDoublesRoundOnce) {
    const four::Rows rows{&state.Vertices[1], &state.VertexNormals[1], &state.vertexCorners[1],
                          &state.vertexReady[1]};
    const int eights = model.vertexCount & ~7;
    uint16_t* const again = &state.vertexScratch[1];
    const int redo = four::ProjectEightsAvx2(rows, eights, again);
    for (int k = 0; k < redo; ++k) ProjectVertex(state, again[k]);
    for (int v = eights + 1; v <= model.vertexCount; ++v) ProjectVertex(state, v);
    return;
  }
#endif
  uint8_t* const used = &state.vertexMarks[1];  // used[v] for vertex v, used[0] unused
  std::fill_n(used, model.vertexCount + 1, uint8_t{0});
  const Face* const faces = &model.ModelFaces[1];
  const uint16_t* const drawn = &state.DrawFaces[1];
  // The count read once: a byte's store may alias anything, the count included, and the
  // marks would read it again after every face.
  const int visible = state.VisibleCount;
#pragma GCC unroll 4
  for (int n = 0; n < visible; ++n) {
    const Face& face = faces[std::size_t{drawn[n]} - 1];
    used[face[1]] = used[face[2]] = used[face[3]] = 1;
  }
  uint16_t* const listed = &state.vertexScratch[1];
  int count = 0;
  int v = 1;
  // Eight vertices at a time: their eight marks, each 0 or 1, read as one word; the marked
  // ones' numbers, ascending, written from listed[count] by one store of eight (places
  // below the number of vertices looked at so far, so within the row).
  __m128i numbered = _mm_set1_epi16(1);
  for (; v + 7 <= model.vertexCount; v += 8) {
    const uint64_t marks = MarksOf(&used[v]);
    const unsigned lanes = static_cast<unsigned>((marks * kMarksToLanes) >> 56);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&listed[count]),
                     _mm_add_epi16(numbered, kMarkedLanes[lanes]));
    count += static_cast<int>((marks * kMarksToCount) >> 56);
    numbered = _mm_add_epi16(numbered, _mm_set1_epi16(8));
  }
  for (; v <= model.vertexCount; ++v) {
    listed[count] = static_cast<uint16_t>(v);
    count += used[v];
  }
  int i = 0;
  if constexpr (numbers::kDoublesRoundOnce) {
    const four::Rows rows{&state.Vertices[1], &state.VertexNormals[1], &state.vertexCorners[1],
                          &state.vertexReady[1]};
    i = count & ~3;
    const int again = four::ProjectFours<four::ByHalves>(rows, listed, count);
    for (int k = 0; k < again; ++k) ProjectVertex(state, listed[k]);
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
  ProjectVertices(state, display.fill == display::Form::kAvx2);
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
