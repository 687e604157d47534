#include "platform/trace.h"

namespace platform {

std::string TraceLine(const viewer::PassReport& report) {
  std::string line = "{\"pass\":" + std::to_string(report.pass) + ",\"key\":";
  line += report.key ? std::to_string(*report.key) : "null";
  line += report.drawn ? ",\"drawn\":true" : ",\"drawn\":false";
  line += ",\"visible\":" + std::to_string(report.visibleCount) + "}";
  return line;
}

void TraceMonitor::PassEnded(const viewer::PassReport& report) {
  const std::string line = TraceLine(report) + "\n";
  // A failed write shows in the stream's error state, which the run checks at its end.
  std::fwrite(line.data(), 1, line.size(), out_);
}

}  // namespace platform
