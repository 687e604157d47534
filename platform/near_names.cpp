#include "platform/near_names.h"

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

char Folded(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

}  // namespace

size_t EditDistance(std::string_view a, std::string_view b) {
  // Three rows of the usual table suffice: a swap looks two rows back.
  std::vector<size_t> older(b.size() + 1), previous(b.size() + 1), row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const bool same = Folded(a[i - 1]) == Folded(b[j - 1]);
      row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
      if (i > 1 && j > 1 && Folded(a[i - 1]) == Folded(b[j - 2]) &&
          Folded(a[i - 2]) == Folded(b[j - 1])) {
        row[j] = std::min(row[j], older[j - 2] + 1);
      }
    }
    older.swap(previous);
    previous.swap(row);
  }
  return previous[b.size()];
}

std::optional<std::string> ClosestName(std::string_view typed,
                                       const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  size_t bestDistance = 0;
  for (const std::string& candidate : candidates) {
    // Lengths that differ by more than an answer allows cannot give one, and a name of a
    // megabyte would cost its length times each candidate's.
    if (typed.size() > candidate.size() + 2) continue;
    const size_t distance = EditDistance(typed, candidate);
    if (!best || distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  // Count the letters only: the dashes of an option are not where slips happen.
  const size_t letters = static_cast<size_t>(
      std::count_if(typed.begin(), typed.end(), [](char c) { return c != '-'; }));
  // A name that differs in case alone is at distance 0, and is the one meant.
  if (!best || *best == typed || bestDistance > 2 || bestDistance * 3 > letters) {
    return std::nullopt;
  }
  return best;
}

}  // namespace platform
