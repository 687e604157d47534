// The signals of a run on the WebAssembly command line. The program runs in a worker thread
// of its host (viewer-cli.js), whose main thread takes SIGINT, SIGTERM and SIGHUP while the
// run lasts and notes them in memory shared with the worker; the program looks there as
// natively it looks at what its handlers noted, at each look at the keyboard.
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/signals.h"

// In signals_library.js.
extern "C" {
void viewer_js_watch_signals(int endingSignals);
void viewer_js_unwatch_signals();
int viewer_js_take_interrupt();
int viewer_js_ending_signal();
void viewer_js_note_ending_signal(int signal);
[[noreturn]] void viewer_js_end_by_signal(int signal);
}

namespace platform {

SignalWatch::SignalWatch(bool endingSignals) : endingSignals_(endingSignals) {
  viewer_js_watch_signals(endingSignals_ ? 1 : 0);
}

SignalWatch::~SignalWatch() {
  viewer_js_unwatch_signals();
}

// The host cannot tell who sent a signal, and no terminal echoes into a worker.
Interrupt TakeInterrupt() {
  if (viewer_js_take_interrupt() == 0) return {};
  return Interrupt{true, false};
}

int EndingSignal() {
  return viewer_js_ending_signal();
}

// Node ignores SIGPIPE for itself: a broken pipe shows only as EPIPE, which ends the run as
// the signal would natively.
void NoteFailedWrite(int number) {
  if (number == EPIPE) viewer_js_note_ending_signal(SIGPIPE);
}

bool TerminalEchoedInterrupt(std::FILE*) {
  return false;
}

void EndBySignal(int signal) {
  std::fflush(nullptr);
  viewer_js_end_by_signal(signal);
}

}  // namespace platform
