// The built program run as a user runs it: exit codes, what reaches standard output and
// standard error, and what is (or is not) left on disk. Its refusals of bad input are in
// bad_input_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "image_readers.h"
#include "platform/obj_mesh.h"
#include "platform/progress_line.h"
#include "run_process.h"
#include "temp_dir.h"
#include "test_support.h"
#include "trace_shape.h"
#include "viewer/model.h"
#include "viewer_version.h"

namespace {

using testing_support::TempDir;

using Result = testing_support::ProcessResult;
using testing_support::Lines;

Result Spawn(const std::vector<std::string>& argv, const std::string& cwd) {
  return testing_support::RunProcess(argv, cwd);
}

Result RunViewer(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> argv = {VIEWER_EXECUTABLE};
  argv.insert(argv.end(), args.begin(), args.end());
  return Spawn(argv, cwd);
}

TEST(ViewerCommand, HelpAndVersionGoToStandardOutput) {
  const TempDir dir;
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const Result r = RunViewer({option}, dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(r.out.empty());
    EXPECT_EQ(r.err, "");
  }
  // The version is the build's own.
  EXPECT_EQ(RunViewer({"--version"}, dir.Path()).out, "viewer " VIEWER_VERSION "\n");
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(ViewerCommand, TraceHasOneLinePerPassInOrder) {
  const TempDir dir;
  const Result r = RunViewer(
      {"--headless", "--keys", "1:Right 3:x,3:y", "--passes", "6", "--trace"}, dir.Path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 6u) << r.out;
  const std::vector<std::string> keys = {"-77", "null", "120", "121", "null", "null"};
  // Pass 3 reads x while y waits for pass 4: pass 3 draws nothing.
  const std::vector<std::string> drawn = {"true", "true", "false", "true", "true", "true"};
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const auto fields = testing_support::SplitTraceLine(lines[i]);
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->pass, std::to_string(i + 1));
    EXPECT_EQ(fields->key, keys[i]);
    EXPECT_EQ(fields->drawn, drawn[i]);
  }
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(ViewerCommand, EscEndsTheRunAfterItsFrameWithExitCodeZero) {
  const TempDir dir;
  const Result r =
      RunViewer({"--headless", "--keys", "2:Esc", "--passes", "50", "--trace"}, dir.Path());
  EXPECT_EQ(r.exitCode, 0);
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_TRUE(testing_support::SplitTraceLine(lines[1]).has_value());
  EXPECT_NE(lines[1].find(R"("pass":2,"key":27,"drawn":true)"), std::string::npos) << lines[1];
}

TEST(ViewerCommand, ABreakWritesCaretCAndExitsWith255KeepingTheAnimation) {
  const TempDir dir;
  const Result r = RunViewer(
      {"--headless", "--keys", "1:Right 3:Break", "--passes", "10", "--trace", "--gif", "run.gif"},
      dir.Path());
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_TRUE(testing_support::SplitTraceLine(lines[0]).has_value());
  EXPECT_TRUE(testing_support::SplitTraceLine(lines[1]).has_value());
  EXPECT_EQ(lines[2], "^C");
  const auto animation = testing_support::ReadGif(dir / "run.gif");
  ASSERT_TRUE(animation.has_value());
  EXPECT_EQ(animation->frames.size(), 2u);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"run.gif"});
}

TEST(ViewerCommand, FramesAndAnimationHoldEveryFrameShownAndNothingElse) {
  const TempDir dir;
  const Result r = RunViewer(
      {"--headless", "--keys", "1:Up", "--passes", "3", "--frames", "frames", "--gif", "run.gif"},
      dir.Path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.Entries(),
            (std::vector<std::string>{"frames", "frames/pass-000001.png", "frames/pass-000002.png",
                                      "frames/pass-000003.png", "run.gif"}));
  const auto animation = testing_support::ReadGif(dir / "run.gif");
  ASSERT_TRUE(animation.has_value());
  ASSERT_EQ(animation->frames.size(), 3u);
  const std::vector<std::vector<testing_support::Rgb>> shown =
      testing_support::ShownPictures(*animation);
  for (size_t i = 0; i < 3; ++i) {
    const auto image =
        testing_support::ReadPng(dir / ("frames/pass-00000" + std::to_string(i + 1) + ".png"));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(shown[i], testing_support::ColoursOfPng(*image));
    // The PNG's palette is the animation's colours up to the highest index it shows.
    const std::vector<testing_support::Rgb>& colours = animation->ColoursOf(i);
    ASSERT_LE(image->palette.size(), colours.size());
    EXPECT_EQ(image->palette,
              std::vector<testing_support::Rgb>(
                  colours.begin(), colours.begin() + static_cast<long>(image->palette.size())));
  }
}

