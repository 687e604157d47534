// The trace of a headless run: one JSON object a line for every pass that ended.
#pragma once

#include <cstdio>
#include <string>

#include "viewer/program.h"

namespace platform {

// {"pass":P,"key":K,"drawn":D,"visible":V}: K is the code read in the pass (negative for an
// extended key) or null. No spaces and a fixed key order, so that traces compare as text.
std::string TraceLine(const viewer::PassReport& report);

class TraceMonitor : public viewer::PassMonitor {
 public:
  explicit TraceMonitor(std::FILE* out) : out_(out) {}
  void PassEnded(const viewer::PassReport& report) override;

 private:
  std::FILE* out_;
};

}  // namespace platform
