// Bad input from the user, as the built program meets it: options, numbers, key scripts and
// paths it refuses, arguments that hold line breaks, key scripts at the edges of the grammar,
// outputs on a read-only or a full file system, and standard output that cannot be written.
// Every refusal is one line on standard error with exit code 2 and nothing written; every
// output that fails once the run has begun gives exit code 1, one line, and leaves no partial
// file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "image_readers.h"
#include "platform/cli.h"
#include "run_process.h"
#include "temp_dir.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;

using Result = testing_support::ProcessResult;
using testing_support::Lines;

std::string Shown(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) {
    text += " [";
    for (const char c : arg)
      text += c == '\n' ? std::string("\\n") : c == '\r' ? "\\r" : std::string(1, c);
    text += "]";
  }
  return text;
}

Result RunIn(const std::vector<std::string>& argv, const std::string& cwd,
             const std::string& outPath = "") {
  return testing_support::RunProcess(argv, cwd, outPath);
}

std::vector<std::string> Viewer(std::vector<std::string> args) {
  args.insert(args.begin(), VIEWER_EXECUTABLE);
  return args;
}

// The viewer run inside a mount namespace of its own, with a fresh tmpfs mounted (with
// `options`) on `dir`/mnt and the working directory there. What the run left in the tmpfs
// is copied to `dir`/left before the namespace, and the tmpfs with it, goes away.
std::vector<std::string> InTmpfs(const std::string& options, std::vector<std::string> args) {
  std::vector<std::string> argv = {
      "/usr/bin/unshare",
      "--mount",
      "/bin/sh",
      "-c",
      "mount -t tmpfs -o \"$0\" tmpfs mnt || exit 125; cd mnt; \"$@\"; code=$?; "
      "cp -a . ../left; exit $code",
      options};
  const std::vector<std::string> viewer = testing_support::ProgramCommand(VIEWER_EXECUTABLE, args);
  argv.insert(argv.end(), viewer.begin(), viewer.end());
  return argv;
}

bool TmpfsMountsWork() {
  const TempDir dir;
  mkdir((dir / "mnt").c_str(), 0755);
  const Result r = RunIn(
      {"/usr/bin/unshare", "--mount", "/bin/sh", "-c", "mount -t tmpfs -o size=16k tmpfs mnt"},
      dir.Path());
  return r.exitCode == 0;
}

void ExpectOneLine(const Result& r) {
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_EQ(lines[0].rfind("viewer: ", 0), 0u) << lines[0];
  for (const char c : lines[0]) {
    EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        << "control character " << int(c) << " in " << lines[0];
  }
}

