#include "viewer/adjacency.h"

namespace viewer {

// A full scan of the face table per vertex: done once, and it keeps every row in ascending
// face order without a sort.
void BuildAdjacency(ViewerState& state) {
  const Model& model = *state.model;
  for (int i = 1; i <= model.vertexCount; ++i) {
    int count = 0;
    for (int j = 1; j <= model.faceCount; ++j) {
      for (int k = 1; k <= 3; ++k) {
        if (model.ModelFaces[j][k] == i) {
          count = count + 1;
          state.AdjFaces[i][count] = static_cast<uint16_t>(j);
        }
      }
    }
    state.AdjCount[i] = static_cast<uint16_t>(count);
  }
}

}  // namespace viewer
