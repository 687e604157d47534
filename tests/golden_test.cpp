// The fixture mesh run through whole key scripts: every pass of the trace, every byte of the
// frames shown, the exit code and the console, against the golden figures.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/headless_machine.h"
#include "platform/key_script.h"
#include "test_support.h"
#include "viewer/program.h"

namespace {

using nlohmann::json;

using testing_support::RunScript;
using testing_support::ScriptRun;

// A run of case `c` against its golden figures: exit code, console, trace and frames.
void ExpectGolden(const json& c, const ScriptRun& run) {
  EXPECT_EQ(run.exitCode, c["exit_code"].get<int>());
  const std::string console = c["console"];
  EXPECT_EQ(run.console, console.empty() ? "" : console + "\n");

  ASSERT_EQ(run.passes.size(), c["trace"].size());
  for (size_t i = 0; i < run.passes.size(); ++i) {
    const json& want = c["trace"][i];
    const viewer::PassReport& got = run.passes[i];
    SCOPED_TRACE("pass " + std::to_string(got.pass));
    EXPECT_EQ(got.pass, want["pass"].get<int64_t>());
    if (want["key"].is_null()) {
      EXPECT_FALSE(got.key.has_value());
    } else {
      ASSERT_TRUE(got.key.has_value());
      EXPECT_EQ(*got.key, want["key"].get<int>());
    }
    EXPECT_EQ(got.drawn, want["drawn"].get<bool>());
    EXPECT_EQ(got.visibleCount, want["visible"].get<int>());
  }

  for (const auto& [passText, frame] : c["frames"].items()) {
    const int64_t pass = std::stoll(passText);
    SCOPED_TRACE("frame of pass " + passText);
    ASSERT_TRUE(run.frames.count(pass));
    const std::vector<uint8_t>& got = run.frames.at(pass);
    const std::vector<unsigned char> want = testing_support::ReadFileBytes(
        testing_support::DataPath("golden/" + frame["file"].get<std::string>()));
    ASSERT_EQ(want.size(), got.size());
    int lit = 0, differing = 0, first = -1;
    for (size_t i = 0; i < got.size(); ++i) {
      lit += got[i] != 0;
      if (got[i] != want[i]) {
        if (first < 0) first = static_cast<int>(i);
        ++differing;
      }
    }
    EXPECT_EQ(differing, 0) << "first difference at column " << first % 320 << ", row "
                            << first / 320 << ": got " << int(got[first]) << ", want "
                            << int(want[first]);
    EXPECT_EQ(lit, frame["lit_pixels"].get<int>());
  }
  // Frames are shown in exactly the passes that drew.
  int drawn = 0;
  for (const viewer::PassReport& p : run.passes) drawn += p.drawn;
  EXPECT_EQ(run.frames.size(), static_cast<size_t>(drawn));
}

class GoldenCase : public ::testing::TestWithParam<std::string> {
 protected:
  const json& Case() const { return testing_support::GoldenCase(GetParam()); }
};

// In the forms start-up picks.
TEST_P(GoldenCase, TraceExitAndFramesMatchByteForByte) {
  const json& c = Case();
  ExpectGolden(c, RunScript(c["keys"], c["passes"]));
}

// And in every combination of the fill's and the stages' forms that runs here, so that each
// exact form is held to the figures itself, not only to the fast one it is compared with.
class GoldenCaseInForms : public ::testing::TestWithParam<std::tuple<std::string, display::Forms>> {
};

TEST_P(GoldenCaseInForms, TraceExitAndFramesMatchByteForByte) {
  const auto& [name, forms] = GetParam();
  const json& c = testing_support::GoldenCase(name);
  ExpectGolden(c, RunScript(c["keys"], c["passes"], testing_support::FixtureModel(), forms));
}

// The cases are taken from the golden file itself: one lost from it, or named twice, would
// pass unseen but for its frames, each of which belongs to exactly one case.
TEST(GoldenFile, EveryFrameFileBelongsToOneCaseOfAUniqueName) {
  std::set<std::string> names;
  std::multiset<std::string> named;
  for (const std::string& name : testing_support::GoldenCaseNames()) {
    EXPECT_TRUE(names.insert(name).second) << "two cases named " << name;
    for (const json& frame : testing_support::GoldenCase(name).at("frames")) {
      named.insert(frame.at("file").get<std::string>());
    }
  }
  std::multiset<std::string> present;
  for (const auto& entry :
       std::filesystem::directory_iterator(testing_support::DataPath("golden/frames"))) {
    present.insert("frames/" + entry.path().filename().string());
  }
  EXPECT_FALSE(present.empty());
  EXPECT_EQ(named, present);
}

// Every case of the golden file, by its name there.
INSTANTIATE_TEST_SUITE_P(Scripts, GoldenCase,
                         ::testing::ValuesIn(testing_support::GoldenCaseNames()),
                         [](const auto& info) { return testing_support::TestNameOf(info.param); });

INSTANTIATE_TEST_SUITE_P(
    Scripts, GoldenCaseInForms,
    ::testing::Combine(::testing::ValuesIn(testing_support::GoldenCaseNames()),
                       ::testing::ValuesIn(testing_support::FormCombinations())),
    [](const auto& info) {
      return testing_support::TestNameOf(std::get<0>(info.param)) + "_" +
             testing_support::FormsName(std::get<1>(info.param));
    });

}  // namespace
