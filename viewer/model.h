// The model: its vertices as stored and its triangles, in fixed tables sized for the
// built-in model. A smaller mesh (a test fixture) uses the first entries of the same tables.
#pragma once

#include <cstdint>

#include "display/table.h"

namespace viewer {

using display::Table;

inline constexpr int VertexCount = 488;
inline constexpr int FaceCount = 806;
inline constexpr int MaxAdjacent = 10;

struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  friend constexpr bool operator==(const Vec3&, const Vec3&) = default;
};

// Corners 1, 2, 3 of a triangle, as 1-based vertex numbers.
using Face = Table<uint16_t, 3>;

struct Model {
  int vertexCount = 0;  // vertices in use, 1 .. VertexCount
  int faceCount = 0;    // faces in use, 1 .. FaceCount
  Table<Vec3, VertexCount> ModelVertices;
  Table<Face, FaceCount> ModelFaces;
};

// The model built into the program.
const Model& BuiltInModel();

}  // namespace viewer
