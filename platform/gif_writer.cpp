/*
 * Builds one animation file from successive frames. Open starts a pending file with an encoder on
 * it, the first AddFrame writes the header through Begin, and each AddFrame encodes its difference
 * from the picture kept in shown_. Finish ends the stream and commits the file; an encoder failure
 * drops the whole animation, so Open must come again.
 */
#include "platform/gif_writer.h"

#include "machine/machine.h"
#include "platform/output_scale.h"

namespace platform {

GifWriter::~GifWriter() {
  Discard();
}

bool GifWriter::Open(const std::string& path, std::string& error) {
  // A successful Finish leaves begun_ and frames_ set; clearing them here makes the next animation
  // write its own header and start with a whole picture.
  Discard();
  if (!file_.Open(path, error)) return false;
  std::string reason;
  encoder_ = GifEncoder::Open(file_, reason);
  if (encoder_ == nullptr) {
    error = "cannot write " + path + ": " + reason;
    file_.Discard();
    return false;
  }
  return true;
}

bool GifWriter::Failed(const std::string& reason, std::string& error) {
  if (file_.WriteFailed()) {
    file_.Commit(error);  // fails with the system's reason
  } else {
    error = "cannot write " + file_.Path() + ": " + reason;
  }
  Discard();
  return false;
}

// The screen descriptor carries the global colour map, which must come before any image:
// it is the DAC of the first frame, and later frames bring their own map only when the DAC
// has changed since.
bool GifWriter::Begin(const DacTable& dac, std::string& error) {
  const PictureSize size = OutputSize(outputScale_);
  std::string reason;
  if (!encoder_->Begin(size.width, size.height, PaletteOf(dac), reason))
    return Failed(reason, error);
  screenColours_ = dac;
  begun_ = true;
  return true;
}

bool GifWriter::AddFrame(const uint8_t* pixels, const DacTable& dac, std::string& error) {
  if (encoder_ == nullptr) {
    error = "cannot write " + file_.Path() + ": the animation is not open";
    return false;
  }
  if (!begun_ && !Begin(dac, error)) return false;

  const RgbPalette colours = PaletteOf(dac);
  // Compared with the first frame's DAC, not the previous frame's: a frame that returns to those
  // colours needs no map, even after frames that brought their own.
  const RgbPalette* local = dac == screenColours_ ? nullptr : &colours;
  ScaledPicture scaled;
  int width = machine::kScreenWidth;
  int height = machine::kScreenHeight;
  if (outputScale_ != 0) {
    scaled = ScaleFrameToDac(pixels, dac, outputScale_);
    pixels = scaled.pixels.data();
    width = scaled.width;
    height = scaled.height;
  }
  const FrameChange change = ChangeOver(frames_ == 0 ? nullptr : shown_.data(), shownColours_,
                                        pixels, colours, width, height);
  std::string reason;
  if (!encoder_->Frame(change, local, GifFrameDelay(frames_), reason)) {
    return Failed(reason, error);
  }
  // Kept only once the encoder has taken the frame. The scaled buffer is ours to move, as `change`
  // holds its own pixels; the unscaled one is the caller's and is copied.
  if (outputScale_ != 0) {
    shown_ = std::move(scaled.pixels);
  } else {
    shown_.assign(pixels, pixels + machine::kVideoBytes);
  }
  shownColours_ = colours;
  ++frames_;
  return true;
}

bool GifWriter::Finish(const uint8_t* screen, const DacTable& dac, std::string& error) {
  if (encoder_ == nullptr) {
    error = "cannot write " + file_.Path() + ": the animation is not open";
    return false;
  }
  if (frames_ == 0 && !AddFrame(screen, dac, error)) return false;
  std::string reason;
  const bool ended = encoder_->End(reason);
  // From here a further AddFrame or Finish is refused as not open.
  encoder_.reset();
  if (!ended) return Failed(reason, error);
  return file_.Commit(error);
}

void GifWriter::Discard() {
  encoder_.reset();  // what it wrote goes with the file
  file_.Discard();
  begun_ = false;
  frames_ = 0;
  shown_.clear();
}

}  // namespace platform
