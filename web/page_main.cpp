// What the page's script calls: one run of the program at a time, a pass per call, keys in,
// the picture out. Each run is a fresh instance of the module (page.js), so that a run after
// a runtime error or a break starts from the machine's first state as the program did.
#include <emscripten.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"
#include "platform/key_script.h"
#include "platform/obj_mesh.h"
#include "platform/runtime.h"
#include "platform/window_rules.h"
#include "viewer/fit.h"
#include "viewer/model.h"
#include "web/page_keys.h"
#include "web/page_machine.h"

namespace {

std::unique_ptr<web::PageRun> g_run;
// A model of one's own, once the page has handed one over and it was read; else the
// built-in model runs.
std::unique_ptr<viewer::Model> g_model;
std::string g_modelError;
std::string g_startError;

// viewer_key_down's answer for a key the program would read, while a shared session plays:
// it goes nowhere, as in the window while a script plays.
constexpr int kKeyWaitsForScript = 5;

// The page reads the DAC as 768 bytes, three to a register.
static_assert(sizeof(platform::DacTable) == 768);

}  // namespace

extern "C" {

// Starts a run whose shown frames wait for slots of `fps` a second (0: never), with the key
// script `script` played in and the run stopped after pass `passLimit` (0: never), as a
// shared session replays. 0 when the script is not one (viewer_start_error says why).
EMSCRIPTEN_KEEPALIVE int viewer_start(int fps, const char* script, double passLimit) {
  platform::InstallRuntimeErrorExit();
  std::vector<platform::KeyEvent> events;
  g_startError.clear();
  if (!platform::ParseKeyScript(script, events, g_startError)) return 0;
  g_run = std::make_unique<web::PageRun>(fps, g_model ? *g_model : viewer::BuiltInModel(),
                                         std::move(events), static_cast<int64_t>(passLimit));
  return 1;
}

EMSCRIPTEN_KEEPALIVE const char* viewer_start_error() {
  return g_startError.c_str();
}

// An OBJ file's `size` bytes at `text`, named `name` in messages, read and fitted (page users
// bring models from other tools) as the model of the next viewer_start. 1 when it was read;
// 0 with the one line of viewer_model_error saying what is wrong, the model left as it was.
EMSCRIPTEN_KEEPALIVE int viewer_load_model(const char* text, int size, const char* name) {
  auto model = std::make_unique<viewer::Model>();
  std::string error;
  if (!platform::ParseObjModel(std::string_view(text, static_cast<size_t>(size)), name, *model,
                               error)) {
    g_modelError = platform::OneLine(error);
    return 0;
  }
  if (!viewer::FitModel(*model)) {
    g_modelError = platform::OneLine(
        std::string(name) + " has no extent: all the vertices its faces use are one point");
    return 0;
  }
  g_model = std::move(model);
  return 1;
}

EMSCRIPTEN_KEEPALIVE const char* viewer_model_error() {
  return g_modelError.c_str();
}

// The session so far as a key script (what the window's --record writes), and whether it
// grew too long to be written down further.
EMSCRIPTEN_KEEPALIVE const char* viewer_session() {
  return g_run->Machine().Session().Text().c_str();
}
EMSCRIPTEN_KEEPALIVE int viewer_session_full() {
  return g_run->Machine().Session().Full() ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE int viewer_script_done() {
  return g_run->Machine().ScriptDone() ? 1 : 0;
}

// One pass: 0 abandoned, 1 drawn, 2 the program has ended (viewer_exit_code).
EMSCRIPTEN_KEEPALIVE int viewer_pass() {
  return static_cast<int>(g_run->Pass());
}

EMSCRIPTEN_KEEPALIVE int viewer_exit_code() {
  return g_run->ExitCode();
}

// The last pass run, from 1; a key given now is read from the next one on.
EMSCRIPTEN_KEEPALIVE double viewer_pass_number() {
  return static_cast<double>(g_run->PassNumber());
}

EMSCRIPTEN_KEEPALIVE double viewer_wait_ms() {
  return g_run->Machine().WaitMilliseconds();
}

// A key going down: a web::KeyAction, which tells the page whether the key was the program's.
EMSCRIPTEN_KEEPALIVE int viewer_key_down(const char* code, unsigned modifiers, int repeat) {
  platform::KeyboardBuffer& keyboard = g_run->Machine().Keyboard();
  if (g_run->Machine().ScriptDone()) {
    return static_cast<int>(web::KeyDown(keyboard, std::string_view(code), modifiers, repeat != 0));
  }
  // The page's own keys and the break act; a key for the program waits for the script's end.
  platform::KeyboardBuffer aside;
  const web::KeyAction action = web::KeyDown(aside, std::string_view(code), modifiers, repeat != 0);
  if (action == web::KeyAction::kKey) return kKeyWaitsForScript;
  if (action == web::KeyAction::kBreak && !repeat) keyboard.RequestBreak();
  return static_cast<int>(action);
}

// The picture (320 x 200 RGBA), and whether it changed since the page last asked.
EMSCRIPTEN_KEEPALIVE int viewer_picture_changed() {
  return g_run->Machine().TakePictureChanged() ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE const uint8_t* viewer_picture() {
  return g_run->Machine().Picture();
}

// The hardware's own state, for tests: video memory (64,000 indices) and the DAC (256
// triples of 6-bit levels).
EMSCRIPTEN_KEEPALIVE const uint8_t* viewer_video_memory() {
  return g_run->Machine().VideoMemory().data();
}
EMSCRIPTEN_KEEPALIVE const uint8_t* viewer_dac() {
  return &g_run->Machine().Dac()[0].red;
}

// Where the picture goes in a canvas of width x height, as the window places it: six ints
// at `plan`, the destination's x, y, width and height and the sharp filter's whole-multiple
// step (0 x 0 when none is needed).
EMSCRIPTEN_KEEPALIVE void viewer_plan(int width, int height, int* plan) {
  const platform::PicturePlan p = platform::PlanPicture(width, height, false);
  plan[0] = p.destination.x;
  plan[1] = p.destination.y;
  plan[2] = p.destination.w;
  plan[3] = p.destination.h;
  plan[4] = p.stepWidth;
  plan[5] = p.stepHeight;
}

}  // extern "C"
