/*
 * Copies a model or mesh into flat per-coordinate float tables once, then draws a frame from them
 * on each pass. Both constructors end in Init, which sizes and fills the tables; nothing is read
 * from the source state or mesh afterwards. Pass turns the stored positions in place, so every
 * call moves the model on by one more step.
 */
#include "fast_float_pipeline.h"

#include "viewer/turn.h"

namespace bench {

FastFloatPipeline::FastFloatPipeline(const viewer::ViewerState& state, Width width)
    : width_(width) {
  const viewer::Model& model = *state.model;
  Mesh mesh;
  // The state's tables count from 1 and the mesh from 0, so the corners below drop by one too.
  for (int v = 1; v <= model.vertexCount; ++v) mesh.vertices.push_back(state.Vertices[v]);
  for (int f = 1; f <= model.faceCount; ++f) {
    mesh.faces.push_back(
        {model.ModelFaces[f][1] - 1, model.ModelFaces[f][2] - 1, model.ModelFaces[f][3] - 1});
  }
  const bool yaw = state.LastKey == viewer::KeyRight || state.LastKey == viewer::KeyLeft;
  const bool pitch = state.LastKey == viewer::KeyDown || state.LastKey == viewer::KeyUp;
  // With neither flag set the pitch values are handed over but unused, since Turn returns at once.
  Init(mesh, yaw, pitch, yaw ? state.CosYaw : state.CosPitch, yaw ? state.SinYaw : state.SinPitch,
       state.LightLength);
}

FastFloatPipeline::FastFloatPipeline(const Mesh& mesh, float cosYaw, float sinYaw,
                                     float lightLength, Width width)
    : width_(width) {
  Init(mesh, true, false, cosYaw, sinYaw, lightLength);
}

void FastFloatPipeline::Init(const Mesh& mesh, bool yaw, bool pitch, float cosTurn, float sinTurn,
                             float lightLength) {
  t_.vertexCount = static_cast<int>(mesh.vertices.size());
  t_.faceCount = static_cast<int>(mesh.faces.size());
  t_.yaw = yaw;
  t_.pitch = pitch;
  t_.cosTurn = cosTurn;
  t_.sinTurn = sinTurn;
  // Span multiplies this by |nz| / |n|, so a normal along z gets the full factor.
  t_.shadeFactor = static_cast<float>(63.0 * viewer::LightVector[2] / lightLength);
  // Rounds up to a multiple of 8: 9 vertices take 16 places, while vertexCount stays 9.
  const size_t vertices = (mesh.vertices.size() + 7) / 8 * 8;
  for (auto* v : {&t_.x, &t_.y, &t_.z, &t_.nx, &t_.ny, &t_.nz}) v->assign(vertices, 0.0f);
  t_.adjacent.assign(vertices, 0.0f);
  t_.screenX.assign(vertices, 0);
  t_.screenY.assign(vertices, 0);
  t_.inFront.assign(vertices, 0);
  for (size_t v = 0; v < mesh.vertices.size(); ++v) {
    t_.x[v] = mesh.vertices[v].x;
    t_.y[v] = mesh.vertices[v].y;
    t_.z[v] = mesh.vertices[v].z;
  }
  const size_t faces = mesh.faces.size() + 1;
  for (auto* f : {&t_.a, &t_.b, &t_.c, &t_.listed, &t_.keys, &t_.order}) f->assign(faces, 0);
  for (auto* f : {&t_.fx, &t_.fy, &t_.fz}) f->assign(faces, 0.0f);
  for (size_t f = 0; f < mesh.faces.size(); ++f) {
    t_.a[f] = mesh.faces[f][0];
    t_.b[f] = mesh.faces[f][1];
    t_.c[f] = mesh.faces[f][2];
    // Counts culled faces as well: with 3 of 6 faces facing, Normals divides their sum by 6.
    for (const int v : mesh.faces[f]) t_.adjacent[static_cast<size_t>(v)] += 1.0f;
  }
  // A vertex of no face keeps a zero normal; 1 keeps its division finite.
  for (float& a : t_.adjacent) a = a == 0.0f ? 1.0f : a;
}

bool FastFloatPipeline::EightSupported() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// Width is not checked against the processor here, so callers ask EightSupported before choosing
// kEight.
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
