// A window session written down as a key script: every entry that goes into the keyboard
// buffer, with the pass at which it arrived, so that a headless run of the script shows the
// same frames. A key is "P:KEY" when it arrived before pass P's first keyboard test (a key
// that comes after the test that decides whether pass P draws is waiting when pass P + 1
// begins, and is written so), and "P+:KEY" when it arrived between those two tests. Each
// line is written to the file as its key arrives, so the file holds the whole session
// however the program ends, killed included.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/keyboard_buffer.h"

namespace platform {

// The script's name of a key: one that the program reads as the same code. The program
// tells keys apart by that code alone and acts only on the arrows and Esc; a key that a
// script cannot name (Ctrl+Right, Alt+X, Ctrl+A, ...) only stops the turn, as Space does,
// and is written as Space.
std::string ScriptKeyName(const KeyStroke& key);

// The command that shows a recorded session again, as a user can paste it into a shell: a
// headless run of the key script to `passes` that writes the frames into an animated GIF
// beside it (s.keys: s.gif).
std::string ReplayCommand(const std::string& keysPath, int64_t passes);

class SessionRecorder final : public KeyboardBuffer::Observer {
 public:
  SessionRecorder() = default;
  ~SessionRecorder() override;
  SessionRecorder(const SessionRecorder&) = delete;
  SessionRecorder& operator=(const SessionRecorder&) = delete;

  // Creates the file; one already there is emptied when `replace`, refused otherwise. On
  // failure sets `error` to one line.
  bool Open(const std::string& path, std::string& error, bool replace = false);
  bool IsOpen() const { return fd_ >= 0; }

  // Where the program stands, from the machine: a pass begins, the test that decides
  // whether it draws comes next, a keyboard test has just been made.
  void PassBegins(int64_t pass);
  void DrawTestComes() { drawTestNext_ = true; }
  void KeyboardTested();

  // A key went into the buffer: its line goes to the file. A failed write ends the program
  // with machine::kExitOutputFailed, after one line on standard error.
  void Entered(const KeyStroke& key) override;

  // The passes that got past the test that decides whether they draw: a headless run of the
  // script to the last of them shows every frame the window showed, and no other.
  int64_t Passes() const { return completed_; }

 private:
  std::string path_;
  int fd_ = -1;
  off_t length_ = 0;     // the bytes of the whole lines written
  int64_t pass_ = 1;     // the pass a key arriving now is written under
  bool during_ = false;  // ... after its first keyboard test
  bool drawTestNext_ = false;
  int64_t completed_ = 0;
};

}  // namespace platform