// Arguments with line breaks of their own, and key scripts at the edges of the grammar.
TEST(BadInput, EveryRefusalOfTheCommandLineIsOneLine) {
  const TempDir dir;
  dir.WriteFile("keys-with-nul", std::string("1:Up\0 2:Down", 12));
  const std::vector<std::vector<std::string>> cases = {
      {"--headless", "--passes", "1\n2"},
      {"--headless", "--passes", "3\r"},
      {"--filter", "sharp\nlinear"},
      {"--scale", "\n"},
      {"--headless", "--keys-file", dir / "no\nsuch\nfile"},
      {"--headless", "--bogus\nline"},
      {"\n"},
      {""},
      {"--headless", "--keys", "1000000000001:Esc"},
      {"--headless", "--keys", "99999999999999999999999:Esc"},
      {"--headless", "--keys", "-1:Esc"},
      {"--headless", "--keys", ":Esc"},
      {"--headless", "--keys", "+:Esc"},
      {"--headless", "--keys", "1+Esc"},
      {"--headless", "--keys", "1::Esc"},
      {"--headless", "--keys", "1:Esc:2"},
      {"--headless", "--keys", "1:Rigth"},
      {"--headless", "--keys", "1:ab"},
      {"--headless", "--keys", "1:\xc3\xa9"},
      {"--headless", "--keys", "1:\x01"},
      {"--headless", "--keys", "1 :Esc"},
      {"--headless", "--keys-file", dir / "keys-with-nul"},
      {"--scale", "99999999999999999999999"},
      {"--fps", "99999999999999999999999"},
      {"--headless", "--passes", "1", "--passes=1"},
      {"--headless", "--keys", "1:Esc", "--keys=1:Esc"},
      {"--headless", "--overwrite"},
      {"--overwrite", "--frames", "out"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(Shown(args));
    std::vector<const char*> argv = {"viewer"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    platform::CommandLine command;
    std::string error;
    EXPECT_FALSE(
        platform::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), command, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find_first_of("\n\r"), std::string::npos) << error;
  }
}

// The built program, as a user runs it: every refusal before the run, with nothing written.
TEST(BadInput, TheProgramRefusesWithOneLineAndExitCodeTwoWritingNothing) {
  const TempDir dir;
  dir.WriteFile("plain", "x");
  const std::vector<std::vector<std::string>> cases = {
      // Options unknown, repeated, or of another mode.
      {""},
      {"--bogus"},
      {"--trace"},
      {"--keys", "1:Esc", "--gif", "a.gif"},
      {"--headless", "--scale", "2", "--frames", "new"},
      {"--export-model", "m.obj", "--trace"},
      {"--headless", "--keys", "1:Esc", "--keys", "2:Esc"},
      {"--headless", "--frames", "new", "--frames=new"},
      {"--headless", "--overwrite", "--gif", "a.gif"},
      {"--overwrite"},
      // Numbers out of range or not written in decimal digits.
      {"--scale", "0"},
      {"--headless", "--passes", "0"},
      {"--headless", "--passes", "-3"},
      {"--headless", "--passes", "18446744073709551617"},
      {"--headless", "--keys", "1:Esc", "--frames", "new", "--passes", "0"},
      {"--passes", "99999999999999999999999", "--headless", "--gif", "a.gif"},
      // Key scripts and keys files.
      {"--headless", "--keys", "1:Nope", "--frames", "new", "--gif", "a.gif", "--trace"},
      {"--headless", "--keys-file", "missing.keys", "--frames", "new"},
      {"--headless", "--keys-file", ".", "--gif", "a.gif"},
      {"--headless", "--keys-file", "plain/keys"},
      {"--headless", "--keys-file", "/dev/zero"},  // endless: refused, not read until memory ends
      // Output paths that cannot be written.
      {"--headless", "--frames", "plain", "--trace"},
      {"--headless", "--frames", "plain/sub", "--trace"},
      {"--headless", "--frames", "new", "--gif", "missing/a.gif", "--trace"},
      {"--headless", "--frames", "new", "--gif", "new/a.gif"},
      {"--headless", "--gif", "plain/a.gif", "--trace"},
      {"--headless", "--gif", ".", "--trace"},
      {"--export-model", "missing/m.obj"},
      {"--export-model", "."},
      {"--export-model", "plain/m.obj"},
      {"--export-model", "new/"},
      // Line breaks and escapes of the user's own, which reach standard error as one line.
      {"--headless", "--passes", "1\n2", "--frames", "new"},
      {"--headless", "--frames", "no\nsuch/dir"},
      {"--headless", "--gif", "no\rsuch/a.gif"},
      {"--export-model", "no\nsuch/m.obj"},
      {"--headless", "--frames", "no\x1b[2Jsuch/dir"},  // no terminal escapes reach stderr
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(Shown(args));
    const Result r = RunIn(Viewer(args), dir.Path());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    ExpectOneLine(r);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"plain"});
  }
}

// Models the program cannot show, in every mode that reads one: one line naming the file
// and its line, exit code 2, and nothing written or opened.
TEST(BadInput, ABadModelIsRefusedInEveryModeWithItsLine) {
  const TempDir dir;
  const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  struct Case {
    const char* file;
    std::string content;  // empty with `write` false: the file is not made
    bool write;
    std::string line;  // what the message begins with, after "viewer: "
  };
  const Case cases[] = {
      {"missing.obj", "", false, "cannot read missing.obj: "},
      {"empty.obj", "", true, "empty.obj:1: the file is empty"},
      {"two.obj", triangle + "v 1 2\nf 1 2 3\n", true, "two.obj:4: a vertex needs three"},
      {"nan.obj", triangle + "v 1 nan 2\nf 1 2 3\n", true, "nan.obj:4: the vertex coordinate"},
      {"corner.obj", triangle + "f 1 2 9\n", true, "corner.obj:4: a corner names vertex 9"},
      {"zero.obj", triangle + "f 1 2 0\n", true, "zero.obj:4: the corner \"0\" names no vertex"},
      {"short.obj", triangle + "f 1 2\n", true, "short.obj:4: a face needs at least three"},
      {"nofaces.obj", triangle, true, "nofaces.obj:3: the file ends without a face"},
      {"junk.obj", std::string("\x89PNG\r\n\x1a\n\0\0", 10), true, "junk.obj:2: binary data"},
      {"big.obj", std::string(size_t{17} << 20, '#'), true, "cannot read big.obj: larger than"},
  };
  for (const Case& c : cases) {
    if (c.write) dir.WriteFile(c.file, c.content);
  }
  mkdir((dir / "folder.obj").c_str(), 0755);
  std::vector<std::pair<std::string, std::string>> all;
  for (const Case& c : cases) all.emplace_back(c.file, c.line);
  all.emplace_back("folder.obj", "cannot read folder.obj: ");
  const std::vector<std::vector<std::string>> modes = {
      {"--headless", "--frames", "new", "--gif", "a.gif", "--trace", "--passes", "3"},
      {"--export-model", "out.obj"},
      {"--export-model", "out.obj", "--fit"},
      {"--scale", "1"},  // the window: refused before it opens
  };
  std::vector<std::string> before = dir.Entries();
  for (const auto& [file, line] : all) {
    for (const std::vector<std::string>& mode : modes) {
      std::vector<std::string> args = {"--model", file};
      args.insert(args.end(), mode.begin(), mode.end());
      SCOPED_TRACE(Shown(args));
      const Result r = RunIn(Viewer(args), dir.Path());
      EXPECT_EQ(r.exitCode, 2);
      EXPECT_EQ(r.out, "");
      ExpectOneLine(r);
      EXPECT_EQ(r.err.rfind("viewer: " + line, 0), 0u) << r.err;
      EXPECT_EQ(dir.Entries(), before);
    }
  }
}

