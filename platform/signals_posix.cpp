// The watch of the signals on POSIX systems (signals.h): sigaction, and the terminal's modes
// for its echo of ^C.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/signals.h"

namespace platform {
namespace {

volatile sig_atomic_t g_interrupt = 0;
volatile sig_atomic_t g_interruptFromTerminal = 0;
volatile sig_atomic_t g_endingSignal = 0;

struct sigaction g_previousInterrupt;
struct sigaction g_previousTerminate;
struct sigaction g_previousHangUp;
struct sigaction g_previousPipe;

void OnInterrupt(int, siginfo_t* info, void*) {
  // The terminal's line discipline sends its signals as the kernel (SI_KERNEL); kill(2) and
  // its kin say who sent them.
  g_interruptFromTerminal = info != nullptr && info->si_code == SI_KERNEL ? 1 : 0;
  g_interrupt = 1;
}

void OnEndingSignal(int signal) {
  if (g_endingSignal == 0) g_endingSignal = signal;
}

// An ending signal ignored when the run started stays ignored, as the user meant it (nohup's
// SIGHUP). The interrupt is caught whatever came before: it is the program's break key.
void Install(int signal, const struct sigaction& action, struct sigaction* previous,
             bool keepIgnored) {
  sigaction(signal, nullptr, previous);
  if (keepIgnored && previous->sa_handler == SIG_IGN && (previous->sa_flags & SA_SIGINFO) == 0) {
    return;
  }
  sigaction(signal, &action, nullptr);
}

}  // namespace

SignalWatch::SignalWatch(bool endingSignals) : endingSignals_(endingSignals) {
  g_interrupt = 0;
  g_interruptFromTerminal = 0;
  g_endingSignal = 0;
  struct sigaction interrupt;
  std::memset(&interrupt, 0, sizeof interrupt);
  interrupt.sa_sigaction = OnInterrupt;
  interrupt.sa_flags = SA_SIGINFO;
  sigemptyset(&interrupt.sa_mask);
  Install(SIGINT, interrupt, &g_previousInterrupt, /*keepIgnored=*/false);
  if (endingSignals_) {
    struct sigaction ending;
    std::memset(&ending, 0, sizeof ending);
    ending.sa_handler = OnEndingSignal;
    sigemptyset(&ending.sa_mask);
    Install(SIGTERM, ending, &g_previousTerminate, /*keepIgnored=*/true);
    Install(SIGHUP, ending, &g_previousHangUp, /*keepIgnored=*/true);
    // Ignored, a broken pipe is only a failed write, which ends the run with exit code 1.
    Install(SIGPIPE, ending, &g_previousPipe, /*keepIgnored=*/true);
  }
}

SignalWatch::~SignalWatch() {
  sigaction(SIGINT, &g_previousInterrupt, nullptr);
  if (endingSignals_) {
    sigaction(SIGTERM, &g_previousTerminate, nullptr);
    sigaction(SIGHUP, &g_previousHangUp, nullptr);
    sigaction(SIGPIPE, &g_previousPipe, nullptr);
  }
}

Interrupt TakeInterrupt() {
  if (g_interrupt == 0) return {};
  g_interrupt = 0;
  return Interrupt{true, g_interruptFromTerminal != 0};
}

int EndingSignal() {
  return g_endingSignal;
}

// The kernel raised SIGPIPE itself, and the handler noted it.
void NoteFailedWrite(int) {}

bool TerminalEchoedInterrupt(std::FILE* console) {
  if (console == nullptr) return false;
  const int fd = fileno(console);
  termios modes{};
  if (fd < 0 || !isatty(fd) || tcgetattr(fd, &modes) != 0) return false;
  // With ECHO and ECHOCTL the line discipline writes "^C" as it raises the signal; without
  // ECHOCTL it echoes the bare control character, which shows nothing.
  if ((modes.c_lflag & ECHO) == 0 || (modes.c_lflag & ECHOCTL) == 0) return false;
  // The echo went to the controlling terminal, whose foreground group the interrupt reached:
  // the console is that terminal if its foreground group is ours (tcgetpgrp answers only
  // for the caller's controlling terminal).
  const pid_t foreground = tcgetpgrp(fd);
  return foreground >= 0 && foreground == getpgrp();
}

void EndBySignal(int signal) {
  std::fflush(nullptr);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  // Only a signal whose default action is not to end the process comes back here.
  std::_Exit(128 + signal);
}

}  // namespace platform
