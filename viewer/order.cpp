#include "viewer/order.h"

#include <algorithm>
#include <array>

namespace viewer {
namespace {

// The keys are mean depths of the turned model, which the scaling keeps within some 21 units
// of the eye's axis, so they span some 43 values; a model turned for a long time grows
// slowly, and a fixture may be of any size, so a list whose keys span more than the counted
// range falls back on the general sort.
constexpr int kCountedKeys = 1024;

// Counting: each key's first place is the number of smaller keys, and faces of one key take
// its places in the order they come, which is the order of the face pass. That is the
// ascending, stable order, the same as the merge's for every list (both give the one order
// with ascending keys and, within a key, the list's own order). False, with nothing written,
// when the keys span more than the counted range.
bool CountingSort(ViewerState& state) {
  const int n = state.VisibleCount;
  if (n <= 1) return true;
  int16_t* keys = &state.DepthKeys[1];
  uint16_t* faces = &state.DrawFaces[1];
  int lowest = keys[0], highest = keys[0];
  for (int i = 1; i < n; ++i) {
    lowest = std::min<int>(lowest, keys[i]);
    highest = std::max<int>(highest, keys[i]);
  }
  const int span = highest - lowest + 1;
  if (span > kCountedKeys) return false;
  std::array<uint16_t, kCountedKeys + 1> place;
  std::fill_n(place.begin(), span + 1, uint16_t{0});
  for (int i = 0; i < n; ++i) ++place[keys[i] - lowest + 1];
  for (int k = 1; k <= span; ++k) place[k] = static_cast<uint16_t>(place[k] + place[k - 1]);
  std::array<uint16_t, FaceCount> sortedFaces;
  for (int i = 0; i < n; ++i) sortedFaces[place[keys[i] - lowest]++] = faces[i];
  // Each key's places end where the next key's begin: place[k] once its faces are in.
  int at = 0;
  for (int k = 0; k < span; ++k) {
    for (; at < place[k]; ++at) keys[at] = static_cast<int16_t>(k + lowest);
  }
  std::copy_n(sortedFaces.begin(), n, faces);
  return true;
}

// The drawing order is ascending key, and within one key the order of the face pass, which
// is ascending face number. A stable merge of runs gives exactly that order in n log n steps
// (an exchange sort of neighbours gives the same order in n^2), with scratch space of fixed
// size on the stack.
void MergeSort(ViewerState& state) {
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

}  // namespace

void SortVisibleFaces(ViewerState& state) {
  if (state.stageForm >= display::Form::kFast && CountingSort(state)) return;
  MergeSort(state);
}

}  // namespace viewer
