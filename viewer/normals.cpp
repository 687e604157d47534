#include "viewer/normals.h"

#include <bit>
#include <cstdint>

#include "numbers/numbers.h"

namespace viewer {
namespace {

using numbers::Ext;
using numbers::ToSingle;

void ComputeVertexNormalsExact(ViewerState& state) {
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

inline bool Finite(float v) {
  return (std::bit_cast<uint32_t>(v) & 0x7f800000u) != 0x7f800000u;
}

// The fast form, in singles (run where they round once, to nearest, with subnormals:
// display::FormRuns). Each sum is one operation on two singles stored as a single, and each
// mean one single divided by a count of at most MaxAdjacent stored as a single: each is that
// single operation itself (the rule for one operation on two singles in
// numbers/expression.h). Only an overflow differs, where the store faults and the single
// operation gives an infinity; an infinity or a NaN stays one through every later sum and
// through the division, so a finite mean shows that none came up, and anything else is left
// to the exact form, which redoes the whole stage (every mean it writes is written here too,
// and NormalSum is zero on both ways out). Where the runtime has the faults unmasked, the
// vector unit's included (the coprocessor's build: platform/runtime.cpp), the first
// overflowing sum traps in the sum itself: the fault the exact form's store raises at the
// same sum, since every sum before it agrees (the fault probe's normals cases,
// tests/runtime_error_test.cpp). The range it needs: docs/stage-bounds.md.
bool ComputeVertexNormalsFast(ViewerState& state) {
  bool decided = true;
  for (int v = 1; v <= state.model->vertexCount; ++v) {
    const int count = state.AdjCount[v];
    if (count == 0) continue;
    const auto& faces = state.AdjFaces[v];
    float x = 0.0f, y = 0.0f, z = 0.0f;
    for (int j = 1; j <= count; ++j) {
      const Vec3& n = state.FaceNormals[faces[j]];
      x += n.x;
      y += n.y;
      z += n.z;
    }
    const auto divisor = static_cast<float>(count);
    const Vec3 mean{x / divisor, y / divisor, z / divisor};
    decided = decided && Finite(mean.x) && Finite(mean.y) && Finite(mean.z);
    state.VertexNormals[v] = mean;
  }
  return decided;
}

}  // namespace

// Culled faces add their zero normal but still count in the divisor, so a vertex on the
// outline gets a shorter normal; nothing here brings a normal to unit length.
void ComputeVertexNormals(ViewerState& state) {
  if (state.stageForm >= display::Form::kFast && ComputeVertexNormalsFast(state)) return;
  ComputeVertexNormalsExact(state);
}

}  // namespace viewer
