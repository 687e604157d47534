#include "display/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

using numbers::Extended;
using numbers::Real48;

constexpr Extended kTwo40 = 1099511627776.0L;  // 2^40

// A value with 64 significant bits, built exactly.
Extended Significand64(uint64_t significand, int exponent) {
  return std::ldexp(static_cast<Extended>(significand), exponent - 63);
}

TEST(Real48Bytes, LayoutOfKnownValues) {
  struct Case {
    Extended value;
    Real48::Bytes bytes;
  };
  const Case cases[] = {
      {50.0L, {0x86, 0x00, 0x00, 0x00, 0x00, 0x48}},
      {1.0L, {0x81, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {-1.0L, {0x81, 0x00, 0x00, 0x00, 0x00, 0x80}},
      {0.0L, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {0.5L, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {-3.0L, {0x82, 0x00, 0x00, 0x00, 0x00, 0xC0}},
      // 1 + 2^-39: the lowest fraction bit is bit 0 of byte 1.
      {1.0L + std::ldexp(1.0L, -39), {0x81, 0x01, 0x00, 0x00, 0x00, 0x00}},
      // The smallest and the largest magnitudes.
      {std::ldexp(1.0L, -128), {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {std::ldexp(2.0L - std::ldexp(1.0L, -39), 126), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.value));
    const Real48 r = Real48::FromExtended(c.value);
    EXPECT_EQ(r.Encode(), c.bytes);
    EXPECT_EQ(Real48::Decode(c.bytes).ToExtended(), c.value);
  }
}

TEST(Real48Bytes, ZeroExponentMeansZeroWhateverTheOtherBytes) {
  EXPECT_EQ(Real48::Decode({0x00, 0x12, 0x34, 0x56, 0x78, 0x9A}).ToExtended(), 0.0L);
}

TEST(Real48Rounding, HalvesGoAwayFromZeroOtherValuesToNearest) {
  // Significands of 64 bits: the 24 bits below the kept 40 decide.
  const uint64_t kept = 0x8000000001ull << 24;  // 1 + 2^-39, odd last bit
  struct Case {
    uint64_t below;  // the 24 dropped bits
    uint64_t want;   // kept significand (top 40 bits, as 64-bit)
  };
  const Case cases[] = {
      {0x800000, kept + (1ull << 24)},  // exactly half: away from zero, though that is odd->even
      {0x7FFFFF, kept},                 // just under half
      {0x800001, kept + (1ull << 24)},  // just over half
      {0x000001, kept},
  };
  for (const Case& c : cases) {
    for (int sign : {1, -1}) {
      SCOPED_TRACE(testing::Message() << std::hex << c.below << " sign " << sign);
      const Extended value = sign * Significand64(kept | c.below, 0);
      EXPECT_EQ(Real48::FromExtended(value).ToExtended(), sign * Significand64(c.want, 0));
    }
  }
  // Half with an even last bit also goes up in magnitude: not ties-to-even.
  const uint64_t even = 0x8000000000ull << 24;
  EXPECT_EQ(Real48::FromExtended(Significand64(even | 0x800000, 3)).ToExtended(),
            Significand64(even + (1ull << 24), 3));
  EXPECT_EQ(Real48::FromExtended(-Significand64(even | 0x800000, 3)).ToExtended(),
            -Significand64(even + (1ull << 24), 3));
}

TEST(Real48Rounding, CarryIntoTheNextPowerOfTwo) {
  // All 40 kept bits set and the dropped half set: the rounding carries out of the top.
  const Extended value = Significand64(~0ull, 5);  // just under 2^6 = 64
  const Real48 r = Real48::FromExtended(value);
  EXPECT_EQ(r.ToExtended(), 64.0L);
  EXPECT_EQ(r.Encode(), (Real48::Bytes{0x87, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Real48::FromExtended(-value).ToExtended(), -64.0L);
  // Just under the half: stays below.
  const Extended below = Significand64(~0ull ^ (1ull << 23), 5);
  EXPECT_EQ(Real48::FromExtended(below).ToExtended(), 64.0L - 64.0L / kTwo40);
}

TEST(Real48Rounding, MagnitudesBelowTwoToMinus128BecomeZero) {
  const Extended threshold = std::ldexp(1.0L, -128);
  EXPECT_EQ(Real48::FromExtended(threshold).ToExtended(), threshold);
  EXPECT_EQ(Real48::FromExtended(-threshold).ToExtended(), -threshold);
  EXPECT_EQ(Real48::FromExtended(std::nextafter(threshold, 0.0L)).ToExtended(), threshold)
      << "rounds up to the threshold first, then fits";
  EXPECT_EQ(Real48::FromExtended(threshold * 0.75L).ToExtended(), 0.0L);
  EXPECT_EQ(Real48::FromExtended(-threshold * 0.75L).ToExtended(), 0.0L);
  EXPECT_EQ(Real48::FromExtended(std::ldexp(1.0L, -200)).ToExtended(), 0.0L);
  EXPECT_EQ(Real48::FromExtended(-0.0L).Encode(), (Real48::Bytes{0, 0, 0, 0, 0, 0}));
}

TEST(Real48Rounding, TooLargeRaisesOverflow) {
  std::feclearexcept(FE_ALL_EXCEPT);
  Real48::FromExtended(std::ldexp(2.0L - std::ldexp(1.0L, -39), 126));
  EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW));
  Real48::FromExtended(std::ldexp(1.0L, 127));
  EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW));
  std::feclearexcept(FE_ALL_EXCEPT);
  // The largest 64-bit value below 2^127 rounds up into 2^127 and no longer fits.
  Real48::FromExtended(-Significand64(~0ull, 126));
  EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW));
  std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(Real48Rounding, SinglesConvertExactly) {
  std::mt19937 random(20261222);
  for (int i = 0; i < 100000; ++i) {
    uint32_t bits = static_cast<uint32_t>(random());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    // Singles reach 2^128; the 6-byte format stops just under 2^127.
    if (!std::isfinite(f) || std::fabs(f) < 0x1p-128f || std::fabs(f) >= 0x1p127f) continue;
    ASSERT_EQ(Real48::FromSingle(f).ToExtended(), numbers::Ext(f)) << std::hexfloat << f;
  }
}

TEST(Real48Rounding, AgreesWithArithmeticRounding) {
  // Against an independent formulation: scale to 40 integer bits, round half away, scale back.
  std::mt19937_64 random(7);
  for (int i = 0; i < 100000; ++i) {
    const uint64_t significand = random() | (1ull << 63);
    const int exponent = static_cast<int>(random() % 200) - 100;
    const Extended value = (random() & 1 ? -1 : 1) * Significand64(significand, exponent);
    int e;
    const Extended fraction = std::frexp(value, &e);               // in [0.5, 1)
    const Extended scaled = std::round(std::ldexp(fraction, 40));  // round() halves away
    const Extended want = std::ldexp(scaled, e - 40);
    ASSERT_EQ(Real48::FromExtended(value).ToExtended(), want) << static_cast<double>(value);
  }
}

TEST(Integers, RoundToNearestEvenAndTruncate) {
  struct Case {
    Extended value;
    int32_t rounded;
    int32_t truncated;
  };
  const Case cases[] = {
      {2.5L, 2, 2},
      {3.5L, 4, 3},
      {-2.5L, -2, -2},
      {-3.5L, -4, -3},
      {27.7L, 28, 27},
      {-27.7L, -28, -27},
      {0.49999999999L, 0, 0},
      {-0.5L, 0, 0},
      {2147483647.0L, 2147483647, 2147483647},
      {-2147483648.0L, INT32_MIN, INT32_MIN},
      {-2147483648.5L, INT32_MIN, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.value));
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(numbers::RoundToInt32(c.value), c.rounded);
    EXPECT_EQ(numbers::TruncToInt32(c.value), c.truncated);
    EXPECT_FALSE(std::fetestexcept(FE_INVALID));
  }
}

TEST(Integers, OutOfRangeIsAnInvalidOperation) {
  for (Extended value : {2147483647.5L, 4e9L, -2147483649.0L, static_cast<Extended>(NAN)}) {
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(numbers::RoundToInt32(value), numbers::kIntegerIndefinite);
    EXPECT_TRUE(std::fetestexcept(FE_INVALID)) << static_cast<double>(value);
  }
  std::feclearexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(numbers::TruncToInt32(2147483648.0L), numbers::kIntegerIndefinite);
  EXPECT_TRUE(std::fetestexcept(FE_INVALID));
  std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(Integers, SixteenBitDestinationsKeepTheLowBits) {
  EXPECT_EQ(numbers::Low16(65536 + 5), 5);
  EXPECT_EQ(numbers::Low16(32768), -32768);
  EXPECT_EQ(numbers::Low16(-1), -1);
  EXPECT_EQ(numbers::Low16(-32769), 32767);
}

TEST(Singles, OneRoundingToNearestEven) {
  // 1 + 2^-24 is halfway between two singles: ties go to the even one, 1.0.
  EXPECT_EQ(numbers::ToSingle(1.0L + std::ldexp(1.0L, -24)), 1.0f);
  EXPECT_EQ(numbers::ToSingle(1.0L + 3 * std::ldexp(1.0L, -24)), 1.0f + 0x1p-22f);
  // Rounding once from extended differs from rounding through double here.
  const Extended v = 1.0L + std::ldexp(1.0L, -24) + std::ldexp(1.0L, -60);
  EXPECT_EQ(numbers::ToSingle(v), 1.0f + 0x1p-23f);
  EXPECT_EQ(static_cast<float>(static_cast<double>(v)), 1.0f);
}

}  // namespace
