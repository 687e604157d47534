// The fast fill's arithmetic against the operation-by-operation one, value by value, where
// the two are most likely to part: sums and quotients on or next to a rounding boundary of
// the 6-byte format, lengths next to one, shades next to a half.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "display/fill_fast.h"
#include "display/fill_shade.h"
#include "display/simd.h"
#include "numbers/fault.h"

namespace {

using display::FillLight;
using display::NormalRow;
using numbers::Real48;

// A double rounded to a 6-byte real, as the program stores one.
Real48 R(double v) {
  return Real48::FromExtended(numbers::Ext(v));
}

TEST(FastSum, DoubleOnABoundaryIsDecidedByTheExactSum) {
  struct Case {
    double a, b, want;  // each a 6-byte real as it stands
  };
  const Case cases[] = {
      // 1 + 2^-40 - 2^-60: a double rounds it onto the boundary 1 + 2^-40, extended keeps it
      // below, so it rounds down.
      {1.0, 0x1p-40 - 0x1p-60, 1.0},
      // 1 + 2^-40 - 2^-80: extended rounds it onto the boundary too, and that rounds away.
      {1.0, 0x1p-40 - 0x1p-80, 1.0 + 0x1p-39},
      // Exactly on the boundary: away from zero, both signs.
      {1.0, 0x1p-40, 1.0 + 0x1p-39},
      {-1.0, -0x1p-40, -1.0 - 0x1p-39},
      // Close exponents land on the boundary half of the time; these sums are exact.
      {1.0 + 0x1p-39, 1.0, 2.0 + 0x1p-38},
      {0.0, 0.0, 0.0},
      {0x1p-100, -0x1p-100, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << c.b);
    ASSERT_EQ(R(c.a).AsDouble(), c.a);
    ASSERT_EQ(R(c.b).AsDouble(), c.b);
    EXPECT_EQ(display::PlainSum48(R(c.a), R(c.b)).AsDouble(), c.want);
    EXPECT_EQ(display::fast::Sum(R(c.a), R(c.b)).AsDouble(), c.want);
  }
}

// Values with few significant bits and close exponents, so that boundaries are common.
Real48 ShortValue(std::mt19937_64& random) {
  const int bits = 1 + static_cast<int>(random() % 40);
  const double m = static_cast<double>(random() >> (64 - bits)) + 1.0;  // exact: 41 bits
  const double v = std::ldexp(m, static_cast<int>(random() % 30) - 15 - bits);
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
  const FillLight light{0, 0, 50, R(50.0)};
  for (double half : {0.5, 1.5, 2.5, 31.5, 62.5}) {
    // z / length x 63 = half exactly.
    const double z = half, length = 63.0;
    uint8_t shade = 0;
    EXPECT_FALSE(ShadeFromLength(z, length, light, shade)) << half;
    const NormalRow n{R(0.0), R(0.0), R(half)};
    EXPECT_EQ(display::PlainShadeFromLength(n, R(63.0), light),
              static_cast<uint8_t>(std::nearbyint(half)))
        << half;
  }
  uint8_t shade = 0;
  ASSERT_TRUE(ShadeFromLength(-50.4 / 63.0, 1.0, light, shade));
  EXPECT_EQ(shade, 50);
}

// A length of 0, or a light of length 0, would have the doubles divide by zero: the pixel is
// the plain form's, which faults there. The doubles raise nothing themselves (where the
// hardware's flags count as faults, they are looked at too).
TEST(FastShade, ADivisionByZeroIsLeftToThePlainForm) {
  uint8_t shade = 0;
  numbers::ClearFaults();
  EXPECT_FALSE(ShadeFromLength(0.0, 0.0, FillLight{0, 0, 50, R(50.0)}, shade));
  EXPECT_FALSE(ShadeFromLength(-0.5, 1.0, FillLight{0, 0, 50, R(0.0)}, shade));
  EXPECT_FALSE(ShadeFromLength(0.0, 1.0, FillLight{0, 0, 0, R(0.0)}, shade));
  EXPECT_EQ(numbers::RaisedFaults(), 0u);
  EXPECT_TRUE(ShadeFromLength(0.0, 1.0, FillLight{0, 0, 50, R(50.0)}, shade));
  EXPECT_EQ(shade, 0);
}

// What the fill takes from the vector operations (display/simd.h), on the machine running
// the test: SSE2's results, for the values the fill gives them.
int32_t Lane0(__m128i v) {
  return _mm_cvtsi128_si32(v);
}

TEST(VectorOperations, ConversionsRoundAsSse2Does) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float v;
    int32_t nearest, truncated;
  };
  const Case cases[] = {
      {0.5f, 0, 0},
      {1.5f, 2, 1},
      {2.5f, 2, 2},
      {1024.5f, 1024, 1024},
      {1023.5f, 1024, 1023},
      {-2.5f, -2, -2},
      {0.49999997f, 0, 0},
      {2.75f, 3, 2},
      {0x1p31f, INT32_MIN, INT32_MIN},
      {-0x1p31f, INT32_MIN, INT32_MIN},
      {0x1p32f, INT32_MIN, INT32_MIN},
      {-0x1p32f, INT32_MIN, INT32_MIN},
      {nan, INT32_MIN, INT32_MIN},
      {-262143.9f, -262144, -262143},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << c.v);
    EXPECT_EQ(Lane0(_mm_cvtps_epi32(_mm_set1_ps(c.v))), c.nearest);
    EXPECT_EQ(Lane0(_mm_cvttps_epi32(_mm_set1_ps(c.v))), c.truncated);
    if (!(std::fabs(c.v) < 0x1p31f)) continue;  // cvttpd_epi32 is used on 0 to 1024 only
    EXPECT_EQ(Lane0(_mm_cvttpd_epi32(_mm_set1_pd(c.v))), c.truncated);
  }
  // Singles from doubles: to nearest, ties to even.
  EXPECT_EQ(_mm_cvtss_f32(_mm_cvtpd_ps(_mm_set1_pd(1.0 + 0x1p-24))), 1.0f);
  EXPECT_EQ(_mm_cvtss_f32(_mm_cvtpd_ps(_mm_set1_pd(1.0 + 0x1.8p-24))), 1.0f + 0x1p-23f);
  EXPECT_EQ(_mm_cvtss_f32(_mm_cvtpd_ps(_mm_set1_pd(-1.0 - 0x1.8p-24))), -1.0f - 0x1p-23f);
}

