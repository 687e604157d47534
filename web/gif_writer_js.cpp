// GifWriter on the WebAssembly command line: the same file, frames and colour maps as the
// native writer's (the screen's map is the first frame's DAC, a frame brings its own map only
// when the DAC has changed since), encoded by the host's JavaScript GIF encoder. The header's
// opaque encoder type, giflib's natively, is here the host's animation under way.
#include <memory>

#include "machine/machine.h"
#include "platform/gif_writer.h"
#include "web/image_encoder_js.h"

struct GifFileType {
  platform::js_encoder::GifStream stream;
};

namespace platform {
namespace {

bool WriteBytes(PendingFile& file, const std::vector<uint8_t>& bytes, std::string& error) {
  if (file.Write(bytes.data(), bytes.size())) return true;
  file.Commit(error);  // fails with the system's reason and removes the temporary file
  return false;
}

}  // namespace

GifWriter::~GifWriter() {
  Discard();
}

bool GifWriter::Open(const std::string& path, std::string& error) {
  Discard();
  if (!file_.Open(path, error)) return false;
  gif_ = new GifFileType;
  return true;
}

bool GifWriter::Begin(const DacTable& dac, std::string& error) {
  if (!WriteBytes(file_, gif_->stream.Begin(js_encoder::PaletteBytes(dac)), error)) {
    Discard();
    return false;
  }
  screenColours_ = dac;
  begun_ = true;
  return true;
}

bool GifWriter::AddFrame(const uint8_t* pixels, const DacTable& dac, std::string& error) {
  if (gif_ == nullptr) {
    error = "cannot write " + file_.Path() + ": the animation is not open";
    return false;
  }
  if (!begun_ && !Begin(dac, error)) return false;
  const std::vector<uint8_t> colours = js_encoder::PaletteBytes(dac);
  const std::vector<uint8_t>* local = dac == screenColours_ ? nullptr : &colours;
  if (!WriteBytes(file_, gif_->stream.Frame(pixels, local, kGifFrameDelay), error)) {
    Discard();
    return false;
  }
  ++frames_;
  return true;
}

bool GifWriter::Finish(const uint8_t* screen, const DacTable& dac, std::string& error) {
  if (gif_ == nullptr) {
    error = "cannot write " + file_.Path() + ": the animation is not open";
    return false;
  }
  if (frames_ == 0 && !AddFrame(screen, dac, error)) return false;
  const bool written = WriteBytes(file_, gif_->stream.End(), error);
  delete gif_;
  gif_ = nullptr;
  return written && file_.Commit(error);
}

void GifWriter::Discard() {
  delete gif_;
  gif_ = nullptr;
  file_.Discard();
  begun_ = false;
  frames_ = 0;
}

}  // namespace platform
