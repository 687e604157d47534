#include "viewer/startup.h"

#include "numbers/numbers.h"

namespace viewer {
namespace {

using numbers::Ext;

constexpr float ModelOffsetX = 100.0f;
// Held in extended, not as the single nearest 0.3.
const numbers::Extended ModelScale = numbers::ModelScaleConstant();

}  // namespace

float ComputeLightLength() {
  // The squares are summed in 16-bit integer arithmetic and only then widened.
  const int16_t sum =
      static_cast<int16_t>(LightVector[0] * LightVector[0] + LightVector[1] * LightVector[1] +
                           LightVector[2] * LightVector[2]);
  return numbers::ToSingle(numbers::Sqrt(Ext(int32_t{sum})));
}

void ScaleModel(ViewerState& state) {
  const Model& model = *state.model;
  for (int i = 1; i <= model.vertexCount; ++i) {
    const Vec3& stored = model.ModelVertices[i];
    state.Vertices[i] =
        Vec3{numbers::ToSingle((Ext(stored.x) - Ext(ModelOffsetX)) * Ext(ModelScale)),
             numbers::ToSingle(Ext(ModelScale) * Ext(stored.y)),
             numbers::ToSingle(Ext(ModelScale) * Ext(stored.z))};
  }
}

}  // namespace viewer
