/*
 * Sizes the working state's tables from a model: ViewerState::Use passes its counts on, and
 * AdjacencyRows::Resize lays rows of unequal length end to end in one array.
 */
#include "viewer/state.h"

#include <algorithm>

namespace viewer {

void AdjacencyRows::Resize(const Model& model) {
  std::vector<uint32_t> faces(static_cast<size_t>(model.vertexCount) + 1, 0);
  for (int f = 1; f <= model.faceCount; ++f) {
    for (int k = 1; k <= 3; ++k) {
      const int v = model.ModelFaces[f][k];
      // A corner outside 1..vertexCount is skipped, as it would index past the counts; a face
      // naming a vertex twice counts twice.
      if (v >= 1 && v <= model.vertexCount) ++faces[static_cast<size_t>(v)];
    }
  }
  rowStart_.assign(static_cast<size_t>(model.vertexCount) + 1, 0);
  for (int v = 1; v <= model.vertexCount; ++v) {
    const auto slots = std::max<uint32_t>(MaxAdjacent, faces[static_cast<size_t>(v)]);
    // Running sum: rows of 10 and 12 slots give starts 0, 10, 22, so row 2 is slots 10 to 21.
    rowStart_[static_cast<size_t>(v)] = rowStart_[static_cast<size_t>(v) - 1] + slots;
  }
  // One slot past the last row, so that the address of an empty model's row is formed.
  slots_.assign(static_cast<size_t>(rowStart_.back()) + 1, 0);
}

void ViewerState::Use(const Model& m) {
  // Only the address is kept, so the model must outlive its use here.
  model = &m;
  const int vertices = m.vertexCount;
  const int faces = m.faceCount;
  Vertices.Resize(vertices);
  FaceNormals.Resize(faces);
  VertexNormals.Resize(vertices);
  AdjCount.Resize(vertices);
  AdjFaces.Resize(m);
  DepthKeys.Resize(faces);
  DrawFaces.Resize(faces);
  vertexCorners.Resize(vertices);
  vertexReady.Resize(vertices);
  faceScratch.Resize(faces + 1);
  faceScratch2.Resize(faces + 1);
  keyScratch.Resize(faces + 1);
  vertexScratch.Resize(vertices + 1);
  vertexMarks.Resize(vertices + 1);
  vertexSums.Resize(vertices);
}

}  // namespace viewer
