// The long run: the built-in model turned for millions of passes headless, under the
// runtime error exit, drawing every 1,000th pass. It shows that memory stays flat and that
// every frame drawn stays well formed while the model slowly grows.
//
//   soak [PASSES]     default 10,000,000; prints its figures and exits 0, or 1 on a failure
//
// The drawing is thinned the way the program itself thins it: in 999 of every 1,000 passes
// a key arrives between the two keyboard tests, so the pass is abandoned after the face pass
// and the key (an arrow, so the turn goes on) is read at the start of the next one. Every
// pass still turns the model and runs the face pass, exactly as in the program's own loop.
// The axis changes every 250,000 passes, so the growth accumulates on both.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/display.h"
#include "machine/machine.h"
#include "platform/pc_keys.h"
#include "platform/runtime.h"
#include "viewer/model.h"
#include "viewer/program.h"

namespace {

constexpr int64_t kDrawEvery = 1000;
constexpr int64_t kPassesPerAxis = 250'000;
constexpr int64_t kReportEvery = 1'000'000;
constexpr uint8_t kGuardByte = 0x5a;
constexpr uint8_t kBrightestShade = 63;

// What one drawn frame shows.
struct FrameFigures {
  int lit = 0;            // pixels not of the background colour
  uint8_t brightest = 0;  // the largest colour index
};

FrameFigures Measure(const uint8_t* pixels) {
  FrameFigures f;
  for (int i = 0; i < machine::kVideoBytes; ++i) {
    f.lit += pixels[i] != 0;
    f.brightest = std::max(f.brightest, pixels[i]);
  }
  return f;
}

// A machine whose keyboard thins the drawing as above: a key arrives during every pass but
// each `drawEvery`-th, and during the first pass of each stretch of `passesPerAxis`, which
// brings the arrow of the other axis. Its heap block has a frame's worth of guard bytes on
// either side.
class SoakMachine : public machine::Machine {
 public:
  SoakMachine(int64_t drawEvery, int64_t passesPerAxis)
      : drawEvery_(drawEvery),
        passesPerAxis_(passesPerAxis),
        heap_(3 * machine::kVideoBytes, kGuardByte) {}

  bool Draws(int64_t pass) const { return !KeyArrivesDuring(pass); }

  void SetVideoMode(uint8_t) override {}
  void SetDacRegister(uint16_t, uint8_t, uint8_t, uint8_t) override {}
  void PresentFrame(const uint8_t* pixels) override {
    last_ = Measure(pixels);
    ++framesShown_;
  }
  void InitKeyboard() override {}
  void PassBegins(int64_t pass) override { pass_ = pass; }
  void DrawTestComes() override {
    if (!KeyArrivesDuring(pass_)) return;
    const bool yaw = ((pass_ - 1) / passesPerAxis_) % 2 == 0;
    waitingScan_ = yaw ? platform::scan::kRight : platform::scan::kUp;
  }
  bool KeyWaiting() override { return waitingScan_ != 0; }
  uint8_t ReadKeyByte() override {
    if (!secondByte_) {
      secondByte_ = true;
      return 0;  // an extended key
    }
    secondByte_ = false;
    const uint8_t scan = waitingScan_;
    waitingScan_ = 0;
    return scan;
  }
  void* AllocateBlock(size_t bytes) override {
    return bytes == machine::kVideoBytes ? heap_.data() + machine::kVideoBytes : nullptr;
  }
  [[noreturn]] void RuntimeError(int number, const void* where) override {
    platform::RuntimeErrorExit(number, where);
  }

  bool GuardsIntact() const {
    const auto intact = [](auto from, auto to) {
      return std::all_of(from, to, [](uint8_t b) { return b == kGuardByte; });
    };
    return intact(heap_.begin(), heap_.begin() + machine::kVideoBytes) &&
           intact(heap_.end() - machine::kVideoBytes, heap_.end());
  }
  const FrameFigures& LastFrame() const { return last_; }
  int64_t FramesShown() const { return framesShown_; }

 private:
  bool KeyArrivesDuring(int64_t pass) const {
    return pass % drawEvery_ != 0 || (pass - 1) % passesPerAxis_ == 0;
  }

