#include "numbers/soft_extended.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "numbers/compiler.h"
#include "numbers/wide_int.h"

// Conventions of this file. A finite non-zero value is taken apart into a sign (0 or 0x8000,
// the sign bit of signExponent), a biased exponent `e` and a significand `m` with its top bit
// set; its value is m * 2^(e - 16383 - 63). A denormal is normalised on the way in: its
// significand is shifted up until the top bit is set and e goes down by as much, to 0 or
// below (e = 1 - shift), so that the arithmetic has no denormal cases. A result is assembled
// from such parts plus a second word `rest`, the bits below the last place of m: rest / 2^64
// is the fraction of a unit in the last place that was dropped, exactly, or, where the exact
// bits are not kept, a word that compares with one half (0x8000000000000000) as the exact
// fraction does and is non-zero exactly when the fraction is. That is all that rounding to
// nearest with ties to even needs, on the normal grid and on the denormal one.
//
// Only operands in canonical form are supported: every normal has its integer bit set,
// denormals and zeros have it clear, NaNs and infinities have it set. Results are always
// canonical.

namespace numbers {
namespace {

constexpr int32_t kBias = 16383;
constexpr uint32_t kMaxExponent = 0x7fff;
constexpr uint64_t kIntegerBit = uint64_t{1} << 63;
constexpr uint64_t kQuietBit = uint64_t{1} << 62;

constexpr unsigned kInvalid = static_cast<unsigned>(Fault::kInvalid);
constexpr unsigned kDivisionByZero = static_cast<unsigned>(Fault::kDivisionByZero);
constexpr unsigned kOverflow = static_cast<unsigned>(Fault::kOverflow);

// The coprocessor's "real indefinite", what a masked invalid operation delivers.
constexpr SoftExtended kIndefinite = SoftExtended::FromBits(0xffff, 0xc000000000000000u);

constexpr SoftExtended Infinity(uint32_t sign) {
  return SoftExtended::FromBits(static_cast<uint16_t>(sign | kMaxExponent), kIntegerBit);
}
constexpr SoftExtended Zero(uint32_t sign) {
  return SoftExtended::FromBits(static_cast<uint16_t>(sign), 0);
}

constexpr uint32_t SignOf(SoftExtended v) {
  return v.SignExponent() & 0x8000u;
}
constexpr uint32_t ExponentOf(SoftExtended v) {
  return v.SignExponent() & kMaxExponent;
}
// A biased exponent from 1 to 0x7ffe: a normal number.
constexpr bool IsNormalExponent(uint32_t e) {
  return e - 1u < kMaxExponent - 1u;
}
// Both, in one comparison (0 wraps to the largest value).
constexpr bool BothNormal(uint32_t ea, uint32_t eb) {
  return std::max(ea - 1u, eb - 1u) < kMaxExponent - 1u;
}
constexpr bool IsNaN(SoftExtended v) {
  return ExponentOf(v) == kMaxExponent && (v.Significand() << 1) != 0;
}
constexpr bool IsInfinity(SoftExtended v) {
  return ExponentOf(v) == kMaxExponent && (v.Significand() << 1) == 0;
}
constexpr bool IsZero(SoftExtended v) {
  return ExponentOf(v) == 0 && v.Significand() == 0;
}
constexpr bool IsSignalling(SoftExtended v) {
  return IsNaN(v) && (v.Significand() & kQuietBit) == 0;
}

struct Parts {
  uint32_t sign;
  int32_t e;
  uint64_t m;
};

// A finite non-zero value taken apart, a denormal normalised.
[[gnu::always_inline]] inline Parts Normalise(SoftExtended v) {
  Parts p{SignOf(v), static_cast<int32_t>(ExponentOf(v)), v.Significand()};
  if (p.e == 0) {
    const int shift = wide::CountLeadingZeros(p.m);
    p.m <<= shift;
    p.e = 1 - shift;
  }
  return p;
}

// Rounding to nearest with ties to even: whether to add one in the last place of `m`, given
// the word below it. Above one half, or exactly one half with m odd.
[[gnu::always_inline]] inline uint64_t RoundUp(uint64_t m, uint64_t rest) {
  return (rest >> 63) & (static_cast<uint64_t>((rest << 1) != 0) | m);
}

// The result outside the normal range before rounding: an overflow (the masked result, the
// infinity, tells the caller), or a value below 2^-16382 rounded on the denormal grid. The
// denormal grid has the spacing of the smallest normals, 2^-16445, so the value is shifted
// right by 1 - e places with everything shifted out kept as sticky bits, then rounded once.
// A value that rounds up to 2^-16382 becomes the smallest normal, exponent field 1, which is
// just the carry into bit 63.
NUMBERS_NOINLINE SoftExtended PackOutOfRange(uint32_t sign, int32_t e, uint64_t m, uint64_t rest) {
  if (e >= static_cast<int32_t>(kMaxExponent)) return Infinity(sign);
  const int32_t shift = 1 - e;  // at least 1
  uint64_t q, r;
  if (shift < 64) {
    q = m >> shift;
    r = (m << (64 - shift)) | (rest >> shift) | static_cast<uint64_t>((rest << (64 - shift)) != 0);
  } else if (shift == 64) {
    q = 0;
    r = m | static_cast<uint64_t>(rest != 0);
  } else {
    // Below half the smallest denormal (m has its top bit set, so m / 2^shift < 2^-1 of the
    // last place): rounds to zero.
    return Zero(sign);
  }
  q += RoundUp(q, r);
  return SoftExtended::FromBits(static_cast<uint16_t>(sign | (q >> 63)), q);
}

// (m + rest / 2^64) * 2^(e - 16383 - 63), m with its top bit set, rounded to the format.
[[gnu::always_inline]] inline SoftExtended Pack(uint32_t sign, int32_t e, uint64_t m,
                                                uint64_t rest) {
  if (IsNormalExponent(static_cast<uint32_t>(e))) [[likely]] {
    m += RoundUp(m, rest);
    const uint64_t carry = m == 0;  // m was all ones: 2^64, the next binade
    m |= carry << 63;
    e += static_cast<int32_t>(carry);
    if (e == static_cast<int32_t>(kMaxExponent)) [[unlikely]]
      return Infinity(sign);
    return SoftExtended::FromBits(static_cast<uint16_t>(sign | static_cast<uint32_t>(e)), m);
  }
  return PackOutOfRange(sign, e, m, rest);
}

[[gnu::cold]] NUMBERS_NOINLINE void Report(unsigned faults, const void* where) {
  for (const Fault f : {Fault::kInvalid, Fault::kDivisionByZero, Fault::kOverflow}) {
    if ((faults & static_cast<unsigned>(f)) != 0) RaiseFault(f, where);
  }
}

// ---- Addition ---------------------------------------------------------------------------

[[gnu::always_inline]] inline SoftExtended AddParts(Parts a, Parts b) {
  // The larger magnitude first, so that a difference is never negative. Picked without
  // branches, since the order of operands is not predictable: (a.e, a.m) < (b.e, b.m)
  // exactly when a.e - b.e - [a.m < b.m] is negative.
  const int64_t order =
      int64_t{a.e} - int64_t{b.e} - static_cast<int64_t>(a.m < b.m);  // exponents: 17 bits
  const uint64_t swap = 0 - static_cast<uint64_t>(order < 0);         // all ones to swap
  const uint64_t mixM = (a.m ^ b.m) & swap;
  const uint64_t large = a.m ^ mixM, small = b.m ^ mixM;
  const uint32_t mixE = static_cast<uint32_t>(a.e ^ b.e) & static_cast<uint32_t>(swap);
  const int32_t e = a.e ^ static_cast<int32_t>(mixE);
  const uint32_t d = static_cast<uint32_t>(e - (b.e ^ static_cast<int32_t>(mixE)));
  const uint32_t sign = a.sign ^ ((a.sign ^ b.sign) & static_cast<uint32_t>(swap));

  // Both significands as 128-bit numbers, aligned, one place below the top so that a sum
  // cannot carry out: the larger one is large * 2^63, the smaller one small * 2^(63 - d).
  // Up to d = 63 that is exact. Further out, the bits that fall off the 128 are folded into
  // bit 0 ("jammed"): the smaller one is taken as bHi:bLo with bit 0 set if any bit was
  // lost, while its true value lies strictly between the bits kept and one more unit of
  // bit 0. The sum or difference with the larger one, whose bit 0 is clear, is then odd
  // whenever it is inexact, and lies on the same side as the exact value of every even
  // number of units: that takes in the half-unit point and the zero of the rounding below,
  // since normalising shifts the result up by at most 2 places here (the larger magnitude is
  // at least 2^126, the smaller one below 2^63, so their difference is above 2^125), and
  // the rounding looks at bit 63 and down of the low word.
  uint64_t bHi, bLo;
  if (d < 63) [[likely]] {
    bHi = small >> (d + 1);
    bLo = small << (63 - d);
  } else if (d < 127) {
    bHi = 0;
    const uint32_t shift = d + 1 - 64;  // 0 to 63
    bLo = (small >> shift) | static_cast<uint64_t>(((small << (63 - shift)) << 1) != 0);
  } else {
    bHi = 0;
    bLo = 1;
  }

  // The sum, or for a difference the sum with the two's complement ~b + 1 of the smaller
  // (which is not zero) modulo 2^128: large:0 - bHi:bLo, never negative.
  const uint64_t sub = (a.sign ^ b.sign) >> 15;
  const uint64_t mask = 0 - sub;
  uint64_t lo = (large << 63) + ((bLo ^ mask) + sub);
  const uint64_t carry = static_cast<uint64_t>(lo < (large << 63)) |
                         static_cast<uint64_t>(sub & static_cast<uint64_t>(bLo == 0));
  uint64_t hi = (large >> 1) + (bHi ^ mask) + carry;
  int32_t exponent = e + 1;

  // Shifted up to the top: by one place or none for a sum; a difference may have lost more.
  // Only a difference of operands less than a place apart can lose 64 or more, or all.
  if (hi == 0) [[unlikely]] {
    if (lo == 0) return Zero(0);  // x - x is +0 when rounding to nearest
    hi = lo;
    lo = 0;
    exponent -= 64;
  }
  const int n = wide::CountLeadingZeros(hi);
  hi = (hi << n) | ((lo >> (63 - n)) >> 1);
  lo <<= n;
  return Pack(sign, exponent - n, hi, lo);
}

SoftExtended PropagateNaN(SoftExtended a, SoftExtended b, unsigned& faults) {
  // The coprocessor's choice between two NaNs: the one with the larger significand (which
  // puts a quiet NaN before a signalling one, as only the quiet one has bit 62 set), and of
  // two with equal significands the positive one. It is delivered quiet; a signalling NaN
  // among the operands is an invalid operation.
  if (IsSignalling(a) || IsSignalling(b)) faults |= kInvalid;
  SoftExtended pick;
  if (IsNaN(a) && IsNaN(b)) {
    if (a.Significand() != b.Significand()) {
      pick = a.Significand() > b.Significand() ? a : b;
    } else {
      pick = SoftExtended::FromBits(static_cast<uint16_t>(a.SignExponent() & b.SignExponent()),
                                    a.Significand());
    }
  } else {
    pick = IsNaN(a) ? a : b;
  }
  return SoftExtended::FromBits(pick.SignExponent(), pick.Significand() | kQuietBit);
}

SoftExtended QuietNaN(SoftExtended a, unsigned& faults) {
  if (IsSignalling(a)) faults |= kInvalid;
  return SoftExtended::FromBits(a.SignExponent(), a.Significand() | kQuietBit);
}

// The operands that are not both normal: NaNs, infinities, zeros and denormals. `flip` is
// 0x8000 for a subtraction; it changes the sign of b as a number, not that of a NaN.
SoftExtended AddSpecial(SoftExtended a, SoftExtended b, uint32_t flip, unsigned& faults) {
  if (IsNaN(a) || IsNaN(b)) return PropagateNaN(a, b, faults);
  const uint32_t aSign = SignOf(a), bSign = SignOf(b) ^ flip;
  if (IsInfinity(a)) {
    if (IsInfinity(b) && aSign != bSign) {
      faults |= kInvalid;
      return kIndefinite;
    }
    return a;
  }
  if (IsInfinity(b)) return Infinity(bSign);
  const SoftExtended bSigned =
      SoftExtended::FromBits(static_cast<uint16_t>(b.SignExponent() ^ flip), b.Significand());
  if (IsZero(a)) return IsZero(b) ? Zero(aSign & bSign) : bSigned;
  if (IsZero(b)) return a;
  Parts pa = Normalise(a), pb = Normalise(bSigned);
  // A denormal operand leaves the sum far below the overflow threshold: no fault here.
  return AddParts(pa, pb);
}

// The rare cases out of line; the public operation reports their faults with its own return
// address, which it takes only when there is a fault to report (Emscripten works a return
// address out from a stack trace, which costs far more than the operation).
NUMBERS_NOINLINE SoftExtended AddRare(SoftExtended a, SoftExtended b, uint32_t flip,
                                      unsigned& faults) {
  return AddSpecial(a, b, flip, faults);
}

// ---- Multiplication ---------------------------------------------------------------------

[[gnu::always_inline]] inline SoftExtended MultiplyParts(uint32_t sign, Parts a, Parts b) {
  // Both significands are at least 2^63, so the product is at least 2^126: its top bit is
  // bit 127, or bit 126 and one shift brings it up.
  const wide::U128 p = wide::Multiply(a.m, b.m);
  const uint64_t n = 1 - (p.hi >> 63);
  const uint64_t hi = (p.hi << n) | ((p.lo >> 63) & n);
  const uint64_t lo = p.lo << n;
  return Pack(sign, a.e + b.e - kBias + 1 - static_cast<int32_t>(n), hi, lo);
}

SoftExtended MultiplySpecial(SoftExtended a, SoftExtended b, unsigned& faults) {
  if (IsNaN(a) || IsNaN(b)) return PropagateNaN(a, b, faults);
  const uint32_t sign = SignOf(a) ^ SignOf(b);
  if (IsInfinity(a) || IsInfinity(b)) {
    if (IsZero(a) || IsZero(b)) {
      faults |= kInvalid;
      return kIndefinite;
    }
    return Infinity(sign);
  }
  if (IsZero(a) || IsZero(b)) return Zero(sign);
  // A denormal times a finite value is below 2^-16382 * 2^16384: never an overflow.
  return MultiplyParts(sign, Normalise(a), Normalise(b));
}

NUMBERS_NOINLINE SoftExtended MultiplyRare(SoftExtended a, SoftExtended b, unsigned& faults) {
  return MultiplySpecial(a, b, faults);
}

// ---- Division ---------------------------------------------------------------------------

[[gnu::always_inline]] inline SoftExtended DivideParts(uint32_t sign, Parts a, Parts b) {
  // The dividend a.m * 2^63 when a.m >= b.m, else a.m * 2^64: either way its high word is
  // below b.m, so the quotient fits in 64 bits, and it lies in [2^63, 2^64) since
  // 1/2 < a.m / b.m < 2. Its value: q * 2^(a.e - b.e - 63 - c) with c = 1 in the second case.
  const uint64_t c = a.m < b.m;
  const uint64_t hi = a.m >> (1 - c);
  const uint64_t lo = (a.m << 63) & (c - 1);
  const wide::Quotient q = wide::Divide(hi, lo, b.m);
  // The dropped fraction is remainder / b.m: compared with one half through
  // remainder <=> b.m - remainder, without forming 2 * remainder, which may not fit.
  const uint64_t r = q.remainder, other = b.m - r;
  // Without branches, whose outcome is not predictable: half and more sets the half bit,
  // anything but zero and exactly half the bit below. (Exactly half never happens, as
  // 2 a.m * 2^k = b.m (2q + 1) would need an odd factor of at least 2^63 in a.m, but this
  // need not be relied on.)
  const uint64_t rest =
      (static_cast<uint64_t>(r >= other) << 63) | static_cast<uint64_t>((r != 0) & (r != other));
  return Pack(sign, a.e - b.e + kBias - static_cast<int32_t>(c), q.quotient, rest);
}

SoftExtended DivideSpecial(SoftExtended a, SoftExtended b, unsigned& faults) {
  if (IsNaN(a) || IsNaN(b)) return PropagateNaN(a, b, faults);
  const uint32_t sign = SignOf(a) ^ SignOf(b);
  if (IsInfinity(a)) {
    if (IsInfinity(b)) {
      faults |= kInvalid;
      return kIndefinite;
    }
    return Infinity(sign);  // also over zero: no fault, the dividend is not finite
  }
  if (IsInfinity(b)) return Zero(sign);
  if (IsZero(b)) {
    if (IsZero(a)) {
      faults |= kInvalid;
      return kIndefinite;
    }
    faults |= kDivisionByZero;
    return Infinity(sign);
  }
  if (IsZero(a)) return Zero(sign);
  // A large value over a denormal can overflow.
  const SoftExtended r = DivideParts(sign, Normalise(a), Normalise(b));
  if (ExponentOf(r) == kMaxExponent) faults |= kOverflow;
  return r;
}

NUMBERS_NOINLINE SoftExtended DivideRare(SoftExtended a, SoftExtended b, unsigned& faults) {
  return DivideSpecial(a, b, faults);
}

// ---- Square root ------------------------------------------------------------------------

// floor(sqrt(n)) for n = hi:lo in [2^126, 2^128), and n minus its square.
//
// The estimate comes from the double square root of the high word, then one exact
// correction. Why it holds, for x = sqrt(n), so 2^63 <= x < 2^64:
//  1. h = hi >> 2 is below 2^62, so it converts as a signed integer (one instruction, where
//     an unsigned conversion branches on the top bit). 4 h = hi (1 + e0) with
//     |e0| <= 4 / hi <= 2^-60, double(h) = h (1 + e1) with |e1| <= 2^-53 (a conversion
//     picks a neighbour of the exact value), and the double square root is correctly
//     rounded (IEEE 754, on every processor the program is built for): sqrt(double(h)) times
//     (1 + e2) with |e2| <= 2^-53. Scaling by 2^33 is exact, so est = sqrt(hi * 2^64) times
//     sqrt(1 + e0) sqrt(1 + e1) (1 + e2), a factor within 2^-51 of 1. Since hi * 2^64 <= n < (hi +
//     1) * 2^64, sqrt(hi * 2^64) lies in (sqrt(n - 2^64), x], and x - sqrt(x^2 - 2^64) = 2^64 / (x
//     + sqrt(x^2 - 2^64)) <= 2^64 / x <= 2. So est is within x * 2^-51 + 2 < 2^13 + 2 of x.
//  2. est lies in (2^62, 2^64 + 2^14), where doubles are spaced 2^10 or more apart, so est is
//     a multiple of 2^10, est / 2 one of 2^9, and est / 2 - 2^13, a multiple of 2^9 in
//     (2^61, 2^63), is exact (doubles there are spaced 2^9 or 2^10 apart, and the spacing is
//     2^10 only from 2^62 on, where est / 2 - 2^13 is a multiple of 2^10 as est is of 2^11).
//     It converts as a signed integer, and r0 = 2 floor(est / 2 - 2^13) lies in
//     (est - 2^14 - 2, est - 2^14]: x - 2^15 < r0 < x - 2^13 + 2, so r0 <= floor(x) and
//     d = x - r0 < 2^15.
//  3. rem0 = n - r0^2 = d (r0 + x) < 2^15 * 2^65 = 2^80, so its high word is below r0 and
//     the division below fits. One Newton step from below: r0 + rem0 / (2 r0) = x + d^2 /
//     (2 r0), and d^2 / (2 r0) < 2^30 / 2^64. So r1 = r0 + floor(rem0 / (2 r0)), which is
//     floor(x + d^2 / (2 r0)), is floor(x) or floor(x) + 1, and one comparison of r1^2 with
//     n decides which. (floor(floor(a / b) / 2) = floor(a / (2 b)), so rem0 / r0 is halved
//     after the division, and 2 r0, which may not fit in 64 bits, is never formed.)
//  4. r1 could be 2^64 only for x within 2^-34 of 2^64, that is n above 2^128 - 2^31. The
//     roots taken here never come near (n is below 2^127, or its low word is zero), but the
//     sum is clamped all the same, to floor(x) = 2^64 - 1.
struct Root {
  uint64_t root;
  wide::U128 remainder;
};

inline wide::U128 Subtract(wide::U128 a, wide::U128 b) {
  return wide::U128{a.hi - b.hi - static_cast<uint64_t>(a.lo < b.lo), a.lo - b.lo};
}
inline bool Greater(wide::U128 a, wide::U128 b) {
  return a.hi > b.hi || (a.hi == b.hi && a.lo > b.lo);
}

[[gnu::always_inline]] inline Root IntegerSqrt(uint64_t hi, uint64_t lo) {
  const wide::U128 n{hi, lo};
  const double est = std::sqrt(static_cast<double>(static_cast<int64_t>(hi >> 2))) * 0x1p33;
  const uint64_t r0 = static_cast<uint64_t>(static_cast<int64_t>(est * 0.5 - 0x1p13)) << 1;
  const wide::U128 rem0 = Subtract(n, wide::Multiply(r0, r0));
  const uint64_t step = wide::Divide(rem0.hi, rem0.lo, r0).quotient >> 1;
  uint64_t r1 = r0 + step;
  if (r1 < r0) r1 = ~uint64_t{0};
  wide::U128 square = wide::Multiply(r1, r1);
  if (Greater(square, n)) {
    --r1;
    square = wide::Multiply(r1, r1);
  }
  return Root{r1, Subtract(n, square)};
}

[[gnu::always_inline]] inline SoftExtended SqrtParts(Parts a) {
  // a = m * 2^k with k = e - 16383 - 63; with k' = e - 16383 it is (m * 2^s) * 2^(k' - 63 -
  // s), where s = 63 for an even k' and 64 for an odd one makes the power even: the root is
  // sqrt(m * 2^s) * 2^((k' - 63 - s) / 2), a 64-bit integer root r times 2^(floor(k'/2) -
  // 63). The result is never near the limits of the range: floor(k'/2) is within +-8223.
  const int32_t k = a.e - kBias;
  const uint64_t odd = static_cast<uint64_t>(k) & 1;
  const uint64_t hi = a.m >> (1 - odd);
  const uint64_t lo = (a.m << 63) & (odd - 1);
  const Root root = IntegerSqrt(hi, lo);
  // The exact root lies above r + 1/2 exactly when n > r^2 + r + 1/4, that is when the
  // remainder exceeds r; it is never exactly r + 1/2, as n is an integer.
  uint64_t r = root.root;
  const uint64_t up = root.remainder.hi != 0 || root.remainder.lo > r;
  r += up;
  const uint64_t carry = r == 0;
  r |= carry << 63;
  const int32_t e = (k >> 1) + kBias + static_cast<int32_t>(carry);
  return SoftExtended::FromBits(static_cast<uint16_t>(e), r);
}

SoftExtended SqrtSpecial(SoftExtended a, unsigned& faults) {
  if (IsNaN(a)) return QuietNaN(a, faults);
  if (IsZero(a)) return a;  // sqrt(-0) is -0
  if (SignOf(a) != 0) {
    faults |= kInvalid;
    return kIndefinite;
  }
  if (IsInfinity(a)) return a;
  return SqrtParts(Normalise(a));
}

NUMBERS_NOINLINE SoftExtended SqrtRare(SoftExtended a, unsigned& faults) {
  return SqrtSpecial(a, faults);
}

// ---- Comparison -------------------------------------------------------------------------

struct Order {
  bool less, equal;  // neither: greater, or unordered
};

[[gnu::always_inline]] inline Order Compare(SoftExtended a, SoftExtended b, unsigned& faults) {
  if (IsNaN(a) || IsNaN(b)) [[unlikely]] {
    faults |= kInvalid;  // an ordered comparison: any NaN is invalid
    return Order{false, false};
  }
  // Keys that order as the values do, without branches (signs are not predictable): canonical
  // values order by magnitude as (exponent, significand) does; a negative value takes the
  // complement of its magnitude, below every positive one. Only the two zeros have different
  // keys and the same value.
  // (0x8000 + e) ^ 0xffff is 0xffff - (0x8000 + e) = 0x7fff - e.
  const uint64_t aNegative = 0 - static_cast<uint64_t>(SignOf(a) >> 15);
  const uint64_t bNegative = 0 - static_cast<uint64_t>(SignOf(b) >> 15);
  const uint64_t aHi = (0x8000u + ExponentOf(a)) ^ (aNegative & 0xffffu);
  const uint64_t bHi = (0x8000u + ExponentOf(b)) ^ (bNegative & 0xffffu);
  const uint64_t aLo = a.Significand() ^ aNegative;
  const uint64_t bLo = b.Significand() ^ bNegative;
  const bool zeros = (ExponentOf(a) | ExponentOf(b) | a.Significand() | b.Significand()) == 0;
  // (aHi, aLo) < (bHi, bLo) exactly when aHi - bHi - [aLo < bLo] is negative.
  const bool keyLess =
      static_cast<int64_t>(aHi) - static_cast<int64_t>(bHi) - static_cast<int64_t>(aLo < bLo) < 0;
  const bool keyEqual = ((aHi ^ bHi) | (aLo ^ bLo)) == 0;
  return Order{static_cast<bool>(keyLess & !zeros), static_cast<bool>(keyEqual | zeros)};
}

// ---- Stores -----------------------------------------------------------------------------

// A store to an IEEE format with `P` significant bits and normal exponents from kMin to
// kMax, as its bits.
template <int P, int kMin, int kMax>
uint64_t StoreBits(SoftExtended v, unsigned& faults) {
  constexpr int kFraction = P - 1;
  constexpr int kExponentBits = P == 24 ? 8 : 11;
  constexpr uint64_t kSignBit = uint64_t{1} << (kFraction + kExponentBits);
  constexpr uint64_t kInfinity = ((uint64_t{1} << kExponentBits) - 1) << kFraction;
  const uint64_t sign = SignOf(v) != 0 ? kSignBit : 0;
  const uint32_t e = ExponentOf(v);
  const uint64_t m = v.Significand();
  if (e == kMaxExponent) {
    if ((m << 1) == 0) return sign | kInfinity;
    // A NaN keeps its sign and the top of its fraction, and is delivered quiet.
    if ((m & kQuietBit) == 0) faults |= kInvalid;
    return sign | kInfinity | (uint64_t{1} << (kFraction - 1)) | ((m << 1) >> (64 - kFraction));
  }
  if (m == 0) return sign;
  const Parts p = Normalise(v);
  int32_t exponent = p.e - kBias;  // of the top bit
  if (exponent > kMax) {
    faults |= kOverflow;
    return sign | kInfinity;
  }
  // The last place kept: P bits in the normal range, fewer below it, where the spacing is
  // that of the smallest normals, 2^(kMin - P + 1).
  const int32_t shift = 64 - P + (exponent < kMin ? kMin - exponent : 0);
  if (shift > 64) return sign;  // below half the smallest denormal: zero
  const uint64_t q = shift == 64 ? 0 : p.m >> shift;
  const uint64_t rest = shift == 64 ? p.m : p.m << (64 - shift);
  uint64_t rounded = q + RoundUp(q, rest);
  if (exponent < kMin) {
    // A denormal, or the smallest normal if rounding carried into the integer bit, which
    // lands exactly in the exponent field.
    return sign | rounded;
  }
  if ((rounded >> P) != 0) {
    rounded >>= 1;
    ++exponent;
    if (exponent > kMax) {
      faults |= kOverflow;
      return sign | kInfinity;
    }
  }
  const uint64_t biased = static_cast<uint64_t>(exponent + kMax);
  return sign | (biased << kFraction) | (rounded & ((uint64_t{1} << kFraction) - 1));
}

// The store to a 32-bit integer, rounded to nearest with ties to even or truncated.
template <bool kTruncate>
int32_t StoreInt32(SoftExtended v, unsigned& faults) {
  const uint32_t e = ExponentOf(v);
  if (e == kMaxExponent) {
    faults |= kInvalid;
    return INT32_MIN;
  }
  if (e < static_cast<uint32_t>(kBias - 1)) return 0;  // below 1/2: zero either way
  const int32_t exponent = static_cast<int32_t>(e) - kBias;
  if (exponent > 31) {
    faults |= kInvalid;
    return INT32_MIN;
  }
  const uint64_t m = v.Significand();
  const int shift = 63 - exponent;  // 32 to 64
  uint64_t q = shift == 64 ? 0 : m >> shift;
  if (!kTruncate) q += RoundUp(q, shift == 64 ? m : m << (64 - shift));
  // The sign applied without a branch: -q is ~q + 1, and 2^31 is as far as a negative goes.
  const uint64_t negative = SignOf(v) >> 15;
  if (q > (uint64_t{1} << 31) - 1 + negative) {
    faults |= kInvalid;
    return INT32_MIN;
  }
  return static_cast<int32_t>((static_cast<uint32_t>(q) ^ (0 - static_cast<uint32_t>(negative))) +
                              static_cast<uint32_t>(negative));
}

// ---- Widenings --------------------------------------------------------------------------

// An IEEE value with `kFraction` fraction bits, exponent bias kMax, taken into the format.
// A signalling NaN is an invalid operation, as the coprocessor's load of it is, and is
// taken quiet.
template <int kFraction, int kMax, int kExponentBits>
SoftExtended Widen(uint64_t bits, unsigned& faults) {
  const uint32_t sign = static_cast<uint32_t>(bits >> (kFraction + kExponentBits)) << 15;
  const uint32_t e = static_cast<uint32_t>(bits >> kFraction) & ((1u << kExponentBits) - 1);
  const uint64_t f = bits & ((uint64_t{1} << kFraction) - 1);
  if (e == (1u << kExponentBits) - 1) {
    if (f == 0) return Infinity(sign);
    if ((f >> (kFraction - 1)) == 0) faults |= kInvalid;
    return SoftExtended::FromBits(static_cast<uint16_t>(sign | kMaxExponent),
                                  kIntegerBit | kQuietBit | (f << (63 - kFraction)));
  }
  if (e == 0) {
    if (f == 0) return Zero(sign);
    // A denormal of the narrower format is a normal here: f * 2^(1 - kMax - kFraction).
    const int shift = wide::CountLeadingZeros(f);
    const int32_t exponent = 1 - kMax - kFraction + 63 - shift;
    return SoftExtended::FromBits(static_cast<uint16_t>(sign | (exponent + kBias)), f << shift);
  }
  return SoftExtended::FromBits(
      static_cast<uint16_t>(sign | (static_cast<int32_t>(e) - kMax + kBias)),
      (kIntegerBit | (f << (63 - kFraction))));
}

}  // namespace

// Each public operation reports its faults itself, those of the routines for the rare cases
// too, with its own return address, a place in the code that asked for the operation, taken
// only once there is a fault to report. They are never inlined, so that this address is the
// caller's, and none calls another.

NUMBERS_NOINLINE SoftExtended SoftExtended::FromSingle(float v) {
  unsigned faults = 0;
  const SoftExtended r = Widen<23, 127, 8>(std::bit_cast<uint32_t>(v), faults);
  if (faults != 0) [[unlikely]]
    Report(faults, NUMBERS_RETURN_ADDRESS());
  return r;
}

NUMBERS_NOINLINE SoftExtended SoftExtended::FromDouble(double v) {
  unsigned faults = 0;
  const SoftExtended r = Widen<52, 1023, 11>(std::bit_cast<uint64_t>(v), faults);
  if (faults != 0) [[unlikely]]
    Report(faults, NUMBERS_RETURN_ADDRESS());
  return r;
}

NUMBERS_NOINLINE SoftExtended SoftExtended::FromInt32(int32_t v) {
  if (v == 0) return SoftExtended{};
  const uint32_t sign = v < 0 ? 0x8000u : 0;
  const uint64_t magnitude =
      v < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(v)) : static_cast<uint64_t>(v);
  const int shift = wide::CountLeadingZeros(magnitude);
  return FromBits(static_cast<uint16_t>(sign | static_cast<uint32_t>(kBias + 63 - shift)),
                  magnitude << shift);
}

