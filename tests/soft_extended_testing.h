// What the tests of SoftExtended share, whichever oracle they hold it against: the operations
// by name, what one gave (its result's bits and its faults), SoftExtended's own outcome, the
// operands that land on the hard places, the table of spelled-out cases, and the counting of
// differences.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <type_traits>
#include <utility>

#include "numbers/fault.h"
#include "numbers/soft_extended.h"
#include "numbers/wide_int.h"

namespace soft_extended_testing {

using numbers::Fault;
using numbers::SoftExtended;
namespace wide = numbers::wide;

#if defined(VIEWER_TEST_UNDER_EMULATION) && VIEWER_TEST_UNDER_EMULATION
constexpr int kScale = 4;  // an emulated processor is 10 to 20 times slower
#else
constexpr int kScale = 1;
#endif

constexpr unsigned kInvalid = static_cast<unsigned>(Fault::kInvalid);
constexpr unsigned kDivisionByZero = static_cast<unsigned>(Fault::kDivisionByZero);
constexpr unsigned kOverflow = static_cast<unsigned>(Fault::kOverflow);

constexpr int32_t kBias = 16383;
constexpr uint64_t kTop = uint64_t{1} << 63;
constexpr uint64_t kQuiet = uint64_t{1} << 62;

constexpr SoftExtended Bits(uint16_t se, uint64_t m) {
  return SoftExtended::FromBits(se, m);
}
constexpr SoftExtended kIndefinite = Bits(0xffff, 0xc000000000000000u);
constexpr SoftExtended kInfinity = Bits(0x7fff, kTop);
constexpr SoftExtended kOne = Bits(0x3fff, kTop);
constexpr SoftExtended kTwo = Bits(0x4000, kTop);
constexpr SoftExtended kHalfValue = Bits(0x3ffe, kTop);
constexpr SoftExtended kLargest = Bits(0x7ffe, ~uint64_t{0});
constexpr SoftExtended kSmallestNormal = Bits(0x0001, kTop);
constexpr SoftExtended kSmallestDenormal = Bits(0x0000, 1);
constexpr SoftExtended kLargestDenormal = Bits(0x0000, kTop - 1);
constexpr SoftExtended kZero = Bits(0x0000, 0);
constexpr SoftExtended kNegativeZero = Bits(0x8000, 0);

constexpr SoftExtended Quiet(uint64_t payload, bool negative = false) {
  return Bits(negative ? 0xffff : 0x7fff, kTop | kQuiet | payload);
}
constexpr SoftExtended Signalling(uint64_t payload, bool negative = false) {
  return Bits(negative ? 0xffff : 0x7fff, kTop | payload);
}
// m * 2^(exponent - 63): m's top bit at 2^exponent.
constexpr SoftExtended Value(int32_t exponent, uint64_t m, bool negative = false) {
  return Bits(static_cast<uint16_t>((negative ? 0x8000 : 0) | (exponent + kBias)), m);
}

inline std::string Hex(SoftExtended v) {
  char text[40];
  std::snprintf(text, sizeof text, "%04x:%016" PRIx64, v.SignExponent(), v.Significand());
  return text;
}

// ---- What an operation gave ------------------------------------------------------------

enum class Op {
  kAdd,
  kSubtract,
  kMultiply,
  kDivide,
  kSqrt,
  kEqual,
  kLess,
  kLessEqual,
  kGreater,
  kGreaterEqual,
  kToSingle,
  kToDouble,
  kRound,
  kTruncate,
  kFromSingle,  // operands: the single's, the double's or the integer's bits in a's significand
  kFromDouble,
  kFromInt32,
};

// For the names of the parameterised tests.
inline std::string TestName(const ::testing::TestParamInfo<Op>& info) {
  static constexpr const char* kNames[] = {
      "Add",          "Subtract",     "Multiply",   "Divide",       "Sqrt",      "Equal",
      "Less",         "LessEqual",    "Greater",    "GreaterEqual", "ToSingle",  "ToDouble",
      "RoundToInt32", "TruncToInt32", "FromSingle", "FromDouble",   "FromInt32",
  };
  static_assert(std::size(kNames) == static_cast<size_t>(Op::kFromInt32) + 1);
  return kNames[static_cast<size_t>(info.param)];
}

inline const char* Name(Op op) {
  static constexpr const char* kNames[] = {
      "a + b",
      "a - b",
      "a * b",
      "a / b",
      "Sqrt(a)",
      "a == b",
      "a < b",
      "a <= b",
      "a > b",
      "a >= b",
      "a.ToSingle()",
      "a.ToDouble()",
      "a.RoundToInt32()",
      "a.TruncToInt32()",
      "FromSingle(a)",
      "FromDouble(a)",
      "FromInt32(a)",
  };
  static_assert(std::size(kNames) == static_cast<size_t>(Op::kFromInt32) + 1);
  return kNames[static_cast<size_t>(op)];
}

inline void PrintTo(Op op, std::ostream* out) {
  *out << Name(op);
}

// The result's bits (an extended value as signExponent:significand; a single, a double, an
// integer or a truth value in `lo`) and the faults raised.
struct Outcome {
  uint16_t hi = 0;
  uint64_t lo = 0;
  unsigned faults = 0;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

inline Outcome Of(SoftExtended v, unsigned faults) {
  return Outcome{v.SignExponent(), v.Significand(), faults};
}

inline std::string Describe(const Outcome& o) {
  char text[64];
  std::snprintf(text, sizeof text, "%04x:%016" PRIx64 " faults %u", o.hi, o.lo, o.faults);
  return text;
}

inline Outcome Soft(Op op, SoftExtended a, SoftExtended b) {
  numbers::ClearFaults();
  Outcome o;
  switch (op) {
    case Op::kAdd:
      o = Of(a + b, 0);
      break;
    case Op::kSubtract:
      o = Of(a - b, 0);
      break;
    case Op::kMultiply:
      o = Of(a * b, 0);
      break;
    case Op::kDivide:
      o = Of(a / b, 0);
      break;
    case Op::kSqrt:
      o = Of(Sqrt(a), 0);
      break;
    case Op::kEqual:
      o.lo = a == b;
      break;
    case Op::kLess:
      o.lo = a < b;
      break;
    case Op::kLessEqual:
      o.lo = a <= b;
      break;
    case Op::kGreater:
      o.lo = a > b;
      break;
    case Op::kGreaterEqual:
      o.lo = a >= b;
      break;
    case Op::kToSingle:
      o.lo = std::bit_cast<uint32_t>(a.ToSingle());
      break;
    case Op::kToDouble:
      o.lo = std::bit_cast<uint64_t>(a.ToDouble());
      break;
    case Op::kRound:
      o.lo = static_cast<uint32_t>(a.RoundToInt32());
      break;
    case Op::kTruncate:
      o.lo = static_cast<uint32_t>(a.TruncToInt32());
      break;
    case Op::kFromSingle:
      o = Of(SoftExtended::FromSingle(std::bit_cast<float>(static_cast<uint32_t>(a.Significand()))),
             0);
      break;
    case Op::kFromDouble:
      o = Of(SoftExtended::FromDouble(std::bit_cast<double>(a.Significand())), 0);
      break;
    case Op::kFromInt32:
      o = Of(SoftExtended::FromInt32(static_cast<int32_t>(static_cast<uint32_t>(a.Significand()))),
             0);
      break;
  }
  o.faults = numbers::RaisedFaults();
  return o;
}

// ---- Operands ----------------------------------------------------------------------------

class Operands {
 public:
  explicit Operands(uint64_t seed) : random_(seed) {}