TEST(BadInput, ATraceToAFullStandardOutputFailsWithExitCodeOne) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const TempDir dir;
  const Result r = RunIn(
      Viewer({"--headless", "--keys", "1:Right", "--passes", "5", "--trace", "--gif", "run.gif"}),
      dir.Path(), "/dev/full");
  EXPECT_EQ(r.exitCode, 1);
  ExpectOneLine(r);
  EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
}

TEST(BadInput, HelpToAFullStandardOutputFailsWithOneLine) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const TempDir dir;
  const Result r = RunIn(Viewer({"--help"}), dir.Path(), "/dev/full");
  EXPECT_EQ(r.exitCode, 1);
  ExpectOneLine(r);
}

// Outputs on a file system of their own, which root cannot write either when it is mounted
// read-only. It needs the right to mount, which a test machine may not give.
TEST(BadInput, OutputsOnAReadOnlyFileSystemAreRefusedBeforeTheRun) {
  if (!TmpfsMountsWork()) GTEST_SKIP() << "no tmpfs in a mount namespace here";
  const std::vector<std::vector<std::string>> cases = {
      {"--headless", "--gif", "a.gif", "--trace"},
      {"--headless", "--frames", "frames", "--trace"},
      {"--headless", "--frames", ".", "--trace"},
      {"--export-model", "m.obj"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(Shown(args));
    const TempDir dir;
    mkdir((dir / "mnt").c_str(), 0755);
    const Result r = RunIn(InTmpfs("ro", args), dir.Path());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    ExpectOneLine(r);
    EXPECT_NE(r.err.find("Read-only file system"), std::string::npos) << r.err;
    EXPECT_EQ(TempDir::EntriesOf(dir / "left"), std::vector<std::string>{});
  }
}

// A disk that fills up during the run: ENOSPC, where the file size limit of the other tests
// gives EFBIG.
TEST(BadInput, AFullFileSystemEndsTheRunWithExitCodeOneAndNoPartialFile) {
  if (!TmpfsMountsWork()) GTEST_SKIP() << "no tmpfs in a mount namespace here";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool framesLeft;  // whole frames may stay behind; the animation never does
  };
  const Case cases[] = {
      {"frames and animation",
       {"--headless", "--keys", "1:Right", "--passes", "300", "--frames", "frames", "--gif",
        "run.gif"},
       true},
      {"animation alone",
       {"--headless", "--keys", "1:Up", "--passes", "300", "--gif", "run.gif"},
       false},
      {"model export", {"--export-model", "model.obj"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir dir;
    mkdir((dir / "mnt").c_str(), 0755);
    const Result r = RunIn(InTmpfs("size=24k", c.args), dir.Path());
    EXPECT_EQ(r.exitCode, 1);
    ExpectOneLine(r);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    for (const std::string& entry : TempDir::EntriesOf(dir / "left")) {
      SCOPED_TRACE(entry);
      if (entry == "frames") continue;
      // Nothing but frames, and no hidden temporary file among them.
      EXPECT_TRUE(c.framesLeft);
      EXPECT_EQ(entry.rfind("frames/pass-", 0), 0u);
      EXPECT_EQ(entry.find('.'), entry.size() - 4);
      EXPECT_TRUE(testing_support::ReadPng(dir / ("left/" + entry)).has_value())
          << "a partial frame";
    }
  }
}

}  // namespace
