// An animation of the frames shown: one looping GIF at the window's 30 frames a second, each
// frame in the colours the DAC held when it was shown, each image after the first only the
// part that changed (ChangeOver of gif_frame_change.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/gif_encoder.h"
#include "platform/vga_palette.h"

namespace platform {

// A GIF counts its delays in hundredths of a second: 3, 3 and 4 in turn make 1/10 s for
// every three frames, 30 frames a second as the window paces them.
constexpr int GifFrameDelay(int64_t frameIndex) {
  return frameIndex % 3 == 2 ? 4 : 3;
}

class GifWriter {
 public:
  // `outputScale` 0 writes the exact 320 x 200 frames; N writes each at 320N x 240N in DAC
  // indices (ScaleFrameToDac of output_scale.h).
  explicit GifWriter(int outputScale = 0) : outputScale_(outputScale) {}
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // Starts the animation for `path`. Nothing appears at `path` before Finish.
  bool Open(const std::string& path, std::string& error);

  // Appends a frame of machine::kVideoBytes colour indices, row 0 first.
  bool AddFrame(const uint8_t* pixels, const DacTable& dac, std::string& error);

  // Completes the file and puts it in place. A GIF needs an image to be readable at all, so
  // an animation to which no frame was added gets one: `screen` in the colours of `dac`,
  // what the screen shows at the end.
  bool Finish(const uint8_t* screen, const DacTable& dac, std::string& error);

  // Drops the animation; nothing is left behind.
  void Discard();

 private:
  bool Begin(const DacTable& dac, std::string& error);
  bool Failed(const std::string& reason, std::string& error);

  int outputScale_;
  PendingFile file_;
  std::unique_ptr<GifEncoder> encoder_;
  bool begun_ = false;
  DacTable screenColours_{};
  int64_t frames_ = 0;
  std::vector<uint8_t> shown_;  // the picture the animation shows so far
  RgbPalette shownColours_{};   // in these colours
};

}  // namespace platform
