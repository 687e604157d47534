#include "numbers/numbers.h"

namespace numbers {
namespace {

// The step angles the program forms, as extended values: 0 and the single nearest pi/30
// (0.10471975803375244140625), and the cosine and sine the coprocessor gives for it.
struct StepAngle {
  ExtendedBits angle, cosine, sine;
};
constexpr StepAngle kStepAngle{{0x3ffb, 0xd677500000000000ull},
                               {0x3ffe, 0xfe98fca674535662ull},
                               {0x3ffb, 0xd613053d76f1a1ebull}};

bool IsZero(const ExtendedBits& bits) {
  return (bits.signExponent & 0x7fff) == 0 && bits.significand == 0;
}

// The magnitude's bits, and whether the sign is set.
ExtendedBits Magnitude(const ExtendedBits& bits, bool& negative) {
  negative = (bits.signExponent & 0x8000) != 0;
  return ExtendedBits{static_cast<uint16_t>(bits.signExponent & 0x7fff), bits.significand};
}

// An angle the program never forms: HandleKey sets each step angle to 0 or to the single
// nearest +-pi/30 (the angle of the table, negated or not) and ResetRotation to 0, and
// nothing else writes them. The coprocessor's bits for any other angle are not known here:
// the caller raises the invalid operation (numbers.h), and masked, gives the figure worked
// out in doubles, near enough to look at.
Extended Outside(Extended angle, double (*function)(double)) {
  return WidenDouble(function(ToDouble(angle)));
}

}  // namespace

namespace detail {

bool CosFromTable(Extended angle, Extended& out) {
  bool negative;
  const ExtendedBits bits = Magnitude(BitsOf(angle), negative);
  if (IsZero(bits)) {
    out = WidenInt32(1);
    return true;
  }
  if (bits == kStepAngle.angle) {
    out = ExtendedFromBits(kStepAngle.cosine.signExponent, kStepAngle.cosine.significand);
    return true;
  }
  out = Outside(angle, [](double a) { return std::cos(a); });
  return false;
}

// The sine is odd: the sign of the angle, and -0 stays -0.
bool SinFromTable(Extended angle, Extended& out) {
  bool negative;
  const ExtendedBits bits = Magnitude(BitsOf(angle), negative);
  if (IsZero(bits)) {
    out = angle;
    return true;
  }
  if (bits == kStepAngle.angle) {
    const uint16_t sign = negative ? 0x8000 : 0;
    out = ExtendedFromBits(static_cast<uint16_t>(kStepAngle.sine.signExponent | sign),
                           kStepAngle.sine.significand);
    return true;
  }
  out = Outside(angle, [](double a) { return std::sin(a); });
  return false;
}

}  // namespace detail
}  // namespace numbers
