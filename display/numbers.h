// The number formats of the program and the only conversions between them.
//
// Every expression is evaluated in the x87 extended format and rounded once when it is
// stored: to single (nearest, ties to even), to a 6-byte real (40 significant bits, halves
// away from zero) or to an integer (nearest, ties to even). Stages spell each of these out
// with the helpers below, so that the format of every intermediate can be read off the code.
#pragma once

#include <emmintrin.h>

#include <array>
#include <cassert>
#include <cfenv>
#include <cfloat>
#include <cstdint>
#include <cstring>

static_assert(LDBL_MANT_DIG == 64,
              "the viewer needs long double to be the x87 extended format (64-bit significand): "
              "build it with GCC or Clang for x86 or x86-64");

namespace numbers {

using Extended = long double;

// Singles and 16-bit integers widen to extended exactly.
inline Extended Ext(float v) {
  return static_cast<Extended>(v);
}
inline Extended Ext(int32_t v) {
  return static_cast<Extended>(v);
}

// One rounding, from extended to single, under the default rounding (nearest, ties to even).
// An out-of-range value raises the overflow fault, as a store of the coprocessor would.
inline float ToSingle(Extended v) {
  return static_cast<float>(v);
}

// The coprocessor's "integer indefinite": what a masked invalid conversion leaves.
inline constexpr int32_t kIntegerIndefinite = INT32_MIN;

// Round to nearest, ties to even, as a 32-bit integer. A value outside the 32-bit range is an
// invalid operation (the coprocessor's conversion faults the same way).
inline int32_t RoundToInt32(Extended v) {
  if (!(v >= -2147483648.5L && v < 2147483647.5L)) {  // -2^31 - 0.5 ties to even: in range
    std::feraiseexcept(FE_INVALID);
    return kIntegerIndefinite;
  }
  return static_cast<int32_t>(__builtin_llrintl(v));
}

// The same rounding for a value a double holds exactly (the product of two singles, say): the
// SSE conversion rounds by the same rule and, out of range, faults and gives the same value.
inline int32_t RoundExactToInt32(double v) {
  return _mm_cvtsd_si32(_mm_set_sd(v));
}

// The product of two singles, exact in a double as it is in extended.
inline double ExactProduct(float a, float b) {
  return static_cast<double>(a) * static_cast<double>(b);
}

// Truncate toward zero, as a 32-bit integer; out of range is an invalid operation.
inline int32_t TruncToInt32(Extended v) {
  if (!(v > -2147483649.0L && v < 2147483648.0L)) {
    std::feraiseexcept(FE_INVALID);
    return kIntegerIndefinite;
  }
  return static_cast<int32_t>(v);
}

// A 16-bit destination keeps the low 16 bits of the 32-bit integer.
inline int16_t Low16(int32_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(v));
}

// The 6-byte real: 40 significant bits, magnitudes from 2^-128 to just under 2^127, no
// infinities, no negative zero. The value is held as a double, which holds every 6-byte real
// exactly, so widening it back to extended costs nothing.
class Real48 {
 public:
  using Bytes = std::array<uint8_t, 6>;

  constexpr Real48() = default;

  // Halves away from zero: the format rounds that way. Below 2^-128 the value becomes 0; from
  // 2^127 on it does not fit and the overflow fault is raised.
  static Real48 FromExtended(Extended v);
  // Every single from 2^-128 up is a 6-byte real as it stands.
  static Real48 FromSingle(float v) {
    const double d = v;
    if (d == 0.0 || (__builtin_fabs(d) >= 0x1p-128 && __builtin_fabs(d) < 0x1p127)) {
      return FromExactDouble(d + 0.0);  // no negative zero
    }
    return FromExtended(Ext(v));
  }
  // A double that already is a 6-byte real (40 significant bits, in range): no rounding.
  static Real48 FromExactDouble(double v) {
    Real48 r;
    r.value_ = v;
    return r;
  }

  Extended ToExtended() const { return static_cast<Extended>(value_); }
  double AsDouble() const { return value_; }

  Bytes Encode() const;
  static Real48 Decode(const Bytes& bytes);

  friend bool operator==(const Real48& a, const Real48& b) { return a.value_ == b.value_; }

 private:
  double value_ = 0.0;
};

inline Real48 Real48::FromExtended(Extended v) {
  // Take the extended value apart: 64-bit significand with explicit integer bit, 15-bit
  // exponent biased by 16383, sign in bit 15 of the top word.
  uint64_t significand;
  uint16_t sign_exponent;
  std::memcpy(&significand, &v, sizeof significand);
  std::memcpy(&sign_exponent, reinterpret_cast<const unsigned char*>(&v) + 8, sizeof sign_exponent);
  const uint64_t sign = static_cast<uint64_t>(sign_exponent >> 15) << 63;
  int exponent = (sign_exponent & 0x7fff) - 16383;

  Real48 result;
  if ((sign_exponent & 0x7fff) == 0x7fff) {  // infinity or NaN: passed on as they are
    result.value_ = static_cast<double>(v);
    return result;
  }
  if ((sign_exponent & 0x7fff) == 0 || significand == 0) return result;  // zero or denormal

  // Keep 40 bits: add half of the last kept bit to the magnitude and cut.
  constexpr int kDropped = 64 - 40;
  uint64_t rounded = significand + (uint64_t{1} << (kDropped - 1));
  if (rounded < significand) {  // carried out of the top: the next power of two
    rounded = uint64_t{1} << 63;
    ++exponent;
  }
  rounded &= ~((uint64_t{1} << kDropped) - 1);

  if (exponent < -128) return result;
  if (exponent > 126) {
    std::feraiseexcept(FE_OVERFLOW);
    result.value_ = sign ? -__builtin_inf() : __builtin_inf();
    return result;
  }
  // Rebuild as a double: 52 fraction bits below the integer bit, exponent biased by 1023.
  const uint64_t fraction = (rounded << 1) >> 12;
  const uint64_t bits = sign | (static_cast<uint64_t>(exponent + 1023) << 52) | fraction;
  std::memcpy(&result.value_, &bits, sizeof bits);
  return result;
}

inline Real48::Bytes Real48::Encode() const {
  Bytes bytes{};
  if (value_ == 0.0) return bytes;
  uint64_t bits;
  std::memcpy(&bits, &value_, sizeof bits);
  int exponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  uint64_t fraction = (bits & ((uint64_t{1} << 52) - 1)) >> (52 - 39);
  if (exponent > 126) {  // only a masked overflow leaves such a value: store the largest
    exponent = 126;
    fraction = (uint64_t{1} << 39) - 1;
  }
  bytes[0] = static_cast<uint8_t>(exponent + 129);
  for (int i = 1; i <= 5; ++i) bytes[i] = static_cast<uint8_t>(fraction >> (8 * (i - 1)));
  bytes[5] = static_cast<uint8_t>((bytes[5] & 0x7f) | ((bits >> 63) << 7));
  return bytes;
}

inline Real48 Real48::Decode(const Bytes& bytes) {
  Real48 result;
  if (bytes[0] == 0) return result;
  uint64_t fraction = 0;
  for (int i = 5; i >= 1; --i) fraction = (fraction << 8) | bytes[i];
  fraction &= (uint64_t{1} << 39) - 1;
  const uint64_t sign = static_cast<uint64_t>(bytes[5] >> 7) << 63;
  const int exponent = bytes[0] - 129;
  const uint64_t bits =
      sign | (static_cast<uint64_t>(exponent + 1023) << 52) | (fraction << (52 - 39));
  std::memcpy(&result.value_, &bits, sizeof bits);
  return result;
}

}  // namespace numbers
