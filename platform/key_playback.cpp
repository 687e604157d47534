/*
 * Plays a sorted script through one cursor that only moves forward, so no event is pushed twice; a
 * pass has to be announced before its draw test, which delivers against the pass announced last.
 */
#include "platform/key_playback.h"

#include <algorithm>
#include <utility>

namespace platform {

KeyPlayback::KeyPlayback(std::vector<KeyEvent> events) : events_(std::move(events)) {
  std::stable_sort(events_.begin(), events_.end(), [](const KeyEvent& a, const KeyEvent& b) {
    if (a.pass != b.pass) return a.pass < b.pass;
    return !a.duringPass && b.duringPass;
  });
}

void KeyPlayback::PassBegins(int64_t pass, KeyboardBuffer& buffer) {
  pass_ = pass;
  Deliver(false, buffer);
}

void KeyPlayback::DrawTestComes(KeyboardBuffer& buffer) {
  Deliver(true, buffer);
}

void KeyPlayback::Deliver(bool duringPass, KeyboardBuffer& buffer) {
  while (next_ < events_.size()) {
    const KeyEvent& event = events_[next_];
    // Overdue events count as due, so a pass that was not announced cannot hold back later ones.
    const bool due =
        event.pass < pass_ || (event.pass == pass_ && (duringPass || !event.duringPass));
    if (!due) break;
    buffer.Push(event.key);  // a full buffer drops the key, as a PC's does
    ++next_;
  }
}

}  // namespace platform
