// The model: its vertices as stored and its triangles, in tables sized for the model in use.
// The built-in model fills them to VertexCount and FaceCount rows; a model read from a file
// may have any size up to MaxModelVertices and MaxModelFaces.
#pragma once

#include <cstdint>

#include "display/table.h"

namespace viewer {

using display::SizedTable;
using display::Table;

// The built-in model's sizes.
inline constexpr int VertexCount = 488;
inline constexpr int FaceCount = 806;
// The slots of each row of AdjFaces at the least; a vertex of more faces has a longer row.
inline constexpr int MaxAdjacent = 10;

// The largest model the program's 16-bit fields hold: a face names its corners by unsigned
// 16-bit vertex numbers, so at most 65,535 vertices; VisibleCount is a signed 16-bit count of
// faces that may reach the number of faces, so at most 32,767 faces (DrawFaces and AdjFaces,
// unsigned 16-bit face numbers, would hold more).
inline constexpr int MaxModelVertices = 65535;
inline constexpr int MaxModelFaces = 32767;

struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  friend constexpr bool operator==(const Vec3&, const Vec3&) = default;
};

// Corners 1, 2, 3 of a triangle, as 1-based vertex numbers.
using Face = Table<uint16_t, 3>;

struct Model {
  int vertexCount = 0;  // vertices in use, 1 .. MaxModelVertices
  int faceCount = 0;    // faces in use, 1 .. MaxModelFaces
  SizedTable<Vec3> ModelVertices;
  SizedTable<Face> ModelFaces;

  // Sets both counts and sizes the tables to them, every row zero.
  void Resize(int vertices, int faces) {
    vertexCount = vertices;
    faceCount = faces;
    ModelVertices.Resize(vertices);
    ModelFaces.Resize(faces);
  }
};

// The model built into the program.
const Model& BuiltInModel();

}  // namespace viewer
