#include "viewer/turn.h"

#include "numbers/numbers.h"

namespace viewer {
namespace {

using numbers::Ext;
using numbers::ToSingle;

const numbers::Extended AngleStep = numbers::AngleStepConstant();  // pi / 30, six degrees

}  // namespace

int16_t ReadKeyCode(machine::Machine& machine) {
  int16_t code = machine.ReadKeyByte();
  if (code == 0) code = static_cast<int16_t>(-machine.ReadKeyByte());
  return code;
}

void HandleKey(ViewerState& state, machine::Machine& machine) {
  state.LastKey = ReadKeyCode(machine);
  // An arrow changes only its own axis's angle; the other keeps its value for later.
  if (state.LastKey == KeyRight) {
    state.YawStep = ToSingle(Ext(AngleStep));
  } else if (state.LastKey == KeyLeft) {
    state.YawStep = ToSingle(-Ext(AngleStep));
  } else if (state.LastKey == KeyDown) {
    state.PitchStep = ToSingle(-Ext(AngleStep));
  } else if (state.LastKey == KeyUp) {
    state.PitchStep = ToSingle(Ext(AngleStep));
  } else {
    state.YawStep = 0.0f;
    state.PitchStep = 0.0f;
  }
  state.CosYaw = ToSingle(numbers::Cos(Ext(state.YawStep)));
  state.SinYaw = ToSingle(numbers::Sin(Ext(state.YawStep)));
  state.CosPitch = ToSingle(numbers::Cos(Ext(state.PitchStep)));
  state.SinPitch = ToSingle(numbers::Sin(Ext(state.PitchStep)));
}

void RotateVertices(ViewerState& state) {
  const bool yaw = state.LastKey == KeyRight || state.LastKey == KeyLeft;
  const bool pitch = state.LastKey == KeyDown || state.LastKey == KeyUp;
  if (!yaw && !pitch) return;
  const auto cosYaw = Ext(state.CosYaw), sinYaw = Ext(state.SinYaw);
  const auto cosPitch = Ext(state.CosPitch), sinPitch = Ext(state.SinPitch);
  for (int i = 1; i <= state.model->vertexCount; ++i) {
    Vec3& v = state.Vertices[i];
    const auto x = Ext(v.x), y = Ext(v.y), z = Ext(v.z);
    // All three new coordinates come from the old ones; each is rounded once, when stored.
    if (yaw) {
      v = Vec3{ToSingle(x * cosYaw + z * sinYaw), v.y, ToSingle(-sinYaw * x + z * cosYaw)};
    } else {
      v = Vec3{v.x, ToSingle(y * cosPitch - z * sinPitch), ToSingle(y * sinPitch + z * cosPitch)};
    }
  }
}

void ResetRotation(ViewerState& state) {
  state.YawStep = 0.0f;
  state.PitchStep = 0.0f;
  state.CosYaw = 1.0f;
  state.SinYaw = 0.0f;
  state.CosPitch = 1.0f;
  state.SinPitch = 0.0f;
}

}  // namespace viewer
