// The Viewer's working state: every table and scalar the stages hand to one another. A
// value-initialised state is all zero, as the program relies on at start.
#pragma once

#include <cstdint>

#include "display/display.h"
#include "display/fill.h"
#include "display/table.h"
#include "viewer/model.h"

namespace viewer {

// The light, along the line of sight; its length is worked out at start-up.
inline constexpr int16_t LightVector[3] = {0, 0, 50};

struct ViewerState {
  const Model* model = nullptr;

  Table<Vec3, VertexCount> Vertices;
  Table<Vec3, FaceCount> FaceNormals;
  Table<Vec3, VertexCount> VertexNormals;
  Table<uint16_t, VertexCount> AdjCount;
  Table<Table<uint16_t, MaxAdjacent>, VertexCount> AdjFaces;
  Table<int16_t, FaceCount> DepthKeys;
  Table<uint16_t, FaceCount> DrawFaces;
  display::CornerPointTable PolyPoints;
  display::CornerNormalTable PolyNormals;

  int16_t VisibleCount = 0;
  int16_t LastKey = 0;
  float YawStep = 0.0f;
  float PitchStep = 0.0f;
  float CosYaw = 0.0f;
  float SinYaw = 0.0f;
  float CosPitch = 0.0f;
  float SinPitch = 0.0f;
  float LightLength = 0.0f;
  Vec3 NormalSum;
};

}  // namespace viewer
