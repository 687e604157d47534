// Keys as a PC keyboard with a US layout delivers them: scan code and character code.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard_buffer.h"

namespace platform {

// Scan codes of the keys that have no character (extended keys).
namespace scan {
inline constexpr uint8_t kEsc = 1, kBackspace = 14, kTab = 15, kEnter = 28, kSpace = 57;
inline constexpr uint8_t kF1 = 59, kF10 = 68, kF11 = 133, kF12 = 134;
inline constexpr uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79;
inline constexpr uint8_t kDown = 80, kPgDn = 81, kIns = 82, kDel = 83;
}  // namespace scan

// Make codes (scan code set 1) of keys that the tables above do not name: the ones a
// backend needs to place its own keys on the PC keyboard.
namespace make {
inline constexpr uint8_t kLeftCtrl = 29, kLeftShift = 42, kRightShift = 54, kLeftAlt = 56;
inline constexpr uint8_t kPadStar = 55, kCapsLock = 58, kNumLock = 69, kScrollLock = 70;
inline constexpr uint8_t kPad7 = 71, kPad8 = 72, kPad9 = 73, kPadMinus = 74, kPad4 = 75;
inline constexpr uint8_t kPad5 = 76, kPad6 = 77, kPadPlus = 78, kPad1 = 79, kPad2 = 80;
inline constexpr uint8_t kPad3 = 81, kPad0 = 82, kPadDot = 83, kExtraBackslash = 86;
inline constexpr uint8_t kF11 = 87, kF12 = 88;
// After an E0 prefix: the grey keys share these codes with their keypad twins.
inline constexpr uint8_t kPadEnter = 28, kPadSlash = 53;
}  // namespace make

// The shift keys and locks as they stand when a key goes down.
struct ShiftState {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool capsLock = false;
  bool numLock = false;
};

// What the BIOS of a PC with an enhanced (101/102-key) keyboard stores for a key that goes
// down. The key is named by its set-1 make code; `grey` marks the keys that send an E0
// prefix first (the grey cursor block, keypad Enter and keypad slash, right Ctrl and Alt).
// Grey keys are stored as the standard read reports them: like their keypad twins, with
// character code 0. nullopt where the BIOS stores nothing: the shift and lock keys
// themselves, and combinations that have no code (Ctrl+1, Alt with a keypad digit, ...).
std::optional<KeyStroke> BiosKeyStroke(uint8_t makeCode, bool grey, const ShiftState& shifts);

// The key that types a printable ASCII character (space to tilde) on a US layout, Shift
// included where it takes one.
std::optional<KeyStroke> KeyForCharacter(char c);

// An extended key: character code 0 and its scan code.
constexpr KeyStroke ExtendedKey(uint8_t scanCode) {
  return KeyStroke{scanCode, 0, false};
}

// The break request's entry.
constexpr KeyStroke BreakKey() {
  return KeyStroke{0, 0, true};
}

// A named key of the key scripts: Right Left Up Down Esc Enter Space Tab Backspace Comma
// Home End PgUp PgDn Ins Del F1..F12 Break, and the other names Escape Return PageUp
// PageDown Insert Delete; case-insensitive.
std::optional<KeyStroke> KeyForName(std::string_view name);

// Every name KeyForName takes, as the messages write them.
std::vector<std::string> KeyNames();

// The names as one line for a message: "Right Left ... F1..F12 Break (also Escape ...)".
std::string KeyNameList();

}  // namespace platform
