#include "platform/png_writer.h"

#include <png.h>

#include <array>
#include <csetjmp>
#include <cstring>

#include "machine/machine.h"
#include "platform/file_io.h"
#include "platform/runtime.h"

namespace platform {
namespace {

struct EncodeContext {
  PendingFile* file;
  char message[200];  // libpng's reason, when the failure was its own and not the file's
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* context = static_cast<EncodeContext*>(png_get_error_ptr(png));
  std::snprintf(context->message, sizeof context->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are not the user's business: the program's output is the picture alone.
void OnPngWarning(png_structp, png_const_charp) {}

void WriteToFile(png_structp png, png_bytep data, png_size_t size) {
  auto* context = static_cast<EncodeContext*>(png_get_io_ptr(png));
  if (!context->file->Write(data, size)) png_error(png, "write failed");
}

void FlushFile(png_structp) {}

// Everything that libpng may leave by longjmp stays in this frame and holds only trivially
// destructible objects, so that the jump skips no destructor.
bool Encode(EncodeContext& context, const uint8_t* pixels, const DacTable& dac) {
  std::array<png_color, 256> palette{};
  for (size_t i = 0; i < palette.size(); ++i) {
    palette[i] = png_color{Level8(dac[i].red), Level8(dac[i].green), Level8(dac[i].blue)};
  }
  std::array<png_bytep, machine::kScreenHeight> rows{};
  for (int y = 0; y < machine::kScreenHeight; ++y) {
    // libpng reads the rows only; its interface is not const-correct.
    rows[static_cast<size_t>(y)] = const_cast<png_bytep>(pixels + y * machine::kScreenWidth);
  }

  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, OnPngError, OnPngWarning);
  if (png == nullptr) {
    std::snprintf(context.message, sizeof context.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(context.message, sizeof context.message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &context, WriteToFile, FlushFile);
  png_set_IHDR(png, info, machine::kScreenWidth, machine::kScreenHeight, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(const std::string& path, const uint8_t* pixels, const DacTable& dac,
              std::string& error) {
  PendingFile file;
  if (!file.Open(path, error)) return false;
  EncodeContext context{&file, {}};
  bool encoded = false;
  {
    // The library's arithmetic is not the program's: its faults must not end the run.
    FaultsMasked masked;
    encoded = Encode(context, pixels, dac);
  }
  if (!encoded) {
    if (file.WriteFailed()) {
      file.Commit(error);  // fails with the system's reason and removes the temporary file
      return false;
    }
    error = "cannot write " + path + ": " + context.message;
    return false;
  }
  return file.Commit(error);
}

}  // namespace platform
