// Test operands in the extended format, written as long double literals: exact for values of
// at most 64 significant bits, whether long double is the x87 format, a quad or a double.
#pragma once

#include <cassert>
#include <cmath>
#include <cstdint>

#include "numbers/numbers.h"

namespace testing_support {

inline numbers::Extended ExtendedOf(long double v) {
  if (v == 0.0L) return numbers::ExtendedFromBits(std::signbit(v) ? 0x8000 : 0, 0);
  int exponent = 0;
  const long double fraction = std::frexp(std::fabs(v), &exponent);  // in [0.5, 1)
  const long double scaled = std::ldexp(fraction, 64);
  const auto significand = static_cast<uint64_t>(scaled);
  assert(static_cast<long double>(significand) == scaled && "more than 64 significant bits");
  const int biased = exponent - 1 + 16383;
  assert(biased > 0 && biased < 0x7fff && "outside the normal extended range");
  const uint16_t sign = v < 0 ? 0x8000 : 0;
  return numbers::ExtendedFromBits(static_cast<uint16_t>(sign | biased), significand);
}

}  // namespace testing_support
