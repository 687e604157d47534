// The program: start-up, the frame loop and shutdown.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "display/display.h"
#include "display/forms.h"
#include "machine/machine.h"
#include "viewer/model.h"
#include "viewer/state.h"

namespace viewer {

// What one pass of the frame loop did, for a monitor that watches the run.
struct PassReport {
  int64_t pass = 0;            // numbered from 1
  std::optional<int16_t> key;  // the code read at the start of the pass, if a key was waiting
  bool drawn = false;          // the pass reached ShowBuffer
  int16_t visibleCount = 0;    // VisibleCount after the face pass
};

class PassMonitor {
 public:
  virtual ~PassMonitor() = default;
  virtual void PassEnded(const PassReport& report) = 0;
};

// The program's state and its three phases, for callers that drive the passes themselves
// (benchmarks, tests); RunProgram runs them as the program does. Start-up decides the forms
// of the fill and the stages (display::BestForms) unless `forms` names them, as tests do
// to run each form; a form named must be one that runs here (display::FormRuns).
class Program {
 public:
  Program(machine::Machine& machine, const Model& model,
          std::optional<display::Forms> forms = std::nullopt);

  void StartUp();
  // The next pass of the frame loop, announced to the machine, its number in report.pass;
  // returns false when the loop ends (after Esc's frame).
  bool RunPass(PassReport& report);
  void ShutDown();

  ViewerState& state() { return *state_; }
  display::DisplayState& display() { return display_; }

 private:
  machine::Machine& machine_;
  std::unique_ptr<ViewerState> state_;
  display::DisplayState display_;
  std::optional<display::Forms> forms_;
  int64_t pass_ = 0;  // the pass under way, or the last one run
};

// Runs the program on `machine` with `model` (in `forms`, if given) and returns its exit code
// (0 after Esc). A machine may end it earlier by throwing machine::ProgramExit.
int RunProgram(machine::Machine& machine, const Model& model, PassMonitor* monitor = nullptr,
               std::optional<display::Forms> forms = std::nullopt);

}  // namespace viewer
