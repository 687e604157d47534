// Headless runs of the fixture mesh with every output on: the trace as text, the PNG frames
// and the GIF against the golden figures, and what a refused or failing output leaves.
#include "platform/headless_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "image_readers.h"
#include "platform/key_script.h"
#include "platform/trace.h"
#include "platform/vga_palette.h"
#include "run_process.h"
#include "temp_dir.h"
#include "test_support.h"
#include "trace_shape.h"

namespace {

using nlohmann::json;
using testing_support::ReadGif;
using testing_support::ReadPng;
using testing_support::Rgb;
using testing_support::TempDir;

// What a stream that the run writes to received.
class Capture {
 public:
  // The stream is a temporary file that the C library deletes once it is closed, so what the run
  // prints never appears among the entries of a test's TempDir.
  Capture() : file_(std::tmpfile()) {}
  ~Capture() { std::fclose(file_); }
  // Copying is ruled out because the destructor of each copy would close the same stream a second
  // time.
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::FILE* File() const { return file_; }
  // Flushing first brings buffered output into the file, and rewinding makes the read begin at its
  // first byte. The read ends at the end of the file, so a second call returns the whole text
  // again.
  std::string Text() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) {
      text.append(buffer, got);
    }
    return text;
  }

 private:
  std::FILE* file_;
};

using testing_support::Lines;

// Turns a 6-bit DAC level, 0 to 63, into the nearest 8-bit value: 63 gives 255, and 32 gives
// 129.52, rounded to 130.
uint8_t Expected8(int level) {
  return static_cast<uint8_t>(std::lround(level * 255.0 / 63.0));
}

// The DAC the program leaves: the mode 13h registers with the grey ramp in entries 1 to 64.
std::vector<Rgb> GoldenPalette() {
  std::vector<Rgb> palette;
  for (const platform::DacColour& c : platform::Mode13hPalette()) {
    palette.push_back(Rgb{Expected8(c.red), Expected8(c.green), Expected8(c.blue)});
  }
  const json& levels = testing_support::GoldenFigures().at("palette_levels_1_to_64");
  // Level i belongs to entry i + 1, so entry 0 keeps its mode 13h colour, as do the entries above
  // the ramp.
  for (size_t i = 0; i < levels.size(); ++i) {
    const uint8_t v = Expected8(levels[i].get<int>());
    palette[i + 1] = Rgb{v, v, v};
  }
  return palette;
}

// The case must have a frame for this pass: operator[] on a const json cannot add a missing key,
// so callers ask contains() first.
std::vector<uint8_t> GoldenFrame(const json& c, int64_t pass) {
  return testing_support::ReadFileBytes(testing_support::DataPath(
      "golden/" + c["frames"][std::to_string(pass)]["file"].get<std::string>()));
}

// Sets only the keys and the number of passes; each test turns on the outputs it wants. A bad
// script is reported with EXPECT because the ASSERT macros cannot be used in a function that
// returns a value.
platform::HeadlessOptions OptionsFor(const json& c) {
  platform::HeadlessOptions options;
  std::string error;
  EXPECT_TRUE(platform::ParseKeyScript(c["keys"].get<std::string>(), options.keys, error)) << error;
  options.passes = c["passes"].get<int64_t>();
  return options;
}

class GoldenOutputs : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenOutputs, TraceFramesAndAnimationShowEveryPassAsTheGoldenRunDid) {
  const json& c = testing_support::GoldenCase(GetParam());
  const TempDir dir;
  platform::HeadlessOptions options = OptionsFor(c);
  options.framesDir = dir / "frames";
  options.gifPath = dir / "run.gif";
  options.trace = true;
  const Capture out, errors;
  const int code =
      platform::RunHeadless(options, testing_support::FixtureModel(), out.File(), errors.File());

  EXPECT_EQ(code, c["exit_code"].get<int>());
  EXPECT_EQ(errors.Text(), "");

