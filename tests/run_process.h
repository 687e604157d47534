// Programs run from a test as a user runs them, and the text they leave.
#pragma once

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "test_support.h"

namespace testing_support {

// The lines of a text, without their line breaks.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Programs are started by fork and exec: the tests that start them are built on POSIX only.
#if !defined(_WIN32)
struct ProcessResult {
  int exitCode = -1;  // 128 + the signal when a signal ended it
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] a path) in `cwd` with standard input from /dev/null, standard output
// to `outPath` (a file of its own, kept outside `cwd`, when empty) and standard error
// captured outside `cwd`, so that neither counts as something the program wrote. A program
// of a cross build starts through the emulator; one that a shell or unshare starts needs
// ProgramCommand() in its arguments.
inline ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd,
                                const std::string& outPath = "") {
  const std::vector<std::string> command =
      ProgramCommand(argv.at(0), std::vector<std::string>(argv.begin() + 1, argv.end()));
  const TempDir streams;
  const std::string out = outPath.empty() ? streams / "out" : outPath;
  const std::string err = streams / "err";
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 ||
        chdir(cwd.c_str()) != 0) {
      _exit(126);
    }
    std::vector<char*> args;
    for (const std::string& arg : command) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  ProcessResult result;
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (outPath.empty()) result.out = ReadFileText(out);
  result.err = ReadFileText(err);
  return result;
}

#endif

}  // namespace testing_support
