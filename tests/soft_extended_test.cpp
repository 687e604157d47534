// SoftExtended held against two oracles, operation by operation and bit for bit, faults
// included: the coprocessor itself where long double is its format, and MPFR (at 64 bits,
// with the extended format's exponent range and its denormals emulated) everywhere. The
// operands are random bit patterns over the whole range and operands built to land on the
// hard places: results exactly halfway between two neighbours or just beside that, at 64
// bits and at the 53 and 24 bits of the stores (and the 40 of the 6-byte real), the edges of
// overflow and of the denormals, cancellation, carries into the next binade, exact results.
// A table of special cases spells out the NaN, infinity and signed-zero rules and is held
// against the coprocessor too. Last, each fault names the code that asked for the operation.
//
// The same source is built twice: as soft_extended_test, on the engine's build of the type,
// and as soft_extended_portable_test, with the plain C++ forms of wide_int.h.
#include <cstdint>
#include <cstdio>
// MPFR declares its intmax_t functions only after <cstdint>.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cinttypes>
#include <cstring>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <type_traits>
#include <utility>

#include "numbers/compiler.h"
#include "numbers/fault.h"
#include "numbers/soft_extended.h"
#include "numbers/wide_int.h"
#include "x87_hardware.h"

namespace {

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

std::string Hex(SoftExtended v) {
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
std::string TestName(const ::testing::TestParamInfo<Op>& info) {
  static constexpr const char* kNames[] = {
      "Add",          "Subtract",     "Multiply",   "Divide",       "Sqrt",      "Equal",
      "Less",         "LessEqual",    "Greater",    "GreaterEqual", "ToSingle",  "ToDouble",
      "RoundToInt32", "TruncToInt32", "FromSingle", "FromDouble",   "FromInt32",
  };
  static_assert(std::size(kNames) == static_cast<size_t>(Op::kFromInt32) + 1);
  return kNames[static_cast<size_t>(info.param)];
}

const char* Name(Op op) {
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

void PrintTo(Op op, std::ostream* out) {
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

Outcome Of(SoftExtended v, unsigned faults) {
  return Outcome{v.SignExponent(), v.Significand(), faults};
}

std::string Describe(const Outcome& o) {
  char text[64];
  std::snprintf(text, sizeof text, "%04x:%016" PRIx64 " faults %u", o.hi, o.lo, o.faults);
  return text;
}

Outcome Soft(Op op, SoftExtended a, SoftExtended b) {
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

#if X87_HARDWARE
Outcome Hardware(Op op, SoftExtended sa, SoftExtended sb) {
  const long double a = x87::FromSoft(sa), b = x87::FromSoft(sb);
  x87::ClearFlags();
  Outcome o;
  switch (op) {
    case Op::kAdd:
      o = Of(x87::ToSoft(x87::Add(a, b)), 0);
      break;
    case Op::kSubtract:
      o = Of(x87::ToSoft(x87::Subtract(a, b)), 0);
      break;
    case Op::kMultiply:
      o = Of(x87::ToSoft(x87::Multiply(a, b)), 0);
      break;
    case Op::kDivide:
      o = Of(x87::ToSoft(x87::Divide(a, b)), 0);
      break;
    case Op::kSqrt:
      o = Of(x87::ToSoft(x87::Sqrt(a)), 0);
      break;
    case Op::kEqual:
      o.lo = x87::Compare(a, b).equal;
      break;
    case Op::kLess:
      o.lo = x87::Compare(a, b).less;
      break;
    case Op::kLessEqual: {
      const x87::Order order = x87::Compare(a, b);
      o.lo = order.less || order.equal;
      break;
    }
    case Op::kGreater:
      o.lo = x87::Compare(b, a).less;
      break;
    case Op::kGreaterEqual: {
      const x87::Order order = x87::Compare(b, a);
      o.lo = order.less || order.equal;
      break;
    }
    case Op::kToSingle:
      o.lo = std::bit_cast<uint32_t>(x87::StoreSingle(a));
      break;
    case Op::kToDouble:
      o.lo = std::bit_cast<uint64_t>(x87::StoreDouble(a));
      break;
    case Op::kRound:
      o.lo = static_cast<uint32_t>(x87::StoreRounded(a));
      break;
    case Op::kTruncate:
      o.lo = static_cast<uint32_t>(x87::StoreTruncated(a));
      break;
    case Op::kFromSingle:
      o = Of(x87::ToSoft(
                 x87::LoadSingle(std::bit_cast<float>(static_cast<uint32_t>(sa.Significand())))),
             0);
      break;
    case Op::kFromDouble:
      o = Of(x87::ToSoft(x87::LoadDouble(std::bit_cast<double>(sa.Significand()))), 0);
      break;
    case Op::kFromInt32:
      o = Of(x87::ToSoft(
                 x87::LoadInt32(static_cast<int32_t>(static_cast<uint32_t>(sa.Significand())))),
             0);
      break;
  }
  o.faults = x87::Flags();
  return o;
}
#endif

// ---- MPFR as the oracle ----------------------------------------------------------------

// The extended format in MPFR's terms (x = f * 2^E with 1/2 <= f < 1): the largest finite
// value is just below 2^16384, the smallest denormal is 2^-16445 = 1/2 * 2^-16444.
constexpr mpfr_exp_t kExtendedEmin = -16444, kExtendedEmax = 16384;

class Mpfr {
 public:
  Mpfr() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    mpfr_inits2(64, a_, b_, r_, t_, static_cast<mpfr_ptr>(nullptr));
    mpfr_init2(single_, 24);
    mpfr_init2(double_, 53);
  }
  ~Mpfr() {
    mpfr_clears(a_, b_, r_, t_, single_, double_, static_cast<mpfr_ptr>(nullptr));
    Range(emin_, emax_);
  }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;

  // The operations on operands that are not NaNs (MPFR has no NaN payloads).
  Outcome Run(Op op, SoftExtended a, SoftExtended b) {
    Range(kExtendedEmin, kExtendedEmax);
    Set(a_, a);
    Set(b_, b);
    mpfr_clear_flags();
    Outcome o;
    int t = 0;
    switch (op) {
      case Op::kAdd:
        t = mpfr_add(r_, a_, b_, MPFR_RNDN);
        break;
      case Op::kSubtract:
        t = mpfr_sub(r_, a_, b_, MPFR_RNDN);
        break;
      case Op::kMultiply:
        t = mpfr_mul(r_, a_, b_, MPFR_RNDN);
        break;
      case Op::kDivide:
        t = mpfr_div(r_, a_, b_, MPFR_RNDN);
        break;
      case Op::kSqrt:
        t = mpfr_sqrt(r_, a_, MPFR_RNDN);
        break;
      case Op::kEqual:
        o.lo = mpfr_equal_p(a_, b_) != 0;
        return o;
      case Op::kLess:
        o.lo = mpfr_less_p(a_, b_) != 0;
        return o;
      case Op::kLessEqual:
        o.lo = mpfr_lessequal_p(a_, b_) != 0;
        return o;
      case Op::kGreater:
        o.lo = mpfr_greater_p(a_, b_) != 0;
        return o;
      case Op::kGreaterEqual:
        o.lo = mpfr_greaterequal_p(a_, b_) != 0;
        return o;
      case Op::kToSingle:
        return Store(single_, -148, 128, op);
      case Op::kToDouble:
        return Store(double_, -1073, 1024, op);
      case Op::kRound:
        return Integer(mpfr_rint(r_, a_, MPFR_RNDN));
      case Op::kTruncate:
        return Integer(mpfr_trunc(r_, a_));
      case Op::kFromSingle:
        mpfr_set_flt(r_, std::bit_cast<float>(static_cast<uint32_t>(a.Significand())), MPFR_RNDN);
        return Of(Get(r_), 0);
      case Op::kFromDouble:
        mpfr_set_d(r_, std::bit_cast<double>(a.Significand()), MPFR_RNDN);
        return Of(Get(r_), 0);
      case Op::kFromInt32:
        mpfr_set_si(r_, static_cast<int32_t>(static_cast<uint32_t>(a.Significand())), MPFR_RNDN);
        return Of(Get(r_), 0);
    }
    t = mpfr_check_range(r_, t, MPFR_RNDN);
    mpfr_subnormalize(r_, t, MPFR_RNDN);
    const unsigned faults = (mpfr_nanflag_p() ? kInvalid : 0) |
                            (mpfr_divby0_p() ? kDivisionByZero : 0) |
                            (mpfr_overflow_p() ? kOverflow : 0);
    return Of(mpfr_nan_p(r_) ? kIndefinite : Get(r_), faults);
  }

 private:
  static void Range(mpfr_exp_t emin, mpfr_exp_t emax) {
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
  }

  static void Set(mpfr_t x, SoftExtended v) {
    const bool negative = (v.SignExponent() & 0x8000) != 0;
    const int e = v.SignExponent() & 0x7fff;
    const uint64_t m = v.Significand();
    if (e == 0x7fff) {
      if ((m << 1) == 0) {
        mpfr_set_inf(x, negative ? -1 : 1);
      } else {
        mpfr_set_nan(x);
      }
    } else if (m == 0) {
      mpfr_set_zero(x, negative ? -1 : 1);
    } else {
      mpfr_set_uj_2exp(x, m, (e == 0 ? 1 : e) - kBias - 63, MPFR_RNDN);  // exact
      if (negative) mpfr_neg(x, x, MPFR_RNDN);
    }
  }

  // x, already rounded to the format (64 bits, denormals emulated), as its bits.
  SoftExtended Get(mpfr_t x) {
    const uint16_t sign = mpfr_signbit(x) ? 0x8000 : 0;
    if (mpfr_inf_p(x)) return Bits(sign | 0x7fff, kTop);
    if (mpfr_zero_p(x)) return Bits(sign, 0);
    const mpfr_exp_t e = mpfr_get_exp(x);
    mpfr_abs(t_, x, MPFR_RNDN);
    mpfr_mul_2si(t_, t_, 64 - e, MPFR_RNDN);  // in [2^63, 2^64), exact
    const uint64_t m = mpfr_get_uj(t_, MPFR_RNDN);
    const long biased = static_cast<long>(e) + kBias - 1;
    if (biased >= 1) return Bits(static_cast<uint16_t>(sign | biased), m);
    return Bits(sign, m >> (1 - biased));
  }

  // The store to single or double: rounded to the target's precision in the wide range,
  // then brought into the target's range, with its denormals.
  Outcome Store(mpfr_t target, mpfr_exp_t emin, mpfr_exp_t emax, Op op) {
    Range(mpfr_get_emin_min(), mpfr_get_emax_max());
    mpfr_clear_flags();
    int t = mpfr_set(target, a_, MPFR_RNDN);
    Range(emin, emax);
    t = mpfr_check_range(target, t, MPFR_RNDN);
    mpfr_subnormalize(target, t, MPFR_RNDN);
    Outcome o;
    o.faults = mpfr_overflow_p() ? kOverflow : 0;
    if (op == Op::kToSingle) {
      o.lo = std::bit_cast<uint32_t>(mpfr_get_flt(target, MPFR_RNDN));
    } else {
      o.lo = std::bit_cast<uint64_t>(mpfr_get_d(target, MPFR_RNDN));
    }
    return o;
  }

  Outcome Integer(int) {
    Outcome o;
    if (!mpfr_number_p(r_) || mpfr_cmp_si(r_, INT32_MIN) < 0 || mpfr_cmp_si(r_, INT32_MAX) > 0) {
      o.lo = static_cast<uint32_t>(INT32_MIN);
      o.faults = kInvalid;
    } else {
      o.lo = static_cast<uint32_t>(static_cast<int32_t>(mpfr_get_si(r_, MPFR_RNDN)));
    }
    return o;
  }

  mpfr_exp_t emin_, emax_;
  mpfr_t a_, b_, r_, t_, single_, double_;
};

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

bool Unary(Op op) {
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

void Note(const char* group, const char* what, long count) {
  std::printf("[ soft_extended ] %s: %s on %ld operands\n", group, what, count);
  ::testing::Test::RecordProperty(what, std::to_string(count));
}

// ---- Wide integers -------------------------------------------------------------------------

TEST(WideInt, PortableFormsAgreeWithTheCompilersAndWithArithmetic) {
  Operands in(1);
  const uint64_t edges[] = {0,
                            1,
                            2,
                            3,
                            kTop - 1,
                            kTop,
                            kTop + 1,
                            ~uint64_t{0} - 1,
                            ~uint64_t{0},
                            0xffffffffu,
                            uint64_t{1} << 32,
                            0xffffffff00000000u};
  long n = 0;
  for (int i = 0; i < 400000 / kScale; ++i) {
    const uint64_t x = i < 144 ? edges[i % 12] : in.Word() >> in.Uniform(0, 63);
    const uint64_t y = i < 144 ? edges[i / 12] : in.Word() >> in.Uniform(0, 63);
    const wide::U128 p = wide::portable::Multiply(x, y);
    ASSERT_EQ(p, wide::Multiply(x, y)) << x << " * " << y;
#if defined(__SIZEOF_INT128__)
    const unsigned __int128 exact = static_cast<unsigned __int128>(x) * y;
    ASSERT_EQ(p.hi, static_cast<uint64_t>(exact >> 64));
    ASSERT_EQ(p.lo, static_cast<uint64_t>(exact));
#endif
    if (x != 0) {
      ASSERT_EQ(wide::portable::CountLeadingZeros(x), wide::CountLeadingZeros(x));
      ASSERT_TRUE((x << wide::CountLeadingZeros(x)) >> 63 == 1);
      ASSERT_EQ(x >> (63 - wide::CountLeadingZeros(x)), 1u);
    }
    // (hi:lo) / d with hi < d: the quotient and remainder rebuild the dividend.
    const uint64_t d = y == 0 ? 1 : y;
    const uint64_t hi = x % d, lo = in.Word();
    const wide::Quotient q = wide::portable::Divide(hi, lo, d);
    const wide::Quotient native = wide::Divide(hi, lo, d);
    ASSERT_EQ(q.quotient, native.quotient) << hi << ":" << lo << " / " << d;
    ASSERT_EQ(q.remainder, native.remainder) << hi << ":" << lo << " / " << d;
    ASSERT_LT(q.remainder, d);
    const wide::U128 back = wide::portable::Multiply(q.quotient, d);
    const uint64_t backLo = back.lo + q.remainder;
    ASSERT_EQ(backLo, lo);
    ASSERT_EQ(back.hi + (backLo < back.lo), hi);
    ++n;
  }
  Note("wide integers", "multiply, divide, count leading zeros", n);
}

// ---- The hard places, spelled out ------------------------------------------------------

struct Case {
  Op op;
  SoftExtended a, b;
  Outcome want;
};

Outcome Gives(SoftExtended v, unsigned faults = 0) {
  return Of(v, faults);
}
Outcome GivesBits(uint64_t w, unsigned faults = 0) {
  return Outcome{0, w, faults};
}

const Case kCases[] = {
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

TEST(SoftExtendedCases, NaNsInfinitiesZerosAndTheEdgesOfTheRange) {
  for (const Case& c : kCases) {
    EXPECT_EQ(Soft(c.op, c.a, c.b), c.want)
        << Name(c.op) << " with a = " << Hex(c.a) << ", b = " << Hex(c.b) << ": gives "
        << Describe(Soft(c.op, c.a, c.b)) << ", wanted " << Describe(c.want);
  }
}

TEST(SoftExtendedCases, Widenings) {
  struct Widening {
    uint64_t bits;  // of the single, the double, or the integer
    int kind;       // 0 single, 1 double, 2 integer
    Outcome want;
  };
  const Widening cases[] = {
      {0x7f800001u, 0, Gives(Quiet(0x0000010000000000u), kInvalid)},  // signalling: quieted
      {0xffc00000u, 0, Gives(kIndefinite)},
      {0x00000001u, 0, Gives(Value(-149, kTop))},
      {0x807fffffu, 0, Gives(Value(-127, 0xfffffe0000000000u, true))},
      {0x80000000u, 0, Gives(kNegativeZero)},
      {0x7f7fffffu, 0, Gives(Value(127, 0xffffff0000000000u))},
      {0x0000000000000001u, 1, Gives(Value(-1074, kTop))},
      {0xfff0000000000000u, 1, Gives(-kInfinity)},
      {0x7ff4000000000000u, 1, Gives(Quiet(0x2000000000000000u & (kQuiet - 1)), kInvalid)},
      {0x3ff0000000000001u, 1, Gives(Value(0, kTop | (1u << 11)))},
      {0x80000000u, 2, Gives(Value(31, kTop, true))},
      {0x7fffffffu, 2, Gives(Value(30, ~uint64_t{0} << 33))},
      {0xffffffffu, 2, Gives(-kOne)},
      {0, 2, Gives(kZero)},
  };
  for (const Widening& c : cases) {
    numbers::ClearFaults();
    SoftExtended v;
    if (c.kind == 0)
      v = SoftExtended::FromSingle(std::bit_cast<float>(static_cast<uint32_t>(c.bits)));
    if (c.kind == 1) v = SoftExtended::FromDouble(std::bit_cast<double>(c.bits));
    if (c.kind == 2)
      v = SoftExtended::FromInt32(static_cast<int32_t>(static_cast<uint32_t>(c.bits)));
    EXPECT_EQ(Of(v, numbers::RaisedFaults()), c.want)
        << "kind " << c.kind << " bits " << std::hex << c.bits << ": " << Hex(v);
  }
}

// Independent of any oracle: a root of an exact square is exact, x * y / y is x when the
// product is exact, and (u + v) - u is v when the sum is exact.
TEST(SoftExtendedCases, ExactResultsComeBackExactly) {
  Operands in(7);
  for (int i = 0; i < 100000 / kScale; ++i) {
    const uint64_t half = (in.Word() | kTop) & ~(~uint64_t{0} >> 32);  // 32 significant bits
    const SoftExtended x = Bits(static_cast<uint16_t>(in.Uniform(8300, 24000)), half);
    EXPECT_EQ(Hex(Sqrt(x * x)), Hex(x));
    const SoftExtended y = Bits(static_cast<uint16_t>(in.Sign() | in.Uniform(8300, 24000)),
                                (in.Word() | kTop) & ~(~uint64_t{0} >> 32));
    const SoftExtended p = x * y;
    EXPECT_EQ(Hex(p / y), Hex(x));
    // Twenty significant bits each, exponents within ten: the sum is exact.
    const int e = in.Uniform(100, 0x7f00);
    const SoftExtended u =
        Bits(static_cast<uint16_t>(in.Sign() | e), (in.Word() | kTop) & ~(~uint64_t{0} >> 20));
    const SoftExtended v = Bits(static_cast<uint16_t>(in.Sign() | (e - in.Uniform(0, 10))),
                                (in.Word() | kTop) & ~(~uint64_t{0} >> 20));
    EXPECT_EQ(Hex((u + v) - u), Hex(v));
    EXPECT_EQ(Hex((u - v) + v), Hex(u));
  }
}

// ---- Against the coprocessor ----------------------------------------------------------

#if X87_HARDWARE
class SoftExtendedHardware : public ::testing::TestWithParam<Op> {};

TEST_P(SoftExtendedHardware, EveryResultAndFaultAsTheCoprocessorGivesThem) {
  const Op op = GetParam();
  Operands in(1000 + static_cast<uint64_t>(op));
  Differences differences("the coprocessor");
  const int count = (Unary(op) ? 150000 : 250000) / kScale;
  for (int i = 0; i < count; ++i) {
    const auto [a, b] = in.For(op, true);
    differences.Check(op, a, b, Hardware(op, a, b), Soft(op, a, b));
  }
  // The table of hard places, as the coprocessor sees it.
  for (const Case& c : kCases) {
    if (c.op == op) differences.Check(op, c.a, c.b, Hardware(op, c.a, c.b), c.want);
  }
  Note("coprocessor", Name(op), differences.checked());
}

INSTANTIATE_TEST_SUITE_P(AllOperations, SoftExtendedHardware, ::testing::ValuesIn(kAllOps),
                         TestName);

TEST(SoftExtendedHardwareWidening, SinglesDoublesAndIntegersAsTheCoprocessorLoadsThem) {
  Operands in(99);
  Differences differences("the coprocessor");
  for (int i = 0; i < 150000 / kScale; ++i) {
    const SoftExtended s = Bits(0, in.SingleBits());
    const SoftExtended d = Bits(0, in.DoubleBits());
    const int32_t n = i < 2 ? (i == 0 ? INT32_MIN : INT32_MAX) : in.Integer();
    const SoftExtended k = Bits(0, static_cast<uint32_t>(n));
    differences.Check(Op::kFromSingle, s, kZero, Hardware(Op::kFromSingle, s, kZero),
                      Soft(Op::kFromSingle, s, kZero));
    differences.Check(Op::kFromDouble, d, kZero, Hardware(Op::kFromDouble, d, kZero),
                      Soft(Op::kFromDouble, d, kZero));
    differences.Check(Op::kFromInt32, k, kZero, Hardware(Op::kFromInt32, k, kZero),
                      Soft(Op::kFromInt32, k, kZero));
  }
  Note("coprocessor", "FromSingle, FromDouble, FromInt32", differences.checked());
}
#else
TEST(SoftExtendedHardware, EveryResultAndFaultAsTheCoprocessorGivesThem) {
  GTEST_SKIP() << "long double is not the x87 extended format here: MPFR is the only oracle";
}
#endif

// ---- Against MPFR -----------------------------------------------------------------------

class SoftExtendedMpfr : public ::testing::TestWithParam<Op> {};

TEST_P(SoftExtendedMpfr, EveryResultAndFaultAsTheCorrectlyRoundedValue) {
  const Op op = GetParam();
  Operands in(2000 + static_cast<uint64_t>(op));
  Mpfr mpfr;
  Differences differences("MPFR");
  const int count = (Unary(op) ? 60000 : 100000) / kScale;
  for (int i = 0; i < count; ++i) {
    const auto [a, b] = in.For(op, false);
    differences.Check(op, a, b, mpfr.Run(op, a, b), Soft(op, a, b));
  }
  for (const Case& c : kCases) {
    const bool nan = (c.a.SignExponent() & 0x7fff) == 0x7fff && (c.a.Significand() << 1) != 0;
    const bool nanB = (c.b.SignExponent() & 0x7fff) == 0x7fff && (c.b.Significand() << 1) != 0;
    if (c.op == op && !nan && !nanB)
      differences.Check(op, c.a, c.b, mpfr.Run(op, c.a, c.b), c.want);
  }
  Note("MPFR", Name(op), differences.checked());
}

INSTANTIATE_TEST_SUITE_P(AllOperations, SoftExtendedMpfr, ::testing::ValuesIn(kAllOps), TestName);

TEST(SoftExtendedMpfrWidening, SinglesDoublesAndIntegersExactly) {
  Operands in(98);
  Mpfr mpfr;
  Differences differences("MPFR");
  for (int i = 0; i < 100000 / kScale; ++i) {
    // MPFR has no NaN payloads: NaNs are left to the table and the coprocessor.
    const uint32_t single = in.SingleBits();
    const uint64_t dbl = in.DoubleBits();
    const SoftExtended s = Bits(0, single), d = Bits(0, dbl);
    const SoftExtended k = Bits(0, static_cast<uint32_t>(in.Integer()));
    if ((single & 0x7f800000u) != 0x7f800000u || (single & 0x7fffffu) == 0) {
      differences.Check(Op::kFromSingle, s, kZero, mpfr.Run(Op::kFromSingle, s, kZero),
                        Soft(Op::kFromSingle, s, kZero));
    }
    if (((dbl >> 52) & 0x7ff) != 0x7ff || (dbl << 12) == 0) {
      differences.Check(Op::kFromDouble, d, kZero, mpfr.Run(Op::kFromDouble, d, kZero),
                        Soft(Op::kFromDouble, d, kZero));
    }
    differences.Check(Op::kFromInt32, k, kZero, mpfr.Run(Op::kFromInt32, k, kZero),
                      Soft(Op::kFromInt32, k, kZero));
  }
  Note("MPFR", "FromSingle, FromDouble, FromInt32", differences.checked());
}

// ---- Where a fault is reported ------------------------------------------------------------

struct Report {
  int calls = 0;
  Fault fault{};
  const void* where = nullptr;
};
Report gReport;
volatile int gAfter = 0;

void Record(Fault fault, const void* where) {
  ++gReport.calls;
  gReport.fault = fault;
  gReport.where = where;
}

// Each asks for one operation and does one more thing after it, so that the call is not
// its last act (a call in tail position would return straight to the test).
#define FAULTING_CALLER(name, type, expression)                \
  NUMBERS_NOINLINE type name(SoftExtended a, SoftExtended b) { \
    const type r = expression;                                 \
    gAfter = gAfter + 1;                                       \
    static_cast<void>(a), static_cast<void>(b);                \
    return r;                                                  \
  }
FAULTING_CALLER(CallAdd, SoftExtended, a + b)
FAULTING_CALLER(CallSubtract, SoftExtended, a - b)
FAULTING_CALLER(CallMultiply, SoftExtended, a* b)
FAULTING_CALLER(CallDivide, SoftExtended, a / b)
FAULTING_CALLER(CallSqrt, SoftExtended, Sqrt(a))
FAULTING_CALLER(CallEqual, bool, a == b)
FAULTING_CALLER(CallLess, bool, a < b)
FAULTING_CALLER(CallLessEqual, bool, a <= b)
FAULTING_CALLER(CallGreater, bool, a > b)
FAULTING_CALLER(CallGreaterEqual, bool, a >= b)
FAULTING_CALLER(CallToSingle, float, a.ToSingle())
FAULTING_CALLER(CallToDouble, double, a.ToDouble())
FAULTING_CALLER(CallRound, int32_t, a.RoundToInt32())
FAULTING_CALLER(CallTruncate, int32_t, a.TruncToInt32())
FAULTING_CALLER(CallFromSingle, SoftExtended,
                SoftExtended::FromSingle(std::bit_cast<float>(0x7fa00000u)))
FAULTING_CALLER(CallFromDouble, SoftExtended,
                SoftExtended::FromDouble(std::bit_cast<double>(0xfff0000000000001u)))
#undef FAULTING_CALLER

template <typename T>
uint64_t BitsOfResult(T v) {
  if constexpr (std::is_same_v<T, SoftExtended>) {
    return v.Significand() ^ (uint64_t{v.SignExponent()} << 48);  // both parts count
  } else if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<uint32_t>(v);
  } else if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<uint64_t>(v);
  } else {
    return static_cast<uint64_t>(static_cast<int64_t>(v));
  }
}

TEST(SoftExtendedFaults, EachFaultNamesTheCallerAndLeavesTheMaskedResult) {
#if !NUMBERS_HAVE_RETURN_ADDRESS
  GTEST_SKIP() << "this compiler gives no return address: faults are reported without a place";
#else
  struct FaultCase {
    const char* what;
    const void* function;
    uint64_t (*call)(SoftExtended, SoftExtended);
    SoftExtended a, b;
    Fault fault;
    uint64_t masked;
  };
#define CALL(f)                      \
  reinterpret_cast<const void*>(&f), \
      [](SoftExtended a, SoftExtended b) { return BitsOfResult(f(a, b)); }
  const FaultCase cases[] = {
      {"inf + -inf", CALL(CallAdd), kInfinity, -kInfinity, Fault::kInvalid,
       BitsOfResult(kIndefinite)},
      {"max - -max", CALL(CallSubtract), kLargest, -kLargest, Fault::kOverflow,
       BitsOfResult(kInfinity)},
      {"0 * inf", CALL(CallMultiply), kZero, kInfinity, Fault::kInvalid, BitsOfResult(kIndefinite)},
      {"max * 2", CALL(CallMultiply), -kLargest, kTwo, Fault::kOverflow, BitsOfResult(-kInfinity)},
      {"1 / 0", CALL(CallDivide), kOne, kNegativeZero, Fault::kDivisionByZero,
       BitsOfResult(-kInfinity)},
      {"0 / 0", CALL(CallDivide), kZero, kZero, Fault::kInvalid, BitsOfResult(kIndefinite)},
      {"sqrt(-1)", CALL(CallSqrt), -kOne, kZero, Fault::kInvalid, BitsOfResult(kIndefinite)},
      {"NaN == 1", CALL(CallEqual), Quiet(0), kOne, Fault::kInvalid, 0},
      {"NaN < 1", CALL(CallLess), Quiet(0), kOne, Fault::kInvalid, 0},
      {"1 <= NaN", CALL(CallLessEqual), kOne, Quiet(0), Fault::kInvalid, 0},
      {"NaN > 1", CALL(CallGreater), Quiet(0), kOne, Fault::kInvalid, 0},
      {"1 >= NaN", CALL(CallGreaterEqual), kOne, Signalling(1), Fault::kInvalid, 0},
      {"2^128 to single", CALL(CallToSingle), Value(128, kTop), kZero, Fault::kOverflow,
       0x7f800000u},
      {"-2^1024 to double", CALL(CallToDouble), Value(1024, kTop, true), kZero, Fault::kOverflow,
       0xfff0000000000000u},
      {"2^31 rounded", CALL(CallRound), Value(31, kTop), kZero, Fault::kInvalid,
       BitsOfResult(INT32_MIN)},
      {"NaN truncated", CALL(CallTruncate), Quiet(5), kZero, Fault::kInvalid,
       BitsOfResult(INT32_MIN)},
      {"signalling single", CALL(CallFromSingle), kZero, kZero, Fault::kInvalid,
       BitsOfResult(Quiet(0x2000000000000000u))},
      {"signalling double", CALL(CallFromDouble), kZero, kZero, Fault::kInvalid,
       BitsOfResult(Quiet(0x800, true))},
  };
#undef CALL
  numbers::SetFaultHandler(&Record);
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    gReport = Report{};
    numbers::ClearFaults();
    const uint64_t result = c.call(c.a, c.b);
    EXPECT_EQ(gReport.calls, 1);
    EXPECT_EQ(gReport.fault, c.fault);
    EXPECT_EQ(result, c.masked);
    EXPECT_EQ(numbers::RaisedFaults(), static_cast<unsigned>(c.fault));
    // The place lies in the caller's code: after its start, and within its few instructions.
    const auto start = reinterpret_cast<uintptr_t>(c.function);
    const auto where = reinterpret_cast<uintptr_t>(gReport.where);
    EXPECT_GT(where, start);
    EXPECT_LT(where, start + 1024) << "reported " << gReport.where << ", caller at " << c.function;
  }
  // No fault, no report.
  gReport = Report{};
  EXPECT_EQ(Hex(CallAdd(kOne, kOne)), Hex(kTwo));
  EXPECT_EQ(gReport.calls, 0);
  numbers::SetFaultHandler(nullptr);
  // Masked again: recorded, not reported.
  numbers::ClearFaults();
  EXPECT_EQ(Hex(CallDivide(kOne, kZero)), Hex(kInfinity));
  EXPECT_EQ(gReport.calls, 0);
  EXPECT_EQ(numbers::RaisedFaults(), kDivisionByZero);
  numbers::ClearFaults();
  EXPECT_EQ(numbers::RaisedFaults(), 0u);
#endif
}

}  // namespace
