#include "viewer/order.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "display/simd.h"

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
  // The least and the largest key, eight at a time, then the rest: min_epi16 and max_epi16
  // compare signed 16-bit lanes, each lane on its own, on every processor (display/simd.h),
  // and the extremes of the lanes' extremes are those of the keys.
  __m128i low = _mm_set1_epi16(keys[0]), high = low;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + i));
    low = _mm_min_epi16(low, eight);
    high = _mm_max_epi16(high, eight);
  }
  alignas(16) int16_t lows[8], highs[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
  _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
  int lowest = *std::min_element(lows, lows + 8), highest = *std::max_element(highs, highs + 8);
  for (; i < n; ++i) {
    lowest = std::min<int>(lowest, keys[i]);
    highest = std::max<int>(highest, keys[i]);
  }
  const int span = highest - lowest + 1;
  if (span > kCountedKeys) return false;
  // A key's place is reached by its distance from the least key, unsigned, so that the
  // index needs no widening of its sign; the distance is below the span.
  std::array<uint16_t, kCountedKeys + 1> place;
  std::fill_n(place.begin(), span + 1, uint16_t{0});
  uint16_t* const counts = &place[1];
#pragma GCC unroll 4
  for (int i = 0; i < n; ++i) ++counts[static_cast<unsigned>(keys[i] - lowest)];
  for (int k = 1; k <= span; ++k) place[k] = static_cast<uint16_t>(place[k] + place[k - 1]);
  // Each face takes its key with it to its place: the sorted keys are the keys of the sorted
  // faces.
  uint16_t* const sortedFaces = &state.faceScratch[1];
  int16_t* const sortedKeys = &state.keyScratch[1];
#pragma GCC unroll 4
  for (int i = 0; i < n; ++i) {
    const int16_t key = keys[i];
    const unsigned at = place[static_cast<unsigned>(key - lowest)]++;
    sortedFaces[at] = faces[i];
    sortedKeys[at] = key;
  }
  std::copy_n(sortedFaces, n, faces);
  std::copy_n(sortedKeys, n, keys);
  return true;
}

// The drawing order is ascending key, and within one key the order of the face pass, which
// is ascending face number. A stable merge of runs gives exactly that order in n log n steps
// (an exchange sort of neighbours gives the same order in n^2), with scratch rows of the
// state, sized from the model.
void MergeSort(ViewerState& state) {
  const int n = state.VisibleCount;
  int16_t* keys = &state.DepthKeys[1];
  uint16_t* faces = &state.DrawFaces[1];
  int16_t* otherKeys = &state.keyScratch[1];
  uint16_t* otherFaces = &state.faceScratch2[1];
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
