// The runtime's error exit on Windows: a vectored exception handler, which sees a fault
// before any frame's handler does, with the faulting instruction from the exception's
// context; offsets count from the executable's image base.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <xmmintrin.h>

#include <cstdint>

#include "machine/exit_codes.h"
#include "platform/runtime.h"
#include "platform/runtime_system.h"

namespace platform::os {
namespace {

constexpr unsigned kInvalid = 0x01;
constexpr unsigned kDivisionByZero = 0x04;
constexpr unsigned kOverflow = 0x08;
constexpr unsigned kTrapped = kInvalid | kDivisionByZero | kOverflow;

// The error number of a floating-point trap: from the faults raised and not masked in
// either unit, the invalid operation first, then division by zero, then overflow (the order
// the Linux kernel reports them in), else from the exception's code. 0 for an exception that
// is not arithmetic's.
int ErrorNumberOf(const EXCEPTION_RECORD& record, const CONTEXT& context) {
  switch (record.ExceptionCode) {
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return machine::kErrorDivisionByZero;
    case EXCEPTION_INT_OVERFLOW:
      return machine::kErrorInvalidFloat;
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_UNDERFLOW:
    case STATUS_FLOAT_MULTIPLE_TRAPS:
    case STATUS_FLOAT_MULTIPLE_FAULTS:
      break;
    default:
      return 0;
  }
  const unsigned x87 = context.FltSave.StatusWord & ~context.FltSave.ControlWord;
  const unsigned sse = context.MxCsr & ~(context.MxCsr >> 7);
  const unsigned raised = (x87 | sse) & kTrapped;
  if ((raised & kInvalid) != 0) return machine::kErrorInvalidFloat;
  if ((raised & kDivisionByZero) != 0) return machine::kErrorDivisionByZero;
  if ((raised & kOverflow) != 0) return machine::kErrorFloatOverflow;
  switch (record.ExceptionCode) {
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
      return machine::kErrorDivisionByZero;
    case EXCEPTION_FLT_OVERFLOW:
      return machine::kErrorFloatOverflow;
    default:
      return machine::kErrorInvalidFloat;
  }
}

LONG CALLBACK OnException(EXCEPTION_POINTERS* exception) {
  const int number = ErrorNumberOf(*exception->ExceptionRecord, *exception->ContextRecord);
  if (number == 0) return EXCEPTION_CONTINUE_SEARCH;
  RuntimeErrorExit(number, reinterpret_cast<const void*>(exception->ContextRecord->Rip));
}

}  // namespace

uintptr_t ExecutableLoadAddress() {
  return reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
}

void InstallFaultTrap() {
  AddVectoredExceptionHandler(/*first=*/1, OnException);
  SetX87ToExtendedPrecision();
  // The flags cleared first, so that none raised before traps at once.
  asm volatile("fnclex");
  uint16_t control = 0;
  asm volatile("fnstcw %0" : "=m"(control));
  control = static_cast<uint16_t>(control & ~kTrapped);
  asm volatile("fldcw %0" : : "m"(control));
  constexpr unsigned kMxcsrFlags = 0x3f;
  _mm_setcsr(_mm_getcsr() & ~kMxcsrFlags & ~(kTrapped << 7));
}

void WriteErrorAndExit(const char* text, size_t length, int number) {
  // The line ends in a line feed alone, as on Linux, whoever set up the stream.
  _setmode(2, _O_BINARY);
  while (length > 0) {
    const int written = _write(2, text, static_cast<unsigned>(length));
    if (written <= 0) break;
    text += written;
    length -= static_cast<size_t>(written);
  }
  // At once, without the handlers and the libraries' detaching that ExitProcess runs.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(number));
  ExitProcess(static_cast<UINT>(number));
}

}  // namespace platform::os
