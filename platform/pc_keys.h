// Keys as a PC keyboard with a US layout delivers them: scan code and character code.
#pragma once

#include <optional>
#include <string_view>

#include "platform/keyboard_buffer.h"

namespace platform {

// Scan codes of the keys that have no character (extended keys).
namespace scan {
inline constexpr uint8_t kEsc = 1, kBackspace = 14, kTab = 15, kEnter = 28, kSpace = 57;
inline constexpr uint8_t kF1 = 59, kF10 = 68, kF11 = 133, kF12 = 134;
inline constexpr uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79;
inline constexpr uint8_t kDown = 80, kPgDn = 81, kIns = 82, kDel = 83;
}  // namespace scan

// The key that types a printable ASCII character (space to tilde) on a US layout, Shift
// included where it takes one.
std::optional<KeyStroke> KeyForCharacter(char c);

// An extended key: character code 0 and its scan code.
constexpr KeyStroke ExtendedKey(uint8_t scanCode) { return KeyStroke{scanCode, 0, false}; }

// The break request's entry.
constexpr KeyStroke BreakKey() { return KeyStroke{0, 0, true}; }

// A named key of the key scripts: Right Left Up Down Esc Enter Space Tab Backspace Comma
// Home End PgUp PgDn Ins Del F1..F12 Break, case-insensitive.
std::optional<KeyStroke> KeyForName(std::string_view name);

}  // namespace platform
