#include "platform/runtime.h"

#if !defined(__EMSCRIPTEN__)
#include <link.h>
#endif
#include <signal.h>
#include <unistd.h>

#include <cfenv>
#include <cstring>

#include "machine/exit_codes.h"
#include "numbers/fault.h"

namespace platform {
namespace {

uintptr_t g_loadAddress = 0;
bool g_loadAddressKnown = false;

#if !defined(__EMSCRIPTEN__)
int FindLoadAddress(dl_phdr_info* info, size_t, void* data) {
  // The first object listed is the executable itself.
  *static_cast<uintptr_t*>(data) = info->dlpi_addr;
  return 1;
}
#endif

#if VIEWER_HARDWARE_EXTENDED
// The x87 rounds every result to its precision control's width: 64 bits, the extended
// format's, with rounding to nearest. Linux starts a process so, but not every system does
// (Windows starts threads at 53 bits), so the program says it.
void SetX87ToExtendedPrecision() {
  uint16_t control = 0;
  asm volatile("fnstcw %0" : "=m"(control));
  control = static_cast<uint16_t>((control & ~0x0c00u) | 0x0300u);  // nearest; 64 bits
  asm volatile("fldcw %0" : : "m"(control));
}
#endif

void WriteAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, text, length);
    if (written <= 0) return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}

// Formatting by hand: this runs inside a signal handler.
size_t FormatMessage(char* out, int number, uintptr_t offset) {
  size_t n = 0;
  const char* prefix = "Runtime error ";
  for (const char* p = prefix; *p; ++p) out[n++] = *p;
  char digits[12];
  int d = 0;
  unsigned value = static_cast<unsigned>(number);
  do {
    digits[d++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (d > 0) out[n++] = digits[--d];
  const char* at = " at 0x";
  for (const char* p = at; *p; ++p) out[n++] = *p;
  char hex[16];
  int h = 0;
  do {
    hex[h++] = "0123456789abcdef"[offset & 15];
    offset >>= 4;
  } while (offset != 0);
  while (h > 0) out[n++] = hex[--h];
  out[n++] = '.';
  out[n++] = '\n';
  return n;
}

int ErrorNumber(numbers::Fault fault) {
  switch (fault) {
    case numbers::Fault::kDivisionByZero:
      return machine::kErrorDivisionByZero;
    case numbers::Fault::kOverflow:
      return machine::kErrorFloatOverflow;
    case numbers::Fault::kInvalid:
      break;
  }
  return machine::kErrorInvalidFloat;
}

// A fault the number types found themselves. `where` is a return address, the instruction
// after the call: one byte back lies within the call, in the line that asked for it.
void OnFoundFault(numbers::Fault fault, const void* where) {
  RuntimeErrorExit(ErrorNumber(fault), static_cast<const char*>(where) - 1);
}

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
  RuntimeErrorExit(number, where);
}
#endif

}  // namespace

uintptr_t CodeOffset(const void* where) {
#if defined(__EMSCRIPTEN__)
  // WebAssembly code is not loaded at an address: Emscripten's return address is already the
  // offset of the call in the module's file (the .wasm), read off the engine's stack trace.
  // Where the frame it reads is JavaScript's, it sets the top bit and gives a line of script,
  // which names no code of ours: 0 then.
  g_loadAddressKnown = true;
  if ((reinterpret_cast<uintptr_t>(where) & 0x80000000u) != 0) return 0;
#else
  if (!g_loadAddressKnown) {
    dl_iterate_phdr(FindLoadAddress, &g_loadAddress);
    g_loadAddressKnown = true;
  }
#endif
  return reinterpret_cast<uintptr_t>(where) - g_loadAddress;
}

void InstallRuntimeErrorExit() {
  CodeOffset(nullptr);  // learn the load address now, not inside the handler
  numbers::SetFaultHandler(OnFoundFault);
#if VIEWER_HARDWARE_EXTENDED
  // The hardware's extended format faults in the coprocessor itself, and so do the doubles of
  // the fast forms: both units trap into the error exit. Our own format finds every fault in
  // its operations and stores, and needs no trap.
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnFloatingPointFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);
  SetX87ToExtendedPrecision();
  std::feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
#endif
}

void RuntimeErrorExit(int number, const void* where) {
  char message[64];
  const size_t length = FormatMessage(message, number, CodeOffset(where));
  WriteAll(STDERR_FILENO, message, length);
  _exit(number);
}

}  // namespace platform
