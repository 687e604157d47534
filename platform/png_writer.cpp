#include "platform/png_writer.h"

#include "machine/machine.h"
#include "platform/file_io.h"
#include "platform/output_scale.h"
#include "platform/png_encoder.h"

namespace platform {
namespace {

bool EncodeImage(PendingFile& file, const std::string& path, const PngImage& image,
                 const DacTable& dac, std::string& error) {
  if (!file.Open(path, error)) return false;
  std::string reason;
  if (!EncodePng(image, PaletteOf(dac), file, reason)) {
    if (file.WriteFailed()) {
      file.Commit(error);  // fails with the system's reason and removes the temporary file
      return false;
    }
    error = "cannot write " + path + ": " + reason;
    file.Discard();
    return false;
  }
  return true;
}

bool WriteImage(const std::string& path, const PngImage& image, const DacTable& dac,
                std::string& error) {
  PendingFile file;
  return EncodeImage(file, path, image, dac, error) && file.Commit(error);
}

}  // namespace

RgbPalette PaletteOf(const DacTable& dac) {
  RgbPalette palette{};
  for (size_t i = 0; i < dac.size(); ++i) {
    palette[i * 3] = Level8(dac[i].red);
    palette[i * 3 + 1] = Level8(dac[i].green);
    palette[i * 3 + 2] = Level8(dac[i].blue);
  }
  return palette;
}

bool WritePng(const std::string& path, const uint8_t* pixels, const DacTable& dac,
              std::string& error) {
  return WriteImage(path, {machine::kScreenWidth, machine::kScreenHeight, true, pixels}, dac,
                    error);
}

bool EncodeFramePng(PendingFile& file, const std::string& path, const uint8_t* pixels,
                    const DacTable& dac, int outputScale, std::string& error) {
  if (outputScale == 0) {
    return EncodeImage(file, path, {machine::kScreenWidth, machine::kScreenHeight, true, pixels},
                       dac, error);
  }
  const ScaledPicture picture = ScaleFrame(pixels, dac, outputScale);
  return EncodeImage(file, path,
                     {picture.width, picture.height, picture.indexed, picture.pixels.data()}, dac,
                     error);
}

bool WriteFramePng(const std::string& path, const uint8_t* pixels, const DacTable& dac,
                   int outputScale, std::string& error) {
  PendingFile file;
  return EncodeFramePng(file, path, pixels, dac, outputScale, error) && file.Commit(error);
}

}  // namespace platform