  uint64_t Word() { return random_(); }
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  bool Coin() { return (random_() & 1) != 0; }
  uint16_t Sign() { return Coin() ? 0x8000 : 0; }

  // A significand with its top bit set: random, or one of the patterns that put results on
  // and beside the rounding points.
  uint64_t Significand() {
    const uint64_t w = Word() | kTop;
    switch (Uniform(0, 11)) {
      case 0:
      case 1:
      case 2: {
        // Halfway at p bits, or one unit of the 64th bit beside it.
        static constexpr int kPlaces[] = {24, 40, 53, 64};
        const int p = kPlaces[Uniform(0, 3)];
        if (p == 64) return w;
        const uint64_t kept = w & ~((uint64_t{1} << (64 - p)) - 1);
        const uint64_t half = uint64_t{1} << (63 - p);
        return kept + half + static_cast<uint64_t>(Uniform(-1, 1));
      }
      case 3: {
        const int bits = Uniform(1, 32);  // few significant bits: exact results, ties
        return w & ~(~uint64_t{0} >> bits);
      }
      case 4: {
        static constexpr uint64_t kEdges[] = {kTop,
                                              kTop + 1,
                                              ~uint64_t{0},
                                              ~uint64_t{0} - 1,
                                              0xc000000000000000u,
                                              0xaaaaaaaaaaaaaaaau};
        return kEdges[Uniform(0, 5)];
      }
      case 5: {
        // A long run of ones or of zeros below a random head: carries that run far.
        const int at = Uniform(1, 62);
        const uint64_t low = (uint64_t{1} << at) - 1;
        return Coin() ? (w | low) : (w & ~low);
      }
      default:
        return w;
    }
  }

  // A finite value with biased exponent e, 0 being a denormal (or zero).
  SoftExtended Finite(int e, uint16_t sign) {
    if (e <= 0) return Bits(sign, Uniform(0, 20) == 0 ? 0 : Significand() >> Uniform(1, 63));
    if (e >= 0x7fff) e = 0x7ffe;
    return Bits(static_cast<uint16_t>(sign | e), Significand());
  }
  SoftExtended Finite() { return Finite(Uniform(1, 0x7ffe), Sign()); }

  // Any value in canonical form: all classes, exponents over the whole range.
  SoftExtended Any() {
    const int r = Uniform(0, 99);
    if (r < 4) return Bits(Sign(), 0);
    if (r < 8) return Bits(Sign() | 0x7fff, kTop);
    if (r < 12) return Bits(Sign() | 0x7fff, kTop | kQuiet | (Word() >> Uniform(2, 63)));
    if (r < 15) return Bits(Sign() | 0x7fff, kTop | ((Word() >> Uniform(2, 63)) | 1));
    return Number();
  }
  // Any finite value, zeros and denormals included.
  SoftExtended Number() {
    const int r = Uniform(0, 99);
    if (r < 3) return Bits(Sign(), 0);
    if (r < 12) return Finite(0, Sign());
    if (r < 22) return Finite(Uniform(1, 80), Sign());
    if (r < 30) return Finite(0x7ffe - Uniform(0, 80), Sign());
    return Finite();
  }
  // A number or an infinity: what MPFR can stand in for.
  SoftExtended NotNaN() { return Uniform(0, 29) == 0 ? Bits(Sign() | 0x7fff, kTop) : Number(); }

