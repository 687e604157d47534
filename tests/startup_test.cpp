// Start-up: the order of the machine calls, the palette, the scaling and the start pose.
#include "viewer/startup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/headless_machine.h"
#include "platform/key_script.h"
#include "platform/pc_keys.h"
#include "test_support.h"
#include "viewer/adjacency.h"
#include "viewer/cull.h"
#include "viewer/normals.h"
#include "viewer/order.h"
#include "viewer/palette.h"
#include "viewer/program.h"
#include "viewer/project.h"
#include "viewer/turn.h"

namespace {

using viewer::Vec3;

// Passes every call on to a headless machine and notes it down.
class LoggingMachine : public machine::Machine {
 public:
  // The options are taken by value and moved into the inner machine, so the caller's copy can be
  // reused for another run.
  explicit LoggingMachine(platform::HeadlessMachine::Options options)
      : inner_(std::move(options)) {}

  void SetVideoMode(uint8_t mode) override {
    log.push_back("mode " + std::to_string(mode));
    inner_.SetVideoMode(mode);
  }
  void SetDacRegister(uint16_t index, uint8_t r, uint8_t g, uint8_t b) override {
    log.push_back("dac " + std::to_string(index));
    dacWrites.push_back({index, r, g, b});
    inner_.SetDacRegister(index, r, g, b);
  }
  void PresentFrame(const uint8_t* pixels) override {
    log.push_back("present");
    inner_.PresentFrame(pixels);
  }
  void InitKeyboard() override { log.push_back("keyboard"); }
  bool KeyWaiting() override {
    log.push_back("poll");
    return inner_.KeyWaiting();
  }
  uint8_t ReadKeyByte() override {
    log.push_back("read");
    return inner_.ReadKeyByte();
  }
  void* AllocateBlock(size_t bytes) override {
    log.push_back("allocate " + std::to_string(bytes));
    return inner_.AllocateBlock(bytes);
  }
  // The signature promises no return, so the error number is thrown as a plain int. A runtime
  // error therefore ends the test as an unexpected exception instead of leaving an entry in the
  // log.
  [[noreturn]] void RuntimeError(int number, const void*) override { throw number; }
  // Like the other calls, this is noted before it is passed on, so the entry is there even if the
  // inner machine throws.
  void PassBegins(int64_t pass) override {
    log.push_back("pass " + std::to_string(pass));
    inner_.PassBegins(pass);
  }
  void DrawTestComes() override {
    log.push_back("draw test");
    inner_.DrawTestComes();
  }

  const platform::HeadlessMachine& inner() const { return inner_; }

  // One entry per logged call, in call order, with any argument in decimal: video mode 13h appears
  // as "mode 19".
  std::vector<std::string> log;
  // Register, red, green and blue of each write, in order. It keeps repeated writes to one
  // register, which the DAC table cannot show because there the later write covers the earlier.
  std::vector<std::array<int, 4>> dacWrites;

