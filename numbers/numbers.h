// The number formats of the program and the only conversions between them.
//
// Every expression is evaluated in the x87 extended format and rounded once when it is
// stored: to single (nearest, ties to even), to a 6-byte real (40 significant bits, halves
// away from zero) or to an integer (nearest, ties to even, or truncated). Stages spell each of
// these out with the helpers below, so that the format of every intermediate can be read off
// the code: `ToSingle(Ext(x) * Ext(c) + Ext(z) * Ext(s))` is two products and a sum in
// extended, one rounding to single.
//
// The extended format is the hardware's `long double` where that is the x87 format, and our
// own SoftExtended everywhere else (or when VIEWER_SOFT_EXTENDED forces it). `Ext` does not
// evaluate anything: it starts an expression (expression.h), which the store evaluates. With
// the hardware format the store evaluates it in `long double`, operation by operation; with
// our own format it first tries doubles, which decide the stored value in all but rare cases
// (the argument is in expression.h), and evaluates in SoftExtended where they do not.
#pragma once

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "numbers/compiler.h"
#include "numbers/fault.h"
#include "numbers/soft_extended.h"

#ifndef VIEWER_HARDWARE_EXTENDED
#error "VIEWER_HARDWARE_EXTENDED must be 0 or 1 (the build sets it)"
#endif

#if VIEWER_HARDWARE_EXTENDED && !(LDBL_MANT_DIG == 64 && defined(__x86_64__))
#error "the hardware extended format is the x87's: configure with -DVIEWER_SOFT_EXTENDED=ON"
#endif

