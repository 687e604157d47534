// EncodePng by libpng, each row with the filter chosen for it (png_encoder.h).
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <vector>

#include "platform/png_encoder.h"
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
// destructible objects, so that the jump skips no destructor; the row table is the caller's.
bool Encode(EncodeContext& context, const PngImage& image, const RgbPalette& colours,
            png_bytep* rows) {
  png_color palette[256];
  for (size_t i = 0; i < 256; ++i) {
    palette[i] = png_color{colours[i * 3], colours[i * 3 + 1], colours[i * 3 + 2]};
  }
  const size_t rowBytes = static_cast<size_t>(image.width) * (image.indexed ? 1 : 3);
  for (int y = 0; y < image.height; ++y) {
    // libpng reads the rows only; its interface is not const-correct.
    rows[y] = const_cast<png_bytep>(image.pixels + static_cast<size_t>(y) * rowBytes);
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
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8,
               image.indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (image.indexed) {
    png_set_PLTE(png, info, palette, image.paletteEntries);
    // The palette reaches the highest index by construction (png_writer.cpp): libpng need
    // not look at every pixel again to find out.
    png_set_check_for_invalid_index(png, 0);
  }
  // Both filters hold when the first row starts the image, so that libpng keeps the row
  // above from then on (the first row, with none above, is left unfiltered whichever it
  // takes); each later row then gets the one filter chosen for it, and libpng tries no other.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE | PNG_FILTER_UP);
  png_set_compression_strategy(png, image.search ? Z_DEFAULT_STRATEGY : Z_RLE);
  png_set_compression_level(png, image.search ? Z_DEFAULT_COMPRESSION : 1);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    if (y > 0) {
      png_set_filter(png, PNG_FILTER_TYPE_BASE, image.up[y] != 0 ? PNG_FILTER_UP : PNG_FILTER_NONE);
    }
    png_write_row(png, rows[y]);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool EncodePng(const PngImage& image, const RgbPalette& palette, PendingFile& file,
               std::string& reason) {
  EncodeContext context{&file, {}};
  std::vector<png_bytep> rows(static_cast<size_t>(image.height));
  // The library's arithmetic is not the program's: its faults must not end the run.
  FaultsMasked masked;
  if (Encode(context, image, palette, rows.data())) return true;
  reason = context.message;
  return false;
}

}  // namespace platform
