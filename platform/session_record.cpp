#include "platform/session_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "machine/exit_codes.h"
#include "machine/machine.h"
#include "platform/file_io.h"
#include "platform/pc_keys.h"
#include "platform/system.h"

namespace platform {
namespace {

// What the program's key read makes of a key: the character, or minus the scan code of an
// extended key.
int ProgramCode(const KeyStroke& key) {
  return key.character != 0 ? key.character : -key.scan;
}

constexpr const char* kNames[] = {
    "Esc",  "Enter", "Space", "Tab",  "Backspace", "Comma", "Right", "Left", "Up", "Down",
    "Home", "End",   "PgUp",  "PgDn", "Ins",       "Del",   "F1",    "F2",   "F3", "F4",
    "F5",   "F6",    "F7",    "F8",   "F9",        "F10",   "F11",   "F12",
};

// A line goes to the file whole or not at all: when a write stops part way (a full disk),
// the file is cut back to the end of the last whole line, which a replay would otherwise
// read as a different key (443:Right torn to 443:R).
bool WriteLine(int fd, off_t& length, const std::string& line) {
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t written = write(fd, line.data() + done, line.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int number = written < 0 ? errno : ENOSPC;
      if (done > 0) (void)!ftruncate(fd, length);
      errno = number;
      return false;
    }
    done += static_cast<size_t>(written);
  }
  length += static_cast<off_t>(line.size());
  return true;
}

}  // namespace

std::string ScriptKeyName(const KeyStroke& key) {
  if (key.isBreak) return "Break";
  for (const char* name : kNames) {
    const std::optional<KeyStroke> named = KeyForName(name);
    if (named && !named->isBreak && ProgramCode(*named) == ProgramCode(key)) return name;
  }
  const int code = ProgramCode(key);
  if (code > ' ' && code < 127) {
    const char c = static_cast<char>(code);
    if (KeyForCharacter(c)) return std::string(1, c);
  }
  return "Space";
}

namespace {

// A word the shell takes as it is, or the word in single quotes.
std::string ShellWord(const std::string& word) {
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_./+,:@%=-") == std::string::npos;
  if (plain && word[0] != '-') return word;
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

std::string ReplayCommand(const std::string& keysPath, int64_t passes) {
  std::string gif = keysPath;
  const size_t slash = gif.rfind('/');
  const size_t dot = gif.rfind('.');
  const bool hasExtension =
      dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
  if (hasExtension) gif.erase(dot);
  gif += ".gif";
  const std::string keys = keysPath[0] == '-' ? "./" + keysPath : keysPath;
  if (gif[0] == '-') gif = "./" + gif;
  return "viewer --headless --keys-file " + ShellWord(keys) + " --passes " +
         std::to_string(passes) + " --gif " + ShellWord(gif);
}

SessionRecorder::~SessionRecorder() {
  if (fd_ >= 0) close(fd_);
}

bool SessionRecorder::Open(const std::string& path, std::string& error, bool replace) {
  fd_ = os::OpenForWriting(path, replace);
  if (fd_ < 0 && errno == EEXIST) {
    error = "--record: " + path + " exists already; add --overwrite to replace it, or name " +
            "another file";
    return false;
  }
  if (fd_ < 0) {
    error = "--record: cannot create " + path + ": " + SystemReason(errno);
    return false;
  }
  path_ = path;
  return true;
}

void SessionRecorder::PassBegins(int64_t pass) {
  pass_ = pass;
  during_ = false;
  drawTestNext_ = false;
}

void SessionRecorder::KeyboardTested() {
  if (drawTestNext_) {
    // The pass is decided: abandoned, or drawn and shown with nothing that could end the
    // program in between. From here to the next pass's first test nothing reads the
    // keyboard: a key arriving now is one that pass finds waiting.
    completed_ = pass_;
    ++pass_;
    during_ = false;
    drawTestNext_ = false;
  } else {
    during_ = true;
  }
}

void SessionRecorder::Entered(const KeyStroke& key) {
  if (fd_ < 0) return;
  const std::string line =
      std::to_string(pass_) + (during_ ? "+:" : ":") + ScriptKeyName(key) + "\n";
  if (WriteLine(fd_, length_, line)) return;
  const int number = errno;
  close(fd_);
  fd_ = -1;
  std::fprintf(stderr, "viewer: %s\n",
               OneLine("--record: cannot write " + path_ + ": " + SystemReason(number)).c_str());
  throw machine::ProgramExit{machine::kExitOutputFailed};
}

}  // namespace platform
