// A PC-style keyboard buffer: a ring of 15 keys, each a (scan code, character code) pair, as
// the BIOS keeps them. Backends feed it; the program reads it a byte at a time.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

struct KeyStroke {
  uint8_t scan = 0;       // the key's scan code
  uint8_t character = 0;  // its character code; 0 for an extended key
  bool isBreak = false;   // the entry a break request leaves
  friend constexpr bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

class KeyboardBuffer {
 public:
  static constexpr int kCapacity = 15;

  // Told of every entry as it goes into the buffer: each key taken in, and a break's entry
  // when it finds room (which for a held break is at a read, not when it was requested).
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void Entered(const KeyStroke& key) = 0;
  };
  void SetObserver(Observer* observer) { observer_ = observer; }

  // Appends a key; a key arriving when the buffer is full, or while a break request is held
  // for want of room, is dropped (returns false).
  bool Push(const KeyStroke& key);

  // A break request that arrives on its own, not as a key in the stream (Ctrl+Break in a
  // window, an interrupt from the terminal). Unlike a key it is never lost: if the buffer is
  // full its entry is held, goes in as soon as a key has been read, and no key that arrives
  // meanwhile passes it.
  void RequestBreak();

  // A key is waiting, or the second byte of an extended key that was half read.
  bool KeyWaiting() const { return pendingScan_ >= 0 || count_ > 0; }

  enum class ReadResult { kByte, kBreak, kEmpty };
  // Takes the next byte: the character code, or 0 and then (on the next read) the scan code
  // of an extended key. A break entry is reported as kBreak, and the buffer is emptied.
  ReadResult ReadByte(uint8_t& byte);

  void Clear();
  int Count() const { return count_; }

 private:
  bool Append(const KeyStroke& key);
  void AdmitHeldBreak();

  std::array<KeyStroke, kCapacity> ring_{};
  int head_ = 0;
  int count_ = 0;
  int pendingScan_ = -1;
  bool breakHeld_ = false;
  Observer* observer_ = nullptr;
};

}  // namespace platform
