// The console's events on Windows, through SetConsoleCtrlHandler: Ctrl+C and Ctrl+Break are
// the program's break request, as SIGINT is on POSIX; closing the console, logging off and
// shutting down end the run as SIGTERM does, once its outputs are cleaned up. The handler
// runs on a thread of its own that the system starts for the event.
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/signals.h"

namespace platform {
namespace {

volatile LONG g_interrupt = 0;
volatile LONG g_endingSignal = 0;
volatile LONG g_watchingEndings = 0;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      InterlockedExchange(&g_interrupt, 1);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (g_watchingEndings == 0) return FALSE;
      InterlockedCompareExchange(&g_endingSignal, SIGTERM, 0);
      // The system ends the process as soon as this returns: the run cleans up at its next
      // look at the keyboard and ends the process itself (EndBySignal) within the system's
      // grace period, seconds, while this thread waits.
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

SignalWatch::SignalWatch(bool endingSignals) : endingSignals_(endingSignals) {
  g_interrupt = 0;
  g_endingSignal = 0;
  g_watchingEndings = endingSignals_ ? 1 : 0;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

SignalWatch::~SignalWatch() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  g_watchingEndings = 0;
}

Interrupt TakeInterrupt() {
  if (InterlockedExchange(&g_interrupt, 0) == 0) return {};
  // The console echoes nothing for Ctrl+C: the program shows its own "^C" whoever sent it.
  return Interrupt{true, false};
}

int EndingSignal() {
  return static_cast<int>(g_endingSignal);
}

// Windows has no SIGPIPE: a write to a pipe whose reader has gone fails with EPIPE, which
// ends the run as any failed write does (exit code 1), as on POSIX when SIGPIPE is ignored.
void NoteFailedWrite(int) {}

bool TerminalEchoedInterrupt(std::FILE*) {
  return false;
}

void EndBySignal(int signal) {
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(128 + signal));
}

}  // namespace platform