namespace numbers {

inline constexpr bool kHardwareExtended = VIEWER_HARDWARE_EXTENDED;

#if VIEWER_HARDWARE_EXTENDED
using Extended = long double;
#else
using Extended = SoftExtended;
#endif

// The extended format's own bits: sign in bit 15 of signExponent, the exponent biased by
// 16383 below it, and a 64-bit significand with an explicit integer bit.
struct ExtendedBits {
  uint16_t signExponent;
  uint64_t significand;
  friend bool operator==(const ExtendedBits&, const ExtendedBits&) = default;
};

namespace detail {

// The fault found by an inline helper, reported with the address it was called from: a
// place in the line that asked for the store.
[[gnu::cold]] NUMBERS_NOINLINE inline void FaultHere(Fault fault) {
  RaiseFault(fault, NUMBERS_RETURN_ADDRESS());
}

}  // namespace detail

// What the coprocessor leaves when an invalid integer store is masked.
inline constexpr int32_t kIntegerIndefinite = INT32_MIN;

// The format's bits, the exact widenings, the square root of an evaluated value (one
// rounding) and the stores of evaluated values: the coprocessor's own, or SoftExtended's.
#if VIEWER_HARDWARE_EXTENDED

inline ExtendedBits BitsOf(Extended v) {
  ExtendedBits bits;
  std::memcpy(&bits.significand, &v, sizeof bits.significand);
  std::memcpy(&bits.signExponent, reinterpret_cast<const unsigned char*>(&v) + 8,
              sizeof bits.signExponent);
  return bits;
}
inline Extended ExtendedFromBits(uint16_t signExponent, uint64_t significand) {
  Extended v = 0.0L;
  std::memcpy(&v, &significand, sizeof significand);
  std::memcpy(reinterpret_cast<unsigned char*>(&v) + 8, &signExponent, sizeof signExponent);
  return v;
}

inline Extended WidenSingle(float v) {
  return v;
}
inline Extended WidenDouble(double v) {
  return v;
}
inline Extended WidenInt32(int32_t v) {
  return v;
}
inline long double Sqrt(long double v) {
  return __builtin_sqrtl(v);
}

[[gnu::always_inline]] inline float StoreSingle(Extended v) {
  return static_cast<float>(v);  // the coprocessor's store: overflow faults there
}
[[gnu::always_inline]] inline int32_t StoreRounded(Extended v) {
  if (!(v >= -2147483648.5L && v < 2147483647.5L)) [[unlikely]] {  // -2^31 - 0.5 ties to even
    detail::FaultHere(Fault::kInvalid);
    return kIntegerIndefinite;
  }
  return static_cast<int32_t>(__builtin_llrintl(v));
}
[[gnu::always_inline]] inline int32_t StoreTruncated(Extended v) {
  if (!(v > -2147483649.0L && v < 2147483648.0L)) [[unlikely]] {
    detail::FaultHere(Fault::kInvalid);
    return kIntegerIndefinite;
  }
  return static_cast<int32_t>(v);
}

#else  // SoftExtended finds its faults itself.

inline ExtendedBits BitsOf(Extended v) {
  return ExtendedBits{v.SignExponent(), v.Significand()};
}
inline Extended ExtendedFromBits(uint16_t signExponent, uint64_t significand) {
  return SoftExtended::FromBits(signExponent, significand);
}

inline Extended WidenSingle(float v) {
  return SoftExtended::FromSingle(v);
}
inline Extended WidenDouble(double v) {
  return SoftExtended::FromDouble(v);
}
inline Extended WidenInt32(int32_t v) {
  return SoftExtended::FromInt32(v);
}

[[gnu::always_inline]] inline float StoreSingle(Extended v) {
  return v.ToSingle();
}
[[gnu::always_inline]] inline int32_t StoreRounded(Extended v) {
  return v.RoundToInt32();
}
[[gnu::always_inline]] inline int32_t StoreTruncated(Extended v) {
  return v.TruncToInt32();
}

#endif

// An extended value near enough as a double, for messages and figures: not a stored value,
// and never a fault (beyond a double's range it is an infinity).
inline double ToDouble(Extended v) {
  const ExtendedBits bits = BitsOf(v);
  const int biased = bits.signExponent & 0x7fff;
  const double sign = (bits.signExponent & 0x8000) != 0 ? -1.0 : 1.0;
  if (biased == 0x7fff) return (bits.significand << 1) == 0 ? sign * HUGE_VAL : std::nan("");
  const double magnitude = static_cast<double>(bits.significand);
  return sign * std::ldexp(magnitude, (biased == 0 ? 1 : biased) - 16383 - 63);
}

// The two constants held in extended precision, as the bits of their extended values.
inline Extended ModelScaleConstant() {  // 0.3
  return ExtendedFromBits(0x3ffd, 0x999999999999999aull);
}
inline Extended AngleStepConstant() {  // pi / 30, six degrees
  return ExtendedFromBits(0x3ffb, 0xd6774f9bdf5ead05ull);
}

// The cosine and the sine of the step angles, which are only ever 0 and the two singles
// nearest +-pi/30: their extended values, as the coprocessor gives them. Any other angle is
// not one the program forms (numbers.cpp says why): the invalid-operation fault, raised in
// the caller's line, and masked, the figure worked out in doubles.
namespace detail {
bool CosFromTable(Extended angle, Extended& out);  // false: `angle` is not in the table
bool SinFromTable(Extended angle, Extended& out);
}  // namespace detail
[[gnu::always_inline]] inline Extended Cos(Extended angle) {
  Extended out{};
  if (!detail::CosFromTable(angle, out)) [[unlikely]]
    detail::FaultHere(Fault::kInvalid);
  return out;
}
[[gnu::always_inline]] inline Extended Sin(Extended angle) {
  Extended out{};
  if (!detail::SinFromTable(angle, out)) [[unlikely]]
    detail::FaultHere(Fault::kInvalid);
  return out;
}

// A 16-bit destination keeps the low 16 bits of the 32-bit integer.
inline int16_t Low16(int32_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(v));
}

// The product of two singles, exact in a double as it is in extended.
inline double ExactProduct(float a, float b) {
  return static_cast<double>(a) * static_cast<double>(b);
}

namespace detail {

// The whole number nearest v, ties to even, for |v| below 2^51: adding 1.5 x 2^52 leaves no
// bits below the units, so the sum is v rounded to nearest (ties to even) plus the constant,
// and taking the constant away again is exact. Where doubles are kept in wider registers that
// does not hold, and the library's rounding serves.
inline double NearestWhole(double v) {
#if FLT_EVAL_METHOD == 0
  constexpr double kShift = 0x1.8p52;
  return (v + kShift) - kShift;
#else
  return std::nearbyint(v);
#endif
}

// The whole number nearest v, ties to even, as a 32-bit integer, for v from -2^31 - 0.5 to
// below 2^31 - 0.5. NearestWhole's sum v + 1.5 x 2^52 is that whole number plus 1.5 x 2^52
// (an even number, so ties go the same way), a double from 2^52 to below 2^53 whose fraction
// field is 2^51 plus it; the field's low 32 bits are its two's complement. Read off the bits
// without a conversion, which WebAssembly's engines check by converting back.
inline int32_t NearestInt32(double v) {
#if FLT_EVAL_METHOD == 0
  constexpr double kShift = 0x1.8p52;
  return static_cast<int32_t>(static_cast<uint32_t>(std::bit_cast<uint64_t>(v + kShift)));
#else
  return static_cast<int32_t>(std::nearbyint(v));
#endif
}

}  // namespace detail

