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
// three bytes where a PNG is not indexed.
extern "C" {
uint8_t* viewer_js_encode_png(const uint8_t* pixels, int width, int height, int indexed,
                              const uint8_t* palette, int* size);
int viewer_js_gif_open();
uint8_t* viewer_js_gif_begin(int handle, int width, int height, const uint8_t* palette, int* size);
uint8_t* viewer_js_gif_frame(int handle, const uint8_t* pixels, int width, int height,
                             const uint8_t* palette, int delay, int* size);
uint8_t* viewer_js_gif_end(int handle, int* size);
void viewer_js_gif_close(int handle);
}
