// The program: start-up, the frame loop and shutdown.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/machine.h"
#include "viewer/model.h"

namespace viewer {

// What one pass of the frame loop did, for a monitor that watches the run.
struct PassReport {
  int64_t pass = 0;                // numbered from 1
  std::optional<int16_t> key;      // the code read at step 1, if a key was read
  bool drawn = false;              // the pass reached ShowBuffer
  int16_t visibleCount = 0;        // VisibleCount after the face pass
};

class PassMonitor {
 public:
  virtual ~PassMonitor() = default;
  virtual void PassEnded(const PassReport& report) = 0;
};

// Runs the program on `machine` with `model` and returns its exit code (0 after Esc). A
// backend may end it earlier by throwing platform::ProgramExit.
int RunProgram(platform::Machine& machine, const Model& model, PassMonitor* monitor = nullptr);

}  // namespace viewer
