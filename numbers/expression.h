// Expressions in the extended format, evaluated when they are stored (included by numbers.h).
//
// `Ext(v)` widens a single, an integer, a double, a 6-byte real or an extended value exactly
// and starts a term; + - * / and Sqrt build terms; a store (ToSingle, RoundToInt32,
// TruncToInt32, Real48::FromExtended, IsNegative) evaluates one, rounding every operation to
// the extended format as the coprocessor does and the result once, to the store's format.
//
// With the hardware's extended format the store evaluates the term in `long double`. With
// our own it first works the term out in doubles:
//
//  1. The operands of the last operation are known exactly: every leaf is exact in a double,
//     and an inner operation is used only where its double result is exact: a product of two
//     singles always is (48 bits; at least 2^-298 and at most 2^256 in magnitude), a sum or a
//     difference when its rounding error, found exactly by the two-sum, is zero. Exact in a
//     double, such a value is exact in extended too, so both formats start the last
//     operation from the same operands.
//  2. The last operation is rounded once in a double, s = round53(t), while the coprocessor
//     rounds e = round64(t) of the same exact t. A store's boundaries are the values at which
//     its rounding changes: the midpoints between two singles, between two 6-byte reals, the
//     half-integers for rounding to an integer, the integers for truncation. Every boundary
//     has at most 41 significant bits, so both formats represent it. Say s is not a
//     boundary, and lies between the boundaries b1 < s < b2. Rounding is monotonic, so
//     t <= b1 would give s <= b1: hence b1 < t < b2, and e lies in [b1, b2]. And e = b1 would
//     put t within half a 64-bit unit of b1, far nearer than half a 53-bit unit, so that s
//     would be b1 too. So b1 < e < b2: e and s store the same.
//  3. When s is a boundary, it is decided if the last operation was exact (t = s = e): the
//     error-free transforms tell (the two-sum for sums, the fused remainder for products and
//     quotients). Otherwise, and wherever a value leaves the ranges the argument assumes (a
//     store out of range, a value in the 6-byte format's lowest binades, an infinity or a
//     NaN), the term is evaluated in SoftExtended, which raises the faults.
//
// So a store is one double operation, a few bit tests and, in a few cases in a billion, an
// evaluation in SoftExtended.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace numbers {

// The shortcuts need singles and doubles rounded once, to their own precision: not where the
// compiler keeps them in x87 registers (32-bit x86), which rounds them twice.
inline constexpr bool kDoublesRoundOnce = FLT_EVAL_METHOD == 0;
inline constexpr bool kStoresDecidedWithoutExtended = !kHardwareExtended && kDoublesRoundOnce;

// The leaves.
struct SingleTerm {
  static constexpr bool kTerm = true;
  float v;
  Extended Evaluate() const { return WidenSingle(v); }
};
struct IntegerTerm {
  static constexpr bool kTerm = true;
  int32_t v;
  Extended Evaluate() const { return WidenInt32(v); }
};
struct DoubleTerm {  // a double's value, or a 6-byte real's
  static constexpr bool kTerm = true;
  double v;
  Extended Evaluate() const { return WidenDouble(v); }
};
struct ExtendedTerm {
  static constexpr bool kTerm = true;
  Extended v;
  Extended Evaluate() const { return v; }
};

template <typename T>
concept Term = requires {
  requires T::kTerm;
};

template <char Op, Term A, Term B>
struct BinaryTerm {
  static constexpr bool kTerm = true;
  A a;
  B b;
  [[gnu::always_inline]] Extended Evaluate() const {
    if constexpr (Op == '+') return a.Evaluate() + b.Evaluate();
    if constexpr (Op == '-') return a.Evaluate() - b.Evaluate();
    if constexpr (Op == '*') return a.Evaluate() * b.Evaluate();
    if constexpr (Op == '/') return a.Evaluate() / b.Evaluate();
  }
};

template <Term A>
struct NegatedTerm {
  static constexpr bool kTerm = true;
  A a;
  [[gnu::always_inline]] Extended Evaluate() const { return -a.Evaluate(); }
};

template <Term A>
struct RootTerm {
  static constexpr bool kTerm = true;
  A a;
  [[gnu::always_inline]] Extended Evaluate() const { return Sqrt(a.Evaluate()); }
};

// Exact widenings. Narrower integers promote to int32_t.
inline SingleTerm Ext(float v) {
  return SingleTerm{v};
}
inline IntegerTerm Ext(int32_t v) {
  return IntegerTerm{v};
}
inline DoubleTerm Ext(double v) {
  return DoubleTerm{v};
}
inline DoubleTerm Ext(Real48 v) {
  return DoubleTerm{v.AsDouble()};
}
inline ExtendedTerm Ext(Extended v) {
  return ExtendedTerm{v};
}

