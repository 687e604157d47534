// The page's keyboard: keys by their position (KeyboardEvent.code) as a US PC keyboard has
// them, through the same BIOS key table and into the same 15-key buffer as the window's.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/keyboard_buffer.h"
#include "platform/pc_keys.h"

namespace web {

// Where a key sits on a PC keyboard: its set-1 make code, and whether it sends an E0 prefix.
struct PcKeyPosition {
  uint8_t makeCode = 0;
  bool grey = false;
  friend constexpr bool operator==(const PcKeyPosition&, const PcKeyPosition&) = default;
};

// nullopt for codes a PC keyboard does not have (media keys, the OS keys, ...).
std::optional<PcKeyPosition> PcKeyPositionForCode(std::string_view code);

// The shift keys and locks as the page's script reads them off the event, one bit each.
enum ModifierBit : unsigned {
  kModShift = 1,
  kModCtrl = 2,
  kModAlt = 4,  // either Alt, and AltGraph
  kModCapsLock = 8,
  kModNumLock = 16,
};
platform::ShiftState ShiftStateFor(unsigned modifiers);

// What a key going down on the page means; the page keeps the browser from acting on every
// key that means something here, and leaves the others to it.
enum class KeyAction {
  kNone,              // no PC meaning: the browser's
  kKey,               // the key went into the buffer (or was dropped, the buffer full)
  kBreak,             // Ctrl+Break (Ctrl+Pause): the break request
  kToggleFullscreen,  // Alt+Enter: the page's own
  kScreenshot,        // Print Screen or Ctrl+F5: the page's own
};

// The keys a visitor needs from the browser on every page (Tab and Shift+Tab, reload, F11,
// Ctrl+L, Ctrl+F, Alt+Left and Right, zoom): never the program's, even where a PC would
// give them a meaning, so that the page can be left and used from the keyboard alone.
bool IsBrowserKey(std::string_view code, unsigned modifiers);

// A key-down event of `code` with `modifiers`; a browser's key is kNone and goes nowhere. A
// typematic repeat is a press like any other, as the PC's keyboard repeats a held key into the
// buffer; the break request and the page's own keys act on the first press only.
KeyAction KeyDown(platform::KeyboardBuffer& buffer, std::string_view code, unsigned modifiers,
                  bool repeat);

}  // namespace web