  // The trace, exactly as text, then what the break wrote.
  std::vector<std::string> lines = Lines(out.Text());
  // The console text is expected as the last line, after the trace. Taking it off leaves one line
  // for each pass, which the size check below depends on.
  const std::string console = c["console"];
  if (!console.empty()) {
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), console);
    lines.pop_back();
  }
  const json& trace = c["trace"];
  ASSERT_EQ(lines.size(), trace.size());
  std::vector<int64_t> drawn;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    // Both checks are needed: parsing ignores spacing and the order of the keys, so only the shape
    // check holds the text itself, while the parsed comparison holds the values.
    EXPECT_TRUE(testing_support::SplitTraceLine(lines[i]).has_value());
    EXPECT_EQ(json::parse(lines[i]), trace[i]);
    // Passes are collected in trace order, so drawn[i] is the pass whose picture must be image i
    // of the animation.
    if (trace[i]["drawn"].get<bool>()) drawn.push_back(trace[i]["pass"].get<int64_t>());
  }

  // One PNG for every pass that drew, nothing else, not even a temporary file.
  std::vector<std::string> entries = {"frames", "run.gif"};
  for (const int64_t pass : drawn) entries.push_back("frames/" + platform::FrameFileName(pass));
  // The list is compared element by element, so it has to be in sorted order like the directory
  // listing.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(dir.Entries(), entries);

  const std::vector<Rgb> palette = GoldenPalette();
  const auto animation = ReadGif(options.gifPath);
  ASSERT_TRUE(animation.has_value());
  ASSERT_EQ(animation->frames.size(), drawn.size());
  // A count of 0 in the loop extension means repeating for ever. An animation without the
  // extension has no count at all and fails here too.
  EXPECT_EQ(animation->loopCount, 0);
  // The animation shows each frame as its PNG does, image over image.
  const std::vector<std::vector<Rgb>> shown = testing_support::ShownPictures(*animation);
  for (size_t i = 0; i < drawn.size(); ++i) {
    SCOPED_TRACE("pass " + std::to_string(drawn[i]));
    const auto image = ReadPng(options.framesDir + "/" + platform::FrameFileName(drawn[i]));
    ASSERT_TRUE(image.has_value());
    // max_element on an empty range gives the end iterator, which must not be dereferenced.
    // ReadPng leaves the pixels empty for formats it does not decode.
    ASSERT_FALSE(image->pixels.empty());
    // The DAC's colours up to the highest index the frame shows.
    const size_t used = *std::max_element(image->pixels.begin(), image->pixels.end()) + 1u;
    // A frame whose highest index is 64 must therefore carry exactly 65 palette entries, while the
    // animation is held to the full palette.
    EXPECT_EQ(image->palette, std::vector<Rgb>(palette.begin(), palette.begin() + used));
    EXPECT_EQ(animation->ColoursOf(i), palette);
    // GIF delays count hundredths of a second, and a thirtieth is not a whole number of them.
    // Delays of 3, 3 and 4 add up to 10, so every three frames take exactly a tenth of a second.
    EXPECT_EQ(animation->frames[i].delay, i % 3 == 2 ? 4 : 3);  // 30 frames a second
    // Composed colours are compared rather than raw indices, so an image that covers only part of
    // the screen or has transparent pixels still matches if it shows the same picture.
    EXPECT_EQ(shown[i], testing_support::ColoursOfPng(*image));
    // Passes without a golden frame are still held to the trace, the palette and the agreement
    // between PNG and GIF.
    if (c["frames"].contains(std::to_string(drawn[i]))) {
      EXPECT_EQ(image->pixels, GoldenFrame(c, drawn[i]));
    }
  }
}

// Every case of the golden file, by its name there.
INSTANTIATE_TEST_SUITE_P(Scripts, GoldenOutputs,
                         ::testing::ValuesIn(testing_support::GoldenCaseNames()),
                         [](const auto& info) { return testing_support::TestNameOf(info.param); });

