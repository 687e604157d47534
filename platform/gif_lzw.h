// GIF's LZW compression of one image, by a table of the strings of this image alone (the
// library's own encoder would look each string up in a hash table of its own making, which
// was most of the time an animation took).
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// Compresses `pixels` (every index below 2^indexBits, indexBits 2 to 8) as GIF image data
// with codes starting at indexBits + 1 bits. Returns the codes in sub-blocks (a length byte,
// then up to 255 bytes), without the code size byte before them and the empty block after.
//
// The codes are those of the greedy encoder that GIF decoders expect: the clear code first,
// the longest known string each time, a code widened once the next free code passes the
// width, the clear code again when the 4,096 codes are used, the end code last.
std::vector<uint8_t> CompressLzw(const std::vector<uint8_t>& pixels, int indexBits);

}  // namespace platform