NUMBERS_NOINLINE SoftExtended operator+(SoftExtended a, SoftExtended b) {
  const uint32_t ea = ExponentOf(a), eb = ExponentOf(b);
  if (BothNormal(ea, eb)) [[likely]] {
    const SoftExtended r = AddParts(Parts{SignOf(a), static_cast<int32_t>(ea), a.Significand()},
                                    Parts{SignOf(b), static_cast<int32_t>(eb), b.Significand()});
    if (ExponentOf(r) == kMaxExponent) [[unlikely]]
      Report(kOverflow, NUMBERS_RETURN_ADDRESS());
    return r;
  }
  unsigned faults = 0;
  const SoftExtended r = AddRare(a, b, 0, faults);
  if (faults != 0) [[unlikely]]
    Report(faults, NUMBERS_RETURN_ADDRESS());
  return r;
}

NUMBERS_NOINLINE SoftExtended operator-(SoftExtended a, SoftExtended b) {
  const uint32_t ea = ExponentOf(a), eb = ExponentOf(b);
  if (BothNormal(ea, eb)) [[likely]] {
    const SoftExtended r =
        AddParts(Parts{SignOf(a), static_cast<int32_t>(ea), a.Significand()},
                 Parts{SignOf(b) ^ 0x8000u, static_cast<int32_t>(eb), b.Significand()});
    if (ExponentOf(r) == kMaxExponent) [[unlikely]]
      Report(kOverflow, NUMBERS_RETURN_ADDRESS());
    return r;
  }
  unsigned faults = 0;
  const SoftExtended r = AddRare(a, b, 0x8000u, faults);
  if (faults != 0) [[unlikely]]
    Report(faults, NUMBERS_RETURN_ADDRESS());
  return r;
}

