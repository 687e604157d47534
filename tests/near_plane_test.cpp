// The near guard of the projection: a face with a corner at or behind the eye, or one that
// would land too far from the screen centre to be held in 16 bits, is not drawn; every
// other face is drawn exactly as the projection without the guard draws it. Nothing faults
// and nothing is written outside the frame buffer, even for a model grown past the eye.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "display/fill.h"
#include "platform/headless_machine.h"
#include "platform/pc_keys.h"
#include "platform/runtime.h"
#include "viewer/program.h"
#include "viewer/project.h"

namespace {

using numbers::Real48;
using viewer::Vec3;

constexpr double kReach = 16000.0;  // pixels from the centre that a drawn corner may lie
constexpr uint8_t kGuardByte = 0x5a;

// A frame buffer with a frame's worth of guard bytes on either side.
class GuardedBuffer {
 public:
  GuardedBuffer() : bytes_(3 * machine::kVideoBytes, kGuardByte) {
    std::fill_n(Frame(), machine::kVideoBytes, 0);
  }
  uint8_t* Frame() { return bytes_.data() + machine::kVideoBytes; }
  bool GuardsIntact() const {
    const auto intact = [](auto from, auto to) {
      return std::all_of(from, to, [](uint8_t b) { return b == kGuardByte; });
    };
    return intact(bytes_.begin(), bytes_.begin() + machine::kVideoBytes) &&
           intact(bytes_.end() - machine::kVideoBytes, bytes_.end());
  }

 private:
  std::vector<uint8_t> bytes_;
};

// The headless machine with its heap block inside a guarded buffer.
class GuardedMachine : public platform::HeadlessMachine {
 public:
  using HeadlessMachine::HeadlessMachine;
  void* AllocateBlock(size_t bytes) override {
    return bytes == machine::kVideoBytes ? buffer_.Frame() : nullptr;
  }
  const GuardedBuffer& Buffer() const { return buffer_; }

 private:
  GuardedBuffer buffer_;
};

// Whether the guard lets a corner through, by its own terms: in front of the eye and within
// reach of the centre, as the stage forms x p.
bool WithinGuard(const Vec3& v) {
  if (!(v.z < viewer::EyeDistance)) return false;
  const float p = numbers::ToSingle(numbers::Ext(viewer::FocalLength) /
                                    (numbers::Ext(viewer::EyeDistance) - numbers::Ext(v.z)));
  // x p of two singles is exact in a double.
  return std::fabs(double{v.x} * p) <= kReach && std::fabs(double{v.y} * p) <= kReach;
}

// The listed faces drawn as the projection without a guard draws them, each face kept or
// dropped by `keep`.
template <typename Keep>
std::vector<uint8_t> DrawUnguarded(const viewer::ViewerState& s, display::Form form, Keep keep) {
  std::vector<uint8_t> frame(machine::kVideoBytes, 0);
  display::DisplayState display;
  display.FrameBuffer = frame.data();
  display.fill = form;
  for (int n = 1; n <= s.VisibleCount; ++n) {
    const viewer::Face& face = s.model->ModelFaces[s.DrawFaces[n]];
    if (!keep(face)) continue;
    display::CornerPointTable points;
    display::CornerNormalTable normals;
    for (int i = 1; i <= 3; ++i) {
      points[i] = viewer::ProjectPoint(s.Vertices[face[i]]);
      const Vec3& normal = s.VertexNormals[face[i]];
      normals[i] = {Real48::FromSingle(normal.x), Real48::FromSingle(normal.y),
                    Real48::FromSingle(normal.z)};
    }
    points[4] = points[1];
    normals[4] = normals[1];
    display::FillShadedPolygon(display, 3, points, normals, viewer::LightVector[0],
                               viewer::LightVector[1], viewer::LightVector[2],
                               Real48::FromSingle(s.LightLength));
  }
  return frame;
}

// One face drawn alone by the stage, with its outcome beside the unguarded drawing of it.
struct SingleFace {
  viewer::Model model{};
  std::unique_ptr<viewer::ViewerState> state = std::make_unique<viewer::ViewerState>();
  GuardedBuffer buffer;
  display::DisplayState display;