  // A finite value whose exponent is within `spread` of e.
  SoftExtended Near(int e, int spread, uint16_t sign) {
    return Finite(std::clamp(e + Uniform(-spread, spread), 0, 0x7ffe), sign);
  }

  // The pair of operands for a sum: far apart or close, exact ties at 64 bits, cancellation,
  // overflow, denormals.
  std::pair<SoftExtended, SoftExtended> ForSum(bool withNaNs) {
    const int e = Uniform(1, 0x7ffe);
    switch (Uniform(0, 7)) {
      case 0:
        return withNaNs ? std::pair{Any(), Any()} : std::pair{NotNaN(), NotNaN()};
      case 1:
        return {Finite(e, Sign()), Near(e, 3, Sign())};
      case 2:
        return {Finite(e, Sign()), Near(e, 70, Sign())};
      case 3: {
        // b is half a unit in the last place of a, give or take: a tie, or just beside one.
        const int ea = Uniform(66, 0x7ffe);
        const uint64_t mb =
            std::array<uint64_t, 4>{kTop, kTop + 1, ~uint64_t{0}, kTop}[Uniform(0, 3)];
        const SoftExtended a = Finite(ea, Sign());
        const SoftExtended b = Bits(static_cast<uint16_t>(Sign() | (ea - 64 - Uniform(0, 1))), mb);
        return {a, b};
      }
      case 4: {
        // Cancellation: b is a itself or a few units away.
        const SoftExtended a = Finite(e, Sign());
        const uint64_t m = a.Significand() ^ (Word() & ((uint64_t{1} << Uniform(0, 40)) - 1));
        return {a, Bits(a.SignExponent() ^ 0x8000, m | kTop)};
      }
      case 5: {
        const uint16_t sign = Sign();
        return {Finite(0x7ffe - Uniform(0, 1), sign), Finite(0x7ffe - Uniform(0, 66), sign)};
      }
      case 6:
        return {Finite(Uniform(0, 66), Sign()), Finite(Uniform(0, 66), Sign())};
      default:
        return {Finite(), Finite()};
    }
  }

  // For a product: exponents that put the result anywhere in range, near overflow, near and
  // in the denormals; exact ties from factors of 3 * 2^k.
  std::pair<SoftExtended, SoftExtended> ForProduct(bool withNaNs) {
    switch (Uniform(0, 6)) {
      case 0:
        return withNaNs ? std::pair{Any(), Any()} : std::pair{NotNaN(), NotNaN()};
      case 1:
        return Aiming(Uniform(1, 0x7ffe), false);
      case 2:
        return Aiming(0x7ffe + Uniform(-2, 1), false);
      case 3:
        return Aiming(Uniform(-70, 3), false);
      case 4: {
        // An odd a times 3 * 2^k: 65 significant bits ending in a one, an exact tie, when
        // 3a < 2^65.
        auto [a, b] = Aiming(Uniform(-66, 0x7ffe), false);
        a = Bits(a.SignExponent(), a.Significand() | 1);
        return {a, Bits(b.SignExponent(), 0xc000000000000000u)};
      }
      case 5: {
        auto [a, b] = Aiming(Uniform(-70, 10), false);  // short factors, ties on the denormal grid
        const int bits = Uniform(1, 33);
        const uint64_t mask = ~(~uint64_t{0} >> bits);
        return {Bits(a.SignExponent(), a.Significand() & mask),
                Bits(b.SignExponent(), b.Significand() & mask)};
      }
      default:
        return {Finite(), Finite()};
    }
  }

  // Two normal operands whose product (or quotient) has a biased exponent near `target`.
  std::pair<SoftExtended, SoftExtended> Aiming(int target, bool quotient) {
    for (;;) {
      const int ea = Uniform(1, 0x7ffe);
      const int eb = quotient ? ea - target + kBias : target - ea + kBias;
      if (eb >= 1 && eb <= 0x7ffe) return {Finite(ea, Sign()), Finite(eb, Sign())};
    }
  }

  // For a quotient: like the product, plus quotients just beside a tie (see NearTieQuotient).
  std::pair<SoftExtended, SoftExtended> ForQuotient(bool withNaNs) {
    switch (Uniform(0, 6)) {
      case 0:
        return withNaNs ? std::pair{Any(), Any()} : std::pair{NotNaN(), NotNaN()};
      case 1:
        return Aiming(Uniform(1, 0x7ffe), true);
      case 2:
        return Aiming(0x7ffe + Uniform(-2, 1), true);
      case 3:
        return Aiming(Uniform(-70, 3), true);
      case 4:
      case 5:
        return NearTieQuotient();
      default: {
        auto [a, b] = Aiming(Uniform(-66, 0x7ffe), true);  // b divides a: exact quotients
        const int bits = Uniform(1, 32);
        const uint64_t mb = b.Significand() & ~(~uint64_t{0} >> bits);
        return {Bits(a.SignExponent(), mb), Bits(b.SignExponent(), mb)};
      }
    }
  }

