// The emulated PC in a web page. The page's script drives the program a pass at a time (the
// program's own pass, its steps in its order) and gives the browser its turn between passes:
// the keys come in then, and the picture goes onto the canvas then. A shown frame waits for
// its slot as in the window; an abandoned pass never waits.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/pc.h"
#include "platform/window_rules.h"
#include "viewer/model.h"
#include "viewer/program.h"

namespace web {

class PageMachine final : public platform::EmulatedPc {
 public:
  explicit PageMachine(int fps) : pacer_(fps) {}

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
  platform::FramePacer::Clock::time_point slot_{};
  bool pictureChanged_ = true;
  std::array<uint8_t, machine::kVideoBytes * 4> picture_{};
};

// One run of the program on the page: start-up, then a pass at a time until it ends.
class PageRun {
 public:
  enum class Step { kAbandoned, kDrawn, kEnded };

  PageRun(int fps, const viewer::Model& model);

  // The next pass; kEnded once the program has ended, its code in ExitCode().
  Step Pass();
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
};

}  // namespace web
