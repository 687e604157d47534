/*
 * Runs the emulated PC without a window: each announced pass plays its scripted keys and numbers
 * the frames handed to the sink, while the pass limit and ending signals leave the program by
 * exception.
 */
#include "platform/headless_machine.h"

#include <utility>

#include "platform/signals.h"

namespace platform {

HeadlessMachine::HeadlessMachine(Options options)
    : EmulatedPc(EmulatedPc::Options{options.console, options.failAllocation}),
      keys_(std::move(options.keys)),
      passLimit_(options.passLimit),
      sink_(options.sink) {}

void HeadlessMachine::PassBegins(int64_t pass) {
  pass_ = pass;
  // With a limit of 1, pass 2 throws here, before its keys are played.
  if (pass_ > passLimit_) throw machine::ProgramExit{machine::kExitNormal};
  keys_.PassBegins(pass, Keyboard());
}

void HeadlessMachine::DrawTestComes() {
  keys_.DrawTestComes(Keyboard());
}

void HeadlessMachine::Poll() {
  if (const int signal = EndingSignal()) throw EndedBySignal{signal};
  TakeTerminalInterrupt();
}

void HeadlessMachine::Show(const uint8_t* pixels, const DacTable& dac) {
  if (sink_ != nullptr) sink_->FrameShown(pass_, pixels, dac);
}

}  // namespace platform