  // A quotient whose remainder is (b - 1) / 2 or (b + 1) / 2 for an odd divisor b: it lies
  // within 1 / (2b) of a tie, just below or just above. For a >= b the dividend is a * 2^63,
  // so a = r / 2^63 modulo b; for a < b it is a * 2^64. Or remainders of 1 and b - 1: just
  // beside an exact quotient.
  std::pair<SoftExtended, SoftExtended> NearTieQuotient() {
    for (;;) {
      const uint64_t b = Word() | kTop | 1;
      const uint64_t targets[] = {(b - 1) / 2, b / 2 + 1, 1, b - 1};
      const uint64_t r = targets[Uniform(0, 3)];
      const uint64_t inverseOf2 = b / 2 + 1;  // 2 * ((b + 1) / 2) = b + 1 = 1 modulo b
      uint64_t inverse = 1;                   // of 2^63, then of 2^64
      for (int i = 0; i < 63; ++i) inverse = MultiplyModulo(inverse, inverseOf2, b);
      uint64_t a = 0;
      if (Coin()) {
        const uint64_t a0 = MultiplyModulo(r, inverse, b);
        if (a0 > ~uint64_t{0} - b) continue;
        a = a0 + b;  // in [b, 2^64)
      } else {
        inverse = MultiplyModulo(inverse, inverseOf2, b);
        a = MultiplyModulo(r, inverse, b);
        if (a < kTop) continue;  // in [2^63, b)
      }
      auto [x, y] = Aiming(Uniform(1, 0x7ffe), true);
      return {Bits(x.SignExponent(), a), Bits(y.SignExponent(), b)};
    }
  }

  // For a root: any value, positive values, roots just beside a tie, exact squares.
  SoftExtended ForRoot(bool withNaNs) {
    switch (Uniform(0, 6)) {
      case 0:
        return withNaNs ? Any() : NotNaN();
      case 1:
        return Finite(Uniform(1, 0x7ffe), 0);
      case 2:
        return Finite(0, 0);
      case 3:
      case 4:
        return NearTieRoot();
      case 5: {
        // The square of a 32-bit significand, exact in 64 bits: the root is exact.
        const uint64_t r = (Word() | kTop) >> 32;
        const wide::U128 sq = wide::Multiply(r, r);
        const uint64_t m = sq.lo << wide::CountLeadingZeros(sq.lo);
        return Bits(static_cast<uint16_t>(Uniform(1, 0x7ffe)), m);
      }
      default:
        return Finite(Uniform(1, 0x7ffe), 0);
    }
  }

  // The root of n = r^2 + r + c for a small even c (positive: just above the tie r + 1/2,
  // negative: just below), where n is m * 2^63 or m * 2^64 with a 64-bit m. Such an r solves
  // r^2 + r + c = 0 modulo 2^64; f(r) = r^2 + r + c has an odd derivative 2r + 1, so the
  // root mod 2 (0, since c is even) lifts by Newton's step to one modulo 2^64. The other
  // root is -1 - r. Even exponents take n = m * 2^63 (r below 2^63.5, working modulo
  // 2^63), odd ones n = m * 2^64 (r above 2^63.5).
  SoftExtended NearTieRoot() {
    for (;;) {
      const int64_t c = 2 * static_cast<int64_t>(Uniform(1, 1 << 20)) * (Coin() ? 1 : -1);
      uint64_t r = 0;
      for (int i = 0; i < 7; ++i) {
        const uint64_t f = r * r + r + static_cast<uint64_t>(c);
        r -= f * InverseModulo2To64(2 * r + 1);
      }
      EXPECT_EQ(r * r + r + static_cast<uint64_t>(c), 0u) << "no root of r^2 + r + " << c;
      if (Coin()) r = ~r;  // -1 - r
      const bool odd = Coin();
      uint64_t root = odd ? r : (r & ~kTop) | kTop;  // modulo 2^63 it is still a root
      if (root < kTop) continue;
      // n = root^2 + root + c, 128 bits.
      wide::U128 n = wide::Multiply(root, root);
      n = Add(n, root);
      n = c > 0 ? Add(n, static_cast<uint64_t>(c)) : Subtract(n, static_cast<uint64_t>(-c));
      const uint64_t hi = n.hi, lo = n.lo;
      uint64_t m;
      if (odd) {
        if (lo != 0 || hi < kTop) continue;  // needs n = m * 2^64 with m >= 2^63
        m = hi;
      } else {
        if ((lo << 1) != 0 || (hi >> 63) != 0) continue;  // n = m * 2^63 below 2^127
        m = (hi << 1) | (lo >> 63);
        if (m < kTop) continue;
      }
      // An exponent k' = e - 16383 of the parity taken.
      const int k = 2 * Uniform(-8000, 8000) + (odd ? 1 : 0);
      return Bits(static_cast<uint16_t>(k + kBias), m);
    }
  }

