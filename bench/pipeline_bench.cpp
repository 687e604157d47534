// Time of a drawn pass of the frame loop on the built-in model, and of each stage alone: in
// the start pose, and over frames of the model turning, each stage in its fast and its exact
// form; the turning pass also against the same pipeline in plain floating point written
// plainly (plain_pipeline.h) and written to be fast (fast_float_pipeline.h, four pixels at a
// time and, where the processor has AVX2, eight), as ratios of the pass's time to theirs,
// measured in turns so that all see the same load on the machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "display/display.h"
#include "fast_float_pipeline.h"
#include "plain_pipeline.h"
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

  explicit Started(bool turning, std::optional<display::Forms> forms = std::nullopt) {
    platform::HeadlessMachine::Options options;
    options.passLimit = std::numeric_limits<int64_t>::max();
    options.console = nullptr;
    if (turning) options.keys.push_back({1, false, platform::ExtendedKey(platform::scan::kRight)});
    machine = std::make_unique<platform::HeadlessMachine>(options);
    program = std::make_unique<viewer::Program>(*machine, viewer::BuiltInModel(), forms);
    program->StartUp();
    viewer::PassReport report;
    program->RunPass(report);  // reads the key, if any, and draws the first frame
  }
};

// What a timed pass runs: the program's pass (in the forms start-up picks, or with the fill's
// fast form of four pixels at a time), or one of the float pipelines.
enum class PassKind { kProgram, kProgramFour, kPlain, kFastFour, kFastEight };

// Seconds per pass of `passes` drawn passes of one kind, from the same start.
double PassSeconds(bool turning, PassKind kind, int passes) {
  std::optional<display::Forms> forms;
  if (kind == PassKind::kProgramFour) forms = display::FormsFor(display::Form::kFast);
  Started s(turning, forms);
  std::unique_ptr<bench::FastFloatPipeline> fast;
  if (kind == PassKind::kFastFour || kind == PassKind::kFastEight) {
    fast = std::make_unique<bench::FastFloatPipeline>(
        s.program->state(), kind == PassKind::kFastEight ? bench::FastFloatPipeline::Width::kEight
                                                         : bench::FastFloatPipeline::Width::kFour);
  }
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < passes; ++i) {
    if (kind == PassKind::kPlain) {
      bench::PlainDrawnPass(s.program->state(), s.program->display());
    } else if (fast) {
      fast->Pass(s.program->display());
    } else {
      viewer::PassReport report;
      s.program->RunPass(report);
    }
  }
  const std::chrono::duration<double> total = std::chrono::steady_clock::now() - start;
  return total.count() / passes;
}

// How many of `passes` turning frames the fast float pipeline draws as the program does.
int SameFrames(bench::FastFloatPipeline::Width width, int passes) {
  Started program(true), floats(true);
  bench::FastFloatPipeline fast(floats.program->state(), width);
  int same = 0;
  for (int i = 0; i < passes; ++i) {
    viewer::PassReport report;
    program.program->RunPass(report);
    fast.Pass(floats.program->display());
    same += std::equal(program.program->display().FrameBuffer,
                       program.program->display().FrameBuffer + machine::kVideoBytes,
                       floats.program->display().FrameBuffer);
  }
  return same;
}

