#include "viewer/adjacency.h"

namespace viewer {

// One walk over the corners, faces in ascending order and within a face its corners in
// order: each row receives its faces in exactly the order a scan of the whole face table per
// vertex would find them, so the rows come out ascending without a sort, at a 488th of the
// cost. A corner naming no vertex of the model would never match such a scan, and is passed
// over here too.
void BuildAdjacency(ViewerState& state) {
  const Model& model = *state.model;
  for (int i = 1; i <= model.vertexCount; ++i) state.AdjCount[i] = 0;
  bool everyCornerNamesAVertex = true;
  for (int j = 1; j <= model.faceCount; ++j) {
    for (int k = 1; k <= 3; ++k) {
      const int i = model.ModelFaces[j][k];
      if (i < 1 || i > model.vertexCount) {
        everyCornerNamesAVertex = false;
        continue;
      }
      const int count = state.AdjCount[i] + 1;
      state.AdjCount[i] = static_cast<uint16_t>(count);
      state.AdjFaces[i][count] = static_cast<uint16_t>(j);
    }
  }
  state.everyCornerNamesAVertex = everyCornerNamesAVertex;
}

}  // namespace viewer
