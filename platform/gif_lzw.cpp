#include "platform/gif_lzw.h"

#include <array>
#include <cassert>
#include <cstddef>

namespace platform {
namespace {

constexpr int kMaxBits = 12;
constexpr int kCodes = 1 << kMaxBits;

// The strings known so far, each a code: a string of a known code followed by one index.
// Open addressing over a table of twice the codes, keyed by code and index.
class Strings {
 public:
  void Clear() { keys_.fill(kEmpty); }

  // The code of `prefix` followed by `index`, or -1.
  int Find(int prefix, int index) const {
    const int32_t key = prefix << 8 | index;
    for (size_t slot = Slot(key);; slot = (slot + 1) & (kSlots - 1)) {
      if (keys_[slot] == key) return codes_[slot];
      if (keys_[slot] == kEmpty) return -1;
    }
  }

  void Add(int prefix, int index, int code) {
    const int32_t key = prefix << 8 | index;
    size_t slot = Slot(key);
    while (keys_[slot] != kEmpty) slot = (slot + 1) & (kSlots - 1);
    keys_[slot] = key;
    codes_[slot] = static_cast<int16_t>(code);
  }

 private:
  static constexpr int kSlotBits = 13;
  static constexpr size_t kSlots = size_t{1} << kSlotBits;  // 2 x 4,096
  static constexpr int32_t kEmpty = -1;
  // Fibonacci hashing: the top bits of the key times 2^32 / golden ratio.
  static size_t Slot(int32_t key) {
    return (static_cast<uint32_t>(key) * 2654435769u) >> (32 - kSlotBits);
  }

  std::array<int32_t, kSlots> keys_{};
  std::array<int16_t, kSlots> codes_{};
};

// Codes packed from the lowest bit up, in sub-blocks of 255 bytes.
class CodeWriter {
 public:
  void Put(int code, int bits) {
    pending_ |= static_cast<uint32_t>(code) << pendingBits_;
    pendingBits_ += bits;
    while (pendingBits_ >= 8) {
      Byte(static_cast<uint8_t>(pending_ & 0xff));
      pending_ >>= 8;
      pendingBits_ -= 8;
    }
  }

  std::vector<uint8_t> Finish() {
    if (pendingBits_ > 0) Byte(static_cast<uint8_t>(pending_ & 0xff));
    pending_ = 0;
    pendingBits_ = 0;
    return std::move(blocks_);
  }

 private:
  void Byte(uint8_t byte) {
    if (blockStart_ == kNone || blocks_[blockStart_] == 255) {
      blockStart_ = blocks_.size();
      blocks_.push_back(0);
    }
    blocks_.push_back(byte);
    ++blocks_[blockStart_];
  }

  static constexpr size_t kNone = static_cast<size_t>(-1);
  std::vector<uint8_t> blocks_;
  size_t blockStart_ = kNone;
  uint32_t pending_ = 0;
  int pendingBits_ = 0;
};

}  // namespace

std::vector<uint8_t> CompressLzw(const std::vector<uint8_t>& pixels, int indexBits) {
  assert(indexBits >= 2 && indexBits <= 8 && !pixels.empty());
  const int clearCode = 1 << indexBits;
  const int endCode = clearCode + 1;
  static thread_local Strings strings;
  strings.Clear();
  CodeWriter out;
  int width = indexBits + 1;
  int next = endCode + 1;
  // Each code goes out at the width of its time; the width grows once the codes made so far
  // no longer fit it, which a decoder, a code behind, sees at the same point.
  const auto put = [&](int code) {
    out.Put(code, width);
    if (next > (1 << width) - 1 && width < kMaxBits) ++width;
  };

  put(clearCode);
  int prefix = pixels[0];
  for (size_t i = 1; i < pixels.size(); ++i) {
    const int index = pixels[i];
    const int code = strings.Find(prefix, index);
    if (code >= 0) {
      prefix = code;
      continue;
    }
    put(prefix);
    if (next < kCodes) {
      strings.Add(prefix, index, next++);
    } else {
      put(clearCode);
      strings.Clear();
      width = indexBits + 1;
      next = endCode + 1;
    }
    prefix = index;
  }
  put(prefix);
  put(endCode);
  return out.Finish();
}

}  // namespace platform
