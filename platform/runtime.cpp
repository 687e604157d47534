#include "platform/runtime.h"

#include "machine/exit_codes.h"
#include "numbers/fault.h"
#include "platform/runtime_system.h"

namespace platform {
namespace {

uintptr_t g_loadAddress = 0;
bool g_loadAddressKnown = false;

// Formatting by hand: this runs inside a signal or exception handler.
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
    g_loadAddress = os::ExecutableLoadAddress();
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
  os::InstallFaultTrap();
#endif
}

void RuntimeErrorExit(int number, const void* where) {
  char message[64];
  const size_t length = FormatMessage(message, number, CodeOffset(where));
  os::WriteErrorAndExit(message, length, number);
}

}  // namespace platform
