#include "web/image_encoder_js.h"

#include <cstdlib>

#include "machine/machine.h"

// In image_encoder_library.js. Each returns a block of bytes allocated with malloc, its
// length in *size.
extern "C" {
uint8_t* viewer_js_encode_png(const uint8_t* pixels, const uint8_t* palette, int* size);
int viewer_js_gif_open();
uint8_t* viewer_js_gif_begin(int handle, const uint8_t* palette, int* size);
uint8_t* viewer_js_gif_frame(int handle, const uint8_t* pixels, const uint8_t* palette, int delay,
                             int* size);
uint8_t* viewer_js_gif_end(int handle, int* size);
void viewer_js_gif_close(int handle);
}

namespace platform::js_encoder {
namespace {

static_assert(machine::kVideoBytes == 64000 && machine::kScreenWidth == 320,
              "the JavaScript side takes the mode 13h screen");

std::vector<uint8_t> Take(uint8_t* block, int size) {
  std::vector<uint8_t> bytes(block, block + size);
  std::free(block);
  return bytes;
}

}  // namespace

std::vector<uint8_t> PaletteBytes(const DacTable& dac) {
  std::vector<uint8_t> bytes;
  bytes.reserve(dac.size() * 3);
  for (const DacColour& colour : dac) {
    bytes.push_back(Level8(colour.red));
    bytes.push_back(Level8(colour.green));
    bytes.push_back(Level8(colour.blue));
  }
  return bytes;
}

std::vector<uint8_t> EncodePng(const uint8_t* pixels, const std::vector<uint8_t>& palette) {
  int size = 0;
  uint8_t* block = viewer_js_encode_png(pixels, palette.data(), &size);
  return Take(block, size);
}

GifStream::GifStream() : handle_(viewer_js_gif_open()) {}

GifStream::~GifStream() {
  viewer_js_gif_close(handle_);
}

std::vector<uint8_t> GifStream::Begin(const std::vector<uint8_t>& palette) {
  int size = 0;
  uint8_t* block = viewer_js_gif_begin(handle_, palette.data(), &size);
  return Take(block, size);
}

std::vector<uint8_t> GifStream::Frame(const uint8_t* pixels, const std::vector<uint8_t>* palette,
                                      int delay) {
  int size = 0;
  uint8_t* block =
      viewer_js_gif_frame(handle_, pixels, palette ? palette->data() : nullptr, delay, &size);
  return Take(block, size);
}

std::vector<uint8_t> GifStream::End() {
  int size = 0;
  uint8_t* block = viewer_js_gif_end(handle_, &size);
  return Take(block, size);
}

}  // namespace platform::js_encoder
