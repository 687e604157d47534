// The emulated PC without a window: keys arrive from a script at the passes the program
// announces, frames go to a sink, and the run ends after a given pass.
#pragma once

#include <cstdio>
#include <vector>

#include "platform/key_playback.h"
#include "platform/key_script.h"
#include "platform/pc.h"
#include "platform/vga_palette.h"

namespace platform {

// Receives every frame shown, with the DAC as it stood then.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void FrameShown(int64_t pass, const uint8_t* pixels, const DacTable& dac) = 0;
};

class HeadlessMachine : public EmulatedPc {
 public:
  struct Options {
    std::vector<KeyEvent> keys;
    int64_t passLimit = 1;        // the run ends when pass passLimit + 1 begins
    FrameSink* sink = nullptr;    // may be null
    std::FILE* console = stdout;  // where "^C" goes; null keeps it in ConsoleText()
    bool failAllocation = false;  // the heap has no room (for the error exit)
  };

  explicit HeadlessMachine(Options options);

  // The script's keys arrive as KeyPlayback plays them.
  void PassBegins(int64_t pass) override;
  void DrawTestComes() override;

 protected:
  void Show(const uint8_t* pixels, const DacTable& dac) override;
  // An interrupt is the break request; SIGTERM or SIGHUP ends the run (EndedBySignal).
  void Poll() override;

 private:
  KeyPlayback keys_;
  int64_t passLimit_;
  FrameSink* sink_;
  int64_t pass_ = 0;  // the pass announced last
};

}  // namespace platform
