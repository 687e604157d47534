// A run of the program without a window, with the outputs the command line asked for.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/cli.h"
#include "platform/gif_writer.h"
#include "platform/headless_machine.h"
#include "viewer/model.h"

namespace platform {

// The file a frame shown in `pass` goes to: pass-NNNNNN.png, six digits or as many as the
// pass number needs.
std::string FrameFileName(int64_t pass);

// Writes each frame shown as a PNG into a directory and/or into an animation.
class FrameFiles : public FrameSink {
 public:
  FrameFiles(std::string framesDir, GifWriter* gif, int outputScale)
      : framesDir_(std::move(framesDir)), gif_(gif), outputScale_(outputScale) {}
  void FrameShown(int64_t pass, const uint8_t* pixels, const DacTable& dac) override;

 private:
  std::string framesDir_;  // empty: no PNGs
  GifWriter* gif_;         // null: no animation
  int outputScale_;        // 0: the exact frames
};

// Runs `model` headless as `options` say and returns the exit code: the program's own (0, or
// machine::kExitBreak after a break), machine::kExitUsage when an output path is refused
// before the run starts, or machine::kExitOutputFailed when an output fails during it. The
// trace and the console go to `out`; each failure is one line on `errors`. When SIGTERM or
// SIGHUP arrives (under a SignalWatch) the run stops at its next keyboard test, drops the
// unfinished animation, keeps the frames written and returns 128 + the signal; the caller
// then ends by the signal itself.
int RunHeadless(const HeadlessOptions& options, const viewer::Model& model, std::FILE* out,
                std::FILE* errors);

}  // namespace platform