 private:
  platform::HeadlessMachine inner_;
};

TEST(Program, StartUpThenOnePassPerFrameThenTextModeAfterEsc) {
  // The limit of 5 passes leaves room after the Esc in pass 1, so the log shows that the key ended
  // the loop and not the limit.
  LoggingMachine machine(testing_support::ScriptOptions("1:Esc", 5));
  EXPECT_EQ(viewer::RunProgram(machine, testing_support::FixtureModel()), 0);
  std::vector<std::string> want = {"allocate 64000", "keyboard", "mode 19"};
  for (int i = 1; i <= 58; ++i) want.push_back("dac " + std::to_string(i));
  // Starting again at 58 is intended: the ramp is written in two runs that share that entry, 58
  // writes and then 7, 65 in all.
  for (int i = 58; i <= 64; ++i) want.push_back("dac " + std::to_string(i));
  // Esc is read in pass 1, the frame is drawn and shown, and the loop ends. Each keyboard
  // test is announced first.
  for (const char* step : {"pass 1", "poll", "read", "draw test", "poll", "present", "mode 3"}) {
    want.push_back(step);
  }
  // The whole log is compared, so an extra, missing or swapped machine call fails the test, not
  // just a wrong count.
  EXPECT_EQ(machine.log, want);
}

TEST(Palette, LevelsOfTheGreyRamp) {
  LoggingMachine machine(testing_support::ScriptOptions("", 1));
  // BuildPalette is given a machine and nothing else; the test depends on it leaving the null
  // member alone.
  display::DisplayState display{&machine, nullptr};
  // The mode switch loads the default colours, so it has to come before BuildPalette; afterwards
  // it would wipe out the ramp.
  machine.SetVideoMode(machine::kModeGraphics);
  viewer::BuildPalette(display);
  // An ASSERT, because writes 57 and 58 are indexed further down.
  ASSERT_EQ(machine.dacWrites.size(), 65u);
  const nlohmann::json& expected = testing_support::GoldenFigures();
  const platform::DacTable& dac = machine.inner().Dac();
  for (int i = 1; i <= 64; ++i) {
    // Entries count from 1 and the JSON list from 0, so entry 1 is compared with element 0.
    const int level = expected["palette_levels_1_to_64"][static_cast<size_t>(i - 1)];
    EXPECT_EQ(dac[static_cast<size_t>(i)],
              (platform::DacColour{static_cast<uint8_t>(level), static_cast<uint8_t>(level),
                                   static_cast<uint8_t>(level)}))
        << "entry " << i;
  }
  // Entry 59 is 53, not the 52 that exact arithmetic would give; 58 is written twice.
  EXPECT_EQ(dac[59].red, 53);
  EXPECT_EQ(dac[64].red, 63);
  EXPECT_EQ(dac[1].red, 0);
  // Positions count from 0: number 57 is the last write of the first run and 58 the first of the
  // second. Both must give entry 58 the same level, 50, or the ramp would jump where the runs
  // meet.
  EXPECT_EQ(machine.dacWrites[57], (std::array<int, 4>{58, 50, 50, 50}));
  EXPECT_EQ(machine.dacWrites[58], (std::array<int, 4>{58, 50, 50, 50}));
  // Entries 0 and 65 to 255 keep what the mode switch gave them.
  const platform::DacTable& defaults = platform::Mode13hPalette();
  EXPECT_EQ(dac[0], (platform::DacColour{0, 0, 0}));
  for (size_t i = 65; i < 256; ++i) EXPECT_EQ(dac[i], defaults[i]) << i;
}

TEST(StartUp, LightLengthAndScalingRoundOnceToSingle) {
  EXPECT_EQ(viewer::ComputeLightLength(), 50.0f);
  viewer::Model model{};
  model.vertexCount = 2;
  // Model and scaled vertices are both numbered from 1. The expected values fit 0.3 times each
  // coordinate, with 30 taken off x: 89.20434 * 0.3 = 26.7613, less 30 is -3.2387, while y is
  // 6.623288 * 0.3 = 1.98699. The comparison is exact, so rounding at an intermediate step can
  // already fail it.
  model.ModelVertices[1] = {89.20434f, 6.623288f, 10.9639f};
  model.ModelVertices[2] = {113.20434f, -9.021434f, -32.9205f};
  auto state = std::make_unique<viewer::ViewerState>();
  state->model = &model;
  viewer::ScaleModel(*state);
  EXPECT_EQ(state->Vertices[1], (Vec3{-3.2386985f, 1.9869864f, 3.2891698f}));
  EXPECT_EQ(state->Vertices[2], (Vec3{3.9613013f, -2.7064302f, -9.87615f}));
  // The start pose is the one a key that stops the turn leaves (HandleKey's cases hold that
  // one to its values): no step on either axis, and the cosines and sines of no step.
  state->YawStep = state->PitchStep = 0.5f;
  // 0.5 is neither the cosine (1) nor the sine (0) of no step, so a field that ResetRotation
  // forgets to set shows up below.
  state->CosYaw = state->SinYaw = state->CosPitch = state->SinPitch = 0.5f;
  viewer::ResetRotation(*state);
  auto stopped = std::make_unique<viewer::ViewerState>();
  // The steps start away from zero so that the key has a turn to stop.
  stopped->YawStep = stopped->PitchStep = 0.5f;
  platform::HeadlessMachine::Options options;
  options.keys.push_back({1, false, *platform::KeyForName("Space")});
  options.console = nullptr;
  platform::HeadlessMachine machine(options);
  // The key is scheduled for pass 1, so that pass has to begin before HandleKey looks for it.
  machine.PassBegins(1);
  viewer::HandleKey(*stopped, machine);
  EXPECT_EQ(state->YawStep, stopped->YawStep);
  EXPECT_EQ(state->PitchStep, stopped->PitchStep);
  EXPECT_EQ(state->CosYaw, stopped->CosYaw);
  EXPECT_EQ(state->SinYaw, stopped->SinYaw);
  EXPECT_EQ(state->CosPitch, stopped->CosPitch);
  EXPECT_EQ(state->SinPitch, stopped->SinPitch);
  EXPECT_EQ(state->LastKey, 0);
}

// The golden floats are stored as strings. strtod also reads hexadecimal notation, where 0x1.8p+1
// is 1.5 * 2 = 3, and that form carries a float without decimal rounding, which lets the tests
// compare with EXPECT_EQ.
float HexFloat(const nlohmann::json& text) {
  return static_cast<float>(std::strtod(text.get<std::string>().c_str(), nullptr));
}

// The stages share one state and run in the order they need, each working on what the earlier ones
// left there. A wrong result early on can therefore cause the later mismatches too, so look at the
// first failure first.
TEST(StartUp, StartPoseOfTheFixtureStageByStage) {
  const nlohmann::json& pose = testing_support::GoldenFigures().at("start_pose");
  auto state = std::make_unique<viewer::ViewerState>();
  viewer::ViewerState& s = *state;
  s.model = &testing_support::FixtureModel();
  viewer::ScaleModel(s);
  viewer::BuildAdjacency(s);
  for (int v = 1; v <= 3; ++v) {
    const nlohmann::json& want = pose["scaled_vertices_first3"][static_cast<size_t>(v - 1)];
    EXPECT_EQ(s.Vertices[v], (Vec3{HexFloat(want[0]), HexFloat(want[1]), HexFloat(want[2])})) << v;
  }
  viewer::CullFaces(s);
  EXPECT_EQ(s.VisibleCount, pose["visible_count"].get<int>());
  viewer::ComputeVertexNormals(s);
  viewer::SortVisibleFaces(s);
  // Stops the test before the loop could index past the end of the golden list.
  ASSERT_EQ(pose["draw_order"].size(), static_cast<size_t>(s.VisibleCount));
  for (int i = 1; i <= s.VisibleCount; ++i) {
    EXPECT_EQ(s.DrawFaces[i], pose["draw_order"][static_cast<size_t>(i - 1)].get<int>()) << i;
    // Keys are checked at the same index as faces, so sorting has to move the two arrays together.
    EXPECT_EQ(s.DepthKeys[i], pose["depth_keys"][static_cast<size_t>(i - 1)].get<int>()) << i;
  }
  for (int v = 1; v <= 5; ++v) {
    const nlohmann::json& n = pose["vertex_normals_first5"][static_cast<size_t>(v - 1)];
    EXPECT_EQ(s.VertexNormals[v], (Vec3{HexFloat(n[0]), HexFloat(n[1]), HexFloat(n[2])})) << v;
    const nlohmann::json& p = pose["projected_first5"][static_cast<size_t>(v - 1)];
    EXPECT_EQ(viewer::ProjectPoint(s.Vertices[v]),
              (display::ScreenPoint{p[0].get<int16_t>(), p[1].get<int16_t>()}))
        << v;
  }
}

}  // namespace
