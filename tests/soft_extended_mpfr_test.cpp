// SoftExtended held against MPFR (at 64 bits, with the extended format's exponent range and
// its denormals emulated), operation by operation and bit for bit, faults included, on every
// processor: random operands over the whole range and those built to land on the hard
// places, and the table of spelled-out cases but for its NaNs.
#include <cstdint>
#include <cstdio>
// MPFR declares its intmax_t functions only after <cstdint>.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include "numbers/fault.h"
#include "numbers/soft_extended.h"
#include "soft_extended_testing.h"

namespace {

using namespace soft_extended_testing;
using numbers::Fault;
using numbers::SoftExtended;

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

}  // namespace
