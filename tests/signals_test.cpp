// The built program interrupted by real signals, as a user or a job control stops it: an
// interrupt is the break request ("^C", exit code 255, the animation completed), SIGTERM and
// SIGHUP end it by the signal; in every case the frames already written stay whole and no
// hidden temporary file is left. Typed at a terminal, Ctrl+C shows "^C" once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "image_readers.h"
#include "temp_dir.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;

// A long headless run that writes a frame every pass, into the working directory.
std::vector<std::string> LongRunArgs() {
  return {"--headless", "--keys", "1:Right", "--passes", "100000000",
          "--frames",   "frames", "--gif",   "run.gif"};
}

struct Child {
  pid_t pid = -1;
  int terminal = -1;  // the pseudo-terminal's master side, when it runs on one
};

// Starts the viewer in `cwd`: on a pseudo-terminal of its own (as its controlling terminal,
// and its standard streams) when `onTerminal`, otherwise with its output to `outPath`.
Child Start(const std::vector<std::string>& args, const std::string& cwd, bool onTerminal,
            const std::string& outPath, const std::vector<std::string>& environment = {},
            bool hangUpIgnored = false) {
  const std::vector<std::string> command = testing_support::ProgramCommand(VIEWER_EXECUTABLE, args);
  Child child;
  int slave = -1;
  if (onTerminal && openpty(&child.terminal, &slave, nullptr, nullptr, nullptr) != 0) return child;
  child.pid = fork();
  if (child.pid == 0) {
    if (onTerminal) {
      setsid();
      if (ioctl(slave, TIOCSCTTY, 0) != 0) _exit(126);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
    } else {
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
    }
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (hangUpIgnored) signal(SIGHUP, SIG_IGN);  // as nohup leaves it
    for (const std::string& assignment : environment) putenv(const_cast<char*>(assignment.c_str()));
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (slave >= 0) close(slave);
  return child;
}

// Waits until `ready` holds; false when the child ended first or it takes unreasonably long.
template <typename Ready>
bool WaitFor(const Child& child, Ready ready) {
  for (int i = 0; i < 6000; ++i) {
    if (ready()) return true;
    int status = 0;
    if (waitpid(child.pid, &status, WNOHANG) == child.pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

size_t FrameCount(const TempDir& dir) {
  size_t count = 0;
  for (const std::string& entry : dir.Entries()) count += entry.rfind("frames/pass-", 0) == 0;
  return count;
}

// Whether the child catches SIGINT yet, from the kernel's account of its signals.
bool CatchesInterrupt(const Child& child) {
  const std::string status =
      testing_support::ReadFileText("/proc/" + std::to_string(child.pid) + "/status");
  const size_t at = status.find("SigCgt:\t");
  if (at == std::string::npos) return false;
  const unsigned long long caught = std::strtoull(status.c_str() + at + 8, nullptr, 16);
  return (caught >> (SIGINT - 1) & 1) != 0;
}

int Wait(const Child& child) {
  int status = 0;
  waitpid(child.pid, &status, 0);
  return status;
}

// Everything the child wrote to its terminal until it closed it.
std::string Drain(int terminal) {
  std::string text;
  char buffer[4096];
  for (;;) {
    pollfd p{terminal, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) break;
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the last holder of the slave side is gone
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

// What a stopped run leaves: whole frames, and the animation only when it was completed.
void ExpectNoDebris(const TempDir& dir, bool animationKept) {
  bool sawAnimation = false;
  for (const std::string& entry : dir.Entries()) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(entry.find("/."), std::string::npos) << "a hidden temporary file was left";
    EXPECT_NE(entry[0], '.') << "a hidden temporary file was left";
    if (entry == "out" || entry == "frames") continue;
    if (entry == "run.gif") {
      sawAnimation = true;
      EXPECT_TRUE(testing_support::ReadGif(dir / entry).has_value()) << "a partial animation";
      continue;
    }
    EXPECT_EQ(entry.rfind("frames/pass-", 0), 0u);
    EXPECT_TRUE(testing_support::ReadPng(dir / entry).has_value()) << "a partial frame";
  }
  EXPECT_EQ(sawAnimation, animationKept);
}

TEST(Signals, EndingSignalsEndTheRunBySignalLeavingOnlyWholeFrames) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const TempDir dir;
    const TempDir streams;
    const Child child = Start(LongRunArgs(), dir.Path(), false, streams / "out");
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(WaitFor(child, [&] { return FrameCount(dir) >= 3; }));
    kill(child.pid, signal);
    const int status = Wait(child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(testing_support::ReadFileText(streams / "out"), "");
    ExpectNoDebris(dir, /*animationKept=*/false);
    EXPECT_GE(FrameCount(dir), 3u);
  }
}

TEST(Signals, AHangUpIgnoredWhenTheRunStartsStaysIgnored) {
  const TempDir dir;
  const TempDir streams;
  const Child child = Start(LongRunArgs(), dir.Path(), false, streams / "out", {}, true);
  ASSERT_GT(child.pid, 0);
  ASSERT_TRUE(WaitFor(child, [&] { return FrameCount(dir) >= 3; }));
  kill(child.pid, SIGHUP);
  // Frames keep coming after the hang-up, and SIGTERM still ends the run.
  const size_t before = FrameCount(dir);
  EXPECT_TRUE(WaitFor(child, [&] { return FrameCount(dir) >= before + 3; }));
  kill(child.pid, SIGTERM);
  const int status = Wait(child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  ExpectNoDebris(dir, /*animationKept=*/false);
}

TEST(Signals, AnInterruptIsTheBreakRequestAndCompletesTheAnimation) {
  const TempDir dir;
  const TempDir streams;
  const Child child = Start(LongRunArgs(), dir.Path(), false, streams / "out");
  ASSERT_GT(child.pid, 0);
  ASSERT_TRUE(WaitFor(child, [&] { return FrameCount(dir) >= 3; }));
  kill(child.pid, SIGINT);
  const int status = Wait(child);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 255);
  // Sent by a process, not typed: no terminal has shown it, so the program does.
  EXPECT_EQ(testing_support::ReadFileText(streams / "out"), "^C\n");
  ExpectNoDebris(dir, /*animationKept=*/true);
  const auto animation = testing_support::ReadGif(dir / "run.gif");
  ASSERT_TRUE(animation.has_value());
  EXPECT_EQ(animation->frames.size(), FrameCount(dir));
}

// Ctrl+C typed at the terminal: the terminal echoes "^C" itself, and the program only ends
// the line. With echoing of control characters off, the program shows its own.
TEST(Signals, CtrlCAtTheTerminalShowsCaretCOnce) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    bool echoControl;
    const char* shown;
  };
  const Case cases[] = {
    {"headless", LongRunArgs(), {}, true, "^C\r\n"},
    {"headless, no echo of control characters", LongRunArgs(), {}, false, "^C\r\n"},
#if defined(VIEWER_TEST_WINDOW)
    {"window", {"--fps", "0"}, {"SDL_VIDEODRIVER=dummy"}, true, "^C\r\n"},
#endif
  };
  {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      GTEST_SKIP() << "no pseudo-terminals here";
    }
    close(master);
    close(slave);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir dir;
    Child child = Start(c.args, dir.Path(), true, "", c.environment);
    ASSERT_GT(child.pid, 0);
    ASSERT_GE(child.terminal, 0);
    termios modes{};
    ASSERT_EQ(tcgetattr(child.terminal, &modes), 0);
    modes.c_lflag |= ECHO | ISIG;
    if (c.echoControl) {
      modes.c_lflag |= ECHOCTL;
    } else {
      modes.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
    }
    ASSERT_EQ(tcsetattr(child.terminal, TCSANOW, &modes), 0);
    if (c.args.front() == "--headless") {
      ASSERT_TRUE(WaitFor(child, [&] { return FrameCount(dir) >= 3; }));
    } else {
      ASSERT_TRUE(WaitFor(child, [&] { return CatchesInterrupt(child); }));
    }
    const char interrupt = '\x03';
    ASSERT_EQ(write(child.terminal, &interrupt, 1), 1);
    const std::string shown = Drain(child.terminal);
    const int status = Wait(child);
    close(child.terminal);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    // Without ECHOCTL the terminal echoes the bare control character, which shows nothing.
    std::string visible;
    for (const char ch : shown) {
      if (ch != '\x03') visible += ch;
    }
    EXPECT_EQ(visible, c.shown);
  }
}

}  // namespace
