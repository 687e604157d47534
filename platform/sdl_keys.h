// The window's keyboard: SDL's key events turned into what a PC keyboard with a US layout
// delivers, and the BIOS-like buffer they go into. Needs SDL's headers only, no display.
#pragma once

#include <SDL_events.h>
#include <SDL_keyboard.h>

#include <cstdint>
#include <optional>

#include "platform/keyboard_buffer.h"
#include "platform/pc_keys.h"

namespace platform {

// Where a key sits on a PC keyboard: its set-1 make code, and whether it sends an E0 prefix.
// Keys are taken by position, so the layout is always the US one whatever the desktop's is.
struct PcKeyPosition {
  uint8_t makeCode = 0;
  bool grey = false;
  friend constexpr bool operator==(const PcKeyPosition&, const PcKeyPosition&) = default;
};

// nullopt for keys that a PC keyboard does not have (media keys, the Windows keys, ...).
std::optional<PcKeyPosition> PcKeyPositionFor(SDL_Scancode scancode);

// SDL's modifier bits (SDL_Keymod) as the PC's shift state. Both Alt keys, and the
// level-three shift some layouts put on the right one, are Alt.
ShiftState ShiftStateFor(uint16_t modifiers);

// What a key going down in the window means.
struct KeyDownMeaning {
  enum class Kind {
    kNone,              // no PC meaning: ignored
    kKey,               // `key` goes into the buffer
    kBreak,             // Ctrl+Break (Ctrl+Pause)
    kToggleFullscreen,  // Alt+Enter: the platform's own
    kScreenshot,        // Print Screen or Ctrl+F5: the platform's own
    kPause,             // Pause: the machine halts until the next key, which it swallows
    kCapture,           // Ctrl+F6: the shown frames into a GIF, on and off
  };
  Kind kind = Kind::kNone;
  KeyStroke key;
  friend constexpr bool operator==(const KeyDownMeaning&, const KeyDownMeaning&) = default;
};

KeyDownMeaning InterpretKeyDown(const SDL_Keysym& keysym);

// The keyboard of the window: key-down events fed into the emulated PC's buffer, where the
// buffer's own rules (15 keys, a held break) apply.
class WindowKeyboard {
 public:
  enum class Command { kNone, kToggleFullscreen, kScreenshot, kPause, kCapture };

  explicit WindowKeyboard(KeyboardBuffer& buffer) : buffer_(buffer) {}

  // A key-down event. A typematic repeat is a press like any other, as the PC's keyboard
  // repeats a held key into the buffer; a key that finds the buffer full is dropped. Ctrl+Break
  // is a break request, held if the buffer is full. The platform's own keys never reach the
  // buffer and act on the first press only, so that holding them down does not toggle or save
  // again and again.
  Command KeyDown(const SDL_KeyboardEvent& event);

 private:
  KeyboardBuffer& buffer_;
};

}  // namespace platform