  // For a store to single, double or integer: any value, values at the edges of the
  // target's range, and ties at its precision.
  SoftExtended ForStore(Op op, bool withNaNs) {
    const uint16_t sign = Sign();
    switch (Uniform(0, 5)) {
      case 0:
        return withNaNs ? Any() : NotNaN();
      case 1:
      case 2: {
        // Near the ends of the target's range: its denormals and its overflow, or 2^31.
        if (op == Op::kRound || op == Op::kTruncate) return Finite(kBias + Uniform(-3, 33), sign);
        const int edges[][2] = {{-152, -119}, {120, 130}, {-1078, -1015}, {1015, 1026}};
        const int(&range)[2] = edges[(op == Op::kToDouble ? 2 : 0) + Uniform(0, 1)];
        return Finite(kBias + Uniform(range[0], range[1]), sign);
      }
      case 3:
      case 4: {
        // Halfway between two neighbours of the target, or one unit of the 64th bit beside.
        int p = op == Op::kToSingle ? 24 : op == Op::kToDouble ? 53 : 0;
        int exponent = Uniform(-200, 200);
        if (op == Op::kToDouble) exponent = Uniform(-1100, 1100);
        if (op == Op::kRound || op == Op::kTruncate) {
          exponent = Uniform(-2, 32);
          p = exponent + 1;  // the integer bits
        } else if (exponent < -126 && op == Op::kToSingle) {
          p = std::max(0, 24 - (-126 - exponent));
        } else if (exponent < -1022 && op == Op::kToDouble) {
          p = std::max(0, 53 - (-1022 - exponent));
        }
        uint64_t m = Word() | kTop;
        if (p >= 1 && p <= 63) {
          m &= ~((uint64_t{1} << (64 - p)) - 1);
          m |= uint64_t{1} << (63 - p);
        } else if (p == 0) {
          m = kTop;
        }
        m += static_cast<uint64_t>(Uniform(-1, 1));
        if (m < kTop) m = kTop;
        return Bits(static_cast<uint16_t>(sign | (exponent + kBias)), m);
      }
      default:
        return Finite();
    }
  }

  std::pair<SoftExtended, SoftExtended> ForComparison(bool withNaNs) {
    const SoftExtended a = withNaNs ? Any() : NotNaN();
    switch (Uniform(0, 5)) {
      case 0:
        return {a, withNaNs ? Any() : NotNaN()};
      case 1:
        return {a, a};
      case 2:
        return {a, -a};
      case 3: {
        // A neighbour: one unit in the last place up or down, in the same binade.
        const uint64_t m = a.Significand() + (Coin() ? 1 : ~uint64_t{0});
        const int e = a.SignExponent() & 0x7fff;
        const bool canonical = e == 0 ? m < kTop : e < 0x7fff && m >= kTop;
        return {a, canonical ? Bits(a.SignExponent(), m) : a};
      }
      case 4:
        return {Bits(Sign(), 0), Coin() ? Bits(Sign(), 0) : Finite(0, Sign())};
      default:
        return {Finite(Uniform(1, 0x7ffe), Sign()), Finite(Uniform(1, 0x7ffe), Sign())};
    }
  }

  std::pair<SoftExtended, SoftExtended> For(Op op, bool withNaNs) {
    switch (op) {
      case Op::kAdd:
      case Op::kSubtract:
        return ForSum(withNaNs);
      case Op::kMultiply:
        return ForProduct(withNaNs);
      case Op::kDivide:
        return ForQuotient(withNaNs);
      case Op::kSqrt:
        return {ForRoot(withNaNs), kZero};
      case Op::kEqual:
      case Op::kLess:
      case Op::kLessEqual:
      case Op::kGreater:
      case Op::kGreaterEqual:
        return ForComparison(withNaNs);
      default:
        return {ForStore(op, withNaNs), kZero};
    }
  }

  // Single and double bit patterns: any, with more denormals, NaNs and edges than chance.
  uint32_t SingleBits() {
    const uint32_t w = static_cast<uint32_t>(Word());
    switch (Uniform(0, 4)) {
      case 0:
        return w & 0x807fffffu;  // denormals and zeros
      case 1:
        return w | 0x7f800000u;  // infinities and NaNs
      case 2:
        return (w & 0x807fffffu) | 0x00800000u;  // the smallest normals
      default:
        return w;
    }
  }
  uint64_t DoubleBits() {
    const uint64_t w = Word();
    switch (Uniform(0, 4)) {
      case 0:
        return w & 0x800fffffffffffffu;
      case 1:
        return w | 0x7ff0000000000000u;
      case 2:
        return (w & 0x800fffffffffffffu) | 0x0010000000000000u;
      default:
        return w;
    }
  }
  int32_t Integer() {
    const uint32_t w = static_cast<uint32_t>(Word());
    return static_cast<int32_t>(Coin() ? w : w >> Uniform(0, 31));
  }

  static wide::U128 Add(wide::U128 x, uint64_t y) {
    const uint64_t lo = x.lo + y;
    return wide::U128{x.hi + (lo < y), lo};
  }
  static wide::U128 Subtract(wide::U128 x, uint64_t y) {
    return wide::U128{x.hi - (x.lo < y), x.lo - y};
  }
  static uint64_t MultiplyModulo(uint64_t x, uint64_t y, uint64_t m) {  // x, y < m
    const wide::U128 p = wide::Multiply(x, y);
    return wide::Divide(p.hi, p.lo, m).remainder;
  }
  static uint64_t InverseModulo2To64(uint64_t odd) {
    uint64_t x = odd;  // right to 3 bits; each step doubles that
    for (int i = 0; i < 5; ++i) x *= 2 - odd * x;
    return x;
  }

