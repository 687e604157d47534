// PNG and GIF files read back with the libraries themselves, for the tests of the image
// outputs.
#pragma once

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct Rgb {
  uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct PngImage {
  uint32_t width = 0, height = 0;
  int bitDepth = 0;
  int colourType = 0;
  int interlace = 0;
  std::vector<Rgb> palette;
  std::vector<uint8_t> pixels;  // one byte a pixel (three for RGB), row 0 first
};

namespace detail {
inline void PngFailed(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
inline void PngQuiet(png_structp, png_const_charp) {}

inline bool DecodePng(std::FILE* file, PngImage& image, std::vector<png_bytep>& rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, PngQuiet);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  image.width = png_get_image_width(png, info);
  image.height = png_get_image_height(png, info);
  image.bitDepth = png_get_bit_depth(png, info);
  image.colourType = png_get_color_type(png, info);
  image.interlace = png_get_interlace_type(png, info);
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colours, &count) != 0) {
    for (int i = 0; i < count; ++i) {
      image.palette.push_back(Rgb{colours[i].red, colours[i].green, colours[i].blue});
    }
  }
  const bool rgb = image.colourType == PNG_COLOR_TYPE_RGB;
  if (image.bitDepth == 8 && (image.colourType == PNG_COLOR_TYPE_PALETTE || rgb) &&
      image.interlace == PNG_INTERLACE_NONE) {
    const size_t rowBytes = static_cast<size_t>(image.width) * (rgb ? 3 : 1);
    image.pixels.assign(rowBytes * image.height, 0);
    rows.resize(image.height);
    for (uint32_t y = 0; y < image.height; ++y) rows[y] = &image.pixels[y * rowBytes];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}
}  // namespace detail

// The image, or nothing when the file is missing or is not a whole PNG. Pixels are read only
// for the 8-bit, indexed or RGB, non-interlaced images that the outputs are meant to be.
inline std::optional<PngImage> ReadPng(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  PngImage image;
  std::vector<png_bytep> rows;
  const bool ok = detail::DecodePng(file, image, rows);
  std::fclose(file);
  if (!ok) return std::nullopt;
  return image;
}

struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  std::optional<int> delay;  // from the graphics control extension
  int disposal = -1;
  int transparent = NO_TRANSPARENT_COLOR;
  std::vector<Rgb> localColours;  // empty: the frame uses the global colours
  std::vector<uint8_t> pixels;
};

struct GifAnimation {
  std::string version;  // "GIF87a" or "GIF89a"
  int width = 0, height = 0;
  std::vector<Rgb> globalColours;
  std::optional<int> loopCount;  // from the NETSCAPE2.0 application extension
  std::vector<GifFrame> frames;

  // The colours frame i is shown in.
  const std::vector<Rgb>& ColoursOf(size_t i) const {
    return frames[i].localColours.empty() ? globalColours : frames[i].localColours;
  }
};

