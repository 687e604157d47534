#include "platform/png_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "machine/machine.h"
#include "platform/file_io.h"
#include "platform/output_scale.h"
#include "platform/png_encoder.h"

namespace platform {
namespace {

// The entries of the palette that `frame` uses: up to its highest index. A frame of the
// program's grey solid uses a few dozen, and the rest of 256 would be three bytes each.
int EntriesUsed(const uint8_t* frame) {
  // In blocks of a fixed length, which the compiler turns into vector maxima.
  constexpr size_t kBlock = 64;
  static_assert(machine::kVideoBytes % kBlock == 0);
  uint8_t highest = 0;
  for (size_t start = 0; start < machine::kVideoBytes && highest != 255; start += kBlock) {
    uint8_t block = 0;
    for (size_t i = 0; i < kBlock; ++i) block = std::max(block, frame[start + i]);
    highest = std::max(highest, block);
  }
  return highest + 1;
}

// The rows of `image` to write as their difference from the row above: those that repeat
// it, which then become one run of zeros, except rows of one byte throughout, which are a
// run already and, unfiltered, go on the run of the rows around them (the blank rows above
// and below the model are one run of zeros, filter bytes and all).
std::vector<uint8_t> RowsAsDifference(const PngImage& image) {
  const size_t rowBytes = static_cast<size_t>(image.width) * (image.indexed ? 1 : 3);
  std::vector<uint8_t> up(static_cast<size_t>(image.height), 0);
  for (size_t y = 1; y < up.size(); ++y) {
    const uint8_t* row = image.pixels + y * rowBytes;
    up[y] = std::memcmp(row, row - rowBytes, rowBytes) == 0 &&
                    std::memcmp(row, row + 1, rowBytes - 1) != 0
                ? 1
                : 0;
  }
  return up;
}

// The pictures are runs of one index or colour and, enlarged, rows over again. Deflate's
// run strategy finds the runs at a fraction of the cost of its search, in fewer bytes than
// the search over rows each filtered as libpng would choose by trying every filter (which
// was the larger part of the time); a row that repeats the one above becomes one run of
// zeros as its difference. Only at scale 1, where no pixel is enlarged and each row is a
// blend of two of the frame's, are runs short and repeats between rows what there is to
// find: there the search makes the smaller file.
bool EncodeImage(PendingFile& file, const std::string& path, PngImage image, const DacTable& dac,
                 std::string& error) {
  const std::vector<uint8_t> up = RowsAsDifference(image);
  image.up = up.data();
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
  return WriteImage(path,
                    {machine::kScreenWidth, machine::kScreenHeight, true, pixels,
                     EntriesUsed(pixels), nullptr, false},
                    dac, error);
}

bool EncodeFramePng(PendingFile& file, const std::string& path, const uint8_t* pixels,
                    const DacTable& dac, int outputScale, std::string& error) {
  if (outputScale == 0) {
    return EncodeImage(file, path,
                       {machine::kScreenWidth, machine::kScreenHeight, true, pixels,
                        EntriesUsed(pixels), nullptr, false},
                       dac, error);
  }
  const ScaledPicture picture = ScaleFrame(pixels, dac, outputScale);
  // An indexed picture is made of the frame's own indices.
  return EncodeImage(file, path,
                     {picture.width, picture.height, picture.indexed, picture.pixels.data(),
                      picture.indexed ? EntriesUsed(pixels) : 0, nullptr, outputScale == 1},
                     dac, error);
}

bool WriteFramePng(const std::string& path, const uint8_t* pixels, const DacTable& dac,
                   int outputScale, std::string& error) {
  PendingFile file;
  return EncodeFramePng(file, path, pixels, dac, outputScale, error) && file.Commit(error);
}

}  // namespace platform
