// The runtime's error exit and the coprocessor set-up that feeds it.
#pragma once

#include <cfenv>
#include <cstdint>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace platform {

// Called once when the program starts (never by library code that tests share): unmasks
// the invalid-operation, division-by-zero and overflow faults of both floating-point units
// and routes a fault to the error exit.
void InstallRuntimeErrorExit();

// Writes "Runtime error N at ADDR." and a line break to standard error and ends the process
// with exit code N. ADDR is `where` as a hexadecimal offset from the executable's load
// address, so that `addr2line -e viewer ADDR` names the line.
[[noreturn]] void RuntimeErrorExit(int number, const void* where);

// The offset of a code address from the executable's load address.
uintptr_t CodeOffset(const void* where);

// Masks every floating-point fault while it lives and restores the caller's set-up after:
// for calls into libraries whose arithmetic is not the program's. On x86-64 both units: not
// every C library's feholdexcept masks SSE as well as the x87 (MinGW's leaves MXCSR as it
// was), so MXCSR is masked and restored here itself.
class FaultsMasked {
 public:
  FaultsMasked() {
#if defined(__x86_64__)
    mxcsr_ = _mm_getcsr();
#endif
    std::feholdexcept(&saved_);
#if defined(__x86_64__)
    _mm_setcsr((mxcsr_ | kMxcsrMasks) & ~kMxcsrFlags);
#endif
  }
  ~FaultsMasked() {
    std::fesetenv(&saved_);
#if defined(__x86_64__)
    _mm_setcsr(mxcsr_);
#endif
  }
  FaultsMasked(const FaultsMasked&) = delete;
  FaultsMasked& operator=(const FaultsMasked&) = delete;

 private:
  std::fenv_t saved_;
#if defined(__x86_64__)
  static constexpr unsigned kMxcsrFlags = 0x3f;    // the six sticky fault flags
  static constexpr unsigned kMxcsrMasks = 0x1f80;  // and their six masks
  unsigned mxcsr_;
#endif
};

}  // namespace platform
