// The name a user most likely meant, for the "did you mean" of a mistyped option or key.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The edit distance (insertions, deletions, substitutions and swaps of neighbours, each 1)
// between two names, letters compared without regard to case.
size_t EditDistance(std::string_view a, std::string_view b);

// The candidate closest to `typed`, when it is close enough to be a slip of the fingers: at
// most 2 edits, and at most one for every three letters of the typed name. Ties go to the earlier
// candidate.
std::optional<std::string> ClosestName(std::string_view typed,
                                       const std::vector<std::string>& candidates);

}  // namespace platform
