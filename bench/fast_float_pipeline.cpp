#include "fast_float_pipeline.h"

#include "viewer/turn.h"

namespace bench {

FastFloatPipeline::FastFloatPipeline(const viewer::ViewerState& state, Width width)
    : width_(width) {
  const viewer::Model& model = *state.model;
  t_.vertexCount = model.vertexCount;
  t_.faceCount = model.faceCount;
  t_.yaw = state.LastKey == viewer::KeyRight || state.LastKey == viewer::KeyLeft;
  t_.pitch = state.LastKey == viewer::KeyDown || state.LastKey == viewer::KeyUp;
  t_.cosTurn = t_.yaw ? state.CosYaw : state.CosPitch;
  t_.sinTurn = t_.yaw ? state.SinYaw : state.SinPitch;
  t_.shadeFactor = static_cast<float>(63.0 * viewer::LightVector[2] / state.LightLength);
  const size_t vertices = (static_cast<size_t>(model.vertexCount) + 7) / 8 * 8;
  for (auto* v : {&t_.x, &t_.y, &t_.z, &t_.nx, &t_.ny, &t_.nz}) v->assign(vertices, 0.0f);
  t_.adjacent.assign(vertices, 1.0f);
  t_.screenX.assign(vertices, 0);
  t_.screenY.assign(vertices, 0);
  t_.inFront.assign(vertices, 0);
  for (int v = 1; v <= model.vertexCount; ++v) {
    t_.x[v - 1] = state.Vertices[v].x;
    t_.y[v - 1] = state.Vertices[v].y;
    t_.z[v - 1] = state.Vertices[v].z;
    if (state.AdjCount[v] != 0) t_.adjacent[v - 1] = state.AdjCount[v];
  }
  const size_t faces = static_cast<size_t>(model.faceCount) + 1;
  for (auto* f : {&t_.a, &t_.b, &t_.c, &t_.listed, &t_.keys, &t_.order}) f->assign(faces, 0);
  for (auto* f : {&t_.fx, &t_.fy, &t_.fz}) f->assign(faces, 0.0f);
  for (int f = 1; f <= model.faceCount; ++f) {
    t_.a[f - 1] = model.ModelFaces[f][1] - 1;
    t_.b[f - 1] = model.ModelFaces[f][2] - 1;
    t_.c[f - 1] = model.ModelFaces[f][3] - 1;
  }
}

bool FastFloatPipeline::EightSupported() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

void FastFloatPipeline::Pass(display::DisplayState& display) {
#if defined(__x86_64__)
  if (width_ == Width::kEight) {
    FastFloatPassEight(t_, display.FrameBuffer);
    display::ShowBuffer(display);
    return;
  }
#endif
  FastFloatPassFour(t_, display.FrameBuffer);
  display::ShowBuffer(display);
}

}  // namespace bench