// Six digits are a minimum width, filled with zeros and never cut: 1 becomes 000001, while 1234567
// keeps its seven digits.
TEST(HeadlessRun, FrameFilesAreNumberedWithSixDigitsOrAsManyAsThePassNeeds) {
  EXPECT_EQ(platform::FrameFileName(1), "pass-000001.png");
  EXPECT_EQ(platform::FrameFileName(999999), "pass-999999.png");
  EXPECT_EQ(platform::FrameFileName(1234567), "pass-1234567.png");
  EXPECT_EQ(platform::FrameFileName(platform::kMaxScriptPass), "pass-1000000000000.png");
}

TEST(HeadlessRun, TraceLinesHaveTheFixedShape) {
  viewer::PassReport report;
  report.pass = 12;
  report.key = -77;
  report.drawn = true;
  report.visibleCount = 462;
  EXPECT_EQ(platform::TraceLine(report), R"({"pass":12,"key":-77,"drawn":true,"visible":462})");
  // A pass without a key is written as null, which keeps it apart from any key number, 0 included.
  report.key.reset();
  report.drawn = false;
  report.visibleCount = 0;
  EXPECT_EQ(platform::TraceLine(report), R"({"pass":12,"key":null,"drawn":false,"visible":0})");
}

// The shape check the trace tests lean on must itself refuse near misses.
TEST(HeadlessRun, TheTraceShapeCheckRefusesNearMisses) {
  for (const char* good : {R"({"pass":1,"key":-77,"drawn":true,"visible":139})",
                           R"({"pass":12,"key":null,"drawn":false,"visible":0})"}) {
    EXPECT_TRUE(testing_support::SplitTraceLine(good).has_value()) << good;
  }
  // Each line breaks the shape in one way. The space after a colon, the swapped keys and the space
  // after the closing brace would all parse to equal JSON, so only a check of the text can refuse
  // them.
  for (const char* bad : {R"({"pass": 1,"key":-77,"drawn":true,"visible":139})",
                          R"({"key":-77,"pass":1,"drawn":true,"visible":139})",
                          R"({"pass":1,"key":"-77","drawn":true,"visible":139})",
                          R"({"pass":1,"key":--77,"drawn":true,"visible":139})",
                          R"({"pass":1,"key":-77,"drawn":1,"visible":139})",
                          R"({"pass":1,"key":-77,"drawn":true,"visible":139} )",
                          R"({"pass":1,"key":-77,"drawn":true,"visible":})",
                          R"({"pass":1,"key":-77,"drawn":true})", ""}) {
    EXPECT_FALSE(testing_support::SplitTraceLine(bad).has_value()) << bad;
  }
}

TEST(HeadlessRun, ARunWithoutAFrameShownStillGivesAReadableAnimation) {
  // Three keys queued before pass 1: passes 1 and 2 find another key waiting and draw
  // nothing, so a run of two passes shows no frame.
  const TempDir dir;
  platform::HeadlessOptions options;
  std::string error;
  ASSERT_TRUE(platform::ParseKeyScript("1:x 1:y 1:z", options.keys, error)) << error;
  options.passes = 2;
  options.gifPath = dir / "still.gif";
  options.framesDir = dir / "frames";
  const Capture out, errors;
  EXPECT_EQ(
      platform::RunHeadless(options, testing_support::FixtureModel(), out.File(), errors.File()),
      0);
  // The frames directory is created even though no PNG goes into it.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"frames", "still.gif"}));
  const auto animation = ReadGif(options.gifPath);
  ASSERT_TRUE(animation.has_value());
  // The animation still holds one image, a full screen of index 0.
  ASSERT_EQ(animation->frames.size(), 1u);
  EXPECT_EQ(animation->frames[0].pixels, std::vector<uint8_t>(machine::kVideoBytes, 0));
}

