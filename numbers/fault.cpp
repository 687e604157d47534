#include "numbers/fault.h"

#include <atomic>

#ifndef VIEWER_HARDWARE_EXTENDED
#define VIEWER_HARDWARE_EXTENDED 0
#endif

#if VIEWER_HARDWARE_EXTENDED
#include <cfenv>
#endif

namespace numbers {
namespace {

// Atomics, so that a fault found on any thread is seen whole; the order of faults among
// themselves does not matter, only that each is recorded.
std::atomic<FaultHandler> gHandler{nullptr};
std::atomic<unsigned> gRecorded{0};

#if VIEWER_HARDWARE_EXTENDED
constexpr int kHardwareFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

unsigned HardwareFaults() {
  const int raised = std::fetestexcept(kHardwareFlags);
  unsigned faults = 0;
  if (raised & FE_INVALID) faults |= static_cast<unsigned>(Fault::kInvalid);
  if (raised & FE_DIVBYZERO) faults |= static_cast<unsigned>(Fault::kDivisionByZero);
  if (raised & FE_OVERFLOW) faults |= static_cast<unsigned>(Fault::kOverflow);
  return faults;
}
#endif

}  // namespace

void SetFaultHandler(FaultHandler handler) {
  gHandler.store(handler, std::memory_order_release);
}

void RaiseFault(Fault fault, const void* where) {
  gRecorded.fetch_or(static_cast<unsigned>(fault), std::memory_order_relaxed);
  if (const FaultHandler handler = gHandler.load(std::memory_order_acquire)) {
    handler(fault, where);
  }
}

unsigned RaisedFaults() {
  unsigned faults = gRecorded.load(std::memory_order_relaxed);
#if VIEWER_HARDWARE_EXTENDED
  faults |= HardwareFaults();
#endif
  return faults;
}

void ClearFaults() {
  gRecorded.store(0, std::memory_order_relaxed);
#if VIEWER_HARDWARE_EXTENDED
  std::feclearexcept(kHardwareFlags);
#endif
}

}  // namespace numbers