template <Term A, Term B>
BinaryTerm<'+', A, B> operator+(A a, B b) {
  return {a, b};
}
template <Term A, Term B>
BinaryTerm<'-', A, B> operator-(A a, B b) {
  return {a, b};
}
template <Term A, Term B>
BinaryTerm<'*', A, B> operator*(A a, B b) {
  return {a, b};
}
template <Term A, Term B>
BinaryTerm<'/', A, B> operator/(A a, B b) {
  return {a, b};
}
template <Term A>
NegatedTerm<A> operator-(A a) {
  return {a};
}
inline SingleTerm operator-(SingleTerm a) {  // a single's negative is a single
  return {-a.v};
}
template <Term A>
RootTerm<A> Sqrt(A a) {
  return {a};
}
// The cosine and the sine of the step angles (numbers.h), as terms.
template <Term A>
ExtendedTerm Cos(A a) {
  return {Cos(a.Evaluate())};
}
template <Term A>
ExtendedTerm Sin(A a) {
  return {Sin(a.Evaluate())};
}

namespace detail {

// A product that the doubles hold exactly by its operands' widths alone.
template <typename A, typename B>
inline constexpr bool kNarrowProduct =
    std::is_same_v<A, SingleTerm>&& std::is_same_v<B, SingleTerm>;

// The two-sum: the rounding error of s = a + b, exactly (zero when s is exact).
inline double SumError(double a, double b, double s) {
  const double bb = s - a;
  return (a - (s - bb)) + (b - bb);
}

template <char Op>
inline double Apply(double a, double b) {
  if constexpr (Op == '+') return a + b;
  if constexpr (Op == '-') return a - b;
  if constexpr (Op == '*') return a * b;
  if constexpr (Op == '/') return a / b;
}

// Whether s, the double result of a Op b on exact operands, is exact. A non-finite s is not.
template <char Op, typename A, typename B>
inline bool IsExact(double a, double b, double s) {
  if constexpr (Op == '+') return SumError(a, b, s) == 0.0;
  if constexpr (Op == '-') return SumError(a, -b, s) == 0.0;
  if constexpr (Op == '*') {
    if constexpr (kNarrowProduct<A, B>) return true;
    // Two 32-bit integers: whole, so exact below 2^53.
    if constexpr (std::is_same_v<A, IntegerTerm> && std::is_same_v<B, IntegerTerm>) {
      return std::fabs(s) < 0x1p53;
    }
    return std::isfinite(s) && std::fma(a, b, -s) == 0.0 && (s != 0.0 || a == 0.0 || b == 0.0);
  }
  if constexpr (Op == '/') {
    return std::isfinite(s) && b != 0.0 && std::fma(s, b, -a) == 0.0 && (s != 0.0 || a == 0.0);
  }
}

// The exact value of a term in a double, when the doubles can vouch for it.
inline bool ExactValue(const SingleTerm& t, double& v) {
  v = t.v;
  return true;
}
inline bool ExactValue(const IntegerTerm& t, double& v) {
  v = t.v;
  return true;
}
inline bool ExactValue(const DoubleTerm& t, double& v) {
  v = t.v;
  return true;
}
inline bool ExactValue(const ExtendedTerm&, double&) {
  return false;
}
template <Term A>
bool ExactValue(const RootTerm<A>&, double&) {
  return false;
}
template <Term A>
[[gnu::always_inline]] inline bool ExactValue(const NegatedTerm<A>& t, double& v) {
  if (!ExactValue(t.a, v)) return false;
  v = -v;
  return true;
}
template <char Op, Term A, Term B>
[[gnu::always_inline]] inline bool ExactValue(const BinaryTerm<Op, A, B>& t, double& v) {
  if constexpr (Op == '/') {
    return false;  // a quotient is rarely exact: only as the last operation
  } else {
    double a, b;
    if (!ExactValue(t.a, a) || !ExactValue(t.b, b)) return false;
    v = Apply<Op>(a, b);
    return IsExact<Op, A, B>(a, b, v);
  }
}

// The double rounding of the term's last operation, from exact operands.
template <Term T>
[[gnu::always_inline]] inline bool Rounded(const T& t, double& s) {
  return ExactValue(t, s);  // a leaf: nothing to round
}
template <Term A>
[[gnu::always_inline]] inline bool Rounded(const NegatedTerm<A>& t, double& s) {
  if (!Rounded(t.a, s)) return false;  // rounding to nearest is symmetric
  s = -s;
  return true;
}
template <char Op, Term A, Term B>
[[gnu::always_inline]] inline bool Rounded(const BinaryTerm<Op, A, B>& t, double& s) {
  double a, b;
  if (!ExactValue(t.a, a) || !ExactValue(t.b, b)) return false;
  s = Apply<Op>(a, b);
  return true;
}

// Whether the last operation's double result s lost nothing: asked only of terms that
// Rounded took, and only when s lands on a boundary.
template <Term T>
bool LastIsExact(const T&, double) {
  return true;
}
template <Term A>
bool LastIsExact(const NegatedTerm<A>& t, double s) {
  return LastIsExact(t.a, -s);
}
template <char Op, Term A, Term B>
bool LastIsExact(const BinaryTerm<Op, A, B>& t, double s) {
  double a = 0.0, b = 0.0;
  ExactValue(t.a, a);  // both succeeded in Rounded
  ExactValue(t.b, b);
  return IsExact<Op, A, B>(a, b, s);
}

inline uint64_t Bits(double v) {
  return std::bit_cast<uint64_t>(v);
}

// A single's rounding boundary: a double halfway between two neighbouring singles. For
// magnitudes from 2^-126 up, the 29 bits a single drops are 1 followed by zeros; below, the
// singles are the multiples of 2^-149, and the boundaries the odd multiples of 2^-150.
inline bool OnSingleBoundary(double s) {
  const uint64_t magnitude = Bits(s) & ~(uint64_t{1} << 63);
  if (magnitude - 1 < Bits(0x1p-126) - 1) [[unlikely]] {  // not 0, and below 2^-126
    const double u = std::fabs(s) * 0x1p150;  // below 2^24: whole numbers are exact integers
    return u == std::trunc(u) && (static_cast<int64_t>(u) & 1) != 0;
  }
  return (magnitude & 0x1fffffff) == 0x10000000;  // 0 is not a boundary either
}

// A 6-byte real's: the 13 bits below its 40 are 1 followed by zeros. Magnitudes from 2^-120
// to below 2^126 stay clear of the format's smallest value and of its overflow.
inline bool Within48Range(double s) {
  const uint64_t exponent = (Bits(s) >> 52) & 0x7ff;
  return exponent >= 1023 - 120 && exponent <= 1023 + 125;
}
inline bool On48Boundary(double s) {
  return (Bits(s) & 0x1fff) == 0x1000;
}
// Halves away from zero: adding half of the last kept bit to the sign-magnitude pattern
// carries into the exponent by itself when the significand overflows.
inline double RoundAway48(double s) {
  return std::bit_cast<double>((Bits(s) + 0x1000) & ~uint64_t{0x1fff});
}

}  // namespace detail

