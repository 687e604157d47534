// The command line: what the user asked for, or one line saying what is wrong with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/forms.h"
#include "platform/key_script.h"
#include "platform/window.h"

namespace platform {

// A run without a window.
struct HeadlessOptions {
  std::vector<KeyEvent> keys;  // --keys-file's events first, then --keys's
  int64_t passes = 1;          // the run ends after this pass
  std::string framesDir;       // empty: no PNG frames
  bool overwrite = false;      // the frames of an earlier run in framesDir are removed first
  std::string gifPath;         // empty: no animation
  int outputScale = 0;         // frames and animation at N x (320 x 240); 0 the exact frame
  bool trace = false;
  std::optional<display::Forms> forms;  // no option sets it: tests run each form with it
};

struct CommandLine {
  enum class Mode {
    kWindow,       // the program in a window
    kHeadless,     // the program without one
    kExportModel,  // the model as OBJ
    kInfo,         // --help or --version: print `info` on standard output and exit 0
  };
  Mode mode = Mode::kWindow;
  WindowOptions window;
  HeadlessOptions headless;
  std::string exportPath;
  std::string modelPath;  // empty: the built-in model
  bool fit = false;       // the model centred and scaled to the built-in model's extent
  std::string info;
};

inline constexpr int kMaxScale = 32;
inline constexpr int kMaxFps = 1000;

// Parses argv (argv[0] is the program's name). Reads the keys file, if one is named, but
// writes nothing and checks no output path. On a bad command line returns false and sets
// `error` to one line (without the program's name) naming what is wrong.
// The help describes this build: without a window (WindowBuilt() false) it leaves out the
// window's options and keys.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine& command, std::string& error,
                      bool hasWindow = WindowBuilt());

}  // namespace platform
