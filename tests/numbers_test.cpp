#include "numbers/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "extended_of.h"

namespace {

using numbers::Ext;
using numbers::Extended;
using numbers::Real48;

Extended X(long double v) {
  return testing_support::ExtendedOf(v);
}

// A value with 64 significant bits, built exactly: the significand's top bit set, times
// 2^(exponent - 63).
Extended Significand64(uint64_t significand, int exponent, bool negative = false) {
  const auto biased = static_cast<uint16_t>(16383 + exponent + (negative ? 0x8000 : 0));
  return numbers::ExtendedFromBits(biased, significand);
}

bool Faulted(numbers::Fault fault) {
  return (numbers::RaisedFaults() & static_cast<unsigned>(fault)) != 0;
}

TEST(Real48Bytes, LayoutOfKnownValues) {
  struct Case {
    long double value;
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
    const Real48 r = Real48::FromExtended(X(c.value));
    EXPECT_EQ(r.Encode(), c.bytes);
    EXPECT_EQ(Real48::Decode(c.bytes).ToExtended(), X(c.value));
  }
}

TEST(Real48Bytes, ZeroExponentMeansZeroWhateverTheOtherBytes) {
  EXPECT_EQ(Real48::Decode({0x00, 0x12, 0x34, 0x56, 0x78, 0x9A}).AsDouble(), 0.0);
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
    for (bool negative : {false, true}) {
      SCOPED_TRACE(testing::Message() << std::hex << c.below << " negative " << negative);
      const Extended value = Significand64(kept | c.below, 0, negative);
      EXPECT_EQ(Real48::FromExtended(value).ToExtended(), Significand64(c.want, 0, negative));
    }
  }
  // Half with an even last bit also goes up in magnitude: not ties-to-even.
  const uint64_t even = 0x8000000000ull << 24;
  for (bool negative : {false, true}) {
    EXPECT_EQ(Real48::FromExtended(Significand64(even | 0x800000, 3, negative)).ToExtended(),
              Significand64(even + (1ull << 24), 3, negative));
  }
}

