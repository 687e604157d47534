// GifEncoder by the host's JavaScript encoder: an animation under way in the host, by its
// handle, whose bytes each step returns as they are made.
#include <vector>

#include "platform/gif_encoder.h"
#include "web/image_encoder_js.h"

namespace platform {
namespace {

// Begin, Frame and End work alike: the host encodes one step into a block, and Put writes that
// block to the file before the call returns, so nothing waits for End.
class JsGifEncoder final : public GifEncoder {
 public:
  explicit JsGifEncoder(PendingFile& file) : file_(file), handle_(viewer_js_gif_open()) {}
  ~JsGifEncoder() override { viewer_js_gif_close(handle_); }
  // A copy would close the same handle twice.
  JsGifEncoder(const JsGifEncoder&) = delete;
  JsGifEncoder& operator=(const JsGifEncoder&) = delete;

  bool Begin(int width, int height, const RgbPalette& palette, std::string& reason) override {
    int size = 0;
    uint8_t* block = viewer_js_gif_begin(handle_, width, height, palette.data(), &size);
    return Put(block, size, "screen", reason);
  }

  bool Frame(const FrameChange& change, const RgbPalette* local, int delay,
             std::string& reason) override {
    int size = 0;
    // Null for the palette says that the frame has no colours of its own.
    uint8_t* block = viewer_js_gif_frame(
        handle_, change.pixels.data(), change.left, change.top, change.width, change.height,
        change.transparent, change.indexBits, local ? local->data() : nullptr, delay, &size);
    return Put(block, size, "frame", reason);
  }

  bool End(std::string& reason) override {
    int size = 0;
    uint8_t* block = viewer_js_gif_end(handle_, &size);
    return Put(block, size, "end", reason);
  }

 private:
  // Take frees the block before the write's result is known, so a failed write leaks nothing.
  // `reason` is set only on failure, for example to "frame: write failed".
  bool Put(uint8_t* block, int size, const char* step, std::string& reason) {
    const std::vector<uint8_t> bytes = js_encoder::Take(block, size);
    if (file_.Write(bytes.data(), bytes.size())) return true;
    reason = std::string(step) + ": write failed";  // the file tells the system's reason
    return false;
  }

  // Borrowed, so the file must outlive the last step.
  PendingFile& file_;
  int handle_;
};

}  // namespace

std::unique_ptr<GifEncoder> GifEncoder::Open(PendingFile& file, std::string&) {
  return std::make_unique<JsGifEncoder>(file);
}

}  // namespace platform