TEST(HeadlessRun, RefusedOutputsStopTheRunBeforeAnythingIsWritten) {
  const TempDir dir;
  dir.WriteFile("plain", "x");
  // The last field is the text that the error line must contain, so that the message points at the
  // option at fault.
  struct Case {
    const char* name;
    std::string frames;
    std::string gif;
    std::string named;
  };
  const Case cases[] = {
      {"frames is a file", dir / "plain", "", "--frames"},
      {"frames two levels deep", dir / "a/b", "", "--frames"},
      {"frames under a file", dir / "plain/frames", "", "--frames"},
      {"gif is a directory", "", dir.Path(), "--gif"},
      {"gif in a missing directory, frames would be new", dir / "new", dir / "missing/a.gif",
       "--gif"},
      {"gif among the frames", dir / "new", dir / "new/a.gif", "--frames directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::HeadlessOptions options;
    options.framesDir = c.frames;
    options.gifPath = c.gif;
    // With the trace on, any pass that ran would leave a line on the output stream, so empty
    // output shows that the program never started.
    options.trace = true;
    const Capture out, errors;
    EXPECT_EQ(
        platform::RunHeadless(options, testing_support::FixtureModel(), out.File(), errors.File()),
        machine::kExitUsage);
    EXPECT_EQ(out.Text(), "") << "the program ran";
    const std::vector<std::string> lines = Lines(errors.Text());
    ASSERT_EQ(lines.size(), 1u) << errors.Text();
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(lines[0].rfind("viewer: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.named), std::string::npos) << lines[0];
    // In the cases with a usable new frames directory, the refusal caused by the GIF path must
    // come before that directory is created.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"plain"});
  }
}

TEST(HeadlessRun, AFullDiskDuringTheRunEndsItWithOneLineAndNoPartialFile) {
  VIEWER_NEEDS_FILE_SIZE_LIMIT();
  const TempDir dir;
  platform::HeadlessOptions options;
  std::string error;
  ASSERT_TRUE(platform::ParseKeyScript("1:Right", options.keys, error)) << error;
  options.passes = 200;
  options.framesDir = dir / "frames";
  options.gifPath = dir / "run.gif";
  const Capture errors;
  int code = 0;
  {
    // A few frames fit, the animation of 200 does not.
    const testing_support::FileSizeLimit limit(12 * 1024);
    code = platform::RunHeadless(options, testing_support::FixtureModel(), stdout, errors.File());
  }
  EXPECT_EQ(code, machine::kExitOutputFailed);
  const std::vector<std::string> lines = Lines(errors.Text());
  ASSERT_EQ(lines.size(), 1u) << errors.Text();
  EXPECT_EQ(lines[0].rfind("viewer: cannot write ", 0), 0u) << lines[0];
  for (const std::string& entry : dir.Entries()) {
    SCOPED_TRACE(entry);
    EXPECT_NE(entry, "run.gif");
    // This matches a name that starts with a dot inside a subdirectory.
    EXPECT_EQ(entry.find("/."), std::string::npos) << "a temporary file was left";
    if (entry != "frames") {
      // ReadPng returns nothing for a truncated file, so each frame left behind must be complete.
      EXPECT_TRUE(ReadPng(dir / entry).has_value()) << "a partial frame";
    }
  }
}

TEST(HeadlessRun, ATraceThatCannotBeWrittenFailsTheRun) {
  // On Linux this device opens normally but fails every write as if the disk were full.
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  platform::HeadlessOptions options;
  // Three trace lines are short enough to stay in the stream's buffer, so the failure may appear
  // only when it is flushed, and the run must notice it even then.
  options.passes = 3;
  options.trace = true;
  const Capture errors;
  EXPECT_EQ(platform::RunHeadless(options, testing_support::FixtureModel(), full, errors.File()),
            machine::kExitOutputFailed);
  std::fclose(full);
  const std::vector<std::string> lines = Lines(errors.Text());
  ASSERT_EQ(lines.size(), 1u) << errors.Text();
  // The message speaks of standard output whichever stream the caller passed for it.
  EXPECT_NE(lines[0].find("standard output"), std::string::npos) << lines[0];
}

}  // namespace