 private:
  std::mt19937_64 random_;
};

// ---- Running the comparisons -----------------------------------------------------------

constexpr Op kAllOps[] = {Op::kAdd,     Op::kSubtract,     Op::kMultiply, Op::kDivide,
                          Op::kSqrt,    Op::kEqual,        Op::kLess,     Op::kLessEqual,
                          Op::kGreater, Op::kGreaterEqual, Op::kToSingle, Op::kToDouble,
                          Op::kRound,   Op::kTruncate};

inline bool Unary(Op op) {
  return op == Op::kSqrt || op >= Op::kToSingle;
}

// Counts the differences, and reports the first few in full.
class Differences {
 public:
  explicit Differences(const char* oracle) : oracle_(oracle) {}
  void Check(Op op, SoftExtended a, SoftExtended b, const Outcome& want, const Outcome& got) {
    ++checked_;
    if (want == got) return;
    if (++differences_ <= 10) {
      ADD_FAILURE() << Name(op) << " with a = " << Hex(a) << (Unary(op) ? "" : ", b = " + Hex(b))
                    << ": " << oracle_ << " gives " << Describe(want) << ", SoftExtended "
                    << Describe(got);
    }
  }
  ~Differences() { EXPECT_EQ(differences_, 0) << "differences from " << oracle_; }
  long checked() const { return checked_; }

