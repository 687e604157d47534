// The signals a run answers: an interrupt from the terminal (SIGINT) is the program's break
// request, as Ctrl+Break is; SIGTERM and SIGHUP end the run by the signal once its outputs
// are cleaned up, and so does SIGPIPE when a reader of the standard output has gone. The handlers
// only note what arrived; the backends act on it at their next look at the keyboard.
#pragma once

#include <cstdio>

namespace platform {

// Watches SIGINT (and, with `endingSignals`, SIGTERM, SIGHUP and SIGPIPE) while it lives and puts
// the previous dispositions back after. One watch at a time: a run has one.
class SignalWatch {
 public:
  explicit SignalWatch(bool endingSignals);
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  bool endingSignals_;
};

// A pending SIGINT, taken once. `fromTerminal` tells a key typed at the terminal (which the
// terminal may have echoed) from a signal sent by another process.
struct Interrupt {
  bool pending = false;
  bool fromTerminal = false;
};
Interrupt TakeInterrupt();

// SIGTERM, SIGHUP or SIGPIPE, once one has arrived; 0 before.
int EndingSignal();

// Thrown out of a run when an ending signal has arrived, so that the outputs can be cleaned
// up on the way out.
struct EndedBySignal {
  int signal;
};

// Whether the terminal has already shown "^C" for an interrupt typed there, so that the
// program's own "^C" on `console` would show it twice: `console` is the controlling
// terminal and that terminal echoes control characters as ^X.
bool TerminalEchoedInterrupt(std::FILE* console);

// A write of an output failed with errno `number`. Where the system does not raise SIGPIPE
// for a broken pipe (the node host ignores it), EPIPE counts as that ending signal.
void NoteFailedWrite(int number);

// Ends the process by `signal` with its default action, as if the program had never caught
// it, so that the parent sees the signal and not an exit code.
[[noreturn]] void EndBySignal(int signal);

}  // namespace platform
