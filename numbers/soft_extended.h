// The extended format of the coprocessor, in software: a 64-bit significand with an explicit
// integer bit, a 15-bit exponent biased by 16383 and a sign, every operation rounded as the
// coprocessor rounds at 64-bit precision, to nearest with ties to even, with gradual
// underflow. It stands in for the hardware format wherever `long double` is not that format,
// and is held against the hardware in tests where it is.
//
// Faults are found here, not trapped: an invalid operation, a division by zero or an
// overflow is reported through numbers::RaiseFault (fault.h) with the return address of the
// operation, that is a place in the line that asked for it. When the fault is masked (no
// handler), the operation delivers the coprocessor's masked result.
#pragma once

#include <cstdint>

#include "numbers/fault.h"

namespace numbers {

class SoftExtended {
 public:
  constexpr SoftExtended() = default;  // +0

  // The format's own bits: sign in bit 15 of signExponent, biased exponent below it.
  static constexpr SoftExtended FromBits(uint16_t signExponent, uint64_t significand) {
    SoftExtended v;
    v.signExponent_ = signExponent;
    v.significand_ = significand;
    return v;
  }
  constexpr uint16_t SignExponent() const { return signExponent_; }
  constexpr uint64_t Significand() const { return significand_; }

  // Exact widenings.
  static SoftExtended FromSingle(float v);
  static SoftExtended FromDouble(double v);
  static SoftExtended FromInt32(int32_t v);

  // One rounding each, to 64 bits, nearest with ties to even.
  friend SoftExtended operator+(SoftExtended a, SoftExtended b);
  friend SoftExtended operator-(SoftExtended a, SoftExtended b);
  friend SoftExtended operator*(SoftExtended a, SoftExtended b);
  friend SoftExtended operator/(SoftExtended a, SoftExtended b);
  friend SoftExtended Sqrt(SoftExtended a);
  constexpr SoftExtended operator-() const {
    return FromBits(static_cast<uint16_t>(signExponent_ ^ 0x8000u), significand_);
  }

  // Ordered comparisons; -0 equals +0, and a NaN compares false (an invalid operation).
  friend bool operator==(SoftExtended a, SoftExtended b);
  friend bool operator<(SoftExtended a, SoftExtended b);
  friend bool operator<=(SoftExtended a, SoftExtended b);
  // Out of line like the others, so that a fault names their caller at any optimisation.
  friend bool operator>(SoftExtended a, SoftExtended b);
  friend bool operator>=(SoftExtended a, SoftExtended b);

  // The stores. To single and to double: nearest with ties to even, gradual underflow, an
  // overflow fault (masked: the infinity) beyond the format's range. To a 32-bit integer:
  // rounded to nearest with ties to even, or truncated toward zero; out of range, or a NaN,
  // is an invalid operation (masked: the integer indefinite, INT32_MIN).
  float ToSingle() const;
  double ToDouble() const;
  int32_t RoundToInt32() const;
  int32_t TruncToInt32() const;

 private:
  uint16_t signExponent_ = 0;
  uint64_t significand_ = 0;
};

SoftExtended Sqrt(SoftExtended a);

}  // namespace numbers