TEST(Real48Rounding, CarryIntoTheNextPowerOfTwo) {
  // All 40 kept bits set and the dropped half set: the rounding carries out of the top.
  const Extended value = Significand64(~0ull, 5);  // just under 2^6 = 64
  const Real48 r = Real48::FromExtended(value);
  EXPECT_EQ(r.AsDouble(), 64.0);
  EXPECT_EQ(r.Encode(), (Real48::Bytes{0x87, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Real48::FromExtended(-value).AsDouble(), -64.0);
  // Just under the half: stays below.
  const Extended below = Significand64(~0ull ^ (1ull << 23), 5);
  EXPECT_EQ(Real48::FromExtended(below).AsDouble(), 64.0 - 0x1p-34);
}

TEST(Real48Rounding, MagnitudesBelowTwoToMinus128BecomeZero) {
  const long double threshold = std::ldexp(1.0L, -128);
  EXPECT_EQ(Real48::FromExtended(X(threshold)).AsDouble(), 0x1p-128);
  EXPECT_EQ(Real48::FromExtended(X(-threshold)).AsDouble(), -0x1p-128);
  EXPECT_EQ(Real48::FromExtended(Significand64(~0ull, -129)).AsDouble(), 0x1p-128)
      << "rounds up to the threshold first, then fits";
  EXPECT_EQ(Real48::FromExtended(X(threshold * 0.75L)).AsDouble(), 0.0);
  EXPECT_EQ(Real48::FromExtended(X(-threshold * 0.75L)).AsDouble(), 0.0);
  EXPECT_EQ(Real48::FromExtended(X(std::ldexp(1.0L, -200))).AsDouble(), 0.0);
  EXPECT_EQ(Real48::FromExtended(X(-0.0L)).Encode(), (Real48::Bytes{0, 0, 0, 0, 0, 0}));
}

TEST(Real48Rounding, TooLargeRaisesOverflow) {
  numbers::ClearFaults();
  Real48::FromExtended(X(std::ldexp(2.0L - std::ldexp(1.0L, -39), 126)));
  EXPECT_FALSE(Faulted(numbers::Fault::kOverflow));
  Real48::FromExtended(X(std::ldexp(1.0L, 127)));
  EXPECT_TRUE(Faulted(numbers::Fault::kOverflow));
  numbers::ClearFaults();
  // The largest 64-bit value below 2^127 rounds up into 2^127 and no longer fits.
  Real48::FromExtended(Significand64(~0ull, 126, true));
  EXPECT_TRUE(Faulted(numbers::Fault::kOverflow));
  numbers::ClearFaults();
}

TEST(Real48Rounding, SinglesConvertExactly) {
  std::mt19937 random(20261222);
  for (int i = 0; i < 100000; ++i) {
    uint32_t bits = static_cast<uint32_t>(random());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    // Singles reach 2^128; the 6-byte format stops just under 2^127.
    if (!std::isfinite(f) || std::fabs(f) < 0x1p-128f || std::fabs(f) >= 0x1p127f) continue;
    ASSERT_EQ(Real48::FromSingle(f).ToExtended(), numbers::WidenSingle(f)) << std::hexfloat << f;
  }
}

TEST(Real48Rounding, AgreesWithArithmeticRounding) {
  // Against an independent formulation: scale to 40 integer bits, round half away, scale back.
  std::mt19937_64 random(7);
  for (int i = 0; i < 100000; ++i) {
    const uint64_t significand = random() | (1ull << 63);
    const int exponent = static_cast<int>(random() % 200) - 100;
    const bool negative = random() & 1;
    // In integers, since long double may be no wider than a double: the top 40 bits, plus
    // one where the 24 below them are a half or more; a carry out makes it 2^(exponent + 1).
    const uint64_t scaled = (significand >> 24) + ((significand >> 23) & 1);
    const Extended want = scaled >> 40 != 0 ? Significand64(1ull << 63, exponent + 1, negative)
                                            : Significand64(scaled << 24, exponent, negative);
    ASSERT_EQ(Real48::FromExtended(Significand64(significand, exponent, negative)).ToExtended(),
              want);
  }
}

TEST(Integers, RoundToNearestEvenAndTruncate) {
  struct Case {
    long double value;
    int32_t rounded;
    int32_t truncated;
  };
  const Case cases[] = {
      {2.5L, 2, 2},
      {3.5L, 4, 3},
      {-2.5L, -2, -2},
      {-3.5L, -4, -3},
      {27.75L, 28, 27},
      {-27.75L, -28, -27},
      {0.5L - std::ldexp(1.0L, -40), 0, 0},
      {-0.5L, 0, 0},
      {1.5L, 2, 1},
      {-1.5L, -2, -1},
      {-0.0L, 0, 0},
      {2147483646.5L, 2147483646, 2147483646},
      {2147483647.0L, 2147483647, 2147483647},
      {2147483647.25L, 2147483647, 2147483647},
      {-2147483647.5L, INT32_MIN, -2147483647},
      {-2147483648.0L, INT32_MIN, INT32_MIN},
      {-2147483648.5L, INT32_MIN, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.value));
    numbers::ClearFaults();
    EXPECT_EQ(numbers::RoundToInt32(X(c.value)), c.rounded);
    EXPECT_EQ(numbers::TruncToInt32(X(c.value)), c.truncated);
    EXPECT_EQ(numbers::RoundExactToInt32(static_cast<double>(c.value)), c.rounded);
    EXPECT_EQ(numbers::RaisedFaults(), 0u);
  }
}

TEST(Integers, OutOfRangeIsAnInvalidOperation) {
  const Extended indefiniteNaN = numbers::ExtendedFromBits(0xffff, 0xc000000000000000ull);
  for (Extended value : {X(2147483647.5L), X(4e9L), X(-2147483649.0L), indefiniteNaN}) {
    SCOPED_TRACE(numbers::ToDouble(value));
    numbers::ClearFaults();
    EXPECT_EQ(numbers::RoundToInt32(value), numbers::kIntegerIndefinite);
    EXPECT_TRUE(Faulted(numbers::Fault::kInvalid));
  }
  for (double value : {2147483647.5, -2147483649.0, 1e300}) {
    numbers::ClearFaults();
    EXPECT_EQ(numbers::RoundExactToInt32(value), numbers::kIntegerIndefinite);
    EXPECT_TRUE(Faulted(numbers::Fault::kInvalid)) << value;
  }
  numbers::ClearFaults();
  EXPECT_EQ(numbers::TruncToInt32(X(2147483648.0L)), numbers::kIntegerIndefinite);
  EXPECT_TRUE(Faulted(numbers::Fault::kInvalid));
  numbers::ClearFaults();
}

TEST(Integers, SixteenBitDestinationsKeepTheLowBits) {
  EXPECT_EQ(numbers::Low16(65536 + 5), 5);
  EXPECT_EQ(numbers::Low16(32768), -32768);
  EXPECT_EQ(numbers::Low16(-1), -1);
  EXPECT_EQ(numbers::Low16(-32769), 32767);
}

TEST(Singles, OneRoundingToNearestEven) {
  // 1 + 2^-24 is halfway between two singles: ties go to the even one, 1.0.
  EXPECT_EQ(numbers::ToSingle(X(1.0L + std::ldexp(1.0L, -24))), 1.0f);
  EXPECT_EQ(numbers::ToSingle(X(1.0L + 3 * std::ldexp(1.0L, -24))), 1.0f + 0x1p-22f);
  // Rounding once from extended differs from rounding through double here: 1 + 2^-24 +
  // 2^-60 (built from its bits, since long double may be no wider than a double) is nearest
  // to the double 1 + 2^-24, which would then tie and go to 1.0.
  const Extended v = Significand64(1ull << 63 | 1ull << 39 | 1ull << 3, 0);
  EXPECT_EQ(numbers::ToSingle(v), 1.0f + 0x1p-23f);
}

TEST(Constants, AreTheExtendedValuesOfTheirNumbers) {
  // 0.3 to 64 bits: 0.3 = 3 / 10, so the significand m (times 2^-65) is nearest when
  // |10 m - 3 2^65| <= 5, which in halves of 2^64 reads |5 m - 3 2^64| <= 2.5.
  const numbers::ExtendedBits scale = numbers::BitsOf(numbers::ModelScaleConstant());
  EXPECT_EQ(scale.signExponent, 16383 - 2);
  const uint64_t m = scale.significand;
  const uint64_t threeTimes2To64Over5 = 11068046444225730969ull;  // floor(3 2^64 / 5)
  EXPECT_TRUE(m == threeTimes2To64Over5 || m == threeTimes2To64Over5 + 1);
  EXPECT_EQ(m, 0x999999999999999aull);
  // pi / 30 stored as a single: the Part's value, and its cosine and sine.
  const float step = numbers::ToSingle(Ext(numbers::AngleStepConstant()));
  EXPECT_EQ(step, 0.10471975803375244140625f);
  EXPECT_EQ(numbers::ToSingle(numbers::Cos(Ext(step))), 0.994521915912628173828125f);
  EXPECT_EQ(numbers::ToSingle(numbers::Sin(Ext(step))), 0.104528464376926422119140625f);
  EXPECT_EQ(numbers::ToSingle(numbers::Sin(Ext(-step))), -0.104528464376926422119140625f);
  EXPECT_EQ(numbers::ToSingle(numbers::Cos(Ext(-step))), 0.994521915912628173828125f);
  EXPECT_EQ(numbers::ToSingle(numbers::Cos(Ext(0.0f))), 1.0f);
  EXPECT_EQ(numbers::ToSingle(numbers::Sin(Ext(0.0f))), 0.0f);
  EXPECT_FALSE(std::signbit(numbers::ToSingle(numbers::Sin(Ext(0.0f)))));
}

// The table holds 0 and +-pi/30 as a single; the program forms no other step angle, and
// another is an invalid operation (masked here: recorded, and the figure in doubles given).
TEST(Constants, AnAngleOutsideTheTableIsAnInvalidOperation) {
  const float step = 0.10471975803375244140625f;
  for (const float angle : {0.0f, -0.0f, step, -step}) {
    SCOPED_TRACE(angle);
    numbers::ClearFaults();
    numbers::Cos(numbers::WidenSingle(angle));
    numbers::Sin(numbers::WidenSingle(angle));
    EXPECT_EQ(numbers::RaisedFaults(), 0u);
  }
  // Beside the step by one unit of a single either way, 0.5, and the step in extended.
  for (const float angle : {std::nextafter(step, 1.0f), std::nextafter(step, 0.0f), 0.5f,
                            -std::nextafter(step, 1.0f)}) {
    SCOPED_TRACE(angle);
    for (const bool cosine : {true, false}) {
      numbers::ClearFaults();
      const numbers::Extended value = cosine ? numbers::Cos(numbers::WidenSingle(angle))
                                             : numbers::Sin(numbers::WidenSingle(angle));
      EXPECT_TRUE(Faulted(numbers::Fault::kInvalid));
      EXPECT_EQ(numbers::ToDouble(value),
                cosine ? std::cos(double{angle}) : std::sin(double{angle}));
    }
  }
  numbers::ClearFaults();
  numbers::Cos(numbers::AngleStepConstant());
  EXPECT_TRUE(Faulted(numbers::Fault::kInvalid));
  numbers::ClearFaults();
}

TEST(Constants, MatchTheHardwareWhereThereIsOne) {
  if constexpr (!numbers::kHardwareExtended) {
    GTEST_SKIP() << "no x87 extended format here to compare with";
  } else {
    EXPECT_EQ(numbers::BitsOf(numbers::ModelScaleConstant()), numbers::BitsOf(X(0.3L)));
    EXPECT_EQ(numbers::BitsOf(numbers::AngleStepConstant()),
              numbers::BitsOf(X(0.104719755119659774615L)));
    for (float angle : {0.0f, -0.0f, 0.10471975803375244140625f, -0.10471975803375244140625f}) {
      SCOPED_TRACE(angle);
      EXPECT_EQ(numbers::BitsOf(numbers::Cos(numbers::WidenSingle(angle))),
                numbers::BitsOf(X(std::cos(static_cast<long double>(angle)))));
      EXPECT_EQ(numbers::BitsOf(numbers::Sin(numbers::WidenSingle(angle))),
                numbers::BitsOf(X(std::sin(static_cast<long double>(angle)))));
    }
  }
}

}  // namespace
