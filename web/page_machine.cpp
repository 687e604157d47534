/*
 * Runs the program one pass per call and holds what the page fetches in between: the picture, the
 * wait and the session's text. The machine's hooks only raise the changed flag and take a slot;
 * Picture converts the pixels when asked.
 */
#include "web/page_machine.h"

#include <array>
#include <cstring>

#include "machine/exit_codes.h"
#include "platform/session_record.h"
#include "platform/vga_palette.h"

namespace web {

const uint8_t* PageMachine::Picture() {
  // The DAC's 256 colours worked out once, then each pixel a look-up, as the window does.
  const platform::DacTable& dac = Dac();
  std::array<std::array<uint8_t, 4>, 256> colours;
  for (size_t i = 0; i < colours.size(); ++i) {
    colours[i] = {platform::Level8(dac[i].red), platform::Level8(dac[i].green),
                  platform::Level8(dac[i].blue), 255};
  }
  const std::vector<uint8_t>& video = VideoMemory();
  for (size_t i = 0; i < video.size(); ++i) {
    // Pixel 10 fills bytes 40 to 43; picture_ has room for kVideoBytes pixels.
    std::memcpy(&picture_[4 * i], colours[video[i]].data(), 4);
  }
  return picture_.data();
}

bool PageMachine::TakePictureChanged() {
  const bool changed = pictureChanged_;
  pictureChanged_ = false;
  return changed;
}

double PageMachine::WaitMilliseconds() const {
  const auto left = slot_ - platform::FramePacer::Clock::now();
  return left.count() <= 0 ? 0.0 : std::chrono::duration<double, std::milli>(left).count();
}

void PageMachine::ModeSet(uint8_t) {
  pictureChanged_ = true;
}

void PageMachine::DacLoaded() {
  // As on a VGA, the picture on screen changes colour with the DAC, without a new frame.
  pictureChanged_ = true;
}

void PageMachine::Show(const uint8_t*, const platform::DacTable&) {
  pictureChanged_ = true;
  slot_ = pacer_.Presented(platform::FramePacer::Clock::now());
}

void PageSession::Entered(const platform::KeyStroke& key) {
  if (full_) return;
  // In pass 12 this gives "12:KEY", or "12+:KEY" once the draw test has come.
  std::string line = std::to_string(pass_) + (during_ ? "+:" : ":") + platform::ScriptKeyName(key);
  // The 1 is the newline. Once a line does not fit, full_ stays set, so no shorter key later
  // leaves a gap in the script.
  if (text_.size() + line.size() + 1 > kLimit) {
    full_ = true;
    return;
  }
  text_ += line + "\n";
}

void PageMachine::PassBegins(int64_t pass) {
  // The session goes first, since Entered files the script's keys under the pass it was last told.
  session_.PassBegins(pass);
  script_.PassBegins(pass, Keyboard());
}

void PageMachine::DrawTestComes() {
  session_.DrawTestComes();
  script_.DrawTestComes(Keyboard());
}

PageRun::PageRun(int fps, const viewer::Model& model, std::vector<platform::KeyEvent> script,
                 int64_t passLimit)
    : machine_(fps, std::move(script)), program_(machine_, model), passLimit_(passLimit) {}

PageRun::Step PageRun::Pass() {
  if (ended_) return Step::kEnded;
  // With a limit of 3, the call after pass 3 ends here, without ShutDown.
  if (ReachedPassLimit()) {
    ended_ = true;
    exitCode_ = machine::kExitNormal;
    return Step::kEnded;
  }
  try {
    if (!started_) {
      // Set first, so that start-up is not tried twice even if it throws.
      started_ = true;
      program_.StartUp();
    }
    viewer::PassReport report;
    const bool goOn = program_.RunPass(report);
    passNumber_ = report.pass;
    machine_.Session().PassEnded(report.pass);
    if (goOn) return report.drawn ? Step::kDrawn : Step::kAbandoned;
    program_.ShutDown();
    exitCode_ = machine::kExitNormal;
  } catch (const machine::ProgramExit& exit) {
    // An exit thrown inside RunPass leaves passNumber_ at the last pass that returned.
    exitCode_ = exit.code;
  }
  ended_ = true;
  return Step::kEnded;
}

}  // namespace web