  int64_t drawEvery_;
  int64_t passesPerAxis_;
  std::vector<uint8_t> heap_;
  int64_t pass_ = 0;
  uint8_t waitingScan_ = 0;  // 0: no key waiting
  bool secondByte_ = false;
  FrameFigures last_;
  int64_t framesShown_ = 0;
};

long ResidentKiB() {
#if defined(_WIN32)
  return -1;  // no /proc: the soak reports no memory figure there
#else
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  long size = 0, resident = 0;
  const int got = std::fscanf(statm, "%ld %ld", &size, &resident);
  std::fclose(statm);
  return got == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
#endif
}

double MaxRadius(const viewer::ViewerState& s) {
  double radius = 0.0;
  for (int i = 1; i <= s.model->vertexCount; ++i) {
    const viewer::Vec3& v = s.Vertices[i];
    radius = std::max(radius, std::sqrt(double{v.x} * v.x + double{v.y} * v.y + double{v.z} * v.z));
  }
  return radius;
}

int failures = 0;

void Check(bool ok, int64_t pass, const std::string& what) {
  if (ok) return;
  ++failures;
  if (failures <= 20)
    std::printf("FAILED at pass %lld: %s\n", static_cast<long long>(pass), what.c_str());
}

// The lit pixel counts of the model in its start size, drawn in every pass of one turn
// about each axis. Every frame of the long run must stay within half the fewest and twice
// the most: room for the growth, a quarter in size and half again in area.
std::pair<int, int> LitBandOfOneTurnEachWay() {
  SoakMachine machine(1, 60);
  viewer::Program program(machine, viewer::BuiltInModel());
  program.StartUp();
  int low = machine::kVideoBytes, high = 0;
  for (int pass = 1; pass <= 120; ++pass) {
    viewer::PassReport report;
    program.RunPass(report);
    if (!report.drawn) continue;
    low = std::min(low, machine.LastFrame().lit);
    high = std::max(high, machine.LastFrame().lit);
  }
  return {low / 2, high * 2};
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t passes = argc > 1 ? std::atoll(argv[1]) : 10'000'000;
  if (passes < kDrawEvery) {
    std::fprintf(stderr, "soak: give at least %lld passes\n", static_cast<long long>(kDrawEvery));
    return 2;
  }
  platform::InstallRuntimeErrorExit();
  const auto [litLow, litHigh] = LitBandOfOneTurnEachWay();

  SoakMachine machine(kDrawEvery, kPassesPerAxis);
  viewer::Program program(machine, viewer::BuiltInModel());
  program.StartUp();
  const double startRadius = MaxRadius(program.state());
  const long startUpRss = ResidentKiB();
  long startRss = -1, highestRss = -1;  // from the first frame drawn, when every page is in
  int firstLit = -1, lastLit = -1, lowestLit = machine::kVideoBytes, highestLit = 0;
  const auto started = std::chrono::steady_clock::now();

  std::printf("soak: %lld passes, drawing every %lld-th; lit band %d to %d pixels\n",
              static_cast<long long>(passes), static_cast<long long>(kDrawEvery), litLow, litHigh);
  for (int64_t pass = 1; pass <= passes; ++pass) {
    viewer::PassReport report;
    const int64_t shownBefore = machine.FramesShown();
    program.RunPass(report);
    const bool shouldDraw = machine.Draws(pass);
    if (report.drawn != shouldDraw || (machine.FramesShown() != shownBefore) != shouldDraw) {
      Check(false, pass, shouldDraw ? "the pass to draw was not drawn" : "an extra pass drew");
    }
    if (!shouldDraw) continue;
    const FrameFigures& frame = machine.LastFrame();
    Check(frame.brightest <= kBrightestShade, pass,
          "colour index " + std::to_string(frame.brightest) + " above the brightest shade");
    Check(frame.lit >= litLow && frame.lit <= litHigh, pass,
          std::to_string(frame.lit) + " lit pixels, outside the band");
    Check(machine.GuardsIntact(), pass, "bytes written outside the frame buffer");
    if (firstLit < 0) {
      firstLit = frame.lit;
      startRss = highestRss = ResidentKiB();
    }
    lastLit = frame.lit;
    lowestLit = std::min(lowestLit, frame.lit);
    highestLit = std::max(highestLit, frame.lit);
    if (pass % kReportEvery == 0 || pass == passes) {
      const long rss = ResidentKiB();
      highestRss = std::max(highestRss, rss);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      std::printf("  pass %9lld  %7.1f s  rss %ld KiB  lit %5d  max radius %.4f\n",
                  static_cast<long long>(pass), seconds, rss, frame.lit,
                  MaxRadius(program.state()));
      std::fflush(stdout);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const long endRss = ResidentKiB();
  const double endRadius = MaxRadius(program.state());
  // Nothing is allocated per pass: a few pages of slack for the C library's own buffers.
  Check(endRss - startRss <= 1024 && highestRss - startRss <= 1024, passes,
        "resident memory grew from " + std::to_string(startRss) + " KiB to " +
            std::to_string(highestRss) + " KiB");

  std::printf("soak: %lld passes in %.1f s (%.2f us a pass), %lld frames drawn\n",
              static_cast<long long>(passes), seconds, seconds * 1e6 / passes,
              static_cast<long long>(machine.FramesShown()));
  std::printf(
      "  resident memory  %ld KiB after start-up, %ld KiB at the first frame, %ld KiB at the end, "
      "%ld KiB at most\n",
      startUpRss, startRss, endRss, highestRss);
  std::printf("  lit pixels       %d in the first frame, %d in the last, %d to %d in all\n",
              firstLit, lastLit, lowestLit, highestLit);
  std::printf("  max radius       %.6f at the start, %.6f at the end (x %.6f; %.10f a pass)\n",
              startRadius, endRadius, endRadius / startRadius,
              std::pow(endRadius / startRadius, 1.0 / static_cast<double>(passes)));
  std::printf("soak: %s\n", failures == 0 ? "passed" : "FAILED");
  return failures == 0 ? 0 : 1;
}