// A frames folder of an earlier run is refused, or with --overwrite cleared of its frames
// first; whatever else the folder holds is never touched.
TEST(ViewerCommand, AFramesFolderOfAnEarlierRunIsRefusedUnlessOverwritten) {
  const TempDir dir;
  mkdir((dir / "frames").c_str(), 0755);
  for (int pass = 1; pass <= 8; ++pass) {
    dir.WriteFile("frames/pass-00000" + std::to_string(pass) + ".png", "old");
  }
  const std::vector<std::string> others = {"frames/.pass-000009.png.abc123", "frames/mypass-1.png",
                                           "frames/notes.txt", "frames/pass-1.txt"};
  for (const std::string& other : others) dir.WriteFile(other, "keep");
  const std::vector<std::string> before = dir.Entries();
  const std::vector<std::string> run = {"--headless", "--keys",   "1:Up",  "--passes",
                                        "3",          "--frames", "frames"};

  const Result refused = RunViewer(run, dir.Path());
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.out, "");
  ASSERT_EQ(Lines(refused.err).size(), 1u) << refused.err;
  EXPECT_NE(refused.err.find("already holds 8 pass-*.png frames"), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("--overwrite"), std::string::npos) << refused.err;
  EXPECT_EQ(dir.Entries(), before);
  EXPECT_EQ(testing_support::ReadFileText(dir / "frames/pass-000004.png"), "old");

  std::vector<std::string> overwrite = run;
  overwrite.push_back("--overwrite");
  // A run refused for another reason leaves the earlier frames as they were.
  std::vector<std::string> badAnimation = overwrite;
  badAnimation.insert(badAnimation.end(), {"--gif", "missing/run.gif"});
  EXPECT_EQ(RunViewer(badAnimation, dir.Path()).exitCode, 2);
  EXPECT_EQ(dir.Entries(), before);

  const Result replaced = RunViewer(overwrite, dir.Path());
  EXPECT_EQ(replaced.exitCode, 0);
  EXPECT_EQ(replaced.err, "");
  std::vector<std::string> expected = {"frames", "frames/pass-000001.png", "frames/pass-000002.png",
                                       "frames/pass-000003.png"};
  expected.insert(expected.end(), others.begin(), others.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.Entries(), expected);
  for (const std::string& other : others) {
    EXPECT_EQ(testing_support::ReadFileText(dir / other), "keep") << other;
  }
  EXPECT_TRUE(testing_support::ReadPng(dir / "frames/pass-000003.png").has_value());
}

// A headless run asked for no output says so, and still ends as the program ends.
TEST(ViewerCommand, AHeadlessRunWithNothingToWriteSaysSo) {
  const TempDir dir;
  for (const auto& [keys, code] : {std::pair<const char*, int>{"2:Esc", 0}, {"1:x", 0}}) {
    SCOPED_TRACE(keys);
    const Result r = RunViewer({"--headless", "--keys", keys, "--passes", "3"}, dir.Path());
    EXPECT_EQ(r.exitCode, code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "viewer: nothing was written: --frames DIR, --gif FILE and --trace write the run's "
              "frames, animation and trace\n");
  }
  EXPECT_TRUE(dir.Entries().empty());
}

