// GifEncoder by giflib.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "platform/gif_encoder.h"
#include "platform/runtime.h"

namespace platform {
namespace {

int WriteToFile(GifFileType* gif, const GifByteType* data, int size) {
  auto* file = static_cast<PendingFile*>(gif->UserData);
  return size > 0 && file->Write(data, static_cast<size_t>(size)) ? size : 0;
}

std::string Reason(const char* step, int code) {
  const char* reason = GifErrorString(code);
  return std::string(step) + ": " + (reason ? reason : "GIF error");
}

// A colour map object of the first 2^bits entries of `palette`; giflib copies the map it is
// given.
struct ColourMap {
  std::array<GifColorType, 256> colours{};
  ColorMapObject object{};

  explicit ColourMap(const RgbPalette& palette, int bits = 8) {
    for (size_t i = 0; i < colours.size(); ++i) {
      colours[i] = GifColorType{palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]};
    }
    object.ColorCount = 1 << bits;
    object.BitsPerPixel = bits;
    object.SortFlag = false;
    object.Colors = colours.data();
  }
};

class GiflibEncoder final : public GifEncoder {
 public:
  explicit GiflibEncoder(GifFileType* gif) : gif_(gif) {}
  ~GiflibEncoder() override {
    if (gif_ == nullptr) return;
    // The library's arithmetic is not the program's: its faults must not end the run.
    FaultsMasked masked;
    int code = 0;
    EGifCloseFile(gif_, &code);  // frees the encoder; what it writes goes with the file
  }
  GiflibEncoder(const GiflibEncoder&) = delete;
  GiflibEncoder& operator=(const GiflibEncoder&) = delete;

  bool Begin(int width, int height, const RgbPalette& palette, std::string& reason) override {
    FaultsMasked masked;
    EGifSetGifVersion(gif_, true);  // the loop and the delays are GIF89a extensions
    ColourMap map(palette);
    if (EGifPutScreenDesc(gif_, width, height, 8, 0, &map.object) == GIF_ERROR) {
      reason = Reason("screen", gif_->Error);
      return false;
    }
    // Repeat for ever: the application extension that viewers honour for looping.
    static const GifByteType kLoopName[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType kLoopForever[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, sizeof kLoopName, kLoopName) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, sizeof kLoopForever, kLoopForever) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
      reason = Reason("loop", gif_->Error);
      return false;
    }
    return true;
  }

  bool Frame(const FrameChange& change, const RgbPalette* local, int delay,
             std::string& reason) override {
    FaultsMasked masked;
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = delay;
    control.TransparentColor = change.transparent < 0 ? NO_TRANSPARENT_COLOR : change.transparent;
    GifByteType extension[4];
    const size_t extensionSize = EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extensionSize),
                         extension) == GIF_ERROR) {
      reason = Reason("frame", gif_->Error);
      return false;
    }
    std::optional<ColourMap> map;
    if (local != nullptr) map.emplace(*local, change.indexBits);
    const int width = change.width;
    // giflib starts an image's codes at the bits of the colour table in use; for the
    // screen's table it is told the image's own, which the image's first byte records.
    // giflib keeps its copy of the last image's own colour table until the next image with
    // one, and drops it unfreed when the next image has none.
    if (!map && gif_->Image.ColorMap != nullptr) {
      GifFreeMapObject(gif_->Image.ColorMap);
      gif_->Image.ColorMap = nullptr;
    }
    ColorMapObject* screen = gif_->SColorMap;
    const int screenBits = screen->BitsPerPixel;
    if (!map) screen->BitsPerPixel = change.indexBits;
    const int described = EGifPutImageDesc(gif_, change.left, change.top, width, change.height,
                                           false, map ? &map->object : nullptr);
    screen->BitsPerPixel = screenBits;
    if (described == GIF_ERROR) {
      reason = Reason("frame", gif_->Error);
      return false;
    }
    // The codes are made already (gif_lzw.h): giflib writes their sub-blocks after the code
    // size byte and ends them with the empty one.
    const std::vector<uint8_t>& codes = change.codes;
    for (size_t at = 0; at < codes.size(); at += size_t{codes[at]} + 1) {
      if ((at == 0 ? EGifPutCode(gif_, change.indexBits, &codes[at])
                   : EGifPutCodeNext(gif_, &codes[at])) == GIF_ERROR) {
        reason = Reason("frame", gif_->Error);
        return false;
      }
    }
    if (EGifPutCodeNext(gif_, nullptr) == GIF_ERROR) {
      reason = Reason("frame", gif_->Error);
      return false;
    }
    return true;
  }

  bool End(std::string& reason) override {
    FaultsMasked masked;
    int code = 0;
    GifFileType* gif = gif_;
    gif_ = nullptr;
    if (EGifCloseFile(gif, &code) == GIF_ERROR) {
      reason = Reason("end", code);
      return false;
    }
    return true;
  }

 private:
  GifFileType* gif_;
};

}  // namespace

std::unique_ptr<GifEncoder> GifEncoder::Open(PendingFile& file, std::string& reason) {
  FaultsMasked masked;
  int code = 0;
  GifFileType* gif = EGifOpen(&file, WriteToFile, &code);
  if (gif == nullptr) {
    const char* words = GifErrorString(code);
    reason = words ? words : "GIF error";
    return nullptr;
  }
  return std::make_unique<GiflibEncoder>(gif);
}

}  // namespace platform
