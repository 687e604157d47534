// Decimal text to the nearest single, on every standard library alike (some have no float
// std::from_chars): the reader of the models' coordinates.
#pragma once

#include <string_view>

namespace platform {

// Reads all of `text` as [+|-]digits[.digits][(e|E)[+|-]digits] (digits on at least one side of
// the point) and sets `value` to the single nearest to it, ties to even, as IEEE rounding
// gives it: exactly, however many digits. A value too small for the smallest subnormal
// rounds to zero. False, `value` untouched, for anything else, and for a value beyond the
// largest single (which would round to an infinity).
bool ParseDecimalSingle(std::string_view text, float& value);

}  // namespace platform
