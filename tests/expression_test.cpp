// The stores of extended terms worked out in doubles, held against the term evaluated in the
// extended format: the coprocessor's where there is one, SoftExtended elsewhere. Wherever the
// doubles claim to decide, they must store what the extended evaluation stores; the cases
// built to land on a boundary show that they do not claim it where they cannot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "numbers/numbers.h"

namespace {

using numbers::Ext;
using numbers::Real48;

#if defined(VIEWER_TEST_UNDER_EMULATION) && VIEWER_TEST_UNDER_EMULATION
constexpr int kRandomCases = 100000;
#else
constexpr int kRandomCases = 1000000;
#endif

// Singles of every kind the stages see: near one another, far apart, tiny, huge, zero.
class Singles {
 public:
  explicit Singles(uint32_t seed) : random_(seed) {}

  float Any() {
    switch (random_() % 8) {
      case 0:
        return 0.0f;
      case 1:  // any finite single at all
        for (;;) {
          const auto bits = static_cast<uint32_t>(random_());
          float f;
          std::memcpy(&f, &bits, sizeof f);
          if (std::isfinite(f)) return f;
        }
      default: {  // the working range of the model, with short and long significands
        const float m = static_cast<float>(random_() >> (8 + random_() % 24));
        const float v = std::ldexp(m, static_cast<int>(random_() % 40) - 40);
        return random_() % 2 ? v : -v;
      }
    }
  }
  // A single a few units from v, so that sums cancel and land near boundaries.
  float Near(float v) {
    float r = v;
    for (int k = static_cast<int>(random_() % 5); k > 0; --k) r = std::nextafter(r, 1e38f);
    for (int k = static_cast<int>(random_() % 5); k > 0; --k) r = std::nextafter(r, -1e38f);
    return random_() % 4 == 0 ? -r : r;
  }
  uint32_t Next() { return static_cast<uint32_t>(random_()); }

