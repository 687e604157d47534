#include "platform/keyboard_buffer.h"

#include <cstddef>

namespace platform {

bool KeyboardBuffer::Push(const KeyStroke& key) {
  if (count_ == kCapacity) return false;
  ring_[static_cast<std::size_t>((head_ + count_) % kCapacity)] = key;
  ++count_;
  return true;
}

KeyboardBuffer::ReadResult KeyboardBuffer::ReadByte(uint8_t& byte) {
  if (pendingScan_ >= 0) {
    byte = static_cast<uint8_t>(pendingScan_);
    pendingScan_ = -1;
    return ReadResult::kByte;
  }
  if (count_ == 0) return ReadResult::kEmpty;
  const KeyStroke key = ring_[static_cast<std::size_t>(head_)];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  if (key.isBreak) {
    Clear();
    return ReadResult::kBreak;
  }
  byte = key.character;
  if (key.character == 0) pendingScan_ = key.scan;
  return ReadResult::kByte;
}

void KeyboardBuffer::Clear() {
  head_ = 0;
  count_ = 0;
  pendingScan_ = -1;
}

}  // namespace platform
