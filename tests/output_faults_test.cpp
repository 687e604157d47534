// The built program under the faults a user's machine produces: standard streams closed or
// gone, a full device, a reader that leaves, names at the system's limit, frames that cannot
// be removed, a folder two runs want at once, input of megabytes, signals at awkward
// moments, and SIGKILL. Each case runs the program as a child process (as an unprivileged
// user where root would hide the fault) and checks its exit code, its standard error, and
// what it left: no hidden file, and every PNG and GIF whole.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "file_size_limit.h"
#include "image_readers.h"
#include "machine/exit_codes.h"
#include "machine/machine.h"
#include "platform/file_io.h"
#include "platform/session_record.h"
#include "temp_dir.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;

// The user a test drops to when it runs as root: nobody, and another for files not ours.
constexpr uid_t kUser = 65534;
constexpr uid_t kOtherUser = 65533;

bool AsRoot() {
  return geteuid() == 0;
}

enum class Output { kFile, kClosed, kFull, kFirstLine };

struct Launch {
  std::vector<std::string> args;
  Output out = Output::kFile;
  bool ignorePipe = false;   // SIGPIPE ignored, as by nohup or a parent that ignores it
  bool unprivileged = true;  // dropped to kUser when the test runs as root
};

struct Outcome {
  int code = -1;  // 128 + the signal when one ended it
  std::string out;
  std::string err;
};

// The directory, and all below it, given to the unprivileged user.
void GiveAway(const std::string& dir) {
  if (!AsRoot()) return;
  lchown(dir.c_str(), kUser, kUser);
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    lchown(entry.path().c_str(), kUser, kUser);
  }
}

// The viewer where the unprivileged user can start it: a clone in a folder of root's own
// (such as /root) is closed to that user, so a copy in a temporary folder runs instead.
const std::string& ViewerForUser() {
  static const TempDir folder;
  static const std::string copy = [] {
    const std::string path = folder / "viewer";
    fs::copy_file(VIEWER_EXECUTABLE, path);
    chmod(folder.Path().c_str(), 0755);
    chmod(path.c_str(), 0755);
    return path;
  }();
  return copy;
}

