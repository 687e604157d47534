// The coprocessor itself, one instruction at a time, for holding SoftExtended against it:
// each operation loads its operands from memory, runs the one instruction and stores the
// result, so that nothing the compiler does (folding, keeping values in registers, choosing
// another instruction) comes between. The coprocessor runs as the process starts it:
// 64-bit precision, rounding to nearest, every fault masked, so that a fault shows as a
// sticky flag and the masked result.
//
// Only where long double is the x87 format (X87_HARDWARE is 1); elsewhere this header
// declares nothing.
#pragma once

#include <cfloat>

#if defined(__x86_64__) && LDBL_MANT_DIG == 64 && (defined(__GNUC__) || defined(__clang__))
#define X87_HARDWARE 1
#else
#define X87_HARDWARE 0
#endif

#if X87_HARDWARE

#include <cfenv>
#include <cstdint>
#include <cstring>

#include "numbers/fault.h"
#include "numbers/soft_extended.h"

namespace x87 {

inline long double FromSoft(numbers::SoftExtended v) {
  long double x = 0.0L;  // the six bytes of padding stay zero
  const uint64_t m = v.Significand();
  const uint16_t se = v.SignExponent();
  std::memcpy(&x, &m, sizeof m);
  std::memcpy(reinterpret_cast<unsigned char*>(&x) + 8, &se, sizeof se);
  return x;
}

inline numbers::SoftExtended ToSoft(long double x) {
  uint64_t m;
  uint16_t se;
  std::memcpy(&m, &x, sizeof m);
  std::memcpy(&se, reinterpret_cast<const unsigned char*>(&x) + 8, sizeof se);
  return numbers::SoftExtended::FromBits(se, m);
}

// The sticky flags as bits of numbers::Fault.
inline void ClearFlags() {
  std::feclearexcept(FE_ALL_EXCEPT);
}
inline unsigned Flags() {
  const int raised = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  unsigned faults = 0;
  if (raised & FE_INVALID) faults |= static_cast<unsigned>(numbers::Fault::kInvalid);
  if (raised & FE_DIVBYZERO) faults |= static_cast<unsigned>(numbers::Fault::kDivisionByZero);
  if (raised & FE_OVERFLOW) faults |= static_cast<unsigned>(numbers::Fault::kOverflow);
  return faults;
}

// The stack is left as found; the two clobbered registers are the two the operations push.
#define X87_CLOBBERS "st", "st(1)", "memory"

inline long double Add(long double a, long double b) {
  long double r;
  __asm__ volatile("fldt %2\n\tfldt %1\n\tfadd %%st(1), %%st\n\tfstpt %0\n\tfstp %%st(0)"
                   : "=m"(r)
                   : "m"(a), "m"(b)
                   : X87_CLOBBERS);
  return r;
}
inline long double Subtract(long double a, long double b) {  // a - b
  long double r;
  __asm__ volatile("fldt %2\n\tfldt %1\n\tfsub %%st(1), %%st\n\tfstpt %0\n\tfstp %%st(0)"
                   : "=m"(r)
                   : "m"(a), "m"(b)
                   : X87_CLOBBERS);
  return r;
}
inline long double Multiply(long double a, long double b) {
  long double r;
  __asm__ volatile("fldt %2\n\tfldt %1\n\tfmul %%st(1), %%st\n\tfstpt %0\n\tfstp %%st(0)"
                   : "=m"(r)
                   : "m"(a), "m"(b)
                   : X87_CLOBBERS);
  return r;
}
inline long double Divide(long double a, long double b) {  // a / b
  long double r;
  __asm__ volatile("fldt %2\n\tfldt %1\n\tfdiv %%st(1), %%st\n\tfstpt %0\n\tfstp %%st(0)"
                   : "=m"(r)
                   : "m"(a), "m"(b)
                   : X87_CLOBBERS);
  return r;
}
inline long double Sqrt(long double a) {
  long double r;
  __asm__ volatile("fldt %1\n\tfsqrt\n\tfstpt %0" : "=m"(r) : "m"(a) : X87_CLOBBERS);
  return r;
}

// The ordered comparison (FCOMI: any NaN is an invalid operation) of a with b.
struct Order {
  bool less, equal, unordered;
};
inline Order Compare(long double a, long double b) {
  bool carry, zero, parity;
  __asm__ volatile("fldt %4\n\tfldt %3\n\tfcomip %%st(1), %%st\n\tfstp %%st(0)"
                   : "=@ccc"(carry), "=@ccz"(zero), "=@ccp"(parity)
                   : "m"(a), "m"(b)
                   : X87_CLOBBERS);
  return Order{carry && !parity, zero && !parity, parity};
}

inline float StoreSingle(long double a) {
  float r;
  __asm__ volatile("fldt %1\n\tfstps %0" : "=m"(r) : "m"(a) : X87_CLOBBERS);
  return r;
}
inline double StoreDouble(long double a) {
  double r;
  __asm__ volatile("fldt %1\n\tfstpl %0" : "=m"(r) : "m"(a) : X87_CLOBBERS);
  return r;
}
inline int32_t StoreRounded(long double a) {  // under the rounding in force: to nearest
  int32_t r;
  __asm__ volatile("fldt %1\n\tfistpl %0" : "=m"(r) : "m"(a) : X87_CLOBBERS);
  return r;
}
inline int32_t StoreTruncated(long double a) {  // FISTTP: toward zero whatever the rounding
  int32_t r;
  __asm__ volatile("fldt %1\n\tfisttpl %0" : "=m"(r) : "m"(a) : X87_CLOBBERS);
  return r;
}

inline long double LoadSingle(float v) {
  long double r;
  __asm__ volatile("flds %1\n\tfstpt %0" : "=m"(r) : "m"(v) : X87_CLOBBERS);
  return r;
}
inline long double LoadDouble(double v) {
  long double r;
  __asm__ volatile("fldl %1\n\tfstpt %0" : "=m"(r) : "m"(v) : X87_CLOBBERS);
  return r;
}
inline long double LoadInt32(int32_t v) {
  long double r;
  __asm__ volatile("fildl %1\n\tfstpt %0" : "=m"(r) : "m"(v) : X87_CLOBBERS);
  return r;
}

#undef X87_CLOBBERS

}  // namespace x87

#endif  // X87_HARDWARE
