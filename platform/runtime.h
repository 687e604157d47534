// The runtime's error exit and the coprocessor set-up that feeds it.
#pragma once

#include <cfenv>
#include <cstdint>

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
// for calls into libraries whose arithmetic is not the program's.
class FaultsMasked {
 public:
  FaultsMasked() { std::feholdexcept(&saved_); }
  ~FaultsMasked() { std::fesetenv(&saved_); }
  FaultsMasked(const FaultsMasked&) = delete;
  FaultsMasked& operator=(const FaultsMasked&) = delete;

 private:
  std::fenv_t saved_;
};

}  // namespace platform
