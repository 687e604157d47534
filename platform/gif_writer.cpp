#include "platform/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <vector>

#include "machine/machine.h"
#include "platform/output_scale.h"
#include "platform/runtime.h"

namespace platform {
namespace {

int WriteToFile(GifFileType* gif, const GifByteType* data, int size) {
  auto* file = static_cast<PendingFile*>(gif->UserData);
  return size > 0 && file->Write(data, static_cast<size_t>(size)) ? size : 0;
}

// A colour map object that borrows `colours`; giflib copies the map it is given.
struct ColourMap {
  std::array<GifColorType, 256> colours{};
  ColorMapObject object{};

  explicit ColourMap(const DacTable& dac) {
    for (size_t i = 0; i < colours.size(); ++i) {
      colours[i] = GifColorType{Level8(dac[i].red), Level8(dac[i].green), Level8(dac[i].blue)};
    }
    object.ColorCount = 256;
    object.BitsPerPixel = 8;
    object.SortFlag = false;
    object.Colors = colours.data();
  }
};

}  // namespace

GifWriter::~GifWriter() {
  Discard();
}

bool GifWriter::Open(const std::string& path, std::string& error) {
  Discard();
  if (!file_.Open(path, error)) return false;
  int code = 0;
  FaultsMasked masked;
  gif_ = EGifOpen(&file_, WriteToFile, &code);
  if (gif_ == nullptr) {
    error = "cannot write " + path + ": " + GifErrorString(code);
    file_.Discard();
    return false;
  }
  return true;
}

bool GifWriter::Failed(const char* step, int code, std::string& error) {
  if (file_.WriteFailed()) {
    file_.Commit(error);  // fails with the system's reason
  } else {
    const char* reason = GifErrorString(code);
    error = "cannot write " + file_.Path() + ": " + step + ": " + (reason ? reason : "GIF error");
  }
  Discard();
  return false;
}

// The screen descriptor carries the global colour map, which must come before any image:
// it is the DAC of the first frame, and later frames bring their own map only when the DAC
// has changed since.
bool GifWriter::Begin(const DacTable& dac, std::string& error) {
  EGifSetGifVersion(gif_, true);  // the loop and the delays are GIF89a extensions
  ColourMap map(dac);
  const int width =
      outputScale_ == 0 ? machine::kScreenWidth : machine::kScreenWidth * outputScale_;
  const int height =
      outputScale_ == 0 ? machine::kScreenHeight : machine::kScreenHeight * 6 / 5 * outputScale_;
  if (EGifPutScreenDesc(gif_, width, height, 8, 0, &map.object) == GIF_ERROR) {
    return Failed("screen", gif_->Error, error);
  }
  // Repeat for ever: the application extension that viewers honour for looping.
  static const GifByteType kLoopName[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static const GifByteType kLoopForever[] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, sizeof kLoopName, kLoopName) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, sizeof kLoopForever, kLoopForever) == GIF_ERROR ||
      EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
    return Failed("loop", gif_->Error, error);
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
  FaultsMasked masked;
  if (!begun_ && !Begin(dac, error)) return false;

  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = GifFrameDelay(frames_);
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  const size_t extensionSize = EGifGCBToExtension(&control, extension);
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extensionSize), extension) ==
      GIF_ERROR) {
    return Failed("frame", gif_->Error, error);
  }

  ColourMap map(dac);
  ColorMapObject* local = dac == screenColours_ ? nullptr : &map.object;
  ScaledPicture scaled;
  int width = machine::kScreenWidth;
  int height = machine::kScreenHeight;
  if (outputScale_ != 0) {
    scaled = ScaleFrameToDac(pixels, dac, outputScale_);
    pixels = scaled.pixels.data();
    width = scaled.width;
    height = scaled.height;
  }
  if (EGifPutImageDesc(gif_, 0, 0, width, height, false, local) == GIF_ERROR) {
    return Failed("frame", gif_->Error, error);
  }
  // giflib masks the line it is given in place, so it gets a copy.
  std::vector<GifPixelType> line(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
    std::copy(row, row + width, line.begin());
    if (EGifPutLine(gif_, line.data(), width) == GIF_ERROR) {
      return Failed("frame", gif_->Error, error);
    }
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
  FaultsMasked masked;
  int code = 0;
  GifFileType* gif = gif_;
  gif_ = nullptr;
  if (EGifCloseFile(gif, &code) == GIF_ERROR) return Failed("end", code, error);
  return file_.Commit(error);
}

void GifWriter::Discard() {
  if (gif_ != nullptr) {
    FaultsMasked masked;
    int code = 0;
    EGifCloseFile(gif_, &code);  // frees the encoder; what it writes goes with the file
    gif_ = nullptr;
  }
  file_.Discard();
  begun_ = false;
  frames_ = 0;
}

}  // namespace platform
