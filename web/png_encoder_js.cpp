// EncodePng by the host's JavaScript encoder; the bytes are the host's, the picture and its
// palette the same as natively.
#include "platform/png_encoder.h"
#include "web/image_encoder_js.h"

namespace platform {

bool EncodePng(const PngImage& image, const RgbPalette& palette, PendingFile& file,
               std::string& reason) {
  int size = 0;
  uint8_t* block = viewer_js_encode_png(image.pixels, image.width, image.height,
                                        image.indexed ? image.paletteEntries : 0, palette.data(),
                                        image.up, image.search ? 1 : 0, &size);
  const std::vector<uint8_t> bytes = js_encoder::Take(block, size);
  if (file.Write(bytes.data(), bytes.size())) return true;
  reason = "write failed";  // the file tells the system's reason
  return false;
}

}  // namespace platform
