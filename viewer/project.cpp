#include "viewer/project.h"

#include <cmath>

#include "display/fill.h"
#include "display/numbers.h"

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

}  // namespace

display::ScreenPoint ProjectPoint(const Vec3& v) {
  const float p = PerspectiveFactor(v.z);
  return display::ScreenPoint{ScreenCoordinate(v.x, p, ScreenCentreX),
                              ScreenCoordinate(v.y, p, ScreenCentreY)};
}

bool PrepareFaceCorners(const ViewerState& state, const Face& face,
                        display::CornerPointTable& points, display::CornerNormalTable& normals) {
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

// Flattened, so that PrepareFaceCorners is worked out in the loop rather than called for
// every face, which costs some 2 ns a face.
[[gnu::flatten]] void DrawVisibleFaces(ViewerState& state, display::DisplayState& display) {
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

}  // namespace viewer