[[gnu::always_inline]] inline float ToSingle(Extended v) {
  return StoreSingle(v);
}
[[gnu::always_inline]] inline int32_t RoundToInt32(Extended v) {
  return StoreRounded(v);
}
[[gnu::always_inline]] inline int32_t TruncToInt32(Extended v) {
  return StoreTruncated(v);
}

namespace detail {

// The stores worked out without extended: true when doubles (or singles) decide the stored
// value, which is then `out`; false when the term must be evaluated in extended.
template <Term T>
[[gnu::always_inline]] inline bool DecideSingle(const T& t, float& out) {
  double s;
  if (!Rounded(t, s) || !(std::fabs(s) < 0x1p127)) return false;
  if (OnSingleBoundary(s) && !LastIsExact(t, s)) [[unlikely]]
    return false;
  out = static_cast<float>(s);
  return true;
}

// One operation on two singles, stored as a single: the single operation itself. It rounds
// the exact result once to 24 bits, where the coprocessor rounds it to 64 bits first; with
// 64 >= 2 x 24 + 2 that first rounding never changes the second for + - x / (the classic
// bound for innocuous double rounding). Below 2^-126 the single's grid is coarser, but a sum
// of singles is a multiple of 2^-149 and lands on it exactly, a product has 48 bits, so its
// 64-bit rounding is exact, and a quotient a / b that is not a grid midpoint m lies at least
// 2^-150 ulp(b) / |b| >= 2^-174 from it, far beyond the 2^-190 of a 64-bit rounding there.
// An infinity or a NaN (the coprocessor's fault) is left to extended.
template <char Op>
[[gnu::always_inline]] inline bool DecideSingle(const BinaryTerm<Op, SingleTerm, SingleTerm>& t,
                                                float& out) {
  const float a = t.a.v, b = t.b.v;
  float r;
  if constexpr (Op == '+') r = a + b;
  if constexpr (Op == '-') r = a - b;
  if constexpr (Op == '*') r = a * b;
  if constexpr (Op == '/') r = a / b;
  if (!std::isfinite(r)) [[unlikely]]
    return false;
  out = r;
  return true;
}
// A single by an integer that a single holds (a count, say): the same.
template <char Op>
[[gnu::always_inline]] inline bool DecideSingle(const BinaryTerm<Op, SingleTerm, IntegerTerm>& t,
                                                float& out) {
  if (!(t.b.v >= -(1 << 24) && t.b.v <= (1 << 24))) [[unlikely]] {
    return DecideSingle(BinaryTerm<Op, DoubleTerm, DoubleTerm>{{t.a.v}, {double(t.b.v)}}, out);
  }
  return DecideSingle(BinaryTerm<Op, SingleTerm, SingleTerm>{t.a, {static_cast<float>(t.b.v)}},
                      out);
}

template <Term T>
[[gnu::always_inline]] inline bool DecideRounded(const T& t, int32_t& out) {
  double s;
  if (!Rounded(t, s) || !(std::fabs(s) < 0x1p30)) return false;
  const double nearest = NearestWhole(s);
  if (std::fabs(s - nearest) == 0.5 && !LastIsExact(t, s)) [[unlikely]]
    return false;
  out = static_cast<int32_t>(nearest);
  return true;
}

template <Term T>
[[gnu::always_inline]] inline bool DecideTruncated(const T& t, int32_t& out) {
  double s;
  if (!Rounded(t, s) || !(std::fabs(s) < 0x1p30)) return false;
  const auto whole = static_cast<int32_t>(s);  // toward zero
  if (s == whole && !LastIsExact(t, s)) [[unlikely]]
    return false;
  out = whole;
  return true;
}

// Rounding keeps the sign, and gives 0 only from 0 unless it underflows.
template <Term T>
[[gnu::always_inline]] inline bool DecideSign(const T& t, bool& negative) {
  double s;
  if (!Rounded(t, s) || std::isnan(s)) return false;
  if (s == 0.0 && !LastIsExact(t, s)) return false;
  negative = s < 0.0;
  return true;
}

template <Term T>
[[gnu::always_inline]] inline bool DecideReal48(const T& t, Real48& out) {
  double s;
  if (!Rounded(t, s)) return false;
  if (s == 0.0) {
    // Zero, or a value so small that any rounding of it is below 2^-128.
    out = Real48::FromExactDouble(0.0);
    return true;
  }
  if (!Within48Range(s)) return false;
  if (On48Boundary(s) && !LastIsExact(t, s)) [[unlikely]]
    return false;
  out = Real48::FromExactDouble(RoundAway48(s));
  return true;
}

}  // namespace detail

