// The byte encoding of an animated GIF, apart from the choice of what it shows (gif_writer.cpp):
// giflib natively (gif_encoder_giflib.cpp), the host's JavaScript encoder on WebAssembly
// (web/).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_io.h"
#include "platform/gif_frame_change.h"
#include "platform/png_encoder.h"

namespace platform {

// One animation written to `file` in order: Begin, any number of Frame, End. Each step sets
// `reason` on failure to the step and the encoder's words ("frame: ..."); when the file's
// write failed, the file tells the reason instead. Dropping the encoder before End leaves the
// file to its owner, who discards it.
class GifEncoder {
 public:
  // On failure sets `reason` to the encoder's words and returns null.
  static std::unique_ptr<GifEncoder> Open(PendingFile& file, std::string& reason);
  virtual ~GifEncoder() = default;

  // The GIF89a header, the screen of `width` x `height` with `palette` as its global colours,
  // and the loop for ever.
  virtual bool Begin(int width, int height, const RgbPalette& palette, std::string& reason) = 0;
  // The image of `change` (gif_frame_change.h) at its place on the screen, shown for `delay`
  // hundredths of a second and left in place, with its transparent index if it has one, in
  // `local` colours when given, else the screen's.
  virtual bool Frame(const FrameChange& change, const RgbPalette* local, int delay,
                     std::string& reason) = 0;
  // The trailer.
  virtual bool End(std::string& reason) = 0;
};

}  // namespace platform
