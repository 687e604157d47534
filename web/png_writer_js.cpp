// WritePng on the WebAssembly command line: the host's JavaScript encoder makes the image,
// and the file appears whole, as natively.
#include "platform/file_io.h"
#include "platform/png_writer.h"
#include "web/image_encoder_js.h"

namespace platform {

bool WritePng(const std::string& path, const uint8_t* pixels, const DacTable& dac,
              std::string& error) {
  PendingFile file;
  if (!file.Open(path, error)) return false;
  const std::vector<uint8_t> bytes = js_encoder::EncodePng(pixels, js_encoder::PaletteBytes(dac));
  file.Write(bytes.data(), bytes.size());
  return file.Commit(error);  // a failed write is reported here, with the system's reason
}

}  // namespace platform
