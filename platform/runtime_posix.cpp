// The runtime's error exit on POSIX systems: SIGFPE with the faulting instruction from the
// signal's context, the load address from the dynamic loader.
#include <signal.h>
#include <unistd.h>
#if !defined(__EMSCRIPTEN__)
#include <link.h>
#endif

#include <cfenv>
#include <cstring>

#include "machine/exit_codes.h"
#include "platform/runtime.h"
#include "platform/runtime_system.h"

namespace platform::os {
namespace {

#if !defined(__EMSCRIPTEN__)
// Stores the executable's load bias: the distance between its linked and its actual addresses, 0
// when it is not position-independent.
int FindLoadAddress(dl_phdr_info* info, size_t, void* data) {
  // The first object listed is the executable itself.
  *static_cast<uintptr_t*>(data) = info->dlpi_addr;
  // A nonzero result ends the walk, so no shared library listed later overwrites the address.
  return 1;
}
#endif

#if VIEWER_HARDWARE_EXTENDED
void OnFloatingPointFault(int, siginfo_t* info, void* context) {
  int number = machine::kErrorInvalidFloat;
  switch (info->si_code) {
    case FPE_INTDIV:
    case FPE_FLTDIV:
      number = machine::kErrorDivisionByZero;
      break;
    case FPE_FLTOVF:
      number = machine::kErrorFloatOverflow;
      break;
    default:
      number = machine::kErrorInvalidFloat;
      break;
  }
  const void* where = info->si_addr;
  if (context != nullptr) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    where = reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
  }
  // Does not return: going back from the handler would run the faulting instruction again and trap
  // again.
  RuntimeErrorExit(number, where);
}
#endif

}  // namespace

uintptr_t ExecutableLoadAddress() {
  uintptr_t address = 0;
#if !defined(__EMSCRIPTEN__)
  dl_iterate_phdr(FindLoadAddress, &address);
#endif
  return address;
}

void InstallFaultTrap() {
#if VIEWER_HARDWARE_EXTENDED
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnFloatingPointFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  // The handler is in place before any fault is unmasked below.
  sigaction(SIGFPE, &action, nullptr);
  SetX87ToExtendedPrecision();
  // A sticky flag left from earlier arithmetic could trap on the x87 as soon as its fault is
  // unmasked.
  std::feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
#endif
}

void WriteErrorAndExit(const char* text, size_t length, int number) {
  // write may take only part: after 10 of 30 bytes, the next call starts at byte 10 with 20 left.
  // An error ends the loop, and the exit still follows.
  while (length > 0) {
    const ssize_t written = write(STDERR_FILENO, text, length);
    if (written <= 0) break;
    text += written;
    length -= static_cast<size_t>(written);
  }
  _exit(number);
}

}  // namespace platform::os
