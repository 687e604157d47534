// The fill's arithmetic in doubles, giving the same 6-byte reals and shades as the
// operation-by-operation form, and falling back on it where a double cannot decide.
//
// Why doubles decide: a 6-byte real has 40 significant bits, and every rounding boundary of
// the 6-byte format (a value halfway between two neighbours) has 41, so it is a double.
// Let t be the exact result of one operation on stored values, e = t rounded to extended
// (64 bits) and s = t rounded to double (53 bits). Rounding is monotonic and the boundary H
// is representable in both, so e and s each lie on t's side of H or on H. And e = H forces
// s = H: t is then within half an extended unit of H, much nearer than half a double unit.
// So whenever s is not itself a boundary, e and s round to the same 6-byte real, and that
// rounding is a plain rounding of s's bits. When s is on a boundary, it is decided only if
// it is exact; otherwise the plain form decides.
#include <bit>
#include <cmath>
#include <cstdint>

#include "display/fill_walk.h"

namespace display {
namespace {

using numbers::Real48;

constexpr uint64_t kDroppedBits = (uint64_t{1} << 13) - 1;  // 53 - 40 bits below a real48's
constexpr uint64_t kHalf = uint64_t{1} << 12;

// Magnitudes between these exponents can neither fall under the 6-byte format's smallest
// value (2^-128) nor reach its largest (2^127) by the rounding.
constexpr uint64_t kSafeLowExponent = 1023 - 120;
constexpr uint64_t kSafeHighExponent = 1023 + 125;

// Rounds to 40 bits, halves away from zero. Adding half of the last kept bit to the
// sign-magnitude pattern carries into the exponent by itself when the significand overflows.
inline Real48 RoundAway48(double s) {
  const uint64_t bits = std::bit_cast<uint64_t>(s);
  return Real48::FromExactDouble(std::bit_cast<double>((bits + kHalf) & ~kDroppedBits));
}

// Rounds a correctly rounded double result to 40 bits, halves away from zero, when its bits
// decide it. Zero is decided: only an exact zero rounds to a zero double.
inline bool Decide48(double s, Real48& out) {
  const uint64_t bits = std::bit_cast<uint64_t>(s);
  const uint64_t exponent = (bits >> 52) & 0x7ff;
  if (s == 0.0) {
    out = Real48();
    return true;
  }
  if ((bits & kDroppedBits) == kHalf || exponent < kSafeLowExponent ||
      exponent > kSafeHighExponent) {
    return false;
  }
  out = RoundAway48(s);
  return true;
}

// Exponent of a double as an unbiased integer (normal numbers).
inline int Exponent(double v) {
  return static_cast<int>((std::bit_cast<uint64_t>(v) >> 52) & 0x7ff) - 1023;
}

// A sum of two 6-byte reals whose exponents differ by 12 or less is exact in a double; it
// then lands exactly on a boundary quite often (half the time for equal exponents), and a
// value exactly halfway rounds away from zero.
inline bool SumIsExact(double a, double b, double s) {
  // Fast two-sum: with |a| >= |b| the rounding error of s is b - (s - a), exactly.
  const double big = std::abs(a) >= std::abs(b) ? a : b;
  const double small = std::abs(a) >= std::abs(b) ? b : a;
  return small - (s - big) == 0.0;
}

struct FastArithmetic {
  static Real48 Sum(Real48 a, Real48 b) {
    const double s = a.AsDouble() + b.AsDouble();
    Real48 out;
    if (Decide48(s, out)) return out;
    const uint64_t exponent = (std::bit_cast<uint64_t>(s) >> 52) & 0x7ff;
    if (exponent >= kSafeLowExponent && exponent <= kSafeHighExponent &&
        SumIsExact(a.AsDouble(), b.AsDouble(), s)) {
      return RoundAway48(s);
    }
    return PlainSum48(a, b);
  }