void DrawnPass(benchmark::State& bench, bool turning) {
  Started s(turning);
  for (auto _ : bench) {
    viewer::PassReport report;
    s.program->RunPass(report);
    benchmark::DoNotOptimize(report);
  }
  bench.counters["visible"] = s.program->state().VisibleCount;
  // In turns, so that all see the same load on the machine.
  const bool eight = bench::FastFloatPipeline::EightSupported();
  const bool wideFill = display::BestForm() > display::Form::kFast;
  double program = 0.0, programFour = 0.0, plain = 0.0, four = 0.0, eights = 0.0;
  constexpr int kRounds = 5, kPasses = 400;
  for (int round = 0; round < kRounds; ++round) {
    program += PassSeconds(turning, PassKind::kProgram, kPasses);
    if (wideFill) programFour += PassSeconds(turning, PassKind::kProgramFour, kPasses);
    plain += PassSeconds(turning, PassKind::kPlain, kPasses);
    four += PassSeconds(turning, PassKind::kFastFour, kPasses);
    if (eight) eights += PassSeconds(turning, PassKind::kFastEight, kPasses);
  }
  bench.counters["pass_us"] = program / kRounds * 1e6;
  if (wideFill) {
    // The same pass with the fill four pixels at a time (Form::kFast), for what the wider
    // form gains.
    bench.counters["pass4_us"] = programFour / kRounds * 1e6;
    bench.counters["ratio_to_pass4"] = program / programFour;
  }
  bench.counters["plain_us"] = plain / kRounds * 1e6;
  bench.counters["ratio_to_plain"] = program / plain;
  bench.counters["fast4_us"] = four / kRounds * 1e6;
  bench.counters["ratio_to_fast4"] = program / four;
  if (eight) {
    bench.counters["fast8_us"] = eights / kRounds * 1e6;
    bench.counters["ratio_to_fast8"] = program / eights;
  }
}

void BM_PlainPassTurning(benchmark::State& bench) {
  Started s(true);
  for (auto _ : bench) bench::PlainDrawnPass(s.program->state(), s.program->display());
}

// The fast float pipeline turning, four pixels at a time or eight; `same_frames` counts the
// frames of 120 turning passes it draws as the program does.
void BM_FastFloatPassTurning(benchmark::State& bench) {
  const auto width = bench.range(0) == 8 ? bench::FastFloatPipeline::Width::kEight
                                         : bench::FastFloatPipeline::Width::kFour;
  if (width == bench::FastFloatPipeline::Width::kEight &&
      !bench::FastFloatPipeline::EightSupported()) {
    bench.SkipWithError("this processor has no AVX2");
    return;
  }
  Started s(true);
  bench::FastFloatPipeline fast(s.program->state(), width);
  for (auto _ : bench) fast.Pass(s.program->display());
  bench.counters["same_frames"] = SameFrames(width, 120);
}

// A torus of 2 n m triangles in working units, some 20 units out from its centre at most, as
// the built-in model's vertices are once scaled: for how the float pipeline's cost grows with
// the model.
bench::FastFloatPipeline::Mesh Torus(int n, int m) {
  constexpr double kPi = 3.14159265358979323846;
  bench::FastFloatPipeline::Mesh mesh;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < m; ++j) {
      const double u = 2 * kPi * i / n, v = 2 * kPi * j / m;
      const double r = 14.0 + 6.0 * std::cos(v);
      mesh.vertices.push_back({static_cast<float>(r * std::cos(u)),
                               static_cast<float>(6.0 * std::sin(v)),
                               static_cast<float>(r * std::sin(u))});
    }
  }
  const auto at = [n, m](int i, int j) { return (i % n) * m + (j % m); };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < m; ++j) {
      mesh.faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      mesh.faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  }
  return mesh;
}

