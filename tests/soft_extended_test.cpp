// SoftExtended without an oracle: the wide integers' portable forms against the compiler's
// and against arithmetic, a table of special cases that spells out the NaN, infinity and
// signed-zero rules, results that must come back exactly, and the place each fault names
// (the code that asked for the operation). soft_extended_x87_test.cpp and
// soft_extended_mpfr_test.cpp hold the type against the coprocessor and against MPFR.
//
// These three sources are built twice: as soft_extended_test, on the engine's build of the
// type, and as soft_extended_portable_test, with the plain C++ forms of wide_int.h.
#include "numbers/soft_extended.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "numbers/compiler.h"
#include "numbers/fault.h"
#include "numbers/wide_int.h"
#include "soft_extended_testing.h"
#include "x87_hardware.h"

namespace {

using namespace soft_extended_testing;
using numbers::Fault;
using numbers::SoftExtended;
namespace wide = numbers::wide;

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
