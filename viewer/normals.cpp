#include "viewer/normals.h"

#include "display/numbers.h"

namespace viewer {
namespace {

using numbers::Ext;
using numbers::ToSingle;

}  // namespace

// Culled faces add their zero normal but still count in the divisor, so a vertex on the
// outline gets a shorter normal; nothing here brings a normal to unit length.
void ComputeVertexNormals(ViewerState& state) {
  for (int v = 1; v <= state.model->vertexCount; ++v) {
    const int count = state.AdjCount[v];
    if (count == 0) continue;
    for (int j = 1; j <= count; ++j) {
      const Vec3& n = state.FaceNormals[state.AdjFaces[v][j]];
      // Rounded to single after every face, in the order of the row.
      state.NormalSum = Vec3{ToSingle(Ext(state.NormalSum.x) + Ext(n.x)),
                             ToSingle(Ext(state.NormalSum.y) + Ext(n.y)),
                             ToSingle(Ext(state.NormalSum.z) + Ext(n.z))};
    }
    const auto divisor = Ext(int32_t{count});
    state.VertexNormals[v] =
        Vec3{ToSingle(Ext(state.NormalSum.x) / divisor), ToSingle(Ext(state.NormalSum.y) / divisor),
             ToSingle(Ext(state.NormalSum.z) / divisor)};
    state.NormalSum = Vec3{0.0f, 0.0f, 0.0f};
  }
}

}  // namespace viewer