// The same run at --output-scale 5: every frame and every animation frame is the exact
// frame with each pixel a block of 5 x 6.
TEST(ViewerCommand, ScaledFramesAndAnimationAreTheExactFramesInBlocks) {
  const TempDir dir;
  const std::vector<std::string> run = {"--headless", "--keys", "1:Right 3:Up", "--passes", "4"};
  std::vector<std::string> exact = run, scaled = run;
  exact.insert(exact.end(), {"--frames", "exact"});
  scaled.insert(scaled.end(), {"--frames", "scaled", "--gif", "scaled.gif", "--output-scale", "5"});
  ASSERT_EQ(RunViewer(exact, dir.Path()).exitCode, 0);
  const Result r = RunViewer(scaled, dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto animation = testing_support::ReadGif(dir / "scaled.gif");
  ASSERT_TRUE(animation.has_value());
  ASSERT_EQ(animation->frames.size(), 4u);
  const std::vector<std::vector<testing_support::Rgb>> shown =
      testing_support::ShownPictures(*animation);
  for (int pass = 1; pass <= 4; ++pass) {
    SCOPED_TRACE(pass);
    const std::string name = "pass-00000" + std::to_string(pass) + ".png";
    const auto small = testing_support::ReadPng(dir / ("exact/" + name));
    const auto large = testing_support::ReadPng(dir / ("scaled/" + name));
    ASSERT_TRUE(small.has_value() && large.has_value());
    ASSERT_EQ(large->width, 1600u);
    ASSERT_EQ(large->height, 1200u);
    EXPECT_EQ(large->palette, small->palette);
    std::vector<uint8_t> blocks(1600 * 1200);
    for (size_t y = 0; y < 1200; ++y) {
      for (size_t x = 0; x < 1600; ++x) blocks[y * 1600 + x] = small->pixels[y / 6 * 320 + x / 5];
    }
    EXPECT_EQ(large->pixels, blocks);
    // Image over image, the animation shows the same blocks.
    EXPECT_EQ(shown[static_cast<size_t>(pass - 1)],
              testing_support::ColoursOf(blocks, animation->globalColours));
  }
}

TEST(ViewerCommand, ExportedModelReadsBackAsTheBuiltInTables) {
  const TempDir dir;
  const Result r = RunViewer({"--export-model", "model.obj"}, dir.Path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"model.obj"});
  auto loaded = std::make_unique<viewer::Model>();
  std::string error;
  ASSERT_TRUE(platform::LoadObjModel(dir / "model.obj", *loaded, error)) << error;
  const viewer::Model& builtIn = viewer::BuiltInModel();
  EXPECT_EQ(loaded->vertexCount, builtIn.vertexCount);
  EXPECT_EQ(loaded->faceCount, builtIn.faceCount);
  EXPECT_EQ(std::memcmp(loaded->ModelVertices.items.data(), builtIn.ModelVertices.items.data(),
                        builtIn.ModelVertices.items.size() * sizeof(viewer::Vec3)),
            0);
  EXPECT_EQ(loaded->ModelFaces, builtIn.ModelFaces);
}

