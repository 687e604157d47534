// When keys take effect: the frame loop driven by headless key scripts on the fixture mesh.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "machine/exit_codes.h"
#include "platform/headless_machine.h"
#include "platform/key_script.h"
#include "test_support.h"
#include "viewer/program.h"

namespace {

// "k" for a key read and drawn, "a" for a key read and abandoned, "." drawn without a key,
// "x" abandoned without a key.
std::string Pattern(const testing_support::ScriptRun& run) {
  std::string p;
  for (const auto& r : run.passes) p += r.key ? (r.drawn ? 'k' : 'a') : (r.drawn ? '.' : 'x');
  return p;
}

std::vector<int> Keys(const testing_support::ScriptRun& run) {
  std::vector<int> k;
  for (const auto& r : run.passes) {
    if (r.key) k.push_back(*r.key);
  }
  return k;
}

using Outcome = testing_support::ScriptRun;

Outcome RunKeys(const std::string& keys, int64_t passes,
                const viewer::Model& model = testing_support::FixtureModel()) {
  return testing_support::RunScript(keys, passes, model);
}

TEST(FrameLoop, WithoutKeysTheSamePictureIsDrawnEveryPass) {
  const Outcome out = RunKeys("", 4);
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_EQ(Pattern(out), "....");
  ASSERT_EQ(out.frames.size(), 4u);
  for (int pass = 2; pass <= 4; ++pass) EXPECT_EQ(out.frames.at(pass), out.frames.at(1));
}

TEST(FrameLoop, ABurstOfKeysDrawsNothingUntilTheBufferIsEmpty) {
  const Outcome burst = RunKeys("1:Left 1:Up 1:x", 4);
  EXPECT_EQ(Pattern(burst), "aak.");
  EXPECT_EQ(Keys(burst), (std::vector<int>{-75, -72, 'x'}));
  // Every pass still turned by the rule of its key: the same turns, drawn one per pass.
  const Outcome spread = RunKeys("1:Left 2:Up 3:x", 4);
  EXPECT_EQ(Pattern(spread), "kkk.");
  EXPECT_EQ(burst.frames.at(3), spread.frames.at(3));
  EXPECT_NE(burst.frames.at(3), spread.frames.at(1));
}

TEST(FrameLoop, AKeyArrivingBeforeTheSecondTestAbandonsThePass) {
  const Outcome out = RunKeys("2+:Right", 4);
  EXPECT_EQ(Pattern(out), ".xk.");
  EXPECT_EQ(out.frames.size(), 3u);
  EXPECT_FALSE(out.frames.count(2));
}

TEST(FrameLoop, EscEndsTheProgramAfterItsFrameUnlessAnotherKeyFollowsAtOnce) {
  struct Case {
    const char* keys;
    int exitCode;
    const char* pattern;
  };
  const Case cases[] = {
      {"1:Esc", 0, "k"},         {"3:Esc", 0, "..k"},
      {"1:Esc 1:a", 0, "ak.."},   // both waiting: the pass that read Esc is abandoned
      {"1:Esc 1+:a", 0, "ak.."},  // the second arrives before the pass draws
      {"1:a 1:Esc", 0, "ak"},    {"1:Esc 2:a", 0, "k"},  // after Esc's frame nothing more is read
  };
  for (const Case& k : cases) {
    const Outcome out = RunKeys(k.keys, 4);
    EXPECT_EQ(out.exitCode, k.exitCode) << k.keys;
    EXPECT_EQ(Pattern(out), k.pattern) << k.keys;
  }
}

TEST(FrameLoop, EscAfterAnArrowShowsThePoseOfThePassBefore) {
  const Outcome out = RunKeys("1:Right 3:Esc", 10);
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_EQ(Pattern(out), "k.k");
  EXPECT_EQ(out.frames.at(3), out.frames.at(2));
  EXPECT_NE(out.frames.at(2), out.frames.at(1));
}

TEST(FrameLoop, TheKeyboardBufferHoldsFifteenKeys) {
  std::string keys;
  for (int i = 0; i < 15; ++i) keys += "1:a ";
  keys += "1:Esc";  // the sixteenth: dropped, so the program does not end
  const Outcome out = RunKeys(keys, 18);
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_EQ(Pattern(out), std::string(14, 'a') + "k...");
  EXPECT_EQ(Keys(out), std::vector<int>(15, 'a'));
}

TEST(FrameLoop, ABreakEmptiesTheBufferWritesCaretCAndEnds) {
  const Outcome out = RunKeys("1:a 1:Break 1:b 1:Esc", 5);
  EXPECT_EQ(out.exitCode, machine::kExitBreak);
  EXPECT_EQ(out.console, "^C\n");
  EXPECT_EQ(Pattern(out), "a") << "the pass that reads the break is not finished";
  EXPECT_EQ(out.unreadKeys, 0);
  EXPECT_TRUE(out.frames.empty());
}

TEST(FrameLoop, APassWithNoVisibleFaceStillClearsAndShows) {
  viewer::Model away{};
  away.Resize(3, 1);
  away.ModelVertices[1] = {100, 0, 0};
  away.ModelVertices[2] = {100, 10, 0};
  away.ModelVertices[3] = {110, 0, 0};
  away.ModelFaces[1][1] = 1;
  away.ModelFaces[1][2] = 2;
  away.ModelFaces[1][3] = 3;
  const Outcome out = RunKeys("", 1, away);
  ASSERT_EQ(out.passes.size(), 1u);
  EXPECT_TRUE(out.passes[0].drawn);
  EXPECT_EQ(out.passes[0].visibleCount, 0);
  EXPECT_EQ(out.frames.at(1), std::vector<uint8_t>(machine::kVideoBytes, 0));
}

}  // namespace
