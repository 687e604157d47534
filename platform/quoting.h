// User input repeated in an error line: quoted, and cut short when it is long, so that a
// mistyped megabyte of key script or a runaway argument does not become a megabyte of
// standard error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// How much of the input a message repeats: enough to recognise what was typed.
inline constexpr size_t kQuotedInputBytes = 60;

// `text`, or past kQuotedInputBytes its start, cut at a character boundary, and "…".
// Control characters are left to OneLine, which every message passes through.
std::string BoundedInput(std::string_view text);

// BoundedInput(text) in double quotes.
std::string QuotedInput(std::string_view text);

}  // namespace platform