// One rounding, to single, to nearest with ties to even. Out of range: the overflow fault.
template <Term T>
[[gnu::always_inline]] inline float ToSingle(const T& t) {
  if constexpr (kStoresDecidedWithoutExtended) {
    float out;
    if (detail::DecideSingle(t, out)) [[likely]]
      return out;
  }
  return StoreSingle(t.Evaluate());
}

// To a 32-bit integer, nearest with ties to even. Out of range: an invalid operation.
template <Term T>
[[gnu::always_inline]] inline int32_t RoundToInt32(const T& t) {
  if constexpr (kStoresDecidedWithoutExtended) {
    int32_t out;
    if (detail::DecideRounded(t, out)) [[likely]]
      return out;
  }
  return StoreRounded(t.Evaluate());
}

// To a 32-bit integer, toward zero. Out of range: an invalid operation.
template <Term T>
[[gnu::always_inline]] inline int32_t TruncToInt32(const T& t) {
  if constexpr (kStoresDecidedWithoutExtended) {
    int32_t out;
    if (detail::DecideTruncated(t, out)) [[likely]]
      return out;
  }
  return StoreTruncated(t.Evaluate());
}

// Whether the term is below zero, strictly (-0 is not).
template <Term T>
[[gnu::always_inline]] inline bool IsNegative(const T& t) {
  if constexpr (kStoresDecidedWithoutExtended) {
    bool negative;
    if (detail::DecideSign(t, negative)) [[likely]]
      return negative;
  }
  return t.Evaluate() < WidenInt32(0);
}

// The store to single on every build, the hardware's extended format included: doubles first,
// wherever they round once, by the argument above; the term is evaluated in extended only
// where they do not decide. For the stages' loops, where an operation of the coprocessor's
// costs more than the few tests.
template <Term T>
[[gnu::always_inline]] inline float ToSingleTryingDoubles(const T& t) {
  if constexpr (kDoublesRoundOnce) {
    float out;
    if (detail::DecideSingle(t, out)) [[likely]]
      return out;
  }
  return StoreSingle(t.Evaluate());
}

template <typename E>
requires requires(const E& e) {
  e.Evaluate();
}
[[gnu::always_inline]] inline Real48 Real48::FromExtended(const E& e) {
  if constexpr (kStoresDecidedWithoutExtended) {
    Real48 out;
    if (detail::DecideReal48(e, out)) [[likely]]
      return out;
  }
  return FromExtended(e.Evaluate());
}

}  // namespace numbers
