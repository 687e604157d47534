#include "viewer/program.h"

#include <cassert>

#include "display/display.h"
#include "viewer/adjacency.h"
#include "viewer/cull.h"
#include "viewer/normals.h"
#include "viewer/order.h"
#include "viewer/palette.h"
#include "viewer/project.h"
#include "viewer/startup.h"
#include "viewer/state.h"
#include "viewer/turn.h"

namespace viewer {

Program::Program(machine::Machine& machine, const Model& model, std::optional<display::Forms> forms)
    : machine_(machine), state_(std::make_unique<ViewerState>()), forms_(forms) {
  state_->model = &model;
  display_.machine = &machine;
}

void Program::StartUp() {
  display::InitDisplay(display_);
  // The one decision on the forms, for the fill and the stages alike.
  const display::Forms forms = forms_.value_or(display::BestForms());
  assert(display::FormRuns(forms.fill) && display::FormRuns(forms.stages));
  display_.fill = forms.fill;
  state_->stageForm = forms.stages;
  machine_.InitKeyboard();
  display::EnterGraphicsMode(display_);
  BuildPalette(display_);
  state_->LightLength = ComputeLightLength();
  ScaleModel(*state_);
  BuildAdjacency(*state_);
  ResetRotation(*state_);
}

bool Program::RunPass(PassReport& report) {
  ViewerState& state = *state_;
  report.pass = ++pass_;
  machine_.PassBegins(pass_);
  // A key waiting: read it, and turn by the step it selects.
  if (machine_.KeyWaiting()) {
    HandleKey(state, machine_);
    report.key = state.LastKey;
  }
  // The model turned by one step, and the faces that look towards the eye.
  RotateVertices(state);
  CullFaces(state);
  report.visibleCount = state.VisibleCount;
  // A key arrived while the faces were turned and culled: abandon the drawing, so that a
  // burst of keys is worked off at once; the screen keeps its frame.
  machine_.DrawTestComes();
  if (machine_.KeyWaiting()) return true;
  // The frame: the corners' normals, the faces back to front, drawn into the cleared buffer
  // and shown.
  ComputeVertexNormals(state);
  SortVisibleFaces(state);
  display::ClearBuffer(display_);
  DrawVisibleFaces(state, display_);
  display::ShowBuffer(display_);
  report.drawn = true;
  // Esc ends the loop, but only once its frame is on the screen.
  return state.LastKey != KeyEscape;
}

void Program::ShutDown() {
  display::LeaveGraphicsMode(display_);
}

int RunProgram(machine::Machine& machine, const Model& model, PassMonitor* monitor,
               std::optional<display::Forms> forms) {
  Program program(machine, model, forms);
  program.StartUp();
  for (;;) {
    PassReport report;
    const bool goOn = program.RunPass(report);
    if (monitor != nullptr) monitor->PassEnded(report);
    if (!goOn) break;
  }
  program.ShutDown();
  return machine::kExitNormal;
}

}  // namespace viewer
