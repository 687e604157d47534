// An animation of the frames shown: one looping GIF, a frame every 3/100 s, each frame in the
// colours the DAC held when it was shown.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_io.h"
#include "platform/vga_palette.h"

struct GifFileType;

namespace platform {

inline constexpr int kGifFrameDelay = 3;  // hundredths of a second

class GifWriter {
 public:
  GifWriter() = default;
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
  bool Failed(const char* step, int code, std::string& error);

  PendingFile file_;
  GifFileType* gif_ = nullptr;
  bool begun_ = false;
  DacTable screenColours_{};
  int64_t frames_ = 0;
};

}  // namespace platform