// Starts the viewer with `launch.args` in `cwd`; standard error goes to `err`.
pid_t Start(const Launch& launch, const std::string& cwd, const std::string& err, int outFd) {
  const bool dropped = launch.unprivileged && AsRoot();
  const std::vector<std::string> command = testing_support::ProgramCommand(
      dropped ? ViewerForUser() : std::string(VIEWER_EXECUTABLE), launch.args);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int in = open("/dev/null", O_RDONLY);
  const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || e < 0 || dup2(in, 0) < 0 || dup2(e, 2) < 0) _exit(126);
  switch (launch.out) {
    case Output::kClosed:
      close(1);
      break;
    case Output::kFull: {
      const int full = open("/dev/full", O_WRONLY);
      if (full < 0 || dup2(full, 1) < 0) _exit(126);
      break;
    }
    case Output::kFile:
    case Output::kFirstLine:
      if (dup2(outFd, 1) < 0) _exit(126);
      break;
  }
  for (int fd = 3; fd < 64; ++fd) close(fd);
  if (launch.ignorePipe) signal(SIGPIPE, SIG_IGN);
  if (dropped) {
    if (setgroups(0, nullptr) != 0 || setgid(kUser) != 0 || setuid(kUser) != 0) _exit(126);
  }
  if (chdir(cwd.c_str()) != 0) _exit(126);
  std::vector<char*> args;
  for (const std::string& arg : command) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Outcome RunViewer(const Launch& launch, const std::string& cwd) {
  const TempDir streams;
  Outcome outcome;
  if (launch.out == Output::kFirstLine) {
    // A reader that takes one line and goes, as `head -1` does.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return outcome;
    const pid_t pid = Start(launch, cwd, streams / "err", pipeFds[1]);
    close(pipeFds[1]);
    char c = 0;
    while (read(pipeFds[0], &c, 1) == 1) {
      outcome.out += c;
      if (c == '\n') break;
    }
    close(pipeFds[0]);
    outcome.code = Wait(pid);
  } else {
    const int out = open((streams / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = Start(launch, cwd, streams / "err", out);
    close(out);
    outcome.code = Wait(pid);
    outcome.out = testing_support::ReadFileText(streams / "out");
  }
  outcome.err = testing_support::ReadFileText(streams / "err");
  return outcome;
}

// What a run left in `dir`: every entry, none hidden, every picture whole.
std::vector<std::string> Left(const std::string& dir) {
  const std::vector<std::string> entries = TempDir::EntriesOf(dir);
  for (const std::string& entry : entries) {
    SCOPED_TRACE(entry);
    EXPECT_NE(fs::path(entry).filename().string()[0], '.') << "a hidden file";
    const std::string path = dir + "/" + entry;
    if (fs::is_directory(path)) continue;
    if (entry.ends_with(".png")) {
      EXPECT_TRUE(testing_support::ReadPng(path).has_value()) << "a partial PNG";
    }
    if (entry.ends_with(".gif")) {
      EXPECT_TRUE(testing_support::ReadGif(path).has_value()) << "a partial GIF";
    }
  }
  return entries;
}

std::string Repeated(char c, size_t n) {
  return std::string(n, c);
}

struct Case {
  const char* what;
  std::function<void(const TempDir&)> setUp;  // may be empty
  Launch launch;
  int code;
  std::string err;                                  // the whole of standard error, or
  std::string errHas;                               // a part of it
  std::optional<std::vector<std::string>> entries;  // all that is left, when known exactly
  std::vector<std::string> absent;                  // what must not be left
};

void Check(const Case& c) {
  SCOPED_TRACE(c.what);
  const TempDir dir;
  if (c.setUp) c.setUp(dir);
  if (c.launch.unprivileged) GiveAway(dir.Path());
  const Outcome r = RunViewer(c.launch, dir.Path());
  EXPECT_EQ(r.code, c.code) << r.err;
  if (!c.err.empty() || c.errHas.empty()) {
    EXPECT_EQ(r.err, c.err);
  }
  if (!c.errHas.empty()) {
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
  }
  // One line at most, and a short one: no repeated megabyte.
  EXPECT_LE(r.err.size(), 400u);
  EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  const std::vector<std::string> left = Left(dir.Path());
  if (c.entries) {
    EXPECT_EQ(left, *c.entries);
  }
  for (const std::string& name : c.absent) {
    EXPECT_EQ(std::find(left.begin(), left.end(), name), left.end()) << name;
  }
}

// A run that writes frames there, to have earlier frames to remove.
void EarlierFrames(const TempDir& dir, int passes) {
  const Outcome r = RunViewer(
      {{"--headless", "--keys", "1:Right", "--passes", std::to_string(passes), "--frames", "f"},
       Output::kFile,
       false,
       false},
      dir.Path());
  ASSERT_EQ(r.code, 0) << r.err;
}

const std::string kLongest = Repeated('n', 251) + ".gif";  // 255 bytes, the usual limit
const std::string kTooLong = Repeated('n', 252) + ".gif";  // 256

TEST(OutputFaults, EveryCaseEndsAsItShouldAndLeavesOnlyWholeFiles) {
  const std::vector<std::string> none;
  const std::vector<Case> cases = {
      {"standard output closed: the trace fails, the animation goes",
       nullptr,
       {{"--headless", "--keys", "1:Right", "--passes", "500", "--trace", "--gif", "a.gif"},
        Output::kClosed},
       1,
       "viewer: cannot write the standard output: Bad file descriptor\n",
       "",
       none,
       {}},
      {"standard output closed: --version fails",
       nullptr,
       {{"--version"}, Output::kClosed},
       1,
       "viewer: cannot write the standard output: Bad file descriptor\n",
       "",
       none,
       {}},
      {"the trace's reader leaves: ended as by SIGPIPE, whole frames stay, no animation",
       nullptr,
       {{"--headless", "--keys", "1:Right", "--passes", "100000", "--trace", "--gif", "a.gif",
         "--frames", "f"},
        Output::kFirstLine},
       128 + SIGPIPE,
       "",
       "",
       std::nullopt,
       {"a.gif"}},
      {"the trace's reader leaves, SIGPIPE ignored: the first failed write ends the run",
       nullptr,
       {{"--headless", "--keys", "1:Right", "--passes", "1000000000", "--trace"},
        Output::kFirstLine,
        true},
       1,
       "viewer: cannot write the standard output: Broken pipe\n",
       "",
       none,
       {}},
      {"a trace into a full device: the first failed write ends the run",
       nullptr,
       {{"--headless", "--keys", "1:Right", "--passes", "1000000000", "--trace"}, Output::kFull},
       1,
       "viewer: cannot write the standard output: No space left on device\n",
       "",
       none,
       {}},
      {"--overwrite where a frame is a directory: nothing is removed",
       [](const TempDir& dir) {
         EarlierFrames(dir, 1);
         mkdir((dir / "f/pass-000002.png").c_str(), 0755);
       },
       {{"--headless", "--passes", "3", "--frames", "f", "--overwrite"}},
       2,
       "viewer: --overwrite: cannot remove f/pass-000002.png: Is a directory (nothing was "
       "removed)\n",
       "",
       std::vector<std::string>{"f", "f/pass-000001.png", "f/pass-000002.png"},
       {}},
      {"a name of 255 bytes is written",
       nullptr,
       {{"--headless", "--passes", "2", "--gif", kLongest}},
       0,
       "",
       "",
       std::vector<std::string>{kLongest},
       {}},
      {"a name of 255 bytes for the model",
       nullptr,
       {{"--export-model", Repeated('m', 251) + ".obj"}},
       0,
       "",
       "",
       std::vector<std::string>{Repeated('m', 251) + ".obj"},
       {}},
      {"a name past the limit is refused before the run",
       nullptr,
       {{"--headless", "--passes", "2", "--gif", kTooLong}},
       2,
       "viewer: --gif: " + kTooLong + ": File name too long\n",
       "",
       none,
       {}},
      {"--frames into a folder no file can be made in (/proc, even for root)",
       nullptr,
       {{"--headless", "--passes", "2", "--frames", "/proc"}, Output::kFile, false, false},
       2,
       "",
       "viewer: --frames: directory /proc is not writable: ",
       none,
       {}},
      {"a bad key event of 16 MiB: the message quotes 60 bytes of it",
       [](const TempDir& dir) {
         dir.WriteFile("keys", "1:Right " + Repeated('x', (size_t{16} << 20) - 8));
       },
       {{"--headless", "--keys-file", "keys"}},
       2,
       "viewer: --keys-file: keys:1:9: key event \"" + Repeated('x', 60) +
           "\xe2\x80\xa6\": expected PASS:KEY or PASS+:KEY\n",
       "",
       std::vector<std::string>{"keys"},
       {}},
      {"a key name of 100 KB",
       nullptr,
       {{"--headless", "--keys", "1:" + Repeated('k', 100000)}},
       2,
       "",
       "unknown key \"" + Repeated('k', 60) + "\xe2\x80\xa6\"",
       none,
       {}},
      {"an option of 100 KB",
       nullptr,
       {{"--" + Repeated('o', 100000)}},
       2,
       "viewer: unknown option --" + Repeated('o', 58) +
           "\xe2\x80\xa6 (viewer --help lists them)\n",
       "",
       none,
       {}},
      {"a number of 100 KB",
       nullptr,
       {{"--headless", "--passes", Repeated('9', 100000)}},
       2,
       "",
       "got \"" + Repeated('9', 60) + "\xe2\x80\xa6\"",
       none,
       {}},
  };
  for (const Case& c : cases) Check(c);
}

// Only root can give a file to another user; the run itself is unprivileged.
TEST(OutputFaults, OverwriteInAStickyFolderWhereAFrameIsAnotherUsersRemovesNothing) {
  if (!AsRoot()) GTEST_SKIP() << "making another user's file needs root";
  const TempDir dir;
  EarlierFrames(dir, 2);
  GiveAway(dir.Path());
  chown((dir / "f").c_str(), 0, 0);
  chmod((dir / "f").c_str(), 01777);
  chown((dir / "f/pass-000002.png").c_str(), kOtherUser, kOtherUser);
  const Outcome r =
      RunViewer({{"--headless", "--passes", "3", "--frames", "f", "--overwrite"}}, dir.Path());
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err,
            "viewer: --overwrite: cannot remove f/pass-000002.png: Operation not permitted "
            "(nothing was removed)\n");
  EXPECT_EQ(Left(dir.Path()),
            (std::vector<std::string>{"f", "f/pass-000001.png", "f/pass-000002.png"}));
}

// Started, and waited for until it has shown its first frame.
pid_t StartLongRun(const TempDir& dir, const std::vector<std::string>& args) {
  const int out = open("/dev/null", O_WRONLY);
  const pid_t pid = Start({args, Output::kFile, false, false}, dir.Path(), dir / "../run.err", out);
  close(out);
  return pid;
}

bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 2000; ++i) {
    if (access(path.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(OutputFaults, ASecondRunIntoTheSameFramesFolderIsRefusedWhileTheFirstHoldsIt) {
  const TempDir dir;
  const pid_t first = StartLongRun(
      dir, {"--headless", "--keys", "1:Right", "--passes", "1000000", "--frames", "f"});
  ASSERT_TRUE(WaitForFile(dir / "f/pass-000001.png"));
  const Outcome second =
      RunViewer({{"--headless", "--keys", "1:Left", "--passes", "5", "--frames", "f"},
                 Output::kFile,
                 false,
                 false},
                dir.Path());
  EXPECT_EQ(second.code, 2);
  EXPECT_EQ(second.err,
            "viewer: --frames: f is being written by another run of the viewer; wait for it to "
            "end, or choose another folder\n");
  // A killed holder leaves no lock behind: the next run may have the folder at once.
  kill(first, SIGKILL);
  EXPECT_EQ(Wait(first), 128 + SIGKILL);
  const Outcome third = RunViewer({{"--headless", "--passes", "1", "--frames", "f", "--overwrite"},
                                   Output::kFile,
                                   false,
                                   false},
                                  dir.Path());
  EXPECT_EQ(third.code, 0) << third.err;
  EXPECT_EQ(Left(dir.Path()), (std::vector<std::string>{"f", "f/pass-000001.png"}));
}

// Killed at random moments while it writes frames and an animation: whatever stays is whole
// and nothing is hidden, however the kill fell.
TEST(OutputFaults, SigkillAtRandomMomentsLeavesNoHiddenFile) {
  std::mt19937 random(20261225);
  std::uniform_int_distribution<int> delay(0, 60);
  const TempDir dir;
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    const std::string frames = "f" + std::to_string(round);
    const pid_t pid = StartLongRun(dir, {"--headless", "--keys", "1:Right", "--passes", "100000",
                                         "--frames", frames, "--gif", frames + ".gif"});
    std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
    kill(pid, SIGKILL);
    EXPECT_EQ(Wait(pid), 128 + SIGKILL);
  }
  for (const std::string& entry : Left(dir.Path())) {
    EXPECT_EQ(entry.find(".gif"), std::string::npos) << "an unfinished animation kept";
  }
}

// Where no file can be written unnamed, the temporary names say whose they are: a later run
// into the folder removes those of processes that are gone, and no other.
TEST(OutputFaults, ALaterRunRemovesTheLeftoversOfRunsNoLongerAlive) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  Wait(gone);
  const TempDir dir;
  const std::string dead = std::string(platform::kTemporaryPrefix) + std::to_string(gone) + "-1";
  const std::string alive =
      std::string(platform::kTemporaryPrefix) + std::to_string(getpid()) + "-1";
  dir.WriteFile(dead, "torn");
  dir.WriteFile(alive, "in use");
  GiveAway(dir.Path());
  const Outcome r = RunViewer({{"--headless", "--passes", "1", "--gif", "a.gif"}}, dir.Path());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(TempDir::EntriesOf(dir.Path()), (std::vector<std::string>{alive, "a.gif"}));
}

// Two interrupts close together: the first is the break, and the second, wherever it falls
// in the program's way out, must not end it by SIGINT instead.
TEST(OutputFaults, TwoInterruptsTwoMillisecondsApartAlwaysGiveTheBreak) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const TempDir dir;
    const pid_t pid = StartLongRun(
        dir, {"--headless", "--keys", "1:Right", "--passes", "1000000", "--frames", "f"});
    ASSERT_TRUE(WaitForFile(dir / "f/pass-000001.png"));
    kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    kill(pid, SIGINT);
    EXPECT_EQ(Wait(pid), 255);
  }
}