// The exported model read back is the built-in model: the same frames, animation and trace,
// byte for byte, over a turning session; and a fitted model exported is the fitted model.
TEST(ViewerCommand, AnExportedModelReadBackGivesTheSameRunByteForByte) {
  const TempDir dir;
  ASSERT_EQ(RunViewer({"--export-model", "m.obj"}, dir.Path()).exitCode, 0);
  ASSERT_EQ(
      RunViewer({"--export-model", "fitted.obj", "--model", "m.obj", "--fit"}, dir.Path()).exitCode,
      0);
  const std::vector<std::string> session = {"--headless", "--keys", "1:Right 25:Up 40:Left",
                                            "--passes",   "50",     "--trace"};
  struct Run {
    std::vector<std::string> model;
    std::string folder;
  };
  const Run runs[] = {{{}, "built-in"},
                      {{"--model", "m.obj"}, "read-back"},
                      {{"--model", "m.obj", "--fit"}, "fit"},
                      {{"--model", "fitted.obj"}, "fitted-read-back"}};
  std::vector<std::string> traces;
  for (const Run& run : runs) {
    std::vector<std::string> args = session;
    args.insert(args.end(), {"--frames", run.folder, "--gif", run.folder + ".gif"});
    args.insert(args.end(), run.model.begin(), run.model.end());
    const Result r = RunViewer(args, dir.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    traces.push_back(r.out);
  }
  const auto sameRun = [&](size_t a, size_t b) {
    SCOPED_TRACE(runs[a].folder + " against " + runs[b].folder);
    EXPECT_EQ(traces[a], traces[b]);
    EXPECT_EQ(testing_support::ReadFileBytes(dir / (runs[a].folder + ".gif")),
              testing_support::ReadFileBytes(dir / (runs[b].folder + ".gif")));
    const TempDir& d = dir;
    const std::vector<std::string> frames = TempDir::EntriesOf(d / runs[a].folder);
    ASSERT_EQ(frames.size(), 50u);
    EXPECT_EQ(TempDir::EntriesOf(d / runs[b].folder), frames);
    for (const std::string& frame : frames) {
      EXPECT_EQ(testing_support::ReadFileBytes(d / (runs[a].folder + "/" + frame)),
                testing_support::ReadFileBytes(d / (runs[b].folder + "/" + frame)))
          << frame;
    }
  };
  sameRun(0, 1);
  sameRun(2, 3);
  // The fitted model is placed otherwise than the built-in one, so its frames differ.
  EXPECT_NE(testing_support::ReadFileBytes(dir / "built-in.gif"),
            testing_support::ReadFileBytes(dir / "fit.gif"));
}

// A model whose coordinates overflow the singles once scaled and turned ends as the program
// ends on such arithmetic: the runtime error exit, with its number, in every form.
TEST(ViewerCommand, AModelThatOverflowsEndsByTheRuntimeErrorExit) {
  const TempDir dir;
  dir.WriteFile("overflow.obj", "v 100 0 0\nv 3e38 0 0\nv 100 3e38 0\nf 1 2 3\n");
  const Result r =
      RunViewer({"--headless", "--model", "overflow.obj", "--passes", "3"}, dir.Path());
  EXPECT_EQ(r.exitCode, 205);
  EXPECT_EQ(r.err.rfind("Runtime error 205 at ", 0), 0u) << r.err;
  EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
}

TEST(ViewerCommand, AFullDiskEndsTheRunWithExitCodeOneAndNoPartialFile) {
  const TempDir dir;
  // The shell ignores the signal of the size limit, as the program then inherits, so the
  // write fails the way it fails on a full disk.
  std::vector<std::string> argv = {"/bin/sh", "-c",
                                   "trap '' XFSZ; ulimit -f 12; exec \"$0\" \"$@\""};
  for (const std::string& word : testing_support::ProgramCommand(
           VIEWER_EXECUTABLE, {"--headless", "--keys", "1:Right", "--passes", "300", "--frames",
                               "frames", "--gif", "run.gif"})) {
    argv.push_back(word);
  }
  const Result r = Spawn(argv, dir.Path());
  EXPECT_EQ(r.exitCode, 1);
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_EQ(lines[0].rfind("viewer: ", 0), 0u) << lines[0];
  for (const std::string& entry : dir.Entries()) {
    SCOPED_TRACE(entry);
    EXPECT_NE(entry, "run.gif");
    EXPECT_EQ(entry.find("/."), std::string::npos) << "a temporary file was left";
    if (entry != "frames") {
      EXPECT_TRUE(testing_support::ReadPng(dir / entry).has_value()) << "a partial frame";
    }
  }
}

TEST(ProgressLine, SaysThePassTheRateAndTheTimeLeft) {
  const struct {
    int64_t pass, passes;
    double seconds;
    const char* text;
  } cases[] = {
      {0, 600, 0.0, "pass 0 of 600"},
      {120, 600, 50.0, "pass 120 of 600, 2.4 passes a second, 3 min 20 s left"},
      {9000, 30000, 0.5, "pass 9000 of 30000, 18000 passes a second, 2 s left"},
      {1, 100000, 2.0, "pass 1 of 100000, 0.5 passes a second, 55 h 33 min left"},
      {600, 600, 10.0, "pass 600 of 600, 60 passes a second, 0 s left"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ProgressText(c.pass, c.passes, c.seconds), c.text);
  }
}

// On a terminal a long run rewrites one line in place and clears it at the end; into a pipe
// it says nothing.
TEST(ProgressLine, IsShownOnATerminalOnly) {
  const TempDir dir;
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    std::vector<std::string> words = testing_support::ProgramCommand(
        VIEWER_EXECUTABLE,
        {"--headless", "--keys", "1:Right", "--passes", "1000000000", "--trace"});
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string seen;
  char buffer[4096];
  bool stopped = false;
  for (;;) {
    // A program that never speaks is stopped rather than waited for.
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, 60000) == 0) {
      kill(child, SIGKILL);
      break;
    }
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the program has ended
    seen.append(buffer, static_cast<size_t>(got));
    // Two lines shown: the line is rewritten, then the run is interrupted.
    if (!stopped && std::count(seen.begin(), seen.end(), '\r') >= 2) {
      kill(child, SIGTERM);
      stopped = true;
    }
  }
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(stopped) << seen;
  EXPECT_EQ(seen.rfind("\rpass ", 0), 0u) << seen;
  EXPECT_NE(seen.find(" of 1000000000, "), std::string::npos) << seen;
  EXPECT_NE(seen.find(" passes a second, "), std::string::npos) << seen;
  EXPECT_NE(seen.find(" left\033[K\rpass "), std::string::npos) << seen;
  EXPECT_EQ(seen.substr(seen.size() - 4), "\r\033[K") << "the line is cleared at the end";

  // The same run into a pipe (stopped by its pass limit after the first update would come).
  const Result piped =
      RunViewer({"--headless", "--keys", "1:Right", "--passes", "15000", "--trace"}, dir.Path());
  EXPECT_EQ(piped.exitCode, 0);
  EXPECT_EQ(piped.err, "");
}

}  // namespace
