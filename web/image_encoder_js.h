// The image encoders of the WebAssembly command line are JavaScript ones that its host
// (viewer-cli.js) hands in, since libpng and giflib are not to be had there. These calls
// (image_encoder_library.js) hand over pixels and colours and return the encoded bytes; the
// C++ side (png_encoder_js.cpp, gif_encoder_js.cpp) writes them to the file.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::js_encoder {

// The bytes of a block that the JavaScript side allocated with malloc, which is freed.
std::vector<uint8_t> Take(uint8_t* block, int size);

}  // namespace platform::js_encoder

// Each call that makes bytes returns a block allocated with malloc, its length in *size.
// Palettes are 256 red, green, blue triples; pixels are row 0 first, one index a pixel, or
// three bytes where a PNG is not indexed. A PNG's `entries` is the number of palette entries
// it holds when indexed, 0 when it is not; `up` and `search` are PngImage's (png_encoder.h).
extern "C" {
uint8_t* viewer_js_encode_png(const uint8_t* pixels, int width, int height, int entries,
                              const uint8_t* palette, const uint8_t* up, int search, int* size);
int viewer_js_gif_open();
uint8_t* viewer_js_gif_begin(int handle, int width, int height, const uint8_t* palette, int* size);
// An image of `width` x `height` at `left`, `top`; `transparent` is its transparent index, or
// -1 for none; its indices are below 2^bits, and its own palette, if any, is written only
// that far.
uint8_t* viewer_js_gif_frame(int handle, const uint8_t* pixels, int left, int top, int width,
                             int height, int transparent, int bits, const uint8_t* palette,
                             int delay, int* size);
uint8_t* viewer_js_gif_end(int handle, int* size);
void viewer_js_gif_close(int handle);
}