// A disk that fills in the middle of a key line: the recording ends after the last whole
// line, never in a torn one that would replay as another key.
TEST(OutputFaults, ARecordingOnAFillingDiskNeverEndsInAPartialLine) {
  const TempDir dir;
  const pid_t pid = fork();
  if (pid == 0) {
    // In a child of its own: the recorder ends the process when its write fails.
    platform::SessionRecorder recorder;
    std::string error;
    if (!recorder.Open(dir / "session.keys", error)) _exit(3);
    const testing_support::FileSizeLimit limit(100);
    try {
      for (int64_t pass = 1; pass < 1000; ++pass) {
        recorder.PassBegins(pass);
        recorder.Entered(platform::KeyStroke{0x4d, 0, false});
      }
    } catch (const machine::ProgramExit& exit) {
      _exit(exit.code);
    }
    _exit(4);
  }
  EXPECT_EQ(Wait(pid), 1);
  const std::string text = testing_support::ReadFileText(dir / "session.keys");
  ASSERT_FALSE(text.empty());
  EXPECT_LE(text.size(), 100u);
  EXPECT_EQ(text.back(), '\n') << text;
  EXPECT_EQ(text.substr(0, 8), "1:Right\n");
}

}  // namespace

// A screenshot's name is never taken from a file that appeared meanwhile (another window
// saving into the same folder): the file waits for the next free name.
TEST(OutputFaults, ANewFileNeverReplacesOneThatAppearedMeanwhile) {
  const TempDir dir;
  platform::PendingFile file;
  std::string error;
  ASSERT_TRUE(file.Open(dir / "viewer-0001.png", error)) << error;
  ASSERT_TRUE(file.Write("new", 3));
  dir.WriteFile("viewer-0001.png", "the other window's");
  bool exists = false;
  EXPECT_FALSE(file.CommitNewAs(dir / "viewer-0001.png", exists, error));
  EXPECT_TRUE(exists);
  EXPECT_TRUE(file.CommitNewAs(dir / "viewer-0002.png", exists, error)) << error;
  EXPECT_FALSE(exists);
  EXPECT_EQ(testing_support::ReadFileText(dir / "viewer-0001.png"), "the other window's");
  EXPECT_EQ(testing_support::ReadFileText(dir / "viewer-0002.png"), "new");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"viewer-0001.png", "viewer-0002.png"}));
}
