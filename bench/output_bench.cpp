// Time of the output jobs per frame, apart from the drawing: the frames of 600 turning passes
// of the built-in model are drawn once, then written as --frames writes them (one PNG each)
// and as --gif writes them (one animation), without --output-scale and at a scale. Each
// reports `ms_per_frame` (elapsed), `cpu_ms_per_frame` (the process's own time, user and
// system: on a shared machine the elapsed time also holds the waits for the disk and the
// other jobs) and `bytes_per_frame` (the mean size of what was written).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "platform/gif_writer.h"
#include "platform/headless_machine.h"
#include "platform/pc_keys.h"
#include "platform/png_writer.h"
#include "viewer/program.h"

namespace {

constexpr int kPasses = 600;

struct Frame {
  std::vector<uint8_t> pixels;
  platform::DacTable dac;
};

class Recorder : public platform::FrameSink {
 public:
  void FrameShown(int64_t, const uint8_t* pixels, const platform::DacTable& dac) override {
    frames.push_back({std::vector<uint8_t>(pixels, pixels + machine::kVideoBytes), dac});
  }
  std::vector<Frame> frames;
};

// The frames shown over kPasses passes with the Right arrow held from the first.
const std::vector<Frame>& TurningFrames() {
  static const std::vector<Frame> frames = [] {
    Recorder recorder;
    platform::HeadlessMachine::Options options;
    options.passLimit = std::numeric_limits<int64_t>::max();
    options.console = nullptr;
    options.sink = &recorder;
    options.keys.push_back({1, false, platform::ExtendedKey(platform::scan::kRight)});
    platform::HeadlessMachine machine(options);
    viewer::Program program(machine, viewer::BuiltInModel());
    program.StartUp();
    while (recorder.frames.size() < kPasses) {
      viewer::PassReport report;
      program.RunPass(report);
    }
    recorder.frames.resize(kPasses);
    return recorder.frames;
  }();
  return frames;
}

// A folder of its own under TMPDIR for the files written, removed with what is in it.
class Scratch {
 public:
  Scratch() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base ? base : "/tmp") + "/output_bench.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~Scratch() {
    for (const std::string& file : files_) unlink(file.c_str());
    rmdir(path_.c_str());
  }
  std::string File(const std::string& name) {
    files_.push_back(path_ + "/" + name);
    return files_.back();
  }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

int64_t SizeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void Report(benchmark::State& bench, double seconds, double cpu, int64_t frames, int64_t bytes) {
  bench.counters["ms_per_frame"] = seconds * 1e3 / static_cast<double>(frames);
  bench.counters["cpu_ms_per_frame"] = cpu * 1e3 / static_cast<double>(frames);
  bench.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(frames);
}

// --frames: every frame its own file, as the run names them; the files go after each
// round, so that every round makes new files as a run does.
void BM_FramesPng(benchmark::State& bench) {
  const int scale = static_cast<int>(bench.range(0));
  const std::vector<Frame>& frames = TurningFrames();
  Scratch scratch;
  std::vector<std::string> paths;
  for (size_t i = 0; i < frames.size(); ++i) {
    paths.push_back(scratch.File("pass-" + std::to_string(100000 + i) + ".png"));
  }
  double seconds = 0.0, cpu = 0.0;
  int64_t written = 0, bytes = 0;
  for (auto _ : bench) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    for (size_t i = 0; i < frames.size(); ++i) {
      std::string error;
      if (!platform::WriteFramePng(paths[i], frames[i].pixels.data(), frames[i].dac, scale,
                                   error)) {
        bench.SkipWithError(error.c_str());
        return;
      }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    seconds += took.count();
    cpu += CpuSeconds() - cpuStart;
    written += static_cast<int64_t>(frames.size());
    bytes = 0;
    for (const std::string& path : paths) {
      bytes += SizeOf(path);
      unlink(path.c_str());
    }
  }
  Report(bench, seconds, cpu, written, bytes * written / static_cast<int64_t>(frames.size()));
}
BENCHMARK(BM_FramesPng)->Arg(0)->Arg(1)->Arg(2)->ArgName("scale")->Unit(benchmark::kMillisecond);

// --gif: one animation of all the frames.
void BM_Gif(benchmark::State& bench) {
  const int scale = static_cast<int>(bench.range(0));
  const std::vector<Frame>& frames = TurningFrames();
  Scratch scratch;
  const std::string path = scratch.File("run.gif");
  double seconds = 0.0, cpu = 0.0;
  int64_t written = 0, bytes = 0;
  for (auto _ : bench) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    platform::GifWriter gif(scale);
    std::string error;
    bool ok = gif.Open(path, error);
    for (size_t i = 0; ok && i < frames.size(); ++i) {
      ok = gif.AddFrame(frames[i].pixels.data(), frames[i].dac, error);
    }
    ok = ok && gif.Finish(frames.back().pixels.data(), frames.back().dac, error);
    if (!ok) {
      bench.SkipWithError(error.c_str());
      return;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    seconds += took.count();
    cpu += CpuSeconds() - cpuStart;
    written += static_cast<int64_t>(frames.size());
    bytes += SizeOf(path);
  }
  Report(bench, seconds, cpu, written, bytes);
}
BENCHMARK(BM_Gif)->Arg(0)->Arg(5)->ArgName("scale")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
