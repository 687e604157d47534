// What the libc++ of Debian's Emscripten (3.1.6) lacks of the C++20 library the engine uses,
// taken from the compiler where the library does not have it. Included ahead of every source
// of the WebAssembly build.
#pragma once

#include <bit>
#include <type_traits>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
         is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif

// Floats to text (<charconv>), which this libc++ has for integers only: the shortest text that
// reads back as the same float, fixed or scientific, whichever is shorter (fixed on a tie), as
// std::to_chars without a format writes it. (Text to floats is platform/decimal_float.h's.)
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
namespace std {

inline to_chars_result to_chars(char* first, char* last, float value) {
  char text[64];
  int length = 0;
  if (isnan(value) || isinf(value)) {
    length = snprintf(text, sizeof text, "%s%s", signbit(value) ? "-" : "",
                      isnan(value) ? "nan" : "inf");
  } else {
    // The fewest significant digits that give the float back, in scientific form.
    char scientific[32];
    int digits = 1;
    for (; digits < 9; ++digits) {
      snprintf(scientific, sizeof scientific, "%.*e", digits - 1, static_cast<double>(value));
      if (strtof(scientific, nullptr) == value) break;
    }
    snprintf(scientific, sizeof scientific, "%.*e", digits - 1, static_cast<double>(value));
    // The same digits in fixed form: as many places after the point as they need.
    const char* e = strchr(scientific, 'e');
    const int exponent = atoi(e + 1);
    const int places = digits - 1 - exponent > 0 ? digits - 1 - exponent : 0;
    char fixed[64];
    snprintf(fixed, sizeof fixed, "%.*f", places, static_cast<double>(value));
    // printf's scientific form is to_chars's: no point without digits after it, and an
    // exponent of at least two digits.
    const char* chosen = strlen(fixed) <= strlen(scientific) ? fixed : scientific;
    length = snprintf(text, sizeof text, "%s", chosen);
  }
  if (last - first < length) return {last, errc::value_too_large};
  memcpy(first, text, static_cast<size_t>(length));
  return {first + length, errc()};
}

}  // namespace std
#endif