 private:
  const char* oracle_;
  long checked_ = 0;
  int differences_ = 0;
};

inline void Note(const char* group, const char* what, long count) {
  std::printf("[ soft_extended ] %s: %s on %ld operands\n", group, what, count);
  ::testing::Test::RecordProperty(what, std::to_string(count));
}

// ---- The hard places, spelled out ------------------------------------------------------

struct Case {
  Op op;
  SoftExtended a, b;
  Outcome want;
};

inline Outcome Gives(SoftExtended v, unsigned faults = 0) {
  return Of(v, faults);
}
inline Outcome GivesBits(uint64_t w, unsigned faults = 0) {
  return Outcome{0, w, faults};
}

inline const Case kCases[] = {
    // NaNs: the larger significand (so a quiet one over a signalling one), of equal ones the
    // positive; always delivered quiet; a signalling operand is invalid.
    {Op::kAdd, Quiet(1), Quiet(2), Gives(Quiet(2))},
    {Op::kAdd, Quiet(2), Quiet(1, true), Gives(Quiet(2))},
    {Op::kMultiply, Signalling(kQuiet >> 1), Quiet(1), Gives(Quiet(1), kInvalid)},
    {Op::kDivide, Quiet(1, true), Signalling(kQuiet >> 1), Gives(Quiet(1, true), kInvalid)},
    {Op::kAdd, Signalling(5), Signalling(3, true), Gives(Quiet(5), kInvalid)},
    {Op::kSubtract, Quiet(5, true), Quiet(5), Gives(Quiet(5))},
    {Op::kSubtract, Quiet(5), Quiet(5, true), Gives(Quiet(5))},
    {Op::kAdd, Quiet(5, true), Quiet(5, true), Gives(Quiet(5, true))},
    {Op::kAdd, Signalling(5, true), Quiet(5), Gives(Quiet(5), kInvalid)},
    {Op::kAdd, Quiet(7), kOne, Gives(Quiet(7))},
    {Op::kSubtract, kOne, Quiet(7), Gives(Quiet(7))},  // the sign of a NaN is not flipped
    {Op::kSubtract, kOne, Signalling(7), Gives(Quiet(7), kInvalid)},
    {Op::kMultiply, kZero, Quiet(3), Gives(Quiet(3))},  // not 0 * inf
    {Op::kDivide, kInfinity, Signalling(3, true), Gives(Quiet(3, true), kInvalid)},
    {Op::kSqrt, Signalling(9, true), kZero, Gives(Quiet(9, true), kInvalid)},
    {Op::kSqrt, Quiet(9, true), kZero, Gives(Quiet(9, true))},
    {Op::kSqrt, kIndefinite, kZero, Gives(kIndefinite)},
    // Invalid operations.
    {Op::kAdd, kInfinity, -kInfinity, Gives(kIndefinite, kInvalid)},
    {Op::kSubtract, -kInfinity, -kInfinity, Gives(kIndefinite, kInvalid)},
    {Op::kMultiply, kZero, -kInfinity, Gives(kIndefinite, kInvalid)},
    {Op::kMultiply, -kInfinity, kNegativeZero, Gives(kIndefinite, kInvalid)},
    {Op::kDivide, kNegativeZero, kZero, Gives(kIndefinite, kInvalid)},
    {Op::kDivide, kInfinity, -kInfinity, Gives(kIndefinite, kInvalid)},
    {Op::kSqrt, -kOne, kZero, Gives(kIndefinite, kInvalid)},
    {Op::kSqrt, -kInfinity, kZero, Gives(kIndefinite, kInvalid)},
    {Op::kSqrt, -kSmallestDenormal, kZero, Gives(kIndefinite, kInvalid)},
    // Infinities and zeros that are no fault.
    {Op::kAdd, kInfinity, kInfinity, Gives(kInfinity)},
    {Op::kSubtract, kLargest, -kInfinity, Gives(kInfinity)},
    {Op::kMultiply, -kInfinity, kSmallestDenormal, Gives(-kInfinity)},
    {Op::kDivide, -kInfinity, kZero, Gives(-kInfinity)},
    {Op::kDivide, kLargest, -kInfinity, Gives(kNegativeZero)},
    {Op::kSqrt, kInfinity, kZero, Gives(kInfinity)},
    {Op::kSqrt, kNegativeZero, kZero, Gives(kNegativeZero)},
    // Division by zero.
    {Op::kDivide, kOne, kZero, Gives(kInfinity, kDivisionByZero)},
    {Op::kDivide, -kOne, kZero, Gives(-kInfinity, kDivisionByZero)},
    {Op::kDivide, kSmallestDenormal, kNegativeZero, Gives(-kInfinity, kDivisionByZero)},
    // Signed zeros.
    {Op::kAdd, kOne, -kOne, Gives(kZero)},
    {Op::kSubtract, kSmallestDenormal, kSmallestDenormal, Gives(kZero)},
    {Op::kAdd, kNegativeZero, kNegativeZero, Gives(kNegativeZero)},
    {Op::kAdd, kNegativeZero, kZero, Gives(kZero)},
    {Op::kSubtract, kNegativeZero, kZero, Gives(kNegativeZero)},
    {Op::kSubtract, kZero, kZero, Gives(kZero)},
    {Op::kAdd, kNegativeZero, -kSmallestDenormal, Gives(-kSmallestDenormal)},
    {Op::kMultiply, -kOne, kZero, Gives(kNegativeZero)},
    {Op::kDivide, kNegativeZero, -kTwo, Gives(kZero)},
    // Gradual underflow: on the denormal grid, to nearest with ties to even.
    {Op::kDivide, kSmallestNormal, kTwo, Gives(Bits(0, kTop >> 1))},
    {Op::kSubtract, kSmallestNormal, kSmallestDenormal, Gives(kLargestDenormal)},
    {Op::kAdd, kLargestDenormal, kSmallestDenormal, Gives(kSmallestNormal)},
    {Op::kMultiply, kSmallestDenormal, kHalfValue, Gives(kZero)},  // a tie, to even: 0
    {Op::kMultiply, -kSmallestDenormal, kHalfValue, Gives(kNegativeZero)},
    {Op::kMultiply, Bits(0, 3), kHalfValue, Gives(Bits(0, 2))},  // 1.5 units: to even, 2
    // Just above a tie: by a bit within the top 64 of the product, or by bits below them.
    {Op::kMultiply, kSmallestDenormal, Value(-1, kTop + 1), Gives(kSmallestDenormal)},
    {Op::kMultiply, Bits(0x0001, kTop + 1), Bits(kBias - 65, ~uint64_t{0}),
     Gives(kSmallestDenormal)},
    {Op::kMultiply, kSmallestDenormal, Value(-1, 0xc000000000000000u), Gives(kSmallestDenormal)},
    {Op::kMultiply, kSmallestNormal, Value(-1, ~uint64_t{0}), Gives(kSmallestNormal)},
    {Op::kMultiply, kSmallestNormal, Value(-1, ~uint64_t{0} - 1), Gives(kLargestDenormal)},
    {Op::kSqrt, kSmallestDenormal, kZero, Gives(Value(-8223, 0xb504f333f9de6484u))},
    // Overflow, after rounding.
    {Op::kAdd, kLargest, kLargest, Gives(kInfinity, kOverflow)},
    {Op::kMultiply, -kLargest, kTwo, Gives(-kInfinity, kOverflow)},
    {Op::kDivide, kLargest, kHalfValue, Gives(kInfinity, kOverflow)},
    {Op::kDivide, kOne, kSmallestDenormal, Gives(kInfinity, kOverflow)},
    {Op::kAdd, kLargest, Value(16383 - 64, kTop), Gives(kInfinity, kOverflow)},  // a tie, odd
    {Op::kAdd, kLargest, Value(16383 - 65, ~uint64_t{0}), Gives(kLargest)},
    {Op::kMultiply, kLargest, kOne, Gives(kLargest)},
    // Carries into the next binade and exact cancellation.
    {Op::kAdd, Value(0, ~uint64_t{0}), Value(-64, kTop), Gives(Value(1, kTop))},
    {Op::kSubtract, Value(0, kTop), Value(-64, kTop), Gives(Value(-1, ~uint64_t{0}))},
    {Op::kSubtract, Value(0, kTop), Value(-65, kTop), Gives(Value(0, kTop))},  // tie, to even
    {Op::kSubtract, Value(0, kTop), Value(-65, kTop + 1), Gives(Value(-1, ~uint64_t{0}))},
    {Op::kSubtract, Value(0, kTop + 1), Value(0, kTop), Gives(Value(-63, kTop))},
    // Comparisons: any NaN is invalid and compares false; -0 equals +0.
    {Op::kEqual, Quiet(1), Quiet(1), GivesBits(0, kInvalid)},
    {Op::kLess, Quiet(1), kOne, GivesBits(0, kInvalid)},
    {Op::kLessEqual, kOne, Signalling(1), GivesBits(0, kInvalid)},
    {Op::kEqual, kNegativeZero, kZero, GivesBits(1)},
    {Op::kLess, kNegativeZero, kZero, GivesBits(0)},
    {Op::kLessEqual, kZero, kNegativeZero, GivesBits(1)},
    {Op::kLess, -kSmallestDenormal, kNegativeZero, GivesBits(1)},
    {Op::kLess, kLargest, kInfinity, GivesBits(1)},
    {Op::kLess, -kInfinity, -kLargest, GivesBits(1)},
    {Op::kLessEqual, Value(0, kTop + 1), Value(0, kTop), GivesBits(0)},
    {Op::kGreater, kZero, kNegativeZero, GivesBits(0)},
    {Op::kGreaterEqual, kNegativeZero, kZero, GivesBits(1)},
    {Op::kGreater, kSmallestDenormal, kNegativeZero, GivesBits(1)},
    {Op::kGreaterEqual, Quiet(3), Quiet(3), GivesBits(0, kInvalid)},
    // Stores to single and double.
    {Op::kToSingle, kIndefinite, kZero, GivesBits(0xffc00000u)},
    {Op::kToDouble, kIndefinite, kZero, GivesBits(0xfff8000000000000u)},
    {Op::kToSingle, Signalling(0x2000000000000000u), kZero, GivesBits(0x7fe00000u, kInvalid)},
    {Op::kToDouble, Quiet(0x1234567890abcdefu & (kQuiet - 1), true), kZero,
     GivesBits(0xfffa468acf121579u)},
    {Op::kToSingle, -kInfinity, kZero, GivesBits(0xff800000u)},
    {Op::kToSingle, Value(127, 0xffffff0000000000u), kZero, GivesBits(0x7f7fffffu)},
    {Op::kToSingle, Value(127, 0xffffff7fffffffffu), kZero, GivesBits(0x7f7fffffu)},
    {Op::kToSingle, Value(127, 0xffffff8000000000u), kZero, GivesBits(0x7f800000u, kOverflow)},
    {Op::kToSingle, Value(128, kTop, true), kZero, GivesBits(0xff800000u, kOverflow)},
    {Op::kToDouble, Value(1024, kTop), kZero, GivesBits(0x7ff0000000000000u, kOverflow)},
    {Op::kToDouble, Value(1023, 0xfffffffffffff800u), kZero, GivesBits(0x7fefffffffffffffu)},
    {Op::kToSingle, Value(-149, kTop), kZero, GivesBits(0x00000001u)},
    {Op::kToSingle, Value(-150, kTop), kZero, GivesBits(0x00000000u)},  // a tie, to even
    {Op::kToSingle, Value(-150, kTop + 1, true), kZero, GivesBits(0x80000001u)},
    {Op::kToSingle, Value(-149, 0xc000000000000000u), kZero, GivesBits(0x00000002u)},
    {Op::kToSingle, Value(-127, ~uint64_t{0}), kZero, GivesBits(0x00800000u)},
    {Op::kToSingle, kSmallestDenormal, kZero, GivesBits(0)},
    {Op::kToDouble, Value(-1075, kTop + 1), kZero, GivesBits(1)},
    {Op::kToDouble, Value(-1075, kTop, true), kZero, GivesBits(0x8000000000000000u)},
    // Stores to integers.
    {Op::kRound, Value(1, 0xa000000000000000u), kZero, GivesBits(2)},                  // 2.5
    {Op::kRound, Value(1, 0xe000000000000000u), kZero, GivesBits(4)},                  // 3.5
    {Op::kRound, Value(1, 0xa000000000000000u, true), kZero, GivesBits(0xfffffffeu)},  // -2.5
    {Op::kRound, kHalfValue, kZero, GivesBits(0)},
    {Op::kRound, Value(-1, kTop + 1), kZero, GivesBits(1)},
    {Op::kRound, Value(31, kTop | (kTop >> 32), true), kZero,
     GivesBits(0x80000000u)},  // -2^31 - 1/2
    {Op::kRound, Value(31, kTop | (kTop >> 31), true), kZero, GivesBits(0x80000000u, kInvalid)},
    {Op::kRound, Value(30, ~uint64_t{0} << 32), kZero,
     GivesBits(0x80000000u, kInvalid)},  // 2^31 - 1/2
    {Op::kRound, Value(30, (~uint64_t{0} << 32) - 1), kZero, GivesBits(0x7fffffffu)},
    {Op::kRound, Value(30, ~uint64_t{0} << 33), kZero, GivesBits(0x7fffffffu)},
    {Op::kTruncate, Value(31, kTop + (uint64_t{1} << 32) - 1, true), kZero, GivesBits(0x80000000u)},
    {Op::kTruncate, Value(31, kTop + (uint64_t{1} << 32), true), kZero,
     GivesBits(0x80000000u, kInvalid)},
    {Op::kTruncate, Value(30, ~uint64_t{0}), kZero, GivesBits(0x7fffffffu)},
    {Op::kTruncate, Value(31, kTop), kZero, GivesBits(0x80000000u, kInvalid)},
    {Op::kTruncate, Value(-1, ~uint64_t{0}, true), kZero, GivesBits(0)},
    {Op::kTruncate, Quiet(0), kZero, GivesBits(0x80000000u, kInvalid)},
    {Op::kRound, -kInfinity, kZero, GivesBits(0x80000000u, kInvalid)},
    {Op::kRound, kSmallestDenormal, kZero, GivesBits(0)},
};

}  // namespace soft_extended_testing
