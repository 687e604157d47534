#include "viewer/program.h"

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

Program::Program(platform::Machine& machine, const Model& model)
    : machine_(machine), state_(std::make_unique<ViewerState>()) {
  state_->model = &model;
  display_.machine = &machine;
}

void Program::StartUp() {
  display::InitDisplay(display_);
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
  if (machine_.KeyWaiting()) {  // step 1
    HandleKey(state, machine_);
    report.key = state.LastKey;
  }
  RotateVertices(state);  // step 2
  CullFaces(state);       // step 3
  report.visibleCount = state.VisibleCount;
  if (machine_.KeyWaiting()) return true;  // step 4: abandoned, the screen keeps its frame
  ComputeVertexNormals(state);             // step 5
  SortVisibleFaces(state);                 // step 6
  display::ClearBuffer(display_);          // step 7
  DrawVisibleFaces(state, display_);       // step 8
  display::ShowBuffer(display_);           // step 9
  report.drawn = true;
  return state.LastKey != KeyEscape;  // step 10: Esc ends the loop only after its frame
}

void Program::ShutDown() {
  display::LeaveGraphicsMode(display_);
}

int RunProgram(platform::Machine& machine, const Model& model, PassMonitor* monitor) {
  Program program(machine, model);
  program.StartUp();
  for (int64_t pass = 1;; ++pass) {
    PassReport report;
    report.pass = pass;
    const bool goOn = program.RunPass(report);
    if (monitor != nullptr) monitor->PassEnded(report);
    if (!goOn) break;
  }
  program.ShutDown();
  return 0;
}

}  // namespace viewer
