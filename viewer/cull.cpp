#include "viewer/cull.h"

#include "display/numbers.h"

namespace viewer {
namespace {

using numbers::Ext;
using numbers::ToSingle;

}  // namespace

void CullFaces(ViewerState& state) {
  const Model& model = *state.model;
  state.VisibleCount = 0;
  for (int f = 1; f <= model.faceCount; ++f) {
    const Face& face = model.ModelFaces[f];
    const Vec3& A = state.Vertices[face[1]];
    const Vec3& B = state.Vertices[face[2]];
    const Vec3& C = state.Vertices[face[3]];
    // Both edges start at corner 2; each component is rounded to single as it is formed.
    const float Ux = ToSingle(Ext(A.x) - Ext(B.x));
    const float Uy = ToSingle(Ext(A.y) - Ext(B.y));
    const float Wx = ToSingle(Ext(C.x) - Ext(B.x));
    const float Wy = ToSingle(Ext(C.y) - Ext(B.y));
    // Products of singles are exact in extended, so the sign of t, and the decision, is.
    const auto t = Ext(Ux) * Ext(Wy) - Ext(Wx) * Ext(Uy);
    if (numbers::IsNegative(t)) {  // t < 0, strictly
      const float Uz = ToSingle(Ext(A.z) - Ext(B.z));
      const float Wz = ToSingle(Ext(C.z) - Ext(B.z));
      state.FaceNormals[f] = Vec3{ToSingle(Ext(Uy) * Ext(Wz) - Ext(Uz) * Ext(Wy)),
                                  ToSingle(Ext(Uz) * Ext(Wx) - Ext(Ux) * Ext(Wz)), ToSingle(t)};
      state.VisibleCount = static_cast<int16_t>(state.VisibleCount + 1);
      const auto meanZ = ((Ext(A.z) + Ext(B.z)) + Ext(C.z)) / Ext(3.0f);
      state.DepthKeys[state.VisibleCount] = numbers::Low16(numbers::RoundToInt32(meanZ));
      state.DrawFaces[state.VisibleCount] = static_cast<uint16_t>(f);
    } else {
      state.FaceNormals[f] = Vec3{0.0f, 0.0f, 0.0f};
    }
  }
}

}  // namespace viewer
