#include "platform/decimal_float.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The length of the run of digits at `i`.
size_t Digits(std::string_view text, size_t i) {
  size_t end = i;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return end - i;
}

// Whether `text` is all one number of the form ReadDecimalFloat takes.
bool IsDecimal(std::string_view text) {
  size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  const size_t whole = Digits(text, i);
  i += whole;
  size_t fraction = 0;
  if (i < text.size() && text[i] == '.') {
    fraction = Digits(text, i + 1);
    i += 1 + fraction;
  }
  if (whole + fraction == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t exponent = Digits(text, i);
    if (exponent == 0) return false;
    i += exponent;
  }
  return i == text.size();
}

}  // namespace

// Not std::from_chars: libc++ before version 20 has it for integers only. strtof rounds to
// the nearest single as from_chars does; the text is checked first, so that strtof's own
// extras (leading space, hexadecimal, infinities) are not taken. strtof reports a subnormal
// result as out of range although it is the nearest single, so only an infinity or a zero
// from a number that is not zero counts as out of range. The program never sets a locale,
// and under one whose decimal point is not '.' strtof stops early and the text is refused,
// never misread.
bool ReadDecimalFloat(std::string_view text, float& value) {
  if (!IsDecimal(text)) return false;
  const std::string terminated(text);
  char* end = nullptr;
  errno = 0;
  const float parsed = std::strtof(terminated.c_str(), &end);
  if (end != terminated.c_str() + terminated.size()) return false;
  if (errno == ERANGE && (std::isinf(parsed) || parsed == 0.0f)) return false;
  value = parsed;
  return true;
}

}  // namespace platform
