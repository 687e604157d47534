// A long headless run's progress, for a user watching a terminal: one line on standard error
// rewritten in place with the pass, the passes a second and the time left, and cleared when
// the run ends. Nothing at all when standard error is not a terminal, so that logs and
// pipes get only what they always got.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "viewer/program.h"

namespace platform {

// The line's text: "pass P of N, R passes a second, T left".
std::string ProgressText(int64_t pass, int64_t passes, double seconds);

class ProgressLine final : public viewer::PassMonitor {
 public:
  using Clock = std::chrono::steady_clock;

  // Shows the progress towards `passes` on `terminal` when it is one (and `next`, the run's
  // own monitor or null, still sees every pass).
  ProgressLine(std::FILE* terminal, int64_t passes, viewer::PassMonitor* next);
  ~ProgressLine() override;  // clears the line
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void PassEnded(const viewer::PassReport& report) override;

 private:
  std::FILE* terminal_;  // null: not a terminal, nothing is shown
  int64_t passes_;
  viewer::PassMonitor* next_;
  Clock::time_point started_;
  Clock::time_point nextUpdate_;
  bool shown_ = false;
};

}  // namespace platform
