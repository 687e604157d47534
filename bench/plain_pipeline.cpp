/*
 * Renders one frame through arrays held in ViewerState, each stage reading what earlier ones
 * wrote. Vertices are rotated in place, faces turned away are dropped and the rest listed with
 * depth keys, face normals are averaged at the vertices, and the sorted list is projected and
 * filled into the frame buffer. Face, vertex and corner indices start at 1.
 */
#include "plain_pipeline.h"

#include <cmath>
#include <cstdint>

#include "display/fill_walk.h"
#include "viewer/order.h"
#include "viewer/project.h"
#include "viewer/turn.h"

namespace bench {
namespace {

using viewer::Vec3;
using viewer::ViewerState;

// The rotation accumulates: vertices are overwritten, so each pass turns the model one step
// further, and a LastKey that is none of the four leaves them as they are.
void Turn(ViewerState& s) {
  const bool yaw = s.LastKey == viewer::KeyRight || s.LastKey == viewer::KeyLeft;
  const bool pitch = s.LastKey == viewer::KeyDown || s.LastKey == viewer::KeyUp;
  for (int i = 1; i <= s.model->vertexCount; ++i) {
    Vec3& v = s.Vertices[i];
    if (yaw) {
      v = Vec3{v.x * s.CosYaw + v.z * s.SinYaw, v.y, -s.SinYaw * v.x + v.z * s.CosYaw};
    } else if (pitch) {
      v = Vec3{v.x, v.y * s.CosPitch - v.z * s.SinPitch, v.y * s.SinPitch + v.z * s.CosPitch};
    }
  }
}

void Cull(ViewerState& s) {
  int count = 0;
  for (int f = 1; f <= s.model->faceCount; ++f) {
    const viewer::Face& face = s.model->ModelFaces[f];
    const Vec3 &A = s.Vertices[face[1]], &B = s.Vertices[face[2]], &C = s.Vertices[face[3]];
    const float ux = A.x - B.x, uy = A.y - B.y, uz = A.z - B.z;
    const float wx = C.x - B.x, wy = C.y - B.y, wz = C.z - B.z;
    // The z component of (A - B) x (C - B), taken before projection; its sign gives the winding.
    // With A (1,0), B (0,0), C (0,1) it is 1 and the face is dropped; with A and C swapped it is
    // -1 and the face is kept. Zero, an edge-on face, is dropped too.
    const float t = ux * wy - wx * uy;
    if (t < 0.0f) {
      s.FaceNormals[f] = Vec3{uy * wz - uz * wy, uz * wx - ux * wz, t};
      ++count;
      s.DepthKeys[count] = static_cast<int16_t>(std::lrint((A.z + B.z + C.z) / 3.0f));
      s.DrawFaces[count] = static_cast<uint16_t>(f);
    } else {
      // A stale normal left here would enter the averages, since Normals sums the adjacent faces
      // whether visible or not.
      s.FaceNormals[f] = Vec3{};
    }
  }
  s.VisibleCount = static_cast<int16_t>(count);
}

void Normals(ViewerState& s) {
  for (int v = 1; v <= s.model->vertexCount; ++v) {
    const int count = s.AdjCount[v];
    // Avoids a division by zero; the vertex keeps the normal it had.
    if (count == 0) continue;
    Vec3 sum{};
    for (int j = 1; j <= count; ++j) {
      const Vec3& n = s.FaceNormals[s.AdjFaces[v][j]];
      sum = Vec3{sum.x + n.x, sum.y + n.y, sum.z + n.z};
    }
    const auto c = static_cast<float>(count);
    s.VertexNormals[v] = Vec3{sum.x / c, sum.y / c, sum.z / c};
  }
}

struct FloatRow {
  float x, y, z;
};

// The fill's walk with its arithmetic in singles.
struct FloatArithmetic {
  using Row = FloatRow;
  static Row Load(const display::NormalRow& n) {
    return Row{static_cast<float>(n.x.AsDouble()), static_cast<float>(n.y.AsDouble()),
               static_cast<float>(n.z.AsDouble())};
  }
  static Row EdgeStep(const display::NormalRow& upper, const display::NormalRow& lower,
                      int16_t steps) {
    const Row u = Load(upper), l = Load(lower);
    const float s = steps;
    return Row{(l.x - u.x) / s, (l.y - u.y) / s, (l.z - u.z) / s};
  }
  static Row Advance(const Row& n, const Row& step) {
    return Row{n.x + step.x, n.y + step.y, n.z + step.z};
  }
  static Row SpanStep(const Row& left, const Row& right, int16_t width) {
    const float w = width;
    return Row{(right.x - left.x) / w, (right.y - left.y) / w, (right.z - left.z) / w};
  }
  static int16_t Crossing(const display::FillEdge<Row>& edge, int y) {
    // Solves the edge for x at row y; the cast below truncates toward zero, so 12.9 gives 12 and
    // -0.5 gives 0.
    const float x = (static_cast<float>(edge.EdgeBase.AsDouble()) + float(edge.EdgeDX) * y -
                     static_cast<float>(edge.EdgeOffset.AsDouble())) /
                    float(edge.EdgeDY);
    return static_cast<int16_t>(static_cast<int32_t>(x));
  }
  static void DrawSpan(uint8_t* row, int first, int last, Row n, const Row& step,
                       const display::FillLight& light) {
    const float lightLength = static_cast<float>(light.length.AsDouble());
    for (int x = first; x <= last; ++x) {
      // Columns left of the screen are not written, but the normal still advances, so a span from
      // -3 has taken three steps by column 0.
      if (x >= 0) {
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        const float d = n.x * light.x + n.y * light.y + n.z * light.z;
        // The cosine scaled to 63, provided light.length is the light vector's length. The
        // absolute value shades opposite normals alike: -0.5 gives -31.5, rounded to -32 and
        // stored as 32.
        row[x] = static_cast<uint8_t>(std::abs(std::lrint(d / (length * lightLength) * 63.0f)));
      }
      n = Advance(n, step);
    }
  }
};

void Draw(ViewerState& s, display::DisplayState& display) {
  const display::FillLight light{0, 0, 50, numbers::Real48::FromSingle(s.LightLength)};
  for (int n = 1; n <= s.VisibleCount; ++n) {
    const viewer::Face& face = s.model->ModelFaces[s.DrawFaces[n]];
    bool drawn = true;
    for (int i = 1; i <= 3; ++i) {
      const Vec3& v = s.Vertices[face[i]];
      // At or past the eye the divisor below is zero or negative, so one such corner drops the
      // whole face; the negated test rejects a NaN as well.
      if (!(v.z < viewer::EyeDistance)) drawn = false;
      const float p = viewer::FocalLength / (viewer::EyeDistance - v.z);
      s.PolyPoints[i] = {static_cast<int16_t>(std::lrint(v.x * p) + viewer::ScreenCentreX),
                         static_cast<int16_t>(std::lrint(v.y * p) + viewer::ScreenCentreY)};
      const Vec3& m = s.VertexNormals[face[i]];
      s.PolyNormals[i] = {numbers::Real48::FromExactDouble(m.x),
                          numbers::Real48::FromExactDouble(m.y),
                          numbers::Real48::FromExactDouble(m.z)};
    }
    if (!drawn) continue;
    s.PolyPoints[4] = s.PolyPoints[1];
    s.PolyNormals[4] = s.PolyNormals[1];
    display::WalkPolygon<FloatArithmetic>(display.FrameBuffer, 3, s.PolyPoints, s.PolyNormals,
                                          light);
  }
}

}  // namespace

void PlainDrawnPass(ViewerState& state, display::DisplayState& display) {
  Turn(state);
  Cull(state);
  Normals(state);
  viewer::SortVisibleFaces(state);
  display::ClearBuffer(display);
  Draw(state, display);
  display::ShowBuffer(display);
}

}  // namespace bench