// The float pipeline turning a torus of 2 n m faces (the widest form the processor runs). The
// program's own tables are sized for the built-in model, so its pass is not timed on these.
void BM_FastFloatPassGrowth(benchmark::State& bench) {
  Started s(true);
  const viewer::ViewerState& state = s.program->state();
  const auto mesh = Torus(static_cast<int>(bench.range(0)), static_cast<int>(bench.range(1)));
  bench::FastFloatPipeline fast(mesh, state.CosYaw, state.SinYaw, state.LightLength,
                                bench::FastFloatPipeline::EightSupported()
                                    ? bench::FastFloatPipeline::Width::kEight
                                    : bench::FastFloatPipeline::Width::kFour);
  for (auto _ : bench) fast.Pass(s.program->display());
  bench.counters["faces"] = static_cast<double>(mesh.faces.size());
  bench.counters["ns_per_face"] = benchmark::Counter(
      static_cast<double>(mesh.faces.size()) * static_cast<double>(bench.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// States of the model turning, pass after pass, for the stages alone; few enough that they
// stay in the caches, as the one state of the program does. Each keeps the visible list as
// the face pass leaves it, for the sort.
struct TurningStates {
  static constexpr int kStates = 4;
  Started started{true};
  std::vector<std::unique_ptr<viewer::ViewerState>> states;
  std::vector<std::unique_ptr<viewer::ViewerState>> culled;
  TurningStates() {
    for (int i = 0; i < kStates; ++i) {
      viewer::PassReport report;
      started.program->RunPass(report);
      states.push_back(std::make_unique<viewer::ViewerState>(started.program->state()));
      culled.push_back(std::make_unique<viewer::ViewerState>(started.program->state()));
      viewer::CullFaces(*culled.back());
    }
  }
};

// exact:0, the stages' form the program runs here; exact:1, the exact form; exact:2, the fast
// form of four lanes (where the program runs AVX2's, for the difference).
display::Form FormOf(const benchmark::State& bench) {
  switch (bench.range(0)) {
    case 0:
      return display::BestForms().stages;
    case 1:
      return display::Form::kExact;
    default:
      return display::Form::kFast;
  }
}

template <typename Stage>
void StageTurning(benchmark::State& bench, Stage stage) {
  TurningStates t;
  for (auto& state : t.states) state->stageForm = FormOf(bench);
  size_t next = 0;
  for (auto _ : bench) {
    stage(*t.states[next], t);
    next = (next + 1) % t.states.size();
  }
}

void BM_CullFacesTurning(benchmark::State& bench) {
  StageTurning(bench, [](viewer::ViewerState& s, TurningStates&) { viewer::CullFaces(s); });
}
void BM_ComputeVertexNormalsTurning(benchmark::State& bench) {
  StageTurning(bench,
               [](viewer::ViewerState& s, TurningStates&) { viewer::ComputeVertexNormals(s); });
}
void BM_SortVisibleFacesTurning(benchmark::State& bench) {
  size_t next = 0;
  StageTurning(bench, [&next](viewer::ViewerState& s, TurningStates& t) {
    s.DepthKeys = t.culled[next]->DepthKeys;
    s.DrawFaces = t.culled[next]->DrawFaces;
    s.VisibleCount = t.culled[next]->VisibleCount;
    viewer::SortVisibleFaces(s);
    next = (next + 1) % t.states.size();
  });
}
void BM_DrawVisibleFacesTurning(benchmark::State& bench) {
  StageTurning(bench, [](viewer::ViewerState& s, TurningStates& t) {
    viewer::DrawVisibleFaces(s, t.started.program->display());
  });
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

// The fill's arguments for every face of the start pose's frame, in drawing order, as the
// projection hands them over: the fill alone can then be timed over a whole frame.
struct FrameFills {
  struct Call {
    display::CornerPointTable points;
    display::CornerNormalTable normals;
  };
  std::vector<Call> calls;

  explicit FrameFills(const viewer::ViewerState& state) {
    const viewer::Model& model = *state.model;
    for (int n = 1; n <= state.VisibleCount; ++n) {
      Call call;
      if (viewer::PrepareFaceCorners(state, model.ModelFaces[state.DrawFaces[n]], call.points,
                                     call.normals)) {
        calls.push_back(call);
      }
    }
  }

  void Fill(display::DisplayState& display) const {
    const numbers::Real48 lightLength = numbers::Real48::FromSingle(50.0f);
    for (const Call& call : calls) {
      display::FillShadedPolygon(display, 3, call.points, call.normals, 0, 0, 50, lightLength);
    }
  }
};

// Seconds per frame of filling `frames` with one form, each frame once per round.
double FillSeconds(const std::vector<FrameFills>& frames, display::DisplayState& display,
                   display::Form method, int rounds) {
  display.fill = method;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    for (const FrameFills& f : frames) f.Fill(display);
  }
  const std::chrono::duration<double> total = std::chrono::steady_clock::now() - start;
  return total.count() / rounds / static_cast<double>(frames.size());
}

// The whole frame's faces (projection and fill) with one form of the fill.
void DrawFaces(benchmark::State& bench, display::Form method) {
  Started s(false);
  s.program->display().fill = method;
  for (auto _ : bench) viewer::DrawVisibleFaces(s.program->state(), s.program->display());
  int lit = 0;
  for (int i = 0; i < machine::kVideoBytes; ++i) lit += s.program->display().FrameBuffer[i] != 0;
  bench.counters["lit_pixels"] = lit;
  bench.counters["faces"] = s.program->state().VisibleCount;
}

// The fill alone over the start pose's frame, with one form; the fast one also reports how
// many times faster it is than the plain one.
void FillFrame(benchmark::State& bench, display::Form method) {
  Started s(false);
  const std::vector<FrameFills> frames{FrameFills(s.program->state())};
  display::DisplayState& display = s.program->display();
  display.fill = method;
  for (auto _ : bench) frames[0].Fill(display);
  if (method == display::Form::kFast) {
    const double plain = FillSeconds(frames, display, display::Form::kExact, 100);
    const double fast = FillSeconds(frames, display, display::Form::kFast, 1000);
    bench.counters["times_faster_than_plain"] = plain / fast;
  }
}

// The fill alone over the frames of the model turning, one frame per iteration: the faces
// change from frame to frame as they do on the screen, where the start pose's frame is the
// same every time (which the processor's branch predictor learns).
struct TurningFrames {
  std::vector<FrameFills> frames;
  TurningFrames() {
    Started s(true);
    for (int i = 0; i < 64; ++i) {
      viewer::PassReport report;
      s.program->RunPass(report);
      frames.emplace_back(s.program->state());
    }
  }
};

void FillTurning(benchmark::State& bench, display::Form method) {
  Started s(false);
  const TurningFrames turning;
  display::DisplayState& display = s.program->display();
  display.fill = method;
  size_t next = 0;
  for (auto _ : bench) {
    turning.frames[next].Fill(display);
    next = (next + 1) % turning.frames.size();
  }
  if (method == display::Form::kFast) {
    const double plain = FillSeconds(turning.frames, display, display::Form::kExact, 3);
    const double fast = FillSeconds(turning.frames, display, display::Form::kFast, 30);
    bench.counters["times_faster_than_plain"] = plain / fast;
  }
}

void BM_FillFramesTurning(benchmark::State& bench) {
  FillTurning(bench, display::Form::kFast);
}
void BM_FillFramesTurningPlain(benchmark::State& bench) {
  FillTurning(bench, display::Form::kExact);
}

void BM_FillFrame(benchmark::State& bench) {
  FillFrame(bench, display::Form::kFast);
}
void BM_FillFramePlain(benchmark::State& bench) {
  FillFrame(bench, display::Form::kExact);
}

void BM_DrawVisibleFaces(benchmark::State& bench) {
  DrawFaces(bench, display::Form::kFast);
}
void BM_DrawVisibleFacesPlain(benchmark::State& bench) {
  DrawFaces(bench, display::Form::kExact);
}

void BM_ShowBuffer(benchmark::State& bench) {
  Started s(false);
  for (auto _ : bench) display::ShowBuffer(s.program->display());
}

BENCHMARK(BM_DrawnPassStartPose)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawnPassTurning)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainPassTurning)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FastFloatPassGrowth)
    ->ArgNames({"around", "across"})
    ->Args({100, 50})
    ->Args({300, 100})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FastFloatPassTurning)->ArgName("lanes")->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CullFacesTurning)
    ->ArgName("exact")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComputeVertexNormalsTurning)
    ->ArgName("exact")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortVisibleFacesTurning)
    ->ArgName("exact")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawVisibleFacesTurning)
    ->ArgName("exact")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RotateVertices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CullFaces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComputeVertexNormals)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortVisibleFaces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClearBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawVisibleFaces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawVisibleFacesPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillFramePlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillFramesTurning)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillFramesTurningPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShowBuffer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
