/*
 * Turns a malloc block into an owning vector, copying before it frees.
 */
#include "web/image_encoder_js.h"

#include <cstdlib>

namespace platform::js_encoder {

std::vector<uint8_t> Take(uint8_t* block, int size) {
  std::vector<uint8_t> bytes(block, block + size);
  std::free(block);
  return bytes;
}

}  // namespace platform::js_encoder