// Rounds a value that a double holds exactly (the product of two singles, say) to a 32-bit
// integer, nearest with ties to even; outside the 32-bit range it is an invalid operation.
[[gnu::always_inline]] inline int32_t RoundExactToInt32(double v) {
  if (!(v >= -2147483648.5 && v < 2147483647.5)) [[unlikely]] {
    detail::FaultHere(Fault::kInvalid);
    return kIntegerIndefinite;
  }
  return detail::NearestInt32(v);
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
  template <typename E>
  requires requires(const E& e) { e.Evaluate(); }
  static Real48 FromExtended(const E& e);
  // Every single from 2^-128 up is a 6-byte real as it stands.
  static Real48 FromSingle(float v) {
    const double d = v;
    if (d == 0.0 || (std::fabs(d) >= 0x1p-128 && std::fabs(d) < 0x1p127)) {
      return FromExactDouble(d + 0.0);  // no negative zero
    }
    return FromExtended(WidenSingle(v));
  }
  // A double that already is a 6-byte real (40 significant bits, in range): no rounding.
  static Real48 FromExactDouble(double v) {
    Real48 r;
    r.value_ = v;
    return r;
  }

  Extended ToExtended() const { return WidenDouble(value_); }
  double AsDouble() const { return value_; }

  Bytes Encode() const;
  static Real48 Decode(const Bytes& bytes);

  friend bool operator==(const Real48& a, const Real48& b) { return a.value_ == b.value_; }

 private:
  // Keeps the top 40 of a 64-bit significand, halves away from zero.
  static Real48 FromParts(bool negative, int exponent, uint64_t significand);
  double value_ = 0.0;
};

[[gnu::always_inline]] inline Real48 Real48::FromExtended(Extended v) {
  const ExtendedBits bits = BitsOf(v);
  const int biased = bits.signExponent & 0x7fff;
  const bool negative = (bits.signExponent & 0x8000) != 0;
  if (biased == 0x7fff) {  // infinity or NaN: only a masked fault leaves one; passed on
    Real48 r;
    r.value_ = ToDouble(v);
    return r;
  }
  if (biased == 0 || bits.significand == 0) return Real48{};  // zero, or far below 2^-128
  return FromParts(negative, biased - 16383, bits.significand);
}

[[gnu::always_inline]] inline Real48 Real48::FromParts(bool negative, int exponent,
                                                       uint64_t significand) {
  // Add half of the last kept bit to the magnitude and cut.
  constexpr int kDropped = 64 - 40;
  uint64_t rounded = significand + (uint64_t{1} << (kDropped - 1));
  if (rounded < significand) {  // carried out of the top: the next power of two
    rounded = uint64_t{1} << 63;
    ++exponent;
  }
  rounded &= ~((uint64_t{1} << kDropped) - 1);

  Real48 result;
  if (exponent < -128) return result;
  if (exponent > 126) {
    detail::FaultHere(Fault::kOverflow);
    result.value_ = negative ? -HUGE_VAL : HUGE_VAL;
    return result;
  }
  // Rebuild as a double: 52 fraction bits below the integer bit, exponent biased by 1023.
  const uint64_t fraction = (rounded << 1) >> 12;
  const uint64_t sign = negative ? uint64_t{1} << 63 : 0;
  result.value_ =
      std::bit_cast<double>(sign | (static_cast<uint64_t>(exponent + 1023) << 52) | fraction);
  return result;
}

inline Real48::Bytes Real48::Encode() const {
  Bytes bytes{};
  if (value_ == 0.0) return bytes;
  const uint64_t bits = std::bit_cast<uint64_t>(value_);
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
  result.value_ = std::bit_cast<double>(sign | (static_cast<uint64_t>(exponent + 1023) << 52) |
                                        (fraction << (52 - 39)));
  return result;
}

}  // namespace numbers

#include "numbers/expression.h"