  SingleFace(const Vec3& a, const Vec3& b, const Vec3& c) {
    model.vertexCount = 3;
    model.faceCount = 1;
    for (uint16_t i = 1; i <= 3; ++i) model.ModelFaces[1][i] = i;
    state->model = &model;
    state->Vertices[1] = a;
    state->Vertices[2] = b;
    state->Vertices[3] = c;
    for (int i = 1; i <= 3; ++i) state->VertexNormals[i] = {0.0f, 0.3f, -1.0f};
    state->LightLength = 50.0f;
    state->VisibleCount = 1;
    state->DrawFaces[1] = 1;
    display.FrameBuffer = buffer.Frame();
    display.fill = display::BestForm();
  }
  void Draw() { viewer::DrawVisibleFaces(*state, display); }
  std::vector<uint8_t> Drawn() {
    return std::vector<uint8_t>(buffer.Frame(), buffer.Frame() + machine::kVideoBytes);
  }
};

// The largest single below the eye's depth: p = 277 / 2^-17, about 3.6e7.
const float kJustInFront = std::nextafter(viewer::EyeDistance, 0.0f);

TEST(NearGuard, SingleFacesAtTheEdgesOfTheGuard) {
  struct Case {
    const char* what;
    Vec3 a, b, c;
    bool drawn;
  };
  const Case cases[] = {
      {"well in front", {-10, -10, 0}, {10, -10, 0}, {0, 10, 5}, true},
      {"a corner at the eye's depth", {-10, -10, 0}, {10, -10, 0}, {0, 10, 100}, false},
      {"a corner behind the eye", {-10, -10, 0}, {10, -10, 0}, {0, 10, 130}, false},
      {"all corners behind the eye", {-10, -10, 120}, {10, -10, 120}, {0, 10, 125}, false},
      {"just in front, on the axis", {-10, -10, 0}, {10, -10, 0}, {0, 0, kJustInFront}, true},
      {"just in front, off the axis: the 16-bit column would wrap",
       {-10, -10, 0},
       {10, -10, 0},
       {0.01f, 0, kJustInFront},
       false},
      {"just in front, far off the axis: the rounding would fault",
       {-10, -10, 0},
       {10, -10, 0},
       {100, 0, kJustInFront},
       false},
      // p is exactly 4 at z = 30.75, so these columns lie exactly 16000 and 16001 out.
      {"a corner exactly at the reach",
       {-4, -4, 30.75f},
       {4000, 5, 30.75f},
       {-4, 20, 30.75f},
       true},
      {"a corner just past the reach",
       {-4, -4, 30.75f},
       {4000.25f, 5, 30.75f},
       {-4, 20, 30.75f},
       false},
      {"a row just past the reach",
       {-4, -4, 30.75f},
       {4, -4000.25f, 30.75f},
       {-4, 20, 30.75f},
       false},
      {"well in front, far off the screen: the 16-bit column would wrap",
       {-1e6f, 0, -50},
       {1e6f, 0, -50},
       {0, 10, -50},
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SingleFace face(k.a, k.b, k.c);
    numbers::ClearFaults();
    face.Draw();
    EXPECT_EQ(numbers::RaisedFaults(), 0u) << "the projection raised a fault";
    EXPECT_TRUE(face.buffer.GuardsIntact());
    const std::vector<uint8_t> drawn = face.Drawn();
    if (k.drawn) {
      const std::vector<uint8_t> expected =
          DrawUnguarded(*face.state, face.display.fill, [](const viewer::Face&) { return true; });
      EXPECT_NE(std::count(expected.begin(), expected.end(), 0), machine::kVideoBytes)
          << "the face should show on the screen";
      EXPECT_EQ(drawn, expected);
    } else {
      EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 0), machine::kVideoBytes);
    }
  }
}

// The built-in model grown until its outermost vertices pass behind the eye, turned once
// round the vertical axis and once round the horizontal one.
constexpr float kGrownRadius = 110.0f;
constexpr int kPassesPerTurn = 60;

platform::HeadlessMachine::Options RevolutionKeys() {
  platform::HeadlessMachine::Options options;
  options.passLimit = std::numeric_limits<int64_t>::max();
  options.console = nullptr;
  options.keys = {{1, false, platform::ExtendedKey(platform::scan::kRight)},
                  {kPassesPerTurn + 1, false, platform::ExtendedKey(platform::scan::kUp)}};
  return options;
}