NUMBERS_NOINLINE SoftExtended operator*(SoftExtended a, SoftExtended b) {
  const uint32_t ea = ExponentOf(a), eb = ExponentOf(b);
  if (BothNormal(ea, eb)) [[likely]] {
    const SoftExtended r =
        MultiplyParts(SignOf(a) ^ SignOf(b), Parts{0, static_cast<int32_t>(ea), a.Significand()},
                      Parts{0, static_cast<int32_t>(eb), b.Significand()});
    if (ExponentOf(r) == kMaxExponent) [[unlikely]]
      Report(kOverflow, NUMBERS_RETURN_ADDRESS());
    return r;
  }
  unsigned faults = 0;
  const SoftExtended r = MultiplyRare(a, b, faults);
  if (faults != 0) [[unlikely]]
    Report(faults, NUMBERS_RETURN_ADDRESS());
  return r;
}

NUMBERS_NOINLINE SoftExtended operator/(SoftExtended a, SoftExtended b) {
  const uint32_t ea = ExponentOf(a), eb = ExponentOf(b);
  if (BothNormal(ea, eb)) [[likely]] {
    const SoftExtended r =
        DivideParts(SignOf(a) ^ SignOf(b), Parts{0, static_cast<int32_t>(ea), a.Significand()},
                    Parts{0, static_cast<int32_t>(eb), b.Significand()});
    if (ExponentOf(r) == kMaxExponent) [[unlikely]]
      Report(kOverflow, NUMBERS_RETURN_ADDRESS());
    return r;
  }
  unsigned faults = 0;
  const SoftExtended r = DivideRare(a, b, faults);
  if (faults != 0) [[unlikely]]
    Report(faults, NUMBERS_RETURN_ADDRESS());
  return r;
}

