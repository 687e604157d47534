#include "platform/headless_machine.h"

#include <algorithm>
#include <utility>

#include "platform/signals.h"

namespace platform {

HeadlessMachine::HeadlessMachine(Options options)
    : EmulatedPc(EmulatedPc::Options{options.console, options.failAllocation}),
      keys_(std::move(options.keys)),
      passLimit_(options.passLimit),
      sink_(options.sink) {
  std::stable_sort(keys_.begin(), keys_.end(), [](const KeyEvent& a, const KeyEvent& b) {
    if (a.pass != b.pass) return a.pass < b.pass;
    return !a.duringPass && b.duringPass;
  });
}

void HeadlessMachine::PassBegins(int64_t pass) {
  pass_ = pass;
  if (pass_ > passLimit_) throw machine::ProgramExit{machine::kExitNormal};
  Deliver(false);
}

void HeadlessMachine::DrawTestComes() {
  Deliver(true);
}

void HeadlessMachine::Deliver(bool duringPass) {
  while (nextEvent_ < keys_.size()) {
    const KeyEvent& event = keys_[nextEvent_];
    const bool due =
        event.pass < pass_ || (event.pass == pass_ && (duringPass || !event.duringPass));
    if (!due) break;
    Keyboard().Push(event.key);  // a full buffer drops the key, as a PC's does
    ++nextEvent_;
  }
}

void HeadlessMachine::Poll() {
  if (const int signal = EndingSignal()) throw EndedBySignal{signal};
  TakeTerminalInterrupt();
}

void HeadlessMachine::Show(const uint8_t* pixels, const DacTable& dac) {
  if (sink_ != nullptr) sink_->FrameShown(pass_, pixels, dac);
}

}  // namespace platform
