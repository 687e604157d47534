#include "platform/progress_line.h"

#include <cinttypes>
#include <cmath>

#include "platform/system.h"

#ifdef __EMSCRIPTEN__
extern "C" int viewer_js_stderr_is_terminal();
#endif

namespace platform {
namespace {

#ifdef __EMSCRIPTEN__
// Emscripten's libc takes every standard stream for a terminal; the node host knows better.
bool IsTerminal(std::FILE* stream) {
  return stream == stderr && viewer_js_stderr_is_terminal() != 0;
}
#else
bool IsTerminal(std::FILE* stream) {
  return os::IsTerminal(stream);
}
#endif

// A few updates a second: enough to see it move, few enough to cost nothing.
constexpr auto kUpdateEvery = std::chrono::milliseconds(250);
// The run's first moments say little about its rate.
constexpr auto kFirstUpdate = std::chrono::milliseconds(500);

std::string Duration(double seconds) {
  const auto whole = static_cast<int64_t>(std::ceil(seconds));
  char text[48];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%" PRId64 " h %02" PRId64 " min", whole / 3600,
                  whole / 60 % 60);
  } else if (whole >= 60) {
    std::snprintf(text, sizeof text, "%" PRId64 " min %02" PRId64 " s", whole / 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%" PRId64 " s", whole);
  }
  return text;
}

}  // namespace

std::string ProgressText(int64_t pass, int64_t passes, double seconds) {
  char text[160];
  if (seconds <= 0 || pass <= 0) {
    std::snprintf(text, sizeof text, "pass %" PRId64 " of %" PRId64, pass, passes);
    return text;
  }
  const double rate = static_cast<double>(pass) / seconds;
  std::snprintf(text, sizeof text, "pass %" PRId64 " of %" PRId64 ", %.*f passes a second, ", pass,
                passes, rate < 10 ? 1 : 0, rate);
  return text + Duration(static_cast<double>(passes - pass) / rate) + " left";
}

ProgressLine::ProgressLine(std::FILE* terminal, int64_t passes, viewer::PassMonitor* next)
    : terminal_(terminal != nullptr && IsTerminal(terminal) ? terminal : nullptr),
      passes_(passes),
      next_(next),
      started_(Clock::now()),
      nextUpdate_(started_ + kFirstUpdate) {}

ProgressLine::~ProgressLine() {
  if (!shown_) return;
  std::fputs("\r\033[K", terminal_);
  std::fflush(terminal_);
}

void ProgressLine::PassEnded(const viewer::PassReport& report) {
  if (next_ != nullptr) next_->PassEnded(report);
  if (terminal_ == nullptr) return;
  const Clock::time_point now = Clock::now();
  if (now < nextUpdate_) return;
  nextUpdate_ = now + kUpdateEvery;
  const double seconds = std::chrono::duration<double>(now - started_).count();
  // Written whole and cleared to the end, so a shorter line leaves nothing of a longer one.
  std::fprintf(terminal_, "\r%s\033[K", ProgressText(report.pass, passes_, seconds).c_str());
  std::fflush(terminal_);
  shown_ = true;
}

}  // namespace platform
