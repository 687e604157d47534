// A key script played into a keyboard buffer at the passes the program announces: the
// keys of a pass go in as it begins, those marked to arrive during it when the test that
// decides whether it draws comes. However often the program looks at the keyboard in
// between, the script plays the same, in a window as in a headless run.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/key_script.h"
#include "platform/keyboard_buffer.h"

namespace platform {

class KeyPlayback {
 public:
  explicit KeyPlayback(std::vector<KeyEvent> events);

  void PassBegins(int64_t pass, KeyboardBuffer& buffer);
  void DrawTestComes(KeyboardBuffer& buffer);
  // Every event has gone into the buffer (or was dropped by a full one, as a PC drops it).
  bool Done() const { return next_ == events_.size(); }

 private:
  void Deliver(bool duringPass, KeyboardBuffer& buffer);

  std::vector<KeyEvent> events_;  // sorted by (pass, phase), in script order within
  size_t next_ = 0;
  int64_t pass_ = 0;  // the pass announced last
};

}  // namespace platform