TEST(VectorOperations, MaximaAndMasksAreSse2s) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // max_ps: a where a > b, else b; a NaN on either side gives b.
  EXPECT_EQ(_mm_cvtss_f32(_mm_max_ps(_mm_set1_ps(nan), _mm_set1_ps(1.0f))), 1.0f);
  EXPECT_TRUE(std::isnan(_mm_cvtss_f32(_mm_max_ps(_mm_set1_ps(1.0f), _mm_set1_ps(nan)))));
  EXPECT_EQ(_mm_cvtss_f32(_mm_max_ps(_mm_set1_ps(2.0f), _mm_set1_ps(1.0f))), 2.0f);
  // max_pd on the values the fill gives it: neither a NaN nor -0.
  EXPECT_EQ(_mm_cvtsd_f64(_mm_max_pd(_mm_set1_pd(0.0), _mm_set1_pd(0x1p-200))), 0x1p-200);
  EXPECT_EQ(_mm_cvtsd_f64(_mm_max_pd(_mm_set1_pd(3.0), _mm_set1_pd(0x1p-200))), 3.0);
  // Compares give whole lanes, false for a NaN; movemask reads lane 0 into bit 0.
  const __m128 lanes = _mm_setr_ps(1.0f, nan, -1.0f, 3.0f);
  EXPECT_EQ(_mm_movemask_ps(_mm_cmplt_ps(lanes, _mm_set1_ps(2.0f))), 0b0101);
  EXPECT_EQ(_mm_movemask_ps(_mm_cmpge_ps(lanes, _mm_set1_ps(1.0f))), 0b1001);
  const __m128d pair = _mm_setr_pd(static_cast<double>(nan), -0.0);
  EXPECT_EQ(_mm_movemask_pd(_mm_cmpeq_pd(pair, _mm_setzero_pd())), 0b10);
  EXPECT_EQ(_mm_movemask_pd(pair), 0b10);  // the sign bits: quiet_NaN() has none
  // Packing to bytes, as the triangle fill stores four shades.
  const __m128i shades = _mm_setr_epi32(0, 63, 255, 128);
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(shades, shades), shades);
  const auto four = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
  uint8_t stored[4];
  std::memcpy(stored, &four, sizeof four);
  EXPECT_EQ(stored[0], 0);
  EXPECT_EQ(stored[1], 63);
  EXPECT_EQ(stored[2], 255);
  EXPECT_EQ(stored[3], 128);
}

// The doubles' shade rounds to the nearest whole number with ties to even, and leaves a tie
// undecided: the shade is v = |z| k / |n| = k for a normal along z.
TEST(VectorOperations, TheDoublesShadeRoundsHalvesToEven) {
  struct Case {
    double k;
    int32_t whole;
  };
  for (const Case& c : {Case{2.5, 2}, Case{3.5, 4}, Case{62.5, 62}, Case{1023.5, 1024},
                        Case{40.25, 40}, Case{40.75, 41}}) {
    SCOPED_TRACE(c.k);
    const display::fast::PreciseBounds bare{_mm_set1_pd(c.k), _mm_setzero_pd(), _mm_setzero_pd(),
                                            _mm_set1_pd(0x1p-100)};
    __m128i undecided = _mm_setzero_si128();
    const __m128i whole = display::fast::ShadeTwo(_mm_setzero_pd(), _mm_setzero_pd(),
                                                  _mm_set1_pd(-1.0), bare, undecided);
    EXPECT_EQ(Lane0(whole), c.whole);
    const bool tie = c.k - std::floor(c.k) == 0.5;
    EXPECT_EQ(_mm_movemask_pd(_mm_castsi128_pd(undecided)) != 0, tie);
  }
}

}  // namespace