namespace detail {
inline std::vector<Rgb> Colours(const ColorMapObject* map) {
  std::vector<Rgb> colours;
  if (map == nullptr) return colours;
  for (int i = 0; i < map->ColorCount; ++i) {
    colours.push_back(Rgb{map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
  }
  return colours;
}

inline void ReadLoop(const ExtensionBlock* blocks, int count, std::optional<int>& loop) {
  for (int i = 0; i + 1 < count; ++i) {
    const ExtensionBlock& b = blocks[i];
    if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
        std::string(reinterpret_cast<const char*>(b.Bytes), 11) == "NETSCAPE2.0") {
      const ExtensionBlock& data = blocks[i + 1];
      if (data.Function == CONTINUE_EXT_FUNC_CODE && data.ByteCount == 3 && data.Bytes[0] == 1) {
        loop = data.Bytes[1] | (data.Bytes[2] << 8);
      }
    }
  }
}
}  // namespace detail

// The animation, or nothing when the file is missing or is not a whole GIF.
inline std::optional<GifAnimation> ReadGif(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  char stamp[6] = {};
  const size_t got = std::fread(stamp, 1, sizeof stamp, file);
  std::fclose(file);
  if (got != sizeof stamp) return std::nullopt;

  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return std::nullopt;
  if (DGifSlurp(gif) == GIF_ERROR) {
    DGifCloseFile(gif, &error);
    return std::nullopt;
  }
  GifAnimation animation;
  animation.version.assign(stamp, sizeof stamp);
  animation.width = gif->SWidth;
  animation.height = gif->SHeight;
  animation.globalColours = detail::Colours(gif->SColorMap);
  detail::ReadLoop(gif->ExtensionBlocks, gif->ExtensionBlockCount, animation.loopCount);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    detail::ReadLoop(image.ExtensionBlocks, image.ExtensionBlockCount, animation.loopCount);
    GifFrame frame;
    frame.left = image.ImageDesc.Left;
    frame.top = image.ImageDesc.Top;
    frame.width = image.ImageDesc.Width;
    frame.height = image.ImageDesc.Height;
    frame.localColours = detail::Colours(image.ImageDesc.ColorMap);
    GraphicsControlBlock control;
    if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) {
      frame.delay = control.DelayTime;
      frame.disposal = control.DisposalMode;
      frame.transparent = control.TransparentColor;
    }
    frame.pixels.assign(image.RasterBits,
                        image.RasterBits + static_cast<size_t>(frame.width) * frame.height);
    animation.frames.push_back(std::move(frame));
  }
  DGifCloseFile(gif, &error);
  return animation;
}

// The pictures an animation shows, one for each of its images, as a viewer composes them:
// each image drawn over what its predecessor left (by that one's disposal), its transparent
// pixels showing what lies below, in its own colours. The screen starts black; an image
// restored to the background leaves its rectangle black.
inline std::vector<std::vector<Rgb>> ShownPictures(const GifAnimation& animation) {
  std::vector<std::vector<Rgb>> shown;
  const size_t screen = static_cast<size_t>(animation.width) * animation.height;
  std::vector<Rgb> canvas(screen), beforeImage;
  for (size_t i = 0; i < animation.frames.size(); ++i) {
    const GifFrame& frame = animation.frames[i];
    const std::vector<Rgb>& colours = animation.ColoursOf(i);
    if (frame.disposal == DISPOSE_PREVIOUS) beforeImage = canvas;
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        const int sx = frame.left + x, sy = frame.top + y;
        if (sx >= animation.width || sy >= animation.height) continue;
        const uint8_t index = frame.pixels[static_cast<size_t>(y) * frame.width + x];
        if (index == frame.transparent) continue;
        canvas[static_cast<size_t>(sy) * animation.width + sx] =
            index < colours.size() ? colours[index] : Rgb{};
      }
    }
    shown.push_back(canvas);
    if (frame.disposal == DISPOSE_PREVIOUS) canvas = beforeImage;
    if (frame.disposal == DISPOSE_BACKGROUND) {
      for (int y = frame.top; y < std::min(frame.top + frame.height, animation.height); ++y) {
        for (int x = frame.left; x < std::min(frame.left + frame.width, animation.width); ++x) {
          canvas[static_cast<size_t>(y) * animation.width + x] = Rgb{};
        }
      }
    }
  }
  return shown;
}

// A PNG's pixels as colours, through its palette when it has one.
inline std::vector<Rgb> ColoursOfPng(const PngImage& image) {
  std::vector<Rgb> colours;
  const bool rgb = image.colourType == PNG_COLOR_TYPE_RGB;
  for (size_t i = 0; i < image.pixels.size(); i += rgb ? 3 : 1) {
    if (rgb) {
      colours.push_back(Rgb{image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]});
    } else {
      colours.push_back(image.pixels[i] < image.palette.size() ? image.palette[image.pixels[i]]
                                                               : Rgb{});
    }
  }
  return colours;
}

// Indices as colours of `palette`.
inline std::vector<Rgb> ColoursOf(const std::vector<uint8_t>& indices,
                                  const std::vector<Rgb>& palette) {
  std::vector<Rgb> colours;
  colours.reserve(indices.size());
  for (const uint8_t index : indices) {
    colours.push_back(index < palette.size() ? palette[index] : Rgb{});
  }
  return colours;
}

}  // namespace testing_support
