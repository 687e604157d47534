// What the runtime's error exit needs of the system it runs on: one source file per system
// (runtime_posix.cpp, runtime_windows.cpp) gives these.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::os {

// The address the executable itself is loaded at, from which the error exit's offsets count.
uintptr_t ExecutableLoadAddress();

// Sets the coprocessor to the extended format's precision with rounding to nearest, unmasks
// invalid operation, division by zero and overflow in both floating-point units, and routes
// their traps to RuntimeErrorExit with the faulting instruction's address. Only where the
// hardware's extended format is the program's.
void InstallFaultTrap();

// Writes `length` bytes of `text` to standard error and ends the process at once with exit
// code `number`, running no handlers: safe inside a signal or exception handler.
[[noreturn]] void WriteErrorAndExit(const char* text, size_t length, int number);

// The x87 rounds every result to its precision control's width: 64 bits, the extended
// format's, with rounding to nearest. Linux starts a process so, but not every system does
// (Windows starts threads at 53 bits), so the program says it.
inline void SetX87ToExtendedPrecision() {
#if defined(__x86_64__) || defined(__i386__)
  uint16_t control = 0;
  asm volatile("fnstcw %0" : "=m"(control));
  control = static_cast<uint16_t>((control & ~0x0c00u) | 0x0300u);  // nearest; 64 bits
  asm volatile("fldcw %0" : : "m"(control));
#endif
}

}  // namespace platform::os
