// The fast fill's arithmetic against the operation-by-operation one, value by value, where
// the two are most likely to part: sums and quotients on or next to a rounding boundary of
// the 6-byte format, lengths next to one, shades next to a half.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "display/fill_fast.h"

namespace {

using display::FillLight;
using display::NormalRow;
using numbers::Real48;

Real48 R(long double v) {
  return Real48::FromExtended(v);
}

TEST(FastSum, DoubleOnABoundaryIsDecidedByTheExactSum) {
  const long double one = 1.0L;
  struct Case {
    long double a, b, want;
  };
  const Case cases[] = {
      // 1 + 2^-40 - 2^-60: a double rounds it onto the boundary 1 + 2^-40, extended keeps it
      // below, so it rounds down.
      {one, std::ldexp(1.0L, -40) - std::ldexp(1.0L, -60), one},
      // 1 + 2^-40 - 2^-80: extended rounds it onto the boundary too, and that rounds away.
      {one, std::ldexp(1.0L, -40) - std::ldexp(1.0L, -80), one + std::ldexp(1.0L, -39)},
      // Exactly on the boundary: away from zero, both signs.
      {one, std::ldexp(1.0L, -40), one + std::ldexp(1.0L, -39)},
      {-one, -std::ldexp(1.0L, -40), -one - std::ldexp(1.0L, -39)},
      // Close exponents land on the boundary half of the time; these sums are exact.
      {1.0L + std::ldexp(1.0L, -39), 1.0L, 2.0L + std::ldexp(1.0L, -38)},
      {0.0L, 0.0L, 0.0L},
      {std::ldexp(1.0L, -100), -std::ldexp(1.0L, -100), 0.0L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << static_cast<double>(c.b));
    EXPECT_EQ(display::PlainSum48(R(c.a), R(c.b)).ToExtended(), c.want);
    EXPECT_EQ(display::fast::Sum(R(c.a), R(c.b)).ToExtended(), c.want);
  }
}

// Values with few significant bits and close exponents, so that boundaries are common.
Real48 ShortValue(std::mt19937_64& random) {
  const int bits = 1 + static_cast<int>(random() % 40);
  const long double m = static_cast<long double>(random() >> (64 - bits)) + 1.0L;
  const long double v = std::ldexp(m, static_cast<int>(random() % 30) - 15 - bits);
  return R(random() % 2 ? -v : v);
}

TEST(FastSum, AgreesWithThePlainSumOnShortAndLongValues) {
  std::mt19937_64 random(11);
  for (int i = 0; i < 500000; ++i) {
    const Real48 a = ShortValue(random), b = ShortValue(random);
    ASSERT_EQ(display::fast::Sum(a, b), display::PlainSum48(a, b))
        << std::hexfloat << a.AsDouble() << " + " << b.AsDouble();
    const int16_t steps = static_cast<int16_t>(1 + random() % 300);
    ASSERT_EQ(display::fast::EdgeStep(a, b, steps), display::PlainEdgeStep48(a, b, steps))
        << std::hexfloat << a.AsDouble() << ", " << b.AsDouble() << " / " << steps;
    ASSERT_EQ(display::fast::SpanStep(a, b, steps), display::PlainSpanStep48(a, b, steps))
        << std::hexfloat << a.AsDouble() << ", " << b.AsDouble() << " / " << steps;
  }
}

// A 6-byte real of magnitude in [1, 4): 40 random significant bits.
double Random48(std::mt19937_64& random) {
  const uint64_t fraction = (random() >> 25) << 13;  // 39 fraction bits, the rest zero
  const uint64_t exponent = 1023 + (random() & 1);
  return std::bit_cast<double>((exponent << 52) | (fraction & ((uint64_t{1} << 52) - 1)));
}

// One pixel through the fill's pair functions, in both halves: whether they decide it, and
// what they give.
bool Length48(double x, double y, double z, double& length48) {
  __m128d pair;
  const int undecided =
      display::fast::LengthPair(_mm_set1_pd(x), _mm_set1_pd(y), _mm_set1_pd(z), pair);
  length48 = _mm_cvtsd_f64(pair);
  return undecided == 0;
}

bool ShadeFromLength(double z, double length48, const FillLight& light, uint8_t& shade) {
  uint8_t shades[2];
  const int undecided =
      display::fast::ShadeFromLengthPair(_mm_set1_pd(z), _mm_set1_pd(length48), light, shades);
  shade = shades[0];
  return undecided == 0;
}

TEST(FastLength, NeverDecidesALengthOtherwiseThanExtended) {
  // Lengths whose double lies within a few units of a boundary are where the two part: about
  // one in two thousand of these would come out otherwise than in extended. The fast form
  // must leave every one of them it cannot tell apart to the plain form.
  std::mt19937_64 random(5);
  int nearBoundary = 0;
  while (nearBoundary < 30000) {
    const double x = Random48(random), y = -Random48(random), z = -Random48(random);
    const uint64_t bits = std::bit_cast<uint64_t>(std::sqrt(x * x + y * y + z * z));
    const int64_t fromHalf = static_cast<int64_t>(bits & display::fast::kDroppedBits) -
                             static_cast<int64_t>(display::fast::kHalf);
    if (fromHalf == 0 || std::abs(fromHalf) > 3) continue;
    ++nearBoundary;
    double length48;
    if (Length48(x, y, z, length48)) {
      const NormalRow n{Real48::FromExactDouble(x), Real48::FromExactDouble(y),
                        Real48::FromExactDouble(z)};
      ASSERT_EQ(length48, display::PlainLength48(n).AsDouble())
          << std::hexfloat << x << ", " << y << ", " << z;
    }
  }
}

TEST(FastShade, ExactHalvesGoToTheEvenShade) {
  const FillLight light{0, 0, 50, R(50.0L)};
  for (long double half : {0.5L, 1.5L, 2.5L, 31.5L, 62.5L}) {
    // z / length x 63 = half exactly.
    const double z = static_cast<double>(half), length = 63.0;
    uint8_t shade = 0;
    EXPECT_FALSE(ShadeFromLength(z, length, light, shade)) << half;
    const NormalRow n{R(0.0L), R(0.0L), R(half)};
    EXPECT_EQ(display::PlainShadeFromLength(n, R(63.0L), light),
              static_cast<uint8_t>(std::nearbyint(half)))
        << half;
  }
  uint8_t shade = 0;
  ASSERT_TRUE(ShadeFromLength(-50.4 / 63.0, 1.0, light, shade));
  EXPECT_EQ(shade, 50);
}

}  // namespace
