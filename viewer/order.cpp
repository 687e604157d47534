#include "viewer/order.h"

#include <algorithm>
#include <array>

namespace viewer {

// The drawing order is ascending key, and within one key the order of the face pass, which
// is ascending face number. A stable merge of runs gives exactly that order in n log n steps
// (an exchange sort of neighbours gives the same order in n^2), with scratch space of fixed
// size on the stack.
void SortVisibleFaces(ViewerState& state) {
  const int n = state.VisibleCount;
  std::array<int16_t, FaceCount> keysScratch;
  std::array<uint16_t, FaceCount> facesScratch;
  int16_t* keys = &state.DepthKeys[1];
  uint16_t* faces = &state.DrawFaces[1];
  int16_t* otherKeys = keysScratch.data();
  uint16_t* otherFaces = facesScratch.data();
  bool inScratch = false;
  for (int width = 1; width < n; width *= 2) {
    for (int lo = 0; lo < n; lo += 2 * width) {
      const int mid = std::min(lo + width, n);
      const int hi = std::min(lo + 2 * width, n);
      int i = lo, j = mid, out = lo;
      while (i < mid && j < hi) {
        // Strictly less: an entry of the right run passes only a larger key, never an equal.
        if (keys[j] < keys[i]) {
          otherKeys[out] = keys[j];
          otherFaces[out++] = faces[j++];
        } else {
          otherKeys[out] = keys[i];
          otherFaces[out++] = faces[i++];
        }
      }
      for (; i < mid; ++i, ++out) otherKeys[out] = keys[i], otherFaces[out] = faces[i];
      for (; j < hi; ++j, ++out) otherKeys[out] = keys[j], otherFaces[out] = faces[j];
    }
    std::swap(keys, otherKeys);
    std::swap(faces, otherFaces);
    inScratch = !inScratch;
  }
  if (inScratch) {
    for (int i = 0; i < n; ++i) {
      otherKeys[i] = keys[i];
      otherFaces[i] = faces[i];
    }
  }
}

}  // namespace viewer
