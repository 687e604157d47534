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
namespace {

// One pass of the frame loop. Returns whether the loop goes on.
bool RunPass(ViewerState& state, display::DisplayState& display, platform::Machine& machine,
             PassReport& report) {
  if (machine.KeyWaiting()) {  // step 1
    HandleKey(state, machine);
    report.key = state.LastKey;
  }
  RotateVertices(state);  // step 2
  CullFaces(state);       // step 3
  report.visibleCount = state.VisibleCount;
  if (machine.KeyWaiting()) return true;  // step 4: abandoned, the screen keeps its frame
  ComputeVertexNormals(state);            // step 5
  SortVisibleFaces(state);                // step 6
  display::ClearBuffer(display);          // step 7
  DrawVisibleFaces(state, display);       // step 8
  display::ShowBuffer(display);           // step 9
  report.drawn = true;
  return state.LastKey != KeyEscape;  // step 10: Esc ends the loop only after its frame
}

}  // namespace

int RunProgram(platform::Machine& machine, const Model& model, PassMonitor* monitor) {
  ViewerState state{};
  state.model = &model;
  display::DisplayState display{};
  display.machine = &machine;

  display::InitDisplay(display);
  machine.InitKeyboard();
  display::EnterGraphicsMode(display);
  BuildPalette(display);
  state.LightLength = ComputeLightLength();
  ScaleModel(state);
  BuildAdjacency(state);
  ResetRotation(state);

  for (int64_t pass = 1;; ++pass) {
    PassReport report;
    report.pass = pass;
    const bool goOn = RunPass(state, display, machine, report);
    if (monitor != nullptr) monitor->PassEnded(report);
    if (!goOn) break;
  }

  display::LeaveGraphicsMode(display);
  return 0;
}

}  // namespace viewer
