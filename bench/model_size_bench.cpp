// Time of a drawn pass of the frame loop on models larger than the built-in one: tori of
// about 10,000 triangles and of 32,000 (near the 32,767 the program's 16-bit count of faces
// holds), fitted as --fit places them, turning; each in the fast forms and in the exact
// stages with the plain fill. The counters give the faces, the visible faces of the last
// pass, and the time per face.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "display/forms.h"
#include "platform/headless_machine.h"
#include "platform/pc_keys.h"
#include "viewer/fit.h"
#include "viewer/program.h"

namespace {

// A torus of around x tube quads, each two triangles, wound to face outwards.
viewer::Model Torus(int around, int tube) {
  viewer::Model m;
  m.Resize(around * tube, 2 * around * tube);
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < around; ++i) {
    for (int j = 0; j < tube; ++j) {
      const double u = 2 * pi * i / around, w = 2 * pi * j / tube;
      const double r = 1 + 0.35 * std::cos(w);
      m.ModelVertices[1 + i * tube + j] = {static_cast<float>(r * std::cos(u)),
                                           static_cast<float>(0.35 * std::sin(w)),
                                           static_cast<float>(r * std::sin(u))};
    }
  }
  int f = 0;
  const auto at = [&](int i, int j) {
    return static_cast<uint16_t>(1 + (i % around) * tube + (j % tube));
  };
  for (int i = 0; i < around; ++i) {
    for (int j = 0; j < tube; ++j) {
      m.ModelFaces[++f] = viewer::Face{{{at(i, j), at(i, j + 1), at(i + 1, j + 1)}}};
      m.ModelFaces[++f] = viewer::Face{{{at(i, j), at(i + 1, j + 1), at(i + 1, j)}}};
    }
  }
  viewer::FitModel(m);
  return m;
}

const viewer::Model& TorusOfSize(int64_t size) {
  static const viewer::Model small = Torus(100, 50);   // 10,000 triangles
  static const viewer::Model large = Torus(160, 100);  // 32,000 triangles
  return size == 0 ? small : large;
}

// range(0): 0 the 10,000-face torus, 1 the 32,000-face one; range(1): 0 the fast forms, 1 the
// exact stages with the plain fill.
void BM_LargeModelPassTurning(benchmark::State& bench) {
  const viewer::Model& model = TorusOfSize(bench.range(0));
  const bool exact = bench.range(1) == 1;
  platform::HeadlessMachine::Options options;
  options.passLimit = std::numeric_limits<int64_t>::max();
  options.console = nullptr;
  options.keys.push_back({1, false, platform::ExtendedKey(platform::scan::kRight)});
  options.keys.push_back({20, false, platform::ExtendedKey(platform::scan::kUp)});
  platform::HeadlessMachine machine(options);
  viewer::Program program(
      machine, model,
      exact ? std::optional(display::Forms{display::Form::kExact, display::Form::kExact})
            : std::nullopt);
  program.StartUp();
  for (int i = 0; i < 30; ++i) {  // turning about both axes by now
    viewer::PassReport report;
    program.RunPass(report);
  }
  for (auto _ : bench) {
    viewer::PassReport report;
    program.RunPass(report);
    benchmark::DoNotOptimize(report);
  }
  bench.counters["faces"] = model.faceCount;
  bench.counters["visible"] = program.state().VisibleCount;
  bench.counters["ns_per_face"] = benchmark::Counter(
      static_cast<double>(bench.iterations()) * model.faceCount,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_LargeModelPassTurning)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"model", "exact"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
