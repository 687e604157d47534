// Command lines of any bytes: either a command the program can carry out or one line that
// says what is wrong, and no exception escaping. The input is the arguments separated by
// NUL bytes; after a double NUL comes the text of the keys file. A --keys-file argument is
// pointed at that text, so that the parser never reads a file the fuzzer named (a FIFO or
// a device would block or never end).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cli.h"
#include "platform/output_scale.h"

namespace {

// The count includes the program name, so an input supplies at most 23 arguments, and whatever
// follows the 23rd is dropped.
constexpr size_t kMaxArguments = 24;

// The first call creates the file and later calls return the same path, so one file serves the
// whole process. Only the name is kept: mkstemp fills in the X's and creates the file, and
// WriteKeysFile opens it again by path.
const std::string& KeysFilePath() {
  static const std::string path = [] {
    char name[] = "/tmp/command-line-fuzzer-keys-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    return std::string(name);
  }();
  return path;
}

// Mode "wb" truncates, so nothing of an earlier input's longer text survives, and an empty text
// leaves an empty file.
void WriteKeysFile(std::string_view text) {
  std::FILE* file = std::fopen(KeysFilePath().c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

// The abort is what makes the fuzzing engine count the input as a failure and keep it.
[[noreturn]] void Fail(const char* what, const std::vector<std::string>& args,
                       const std::string& error) {
  std::fprintf(stderr, "command_line_fuzzer: %s\n", what);
  for (const std::string& arg : args) std::fprintf(stderr, "  arg [%s]\n", arg.c_str());
  std::fprintf(stderr, "  error [%s]\n", error.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view keysText;
  // The length 2 is needed because a view built from the bare literal would stop at its first NUL,
  // be empty and match at 0. For example, a NUL b NUL NUL k gives the arguments a and b and the
  // keys text k.
  if (const size_t split = input.find(std::string_view("\0\0", 2)); split != input.npos) {
    keysText = input.substr(split + 2);
    input = input.substr(0, split);
  }
  std::vector<std::string> args = {"viewer"};
  while (args.size() < kMaxArguments) {
    const size_t end = input.find('\0');
    // With no NUL left, end is npos and substr takes the whole rest. A trailing NUL therefore
    // yields one more, empty argument.
    args.emplace_back(input.substr(0, end));
    if (end == input.npos) break;
    input = input.substr(end + 1);
  }
  if (size == 0) args.pop_back();  // no arguments at all
  bool keysFileNamed = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--keys-file" && i + 1 < args.size()) {
      // The increment steps over the value, so it is not examined as an option itself. A
      // --keys-file in last place stays as it is, and the parser meets it without a value.
      args[++i] = KeysFilePath();
      keysFileNamed = true;
    } else if (args[i].rfind("--keys-file=", 0) == 0) {
      args[i] = "--keys-file=" + KeysFilePath();
      keysFileNamed = true;
    }
  }
  if (keysFileNamed) WriteKeysFile(keysText);

  std::vector<const char*> argv;
  // These pointers borrow from the strings in args, which must not change from here on.
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  platform::CommandLine command;
  std::string error;
  bool ok = false;
  try {
    ok = platform::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), command, error);
  } catch (...) {
    Fail("an exception left the parser", args, error);
  }
  if (!ok) {
    if (error.empty()) Fail("refused without a reason", args, error);
    if (error.find_first_of("\n\r") != std::string::npos) {
      Fail("a reason of more than one line", args, error);
    }
    // A refusal with a one-line reason is a good outcome, and command is not looked at.
    return 0;
  }
  using Mode = platform::CommandLine::Mode;
  switch (command.mode) {
    case Mode::kWindow:
      if (command.window.scale < 1 || command.window.scale > platform::kMaxScale ||
          command.window.fps < 0 || command.window.fps > platform::kMaxFps ||
          command.window.outputScale < 0 ||
          command.window.outputScale > platform::kMaxOutputScale) {
        Fail("window settings out of range", args, error);
      }
      break;
    case Mode::kHeadless:
      if (command.headless.passes < 1 || command.headless.passes > platform::kMaxScriptPass) {
        Fail("a pass count out of range", args, error);
      }
      // Zero passes without any output, but a nonzero scale needs a frames directory or a GIF
      // path.
      if (command.headless.outputScale < 0 ||
          command.headless.outputScale > platform::kMaxOutputScale ||
          (command.headless.outputScale != 0 && command.headless.framesDir.empty() &&
           command.headless.gifPath.empty())) {
        Fail("an output scale out of range or without an output", args, error);
      }
      // The bound is the largest pass count, not this command's own, so an event later than
      // headless.passes is accepted.
      for (const platform::KeyEvent& event : command.headless.keys) {
        if (event.pass < 1 || event.pass > platform::kMaxScriptPass) {
          Fail("a key event outside the passes a run can have", args, error);
        }
      }
      break;
    case Mode::kExportModel:
      if (command.exportPath.empty()) Fail("an empty export path", args, error);
      break;
    case Mode::kInfo:
      if (command.info.empty()) Fail("help or version without text", args, error);
      break;
  }
  return 0;
}