void GrowModel(viewer::ViewerState& s) {
  float radius = 0.0f;
  for (int i = 1; i <= s.model->vertexCount; ++i) {
    const Vec3& v = s.Vertices[i];
    radius = std::max(radius, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
  }
  const float factor = kGrownRadius / radius;
  for (int i = 1; i <= s.model->vertexCount; ++i) {
    Vec3& v = s.Vertices[i];
    v = {v.x * factor, v.y * factor, v.z * factor};
  }
}

TEST(NearGuard, AModelGrownPastTheEyeTurnsRoundBothAxes) {
  GuardedMachine machine(RevolutionKeys());
  viewer::Program program(machine, viewer::BuiltInModel());
  program.StartUp();
  viewer::ViewerState& s = program.state();
  GrowModel(s);

  int64_t faces = 0, dropped = 0, droppedWellInFront = 0, passesBehind = 0;
  for (int pass = 1; pass <= 2 * kPassesPerTurn; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    numbers::ClearFaults();
    viewer::PassReport report;
    program.RunPass(report);
    ASSERT_TRUE(report.drawn);
    ASSERT_EQ(numbers::RaisedFaults(), 0u) << "a runtime error would end the program";
    ASSERT_TRUE(machine.Buffer().GuardsIntact()) << "the fill wrote outside the frame buffer";

    bool anyBehind = false;
    const auto corners = [&s](const viewer::Face& face) {
      return std::array<Vec3, 3>{s.Vertices[face[1]], s.Vertices[face[2]], s.Vertices[face[3]]};
    };
    for (int n = 1; n <= s.VisibleCount; ++n) {
      const auto c = corners(s.model->ModelFaces[s.DrawFaces[n]]);
      ++faces;
      const bool kept = std::all_of(c.begin(), c.end(), WithinGuard);
      if (kept) continue;
      ++dropped;
      anyBehind |= std::any_of(c.begin(), c.end(), [](const Vec3& v) { return v.z >= 100; });
      // With this radius every corner more than one unit in front lies well within reach.
      if (std::all_of(c.begin(), c.end(), [](const Vec3& v) { return v.z < 99; })) {
        ++droppedWellInFront;
      }
    }
    passesBehind += anyBehind;

    const std::vector<uint8_t> expected =
        DrawUnguarded(s, program.display().fill, [&](const viewer::Face& face) {
          const auto c = corners(face);
          return std::all_of(c.begin(), c.end(), WithinGuard);
        });
    ASSERT_EQ(machine.VideoMemory(), expected) << "faces in front are drawn as before";
  }
  EXPECT_EQ(droppedWellInFront, 0);
  // The run did reach the eye, and most of the model stayed in view.
  EXPECT_GT(passesBehind, 10);
  EXPECT_GT(dropped, 0);
  EXPECT_LT(dropped * 4, faces);
}

// The faults unmasked as the program runs: without the guard the first face divides by
// zero and the second one's rounding is an invalid operation.
TEST(NearGuardDeathTest, NoRuntimeErrorNearTheEye) {
#ifdef VIEWER_TEST_UNDER_EMULATION
  // The test cannot start itself again under the emulator; nothing runs beside it, so the
  // forked child is as clean.
  GTEST_FLAG_SET(death_test_style, "fast");
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
  EXPECT_EXIT(
      {
        platform::InstallRuntimeErrorExit();
        SingleFace atTheEye({-10, -10, 0}, {10, -10, 0}, {0, 10, 100});
        atTheEye.Draw();
        SingleFace farOut({-10, -10, 0}, {10, -10, 0}, {100, 0, kJustInFront});
        farOut.Draw();
        GuardedMachine machine(RevolutionKeys());
        viewer::Program program(machine, viewer::BuiltInModel());
        program.StartUp();
        GrowModel(program.state());
        for (int pass = 1; pass <= 2 * kPassesPerTurn; ++pass) {
          viewer::PassReport report;
          program.RunPass(report);
        }
        std::exit(machine.Buffer().GuardsIntact() && atTheEye.buffer.GuardsIntact() &&
                          farOut.buffer.GuardsIntact()
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
