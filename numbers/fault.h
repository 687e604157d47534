// The arithmetic faults of the program and where they go.
//
// The program runs its arithmetic with the invalid-operation, division-by-zero and overflow
// faults unmasked: any of them ends the program through the runtime's error exit. The number
// types detect these faults themselves (where the processor has no traps, and for the stores
// to the 6-byte format, which no processor has) and report them here; the runtime installs
// the handler that ends the program. With no handler installed a fault is masked: it is
// recorded, and the operation delivers the coprocessor's default result (an infinity, the
// indefinite NaN or the integer indefinite), which is what tests look at.
#pragma once

#include <cstdint>

namespace numbers {

enum class Fault : uint8_t {
  kInvalid = 1,         // 0/0, the square root of a negative, an integer store out of range
  kDivisionByZero = 2,  // a finite non-zero value divided by zero
  kOverflow = 4,        // a result, or a store to single or to a 6-byte real, out of range
};

// `where` is the code that failed: the faulting instruction, or the return address of the
// routine that found the fault, which lies in the caller's line.
using FaultHandler = void (*)(Fault fault, const void* where);

// The handler the runtime installs at start-up; nullptr masks every fault again.
void SetFaultHandler(FaultHandler handler);

// Records the fault, then calls the handler. Returns only when there is none: the caller
// then delivers the masked result.
[[gnu::cold]] void RaiseFault(Fault fault, const void* where);

// The faults recorded since the last ClearFaults, as bits of Fault. Where the hardware's own
// extended format is in use, the hardware's sticky flags count as well.
unsigned RaisedFaults();
void ClearFaults();

}  // namespace numbers
