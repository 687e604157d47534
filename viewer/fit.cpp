/*
 * Rescales a model in place by one factor for all axes, keeping its proportions, and shifts it to
 * a fixed spot. A pass over the faces finds the bounds, the built-in model measured the same way
 * gives the target size, and a last pass rewrites the vertices.
 */
#include "viewer/fit.h"

namespace viewer {
namespace {

struct Box {
  Vec3 lo, hi;
};

// The box of the vertices that faces use: a vertex no face names is not part of the shape.
Box BoxOf(const Model& model) {
  // Needs at least one face, which FitModel checks first.
  const Vec3& first = model.ModelVertices[model.ModelFaces[1][1]];
  Box box{first, first};
  for (int f = 1; f <= model.faceCount; ++f) {
    for (int k = 1; k <= 3; ++k) {
      const Vec3& v = model.ModelVertices[model.ModelFaces[f][k]];
      box.lo = Vec3{v.x < box.lo.x ? v.x : box.lo.x, v.y < box.lo.y ? v.y : box.lo.y,
                    v.z < box.lo.z ? v.z : box.lo.z};
      box.hi = Vec3{v.x > box.hi.x ? v.x : box.hi.x, v.y > box.hi.y ? v.y : box.hi.y,
                    v.z > box.hi.z ? v.z : box.hi.z};
    }
  }
  return box;
}

double Greatest(double a, double b, double c) {
  const double ab = a > b ? a : b;
  return ab > c ? ab : c;
}

double ExtentOf(const Box& box) {
  return Greatest(double{box.hi.x} - double{box.lo.x}, double{box.hi.y} - double{box.lo.y},
                  double{box.hi.z} - double{box.lo.z});
}

float Placed(float v, double centre, double scale, double offset) {
  return static_cast<float>((double{v} - centre) * scale + offset);
}

}  // namespace

bool FitModel(Model& model) {
  if (model.faceCount < 1) return false;
  const Box box = BoxOf(model);
  const double extent = ExtentOf(box);
  // Negated so that a NaN extent is refused along with 0, before the division.
  if (!(extent > 0.0)) return false;
  const double scale = ExtentOf(BoxOf(BuiltInModel())) / extent;
  const double cx = (double{box.lo.x} + double{box.hi.x}) * 0.5;
  const double cy = (double{box.lo.y} + double{box.hi.y}) * 0.5;
  const double cz = (double{box.lo.z} + double{box.hi.z}) * 0.5;
  // Vertices no face names move too. With x from 10 to 14 and scale 0.5, 14 becomes (14 - 12) *
  // 0.5 + 100 = 101.
  for (int i = 1; i <= model.vertexCount; ++i) {
    Vec3& v = model.ModelVertices[i];
    v = Vec3{Placed(v.x, cx, scale, 100.0), Placed(v.y, cy, scale, 0.0),
             Placed(v.z, cz, scale, 0.0)};
  }
  return true;
}

}  // namespace viewer
