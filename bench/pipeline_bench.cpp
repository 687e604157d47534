// Time of a drawn pass of the frame loop on the built-in model, and of each stage alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>

#include "display/display.h"
#include "platform/headless_machine.h"
#include "platform/pc_keys.h"
#include "viewer/cull.h"
#include "viewer/normals.h"
#include "viewer/order.h"
#include "viewer/program.h"
#include "viewer/project.h"
#include "viewer/turn.h"

namespace {

// The program started on a headless machine that never ends the run; `turning` puts a
// Right arrow into the keyboard before the first pass.
struct Started {
  std::unique_ptr<platform::HeadlessMachine> machine;
  std::unique_ptr<viewer::Program> program;

  explicit Started(bool turning) {
    platform::HeadlessMachine::Options options;
    options.passLimit = std::numeric_limits<int64_t>::max();
    options.console = nullptr;
    if (turning) options.keys.push_back({1, false, platform::ExtendedKey(platform::scan::kRight)});
    machine = std::make_unique<platform::HeadlessMachine>(options);
    program = std::make_unique<viewer::Program>(*machine, viewer::BuiltInModel());
    program->StartUp();
    viewer::PassReport report;
    program->RunPass(report);  // reads the key, if any, and draws the first frame
  }
};

void DrawnPass(benchmark::State& bench, bool turning) {
  Started s(turning);
  for (auto _ : bench) {
    viewer::PassReport report;
    s.program->RunPass(report);
    benchmark::DoNotOptimize(report);
  }
  bench.counters["visible"] = s.program->state().VisibleCount;
}

void BM_DrawnPassStartPose(benchmark::State& bench) {
  DrawnPass(bench, false);
}
void BM_DrawnPassTurning(benchmark::State& bench) {
  DrawnPass(bench, true);
}

void BM_RotateVertices(benchmark::State& bench) {
  Started s(true);
  for (auto _ : bench) viewer::RotateVertices(s.program->state());
}

void BM_CullFaces(benchmark::State& bench) {
  Started s(false);
  for (auto _ : bench) viewer::CullFaces(s.program->state());
}

void BM_ComputeVertexNormals(benchmark::State& bench) {
  Started s(false);
  for (auto _ : bench) viewer::ComputeVertexNormals(s.program->state());
}

// Each round starts from the list as the face pass leaves it (in face order): the copy of
// the two tables is part of the time.
void BM_SortVisibleFaces(benchmark::State& bench) {
  Started s(false);
  viewer::ViewerState& state = s.program->state();
  viewer::CullFaces(state);
  const auto keys = state.DepthKeys;
  const auto faces = state.DrawFaces;
  for (auto _ : bench) {
    state.DepthKeys = keys;
    state.DrawFaces = faces;
    viewer::SortVisibleFaces(state);
  }
}

void BM_ClearBuffer(benchmark::State& bench) {
  Started s(false);
  for (auto _ : bench) display::ClearBuffer(s.program->display());
}

// The whole frame's faces with one form of the fill; the fast form also reports how many
// times faster it is than the plain one on the same frame.
double DrawFacesSeconds(Started& s, display::FillMethod method, int rounds) {
  s.program->display().fill = method;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    viewer::DrawVisibleFaces(s.program->state(), s.program->display());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void DrawFaces(benchmark::State& bench, display::FillMethod method) {
  Started s(false);
  s.program->display().fill = method;
  for (auto _ : bench) viewer::DrawVisibleFaces(s.program->state(), s.program->display());
  int lit = 0;
  for (int i = 0; i < display::BufferSize; ++i) lit += s.program->display().FrameBuffer[i] != 0;
  bench.counters["lit_pixels"] = lit;
  bench.counters["faces"] = s.program->state().VisibleCount;
  if (method == display::FillMethod::kFast) {
    const double plain = DrawFacesSeconds(s, display::FillMethod::kPlain, 50);
    const double fast = DrawFacesSeconds(s, display::FillMethod::kFast, 500);
    bench.counters["times_faster_than_plain"] = plain / fast;
  }
}

void BM_DrawVisibleFaces(benchmark::State& bench) {
  DrawFaces(bench, display::FillMethod::kFast);
}
void BM_DrawVisibleFacesPlain(benchmark::State& bench) {
  DrawFaces(bench, display::FillMethod::kPlain);
}

void BM_ShowBuffer(benchmark::State& bench) {
  Started s(false);
  for (auto _ : bench) display::ShowBuffer(s.program->display());
}

BENCHMARK(BM_DrawnPassStartPose)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawnPassTurning)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RotateVertices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CullFaces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComputeVertexNormals)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortVisibleFaces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClearBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawVisibleFaces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawVisibleFacesPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShowBuffer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
