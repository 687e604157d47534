// SoftExtended held against the coprocessor itself, operation by operation and bit for bit,
// faults included, where long double is the x87 format: random operands over the whole
// range and those built to land on the hard places, and the table of spelled-out cases.
#include <gtest/gtest.h>

#include <cstdint>

#include "numbers/fault.h"
#include "numbers/soft_extended.h"
#include "soft_extended_testing.h"
#include "x87_hardware.h"

namespace {

using namespace soft_extended_testing;
using numbers::Fault;
using numbers::SoftExtended;

#if X87_HARDWARE
// Puts the coprocessor's answer and the software's side by side for the same operands and records
// any difference in value or faults. Hardware runs one operation and packs result and flags into
// an Outcome; the parameterised test compares that with Soft on seeded operands and with the
// expected outcomes in the case table, and a separate test does the same for conversions from raw
// single, double and integer bits. Without the x87 format, a single skipped test takes their
// place.
Outcome Hardware(Op op, SoftExtended sa, SoftExtended sb) {
  const long double a = x87::FromSoft(sa), b = x87::FromSoft(sb);
  // The flags are cleared only after both operands are converted, so a fault raised by loading
  // them is not charged to the operation.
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
      // Joining the two relations, instead of negating the reversed comparison, keeps the result 0
      // when neither holds, as for an unordered pair.
      o.lo = order.less || order.equal;
      break;
    }
    case Op::kGreater:
      // Greater is less with the operands exchanged: for a = 3 and b = 2 it asks whether 2 < 3.
      o.lo = x87::Compare(b, a).less;
      break;
    case Op::kGreaterEqual: {
      const x87::Order order = x87::Compare(b, a);
      o.lo = order.less || order.equal;
      break;
    }
    case Op::kToSingle:
      // Keeping the bit pattern lets a later comparison tell -0 from +0, which compare equal as
      // floats.
      o.lo = std::bit_cast<uint32_t>(x87::StoreSingle(a));
      break;
    case Op::kToDouble:
      o.lo = std::bit_cast<uint64_t>(x87::StoreDouble(a));
      break;
    case Op::kRound:
      // The unsigned cast stops sign extension: a result of -1 is kept as 4294967295.
      o.lo = static_cast<uint32_t>(x87::StoreRounded(a));
      break;
    case Op::kTruncate:
      o.lo = static_cast<uint32_t>(x87::StoreTruncated(a));
      break;
    case Op::kFromSingle:
      // For the three loads, sa is a carrier and not a number: its significand holds the source's
      // raw bits, here in the low 32.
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

// ---- Against the coprocessor ----------------------------------------------------------

#if X87_HARDWARE
class SoftExtendedHardware : public ::testing::TestWithParam<Op> {};

TEST_P(SoftExtendedHardware, EveryResultAndFaultAsTheCoprocessorGivesThem) {
  const Op op = GetParam();
  // Each operation has its own fixed seed, so its operands repeat from run to run, whichever other
  // tests are run.
  Operands in(1000 + static_cast<uint64_t>(op));
  Differences differences("the coprocessor");
  const int count = (Unary(op) ? 150000 : 250000) / kScale;
  for (int i = 0; i < count; ++i) {
    const auto [a, b] = in.For(op, true);
    differences.Check(op, a, b, Hardware(op, a, b), Soft(op, a, b));
  }
  // The table of hard places, as the coprocessor sees it.
  for (const Case& c : kCases) {
    // Here the coprocessor is held against the table's expected outcome, not against Soft, so a
    // wrong table entry shows up too.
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
    // The first two rounds force the extremes INT32_MIN and INT32_MAX, which random draws would
    // seldom hit.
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

}  // namespace
