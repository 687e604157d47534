/*
 * Keeps keys in a ring addressed by head and count, with two things outside it: the scan byte of a
 * half-read extended key, which is read before the next entry, and a held break, which pushes and
 * reads retry.
 */
#include "platform/keyboard_buffer.h"

#include <cstddef>

#include "platform/pc_keys.h"

namespace platform {

bool KeyboardBuffer::Push(const KeyStroke& key) {
  AdmitHeldBreak();
  return !breakHeld_ && Append(key);
}

void KeyboardBuffer::RequestBreak() {
  // A flag, not a count: requests repeated while one is held become a single entry.
  breakHeld_ = true;
  AdmitHeldBreak();
}

KeyboardBuffer::ReadResult KeyboardBuffer::ReadByte(uint8_t& byte) {
  ReadResult result = ReadResult::kEmpty;
  if (pendingScan_ >= 0) {
    byte = static_cast<uint8_t>(pendingScan_);
    pendingScan_ = -1;
    result = ReadResult::kByte;
  } else if (count_ > 0) {
    const KeyStroke key = ring_[static_cast<std::size_t>(head_)];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    if (key.isBreak) {
      // This leaves breakHeld_ alone, so a break still held enters the emptied ring below.
      Clear();
      result = ReadResult::kBreak;
    } else {
      byte = key.character;
      if (key.character == 0) pendingScan_ = key.scan;
      result = ReadResult::kByte;
    }
  }
  // A read is what makes room for a held break.
  AdmitHeldBreak();
  return result;
}

void KeyboardBuffer::Clear() {
  head_ = 0;
  count_ = 0;
  pendingScan_ = -1;
}

bool KeyboardBuffer::Append(const KeyStroke& key) {
  if (count_ == kCapacity) return false;
  ring_[static_cast<std::size_t>((head_ + count_) % kCapacity)] = key;
  ++count_;
  if (observer_ != nullptr) observer_->Entered(key);
  return true;
}

void KeyboardBuffer::AdmitHeldBreak() {
  if (breakHeld_ && Append(BreakKey())) breakHeld_ = false;
}

}  // namespace platform
