// The vertex normals' fast form as AVX2 runs it (normals_avx2.cpp), on the rows it reads and
// writes as plain pointers, so that no inline function of the tables is built for AVX2.
#pragma once

#include <cstdint>

#include "viewer/model.h"
#include "viewer/state.h"

namespace viewer::eight {

struct NormalRows {
  const Vec3* faceNormals;  // face 1's first
  const uint16_t* corners;  // face 1's three corners, then face 2's, ...
  int faceCount;
  int vertexCount;
  bool everyCornerNamesAVertex;  // BuildAdjacency's finding: no corner needs a test
  const uint16_t* adjacent;      // AdjCount, vertex 1's first
  LaneSums* sums;                // vertexSums, vertex 1's first
  Vec3* means;                   // VertexNormals, vertex 1's first
};

// Writes every mean of a vertex of faces and returns true where all of them are finite;
// false otherwise (the exact form then redoes the stage). Defined only where the file is
// built (VIEWER_NORMALS_AVX2), run only where Form::kAvx2 runs.
bool ComputeVertexNormalsAvx2(const NormalRows& rows);

}  // namespace viewer::eight