NUMBERS_NOINLINE SoftExtended Sqrt(SoftExtended a) {
  if (IsNormalExponent(a.SignExponent())) [[likely]] {  // also: the sign is clear
    return SqrtParts(Parts{0, static_cast<int32_t>(a.SignExponent()), a.Significand()});
  }
  unsigned faults = 0;
  const SoftExtended r = SqrtRare(a, faults);
  if (faults != 0) [[unlikely]]
    Report(faults, NUMBERS_RETURN_ADDRESS());
  return r;
}

NUMBERS_NOINLINE bool operator==(SoftExtended a, SoftExtended b) {
  unsigned faults = 0;
  const Order order = Compare(a, b, faults);
  if (faults != 0) [[unlikely]]
    Report(faults, NUMBERS_RETURN_ADDRESS());
  return order.equal;
}

NUMBERS_NOINLINE bool operator<(SoftExtended a, SoftExtended b) {
  unsigned faults = 0;
  const Order order = Compare(a, b, faults);
  if (faults != 0) [[unlikely]]
    Report(faults, NUMBERS_RETURN_ADDRESS());
  return order.less;
}

NUMBERS_NOINLINE bool operator<=(SoftExtended a, SoftExtended b) {
  unsigned faults = 0;
  const Order order = Compare(a, b, faults);
  if (faults != 0) [[unlikely]]
    Report(faults, NUMBERS_RETURN_ADDRESS());
  return order.less | order.equal;
}

