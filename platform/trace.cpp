#include "platform/trace.h"

#include <cerrno>

#include "platform/file_io.h"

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
  // The first failed write ends the run: a trace nobody can read would otherwise keep a
  // long run going to its end.
  if (std::fwrite(line.data(), 1, line.size(), out_) != line.size()) {
    const int number = errno != 0 ? errno : EIO;
    throw OutputFailure("cannot write the standard output: " + SystemReason(number), number);
  }
}

}  // namespace platform