 private:
  std::mt19937 random_;
};

// Every store of one term, by doubles and by evaluation; counts the cases the doubles took.
struct Tally {
  int decided = 0, total = 0;
};

template <numbers::Term T>
void CheckSingle(const T& t, Tally& tally) {
  float byDoubles;
  ++tally.total;
  if (!numbers::detail::DecideSingle(t, byDoubles)) return;
  ++tally.decided;
  numbers::ClearFaults();
  const float evaluated = numbers::StoreSingle(t.Evaluate());
  ASSERT_EQ(numbers::RaisedFaults(), 0u) << "decided a store that faults";
  ASSERT_EQ(std::memcmp(&byDoubles, &evaluated, sizeof byDoubles), 0)
      << std::hexfloat << byDoubles << " against " << evaluated;
}

template <numbers::Term T>
void CheckSign(const T& t, Tally& tally) {
  bool negative;
  ++tally.total;
  if (!numbers::detail::DecideSign(t, negative)) return;
  ++tally.decided;
  ASSERT_EQ(negative, t.Evaluate() < numbers::WidenInt32(0));
}

template <numbers::Term T>
void CheckRounded(const T& t, Tally& tally) {
  int32_t byDoubles;
  ++tally.total;
  if (!numbers::detail::DecideRounded(t, byDoubles)) return;
  ++tally.decided;
  numbers::ClearFaults();
  ASSERT_EQ(byDoubles, numbers::StoreRounded(t.Evaluate()));
  ASSERT_EQ(numbers::RaisedFaults(), 0u);
}

template <numbers::Term T>
void CheckTruncated(const T& t, Tally& tally) {
  int32_t byDoubles;
  ++tally.total;
  if (!numbers::detail::DecideTruncated(t, byDoubles)) return;
  ++tally.decided;
  numbers::ClearFaults();
  ASSERT_EQ(byDoubles, numbers::StoreTruncated(t.Evaluate()));
  ASSERT_EQ(numbers::RaisedFaults(), 0u);
}

template <numbers::Term T>
void CheckReal48(const T& t, Tally& tally) {
  Real48 byDoubles;
  ++tally.total;
  if (!numbers::detail::DecideReal48(t, byDoubles)) return;
  ++tally.decided;
  numbers::ClearFaults();
  const Real48 evaluated = Real48::FromExtended(t.Evaluate());
  ASSERT_EQ(numbers::RaisedFaults(), 0u);
  ASSERT_EQ(byDoubles.Encode(), evaluated.Encode())
      << std::hexfloat << byDoubles.AsDouble() << " against " << evaluated.AsDouble();
}

void Report(const char* what, const Tally& tally) {
  std::printf("%s: %d cases, %d decided in doubles\n", what, tally.total, tally.decided);
  // The doubles decide nearly everything, or they would not be worth having.
  EXPECT_GT(tally.decided, tally.total / 2) << what;
}

TEST(TermStores, SumsAndQuotientsOfSinglesToSingle) {
  Singles s(1);
  Tally sums, differences, quotients, products;
  for (int i = 0; i < kRandomCases; ++i) {
    const float a = s.Any();
    const float b = s.Next() % 2 ? s.Near(a) : s.Any();
    CheckSingle(Ext(a) + Ext(b), sums);
    CheckSingle(Ext(a) - Ext(b), differences);
    CheckSingle(Ext(a) / Ext(static_cast<int32_t>(1 + s.Next() % 10)), quotients);
    CheckSingle(Ext(a) * Ext(b), products);
    if (HasFatalFailure()) return;
  }
  Report("a + b", sums);
  Report("a - b", differences);
  Report("a / n", quotients);
  Report("a b", products);
}

TEST(TermStores, TwoProductsOfSinglesToSingleAndTheirSign) {
  Singles s(2);
  Tally sums, differences, signs;
  for (int i = 0; i < kRandomCases; ++i) {
    const float a = s.Any(), b = s.Any(), c = s.Any();
    // d chosen so that c d nearly cancels a b now and then.
    const float d = s.Next() % 2 || c == 0.0f ? s.Any() : s.Near(a * b / c);
    CheckSingle(Ext(a) * Ext(b) + Ext(c) * Ext(d), sums);
    CheckSingle(-Ext(a) * Ext(b) + Ext(c) * Ext(d), sums);
    CheckSingle(Ext(a) * Ext(b) - Ext(c) * Ext(d), differences);
    CheckSign(Ext(a) * Ext(b) - Ext(c) * Ext(d), signs);
    if (HasFatalFailure()) return;
  }
  Report("a b + c d", sums);
  Report("a b - c d", differences);
  Report("sign of a b - c d", signs);
}

TEST(TermStores, DepthKeysAndPerspectiveFactors) {
  Singles s(3);
  Tally keys, factors;
  for (int i = 0; i < kRandomCases; ++i) {
    float z[3];
    for (float& v : z) v = std::ldexp(static_cast<float>(s.Next() % 4096), -7) - 16.0f;
    if (s.Next() % 4 == 0) z[2] = s.Near(-(z[0] + z[1]) + 4.5f);  // sums near 3 (k + 1/2)
    CheckRounded(((Ext(z[0]) + Ext(z[1])) + Ext(z[2])) / Ext(3.0f), keys);
    CheckSingle(Ext(277.0f) / (Ext(100.0f) - Ext(s.Any())), factors);
    if (HasFatalFailure()) return;
  }
  Report("((a + b) + c) / 3 to integer", keys);
  Report("277 / (100 - z)", factors);
}

TEST(TermStores, SixByteRealsAndCrossings) {
  std::mt19937_64 random(4);
  const auto real48 = [&random] {
    const double m = static_cast<double>(random() >> (24 + random() % 40));
    const double v = std::ldexp(m, static_cast<int>(random() % 60) - 40);
    return Real48::FromExactDouble(random() % 2 ? v : -v);
  };
  Tally sums, steps, crossings;
  for (int i = 0; i < kRandomCases; ++i) {
    const Real48 a = real48();
    const Real48 b =
        random() % 2 ? real48()
                     : Real48::FromExtended(Ext(-a.AsDouble()) * Ext(1.0 + std::ldexp(1.0, -30)));
    CheckReal48(Ext(a) + Ext(b), sums);
    CheckReal48((Ext(b) - Ext(a)) / Ext(static_cast<int32_t>(1 + random() % 200)), steps);
    const int dx = static_cast<int>(random() % 641) - 320,
              dy = static_cast<int>(random() % 399) - 199;
    const int x = static_cast<int>(random() % 320), y = static_cast<int>(random() % 200);
    const Real48 base = Real48::FromExactDouble(static_cast<double>(dy) * x);
    const Real48 offset = Real48::FromExactDouble(dx * (y + 0.5));
    if (dy != 0) {
      CheckTruncated((Ext(base) + Ext(int32_t{dx}) * Ext(int32_t{y}) - Ext(offset)) / Ext(dy),
                     crossings);
    }
    if (HasFatalFailure()) return;
  }
  Report("a + b to a 6-byte real", sums);
  Report("(b - a) / n to a 6-byte real", steps);
  Report("crossings, truncated", crossings);
}

// Terms built to land the double exactly on a boundary that the exact value is not on: the
// doubles must leave them to the extended evaluation, which the stores then give.
TEST(TermStores, DoubleRoundingOntoABoundaryIsLeftToExtended) {
  const float one = 1.0f, above = 1.0f + 0x1p-23f;
  // (1 - 2^-17)(1 + 2^-17) 2^-24 = 2^-24 - 2^-58: the sum is 1 + 2^-24 + 2^-58, just above the
  // midpoint between 1 and 1 + 2^-23, which a double rounds onto.
  const float c = -(1.0f - 0x1p-17f) * 0x1p-12f, d = (1.0f + 0x1p-17f) * 0x1p-12f;
  const auto nearMidpoint = Ext(above) * Ext(one) + Ext(c) * Ext(d);
  float byDoubles;
  EXPECT_FALSE(numbers::detail::DecideSingle(nearMidpoint, byDoubles));
  EXPECT_EQ(numbers::ToSingle(nearMidpoint), above);
  // The exact midpoint itself is decided, to even.
  const auto midpoint = Ext(above) * Ext(one) + Ext(-0x1p-12f) * Ext(0x1p-12f);
  EXPECT_TRUE(numbers::detail::DecideSingle(midpoint, byDoubles));
  EXPECT_EQ(byDoubles, one);

  // 1 + (2^-40 - 2^-80): a double rounds it onto the 6-byte midpoint 1 + 2^-40, and so does
  // extended, whose store then rounds away: 1 + 2^-39.
  const Real48 r1 = Real48::FromExactDouble(1.0);
  const Real48 small = Real48::FromExactDouble(0x1p-40 - 0x1p-80);
  Real48 sum;
  EXPECT_FALSE(numbers::detail::DecideReal48(Ext(r1) + Ext(small), sum));
  EXPECT_EQ(Real48::FromExtended(Ext(r1) + Ext(small)).AsDouble(), 1.0 + 0x1p-39);

  // (4.5 - 2^-60) / 3 is just below 1.5, which a double cannot tell from 1.5 (to even: 2).
  int32_t key;
  const auto justBelow = ((Ext(2.0f) + Ext(2.5f)) + Ext(-0x1p-30f * 0x1p-30f)) / Ext(3.0f);
  EXPECT_FALSE(numbers::detail::DecideRounded(justBelow, key));
  EXPECT_EQ(numbers::RoundToInt32(justBelow), 1);
  const auto onHalf = ((Ext(2.0f) + Ext(2.5f)) + Ext(0.0f)) / Ext(3.0f);
  EXPECT_TRUE(numbers::detail::DecideRounded(onHalf, key));
  EXPECT_EQ(key, 2);
}

// Stores out of range are left to the extended evaluation, which faults.
TEST(TermStores, StoresOutOfRangeFault) {
  const float big = 3e38f, zero = 0.0f;
  const auto faults = [](auto store) {
    numbers::ClearFaults();
    volatile double kept = store();  // a store whose value is used, as the program's are
    static_cast<void>(kept);
    const unsigned raised = numbers::RaisedFaults();
    numbers::ClearFaults();
    return raised;
  };
  const auto bit = [](numbers::Fault f) { return static_cast<unsigned>(f); };
  EXPECT_EQ(faults([&] { return double{numbers::ToSingle(Ext(big) * Ext(big))}; }),
            bit(numbers::Fault::kOverflow));
  EXPECT_EQ(faults([&] { return double{numbers::ToSingle(Ext(big) / Ext(zero))}; }),
            bit(numbers::Fault::kDivisionByZero));
  EXPECT_EQ(faults([&] { return double{numbers::ToSingle(Ext(zero) / Ext(zero))}; }),
            bit(numbers::Fault::kInvalid));
  EXPECT_EQ(faults([&] { return double(numbers::RoundToInt32(Ext(big) * Ext(2.0f))); }),
            bit(numbers::Fault::kInvalid));
  EXPECT_EQ(faults([&] { return Real48::FromExtended(Ext(big) * Ext(big)).AsDouble(); }),
            bit(numbers::Fault::kOverflow));
}

}  // namespace
