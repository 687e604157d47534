// The emulated PC in a web page. The page's script drives the program a pass at a time (the
// program's own pass, its steps in its order) and gives the browser its turn between passes:
// the keys come in then, and the picture goes onto the canvas then. A shown frame waits for
// its slot as in the window; an abandoned pass never waits.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/key_playback.h"
#include "platform/key_script.h"
#include "platform/pc.h"
#include "platform/window_rules.h"
#include "viewer/model.h"
#include "viewer/program.h"

namespace web {

// The session as a key script, the same text the window's --record writes: every entry that
// goes into the keyboard buffer under the pass that finds it. The page's own keys arrive
// between passes, so they are "P:KEY" for the pass that comes next; a script's keys keep the
// phase they were played in.
class PageSession final : public platform::KeyboardBuffer::Observer {
 public:
  // A session past this many bytes is no longer written down (a visit can be long; the
  // page's memory is not).
  static constexpr size_t kLimit = 1 << 20;

  void PassBegins(int64_t pass) { pass_ = pass, during_ = false; }
  void DrawTestComes() { during_ = true; }
  void PassEnded(int64_t pass) { pass_ = pass + 1, during_ = false; }
  void Entered(const platform::KeyStroke& key) override;

  const std::string& Text() const { return text_; }
  bool Full() const { return full_; }

 private:
  std::string text_;
  int64_t pass_ = 1;
  bool during_ = false;
  bool full_ = false;
};

class PageMachine final : public platform::EmulatedPc {
 public:
  PageMachine(int fps, std::vector<platform::KeyEvent> script)
      : pacer_(fps), script_(std::move(script)) {
    Keyboard().SetObserver(&session_);
  }
  ~PageMachine() override { Keyboard().SetObserver(nullptr); }
  PageMachine(const PageMachine&) = delete;
  PageMachine& operator=(const PageMachine&) = delete;

  void PassBegins(int64_t pass) override;
  void DrawTestComes() override;
  // Whether the script's last key has gone in: until then the visitor's keys go nowhere.
  bool ScriptDone() const { return script_.Done(); }
  PageSession& Session() { return session_; }

  // The picture as the canvas shows it: 320 x 200 RGBA, video memory through the DAC.
  const uint8_t* Picture();
  // Whether the picture changed (a new frame, a DAC load, a mode set) since the last call.
  bool TakePictureChanged();
  // Milliseconds until the slot of the frame shown last, 0 when it is due.
  double WaitMilliseconds() const;

 protected:
  void ModeSet(uint8_t mode) override;
  void DacLoaded() override;
  void Show(const uint8_t* pixels, const platform::DacTable& dac) override;

 private:
  platform::FramePacer pacer_;
  platform::KeyPlayback script_;
  PageSession session_;
  platform::FramePacer::Clock::time_point slot_{};
  bool pictureChanged_ = true;
  std::array<uint8_t, machine::kVideoBytes * 4> picture_{};
};

// One run of the program on the page: start-up, then a pass at a time until it ends.
class PageRun {
 public:
  enum class Step { kAbandoned, kDrawn, kEnded };

  // `script` is played in at the passes it names (a shared session), and the run stops
  // after pass `passLimit` (0: never) as a headless run to that pass does.
  PageRun(int fps, const viewer::Model& model, std::vector<platform::KeyEvent> script,
          int64_t passLimit);

  // The next pass; kEnded once the program has ended (or the pass limit was reached), its
  // code in ExitCode().
  Step Pass();
  bool ReachedPassLimit() const { return passLimit_ > 0 && passNumber_ >= passLimit_; }
  int ExitCode() const { return exitCode_; }
  int64_t PassNumber() const { return passNumber_; }
  PageMachine& Machine() { return machine_; }

 private:
  PageMachine machine_;
  viewer::Program program_;
  bool started_ = false;
  bool ended_ = false;
  int exitCode_ = 0;
  int64_t passNumber_ = 0;
  int64_t passLimit_ = 0;
};

}  // namespace web
