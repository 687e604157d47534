// The few integer operations the software extended format needs beyond plain C++: the full
// 128-bit product of two 64-bit words, the division of a 128-bit number by a 64-bit one and
// the count of leading zero bits. Each uses the compiler's own form where there is one, and
// plain C++ otherwise, so that a compiler without `unsigned __int128` or the builtins needs
// nothing else changed. Defining NUMBERS_WIDE_PORTABLE to 1 (alike in every file of a
// program) picks the plain forms on any compiler (the tests build the format that way too);
// the plain forms are always there, in namespace portable, to be held against the others.
#pragma once

#include <cstdint>

#if !defined(NUMBERS_WIDE_PORTABLE)
#define NUMBERS_WIDE_PORTABLE 0
#endif

#if !NUMBERS_WIDE_PORTABLE && defined(__SIZEOF_INT128__)
#define NUMBERS_WIDE_INT128 1
#else
#define NUMBERS_WIDE_INT128 0
#endif

#if !NUMBERS_WIDE_PORTABLE && (defined(__GNUC__) || defined(__clang__))
#define NUMBERS_WIDE_BUILTINS 1
#else
#define NUMBERS_WIDE_BUILTINS 0
#endif

// The division instruction of x86-64 takes a 128-bit dividend, which the compilers' own
// 128-bit division does not use (it calls a general routine).
#if NUMBERS_WIDE_BUILTINS && defined(__x86_64__)
#define NUMBERS_WIDE_X86_DIVIDE 1
#else
#define NUMBERS_WIDE_X86_DIVIDE 0
#endif

namespace numbers::wide {

struct U128 {
  uint64_t hi;
  uint64_t lo;
  friend constexpr bool operator==(const U128&, const U128&) = default;
};

struct Quotient {
  uint64_t quotient;
  uint64_t remainder;
};

namespace portable {

inline constexpr U128 Multiply(uint64_t a, uint64_t b) {
  // Four products of 32-bit halves, each below 2^64. The three terms of the middle column
  // are each below 2^32, so their sum cannot overflow; its carry goes to the high word.
  const uint64_t aLo = a & 0xffffffffu, aHi = a >> 32;
  const uint64_t bLo = b & 0xffffffffu, bHi = b >> 32;
  const uint64_t ll = aLo * bLo;
  const uint64_t lh = aLo * bHi;
  const uint64_t hl = aHi * bLo;
  const uint64_t hh = aHi * bHi;
  const uint64_t middle = (ll >> 32) + (lh & 0xffffffffu) + (hl & 0xffffffffu);
  return U128{hh + (lh >> 32) + (hl >> 32) + (middle >> 32), (middle << 32) | (ll & 0xffffffffu)};
}

inline constexpr int CountLeadingZeros(uint64_t v) {  // v != 0
  int n = 0;
  for (int step = 32; step > 0; step /= 2) {
    if ((v >> (64 - step)) == 0) {
      n += step;
      v <<= step;
    }
  }
  return n;
}

// (hi:lo) / d for hi < d, so that the quotient fits in 64 bits: long division in base 2^32
// after shifting d until its top bit is set (two quotient digits, each estimated from the
// top two digits of the remainder and the top digit of d and corrected at most twice).
inline constexpr Quotient Divide(uint64_t hi, uint64_t lo, uint64_t d) {
  const int s = CountLeadingZeros(d);
  d <<= s;
  // The dividend shifted by s: hi < d before, so hi << s with the top of lo still fits.
  const uint64_t top = s == 0 ? hi : (hi << s) | (lo >> (64 - s));
  lo <<= s;
  const uint64_t dHi = d >> 32, dLo = d & 0xffffffffu;
  const uint64_t lo1 = lo >> 32, lo0 = lo & 0xffffffffu;

  // First digit: (top : lo1) / d, top < d.
  uint64_t q1 = top / dHi;
  uint64_t r = top - q1 * dHi;
  while (q1 >> 32 != 0 || q1 * dLo > ((r << 32) | lo1)) {
    --q1;
    r += dHi;
    if (r >> 32 != 0) break;
  }
  const uint64_t rest = ((top << 32) | lo1) - q1 * d;  // below d, taken modulo 2^64

  // Second digit: (rest : lo0) / d.
  uint64_t q0 = rest / dHi;
  r = rest - q0 * dHi;
  while (q0 >> 32 != 0 || q0 * dLo > ((r << 32) | lo0)) {
    --q0;
    r += dHi;
    if (r >> 32 != 0) break;
  }
  const uint64_t remainder = ((rest << 32) | lo0) - q0 * d;
  return Quotient{(q1 << 32) | q0, remainder >> s};
}

}  // namespace portable

inline U128 Multiply(uint64_t a, uint64_t b) {
#if NUMBERS_WIDE_INT128
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return U128{static_cast<uint64_t>(p >> 64), static_cast<uint64_t>(p)};
#else
  return portable::Multiply(a, b);
#endif
}

inline int CountLeadingZeros(uint64_t v) {  // v != 0
#if NUMBERS_WIDE_BUILTINS
  return __builtin_clzll(v);
#else
  return portable::CountLeadingZeros(v);
#endif
}

// (hi:lo) / d and its remainder; the caller keeps hi < d, so that the quotient fits.
inline Quotient Divide(uint64_t hi, uint64_t lo, uint64_t d) {
#if NUMBERS_WIDE_X86_DIVIDE
  uint64_t quotient, remainder;
  __asm__("divq %4" : "=a"(quotient), "=d"(remainder) : "a"(lo), "d"(hi), "rm"(d) : "cc");
  return Quotient{quotient, remainder};
#elif NUMBERS_WIDE_INT128
  const unsigned __int128 n = (static_cast<unsigned __int128>(hi) << 64) | lo;
  const uint64_t quotient = static_cast<uint64_t>(n / d);
  return Quotient{quotient, lo - quotient * d};
#else
  return portable::Divide(hi, lo, d);
#endif
}

}  // namespace numbers::wide