NUMBERS_NOINLINE bool operator>(SoftExtended a, SoftExtended b) {
  unsigned faults = 0;
  const Order order = Compare(b, a, faults);
  if (faults != 0) [[unlikely]]
    Report(faults, NUMBERS_RETURN_ADDRESS());
  return order.less;
}

NUMBERS_NOINLINE bool operator>=(SoftExtended a, SoftExtended b) {
  unsigned faults = 0;
  const Order order = Compare(b, a, faults);
  if (faults != 0) [[unlikely]]
    Report(faults, NUMBERS_RETURN_ADDRESS());
  return order.less | order.equal;
}

NUMBERS_NOINLINE float SoftExtended::ToSingle() const {
  unsigned faults = 0;
  const uint64_t bits = StoreBits<24, -126, 127>(*this, faults);
  if (faults != 0) [[unlikely]]
    Report(faults, NUMBERS_RETURN_ADDRESS());
  return std::bit_cast<float>(static_cast<uint32_t>(bits));
}

NUMBERS_NOINLINE double SoftExtended::ToDouble() const {
  unsigned faults = 0;
  const uint64_t bits = StoreBits<53, -1022, 1023>(*this, faults);
  if (faults != 0) [[unlikely]]
    Report(faults, NUMBERS_RETURN_ADDRESS());
  return std::bit_cast<double>(bits);
}

NUMBERS_NOINLINE int32_t SoftExtended::RoundToInt32() const {
  unsigned faults = 0;
  const int32_t r = StoreInt32<false>(*this, faults);
  if (faults != 0) [[unlikely]]
    Report(faults, NUMBERS_RETURN_ADDRESS());
  return r;
}

NUMBERS_NOINLINE int32_t SoftExtended::TruncToInt32() const {
  unsigned faults = 0;
  const int32_t r = StoreInt32<true>(*this, faults);
  if (faults != 0) [[unlikely]]
    Report(faults, NUMBERS_RETURN_ADDRESS());
  return r;
}

}  // namespace numbers