  // Two operations before the store: the difference must be exact in a double as well as in
  // extended for the quotient to be one rounding of the same exact value.
  static Real48 EdgeStep(Real48 upper, Real48 lower, int16_t steps) {
    const double u = upper.AsDouble(), l = lower.AsDouble();
    if (u != 0.0 && l != 0.0 && std::abs(Exponent(u) - Exponent(l)) > 12) {
      return PlainEdgeStep48(upper, lower, steps);
    }
    Real48 out;
    if (Decide48((l - u) / steps, out)) return out;
    return PlainEdgeStep48(upper, lower, steps);
  }

  static Real48 SpanStep(Real48 left, Real48 right, int16_t width) {
    Real48 difference, out;
    if (Decide48(right.AsDouble() - left.AsDouble(), difference) &&
        Decide48(difference.AsDouble() / width, out)) {
      return out;
    }
    return PlainSpanStep48(left, right, width);
  }

  // The crossing at height y - 0.5 is the exact rational
  //   (2 dy x1 + dx (2 (y - y1) - 1)) / (2 dy),
  // far enough from every integer that it is not nearer than one extended unit unless it is
  // an integer itself, so integer division truncates it the same way.
  static int16_t Crossing(const FillEdge& edge, int16_t fromX, int16_t fromY, int y) {
    const int64_t numerator = 2 * int64_t{edge.dy} * fromX +
                              int64_t{edge.dx} * (2 * (int64_t{y} - fromY) - 1);
    const int64_t quotient = numerator / (2 * int64_t{edge.dy});
    if (quotient < INT32_MIN || quotient > INT32_MAX) return PlainCrossing(edge, y);
    return numbers::Low16(static_cast<int32_t>(quotient));
  }

  // With the light along z, d = z LZ exactly, and v = 63 z LZ / (|n| LightLen): the double
  // evaluation is within a few units of 2^-53 of the extended one, so it decides the length's
  // 6-byte rounding unless the length lies near a boundary, and the shade unless v lies
  // near a half.
  static uint8_t Shade(const NormalRow& n, const FillLight& light) {
    if (light.x != 0 || light.y != 0) return PlainShade(n, light);
    const double x = n.x.AsDouble(), y = n.y.AsDouble(), z = n.z.AsDouble();
    const double length = std::sqrt(x * x + y * y + z * z);
    const uint64_t bits = std::bit_cast<uint64_t>(length);
    const uint64_t exponent = (bits >> 52) & 0x7ff;
    const int64_t fromHalf = static_cast<int64_t>(bits & kDroppedBits) - int64_t{kHalf};
    if (fromHalf >= -16 && fromHalf <= 16) return PlainShade(n, light);
    if (exponent < kSafeLowExponent || exponent > kSafeHighExponent) return PlainShade(n, light);
    const double length48 = std::bit_cast<double>((bits + kHalf) & ~kDroppedBits);
    const double v = z * light.z / (length48 * light.length.AsDouble()) * 63.0;
    const double magnitude = std::abs(v);
    if (!(magnitude < 1024.0)) return PlainShade(n, light);
    const double whole = std::floor(magnitude);
    const double fraction = magnitude - whole;
    if (std::abs(fraction - 0.5) < 0x1p-30) return PlainShade(n, light);
    return static_cast<uint8_t>(static_cast<int>(whole) + (fraction > 0.5 ? 1 : 0));
  }
};

}  // namespace

void FillShadedPolygonFast(DisplayState& display, uint8_t CornerCount,
                           const CornerPointTable& CornerPoints,
                           const CornerNormalTable& CornerNormals, int16_t LightX,
                           int16_t LightY, int16_t LightZ, Real48 LightLen) {
  WalkPolygon<FastArithmetic>(display.FrameBuffer, CornerCount, CornerPoints, CornerNormals,
                              FillLight{LightX, LightY, LightZ, LightLen});
}

}  // namespace display
