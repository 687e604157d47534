/*
 * Turns an SDL key-down event into a keystroke for the emulated PC's buffer, a break request or a
 * command for the window. A constant table maps SDL scancodes to PC key positions.
 * InterpretKeyDown first picks out the window's own combinations, then looks up the position and
 * has BiosKeyStroke combine it with the shift state. WindowKeyboard::KeyDown acts on that meaning:
 * it feeds the buffer or hands a command back to its caller, and it decides what a repeated event
 * may do.
 */
#include "platform/sdl_keys.h"

#include <array>

namespace platform {
namespace {

struct PositionRow {
  SDL_Scancode scancode;
  PcKeyPosition position;
};

// Key and Grey differ only in the prefix flag, so the helper a row uses is part of its data.
constexpr PositionRow Key(SDL_Scancode scancode, uint8_t makeCode) {
  return PositionRow{scancode, PcKeyPosition{makeCode, false}};
}
// The flag is what separates keys that share a make code: left and right Ctrl both carry
// make::kLeftCtrl, and only the right one is grey.
constexpr PositionRow Grey(SDL_Scancode scancode, uint8_t makeCode) {
  return PositionRow{scancode, PcKeyPosition{makeCode, true}};
}

// Scancodes are unique here, so row order does not matter; if one were entered twice, the first
// row would win. Make codes may repeat, as 43 does, so the table cannot be read backwards to a
// single scancode.
constexpr std::array kPositions = {
    Key(SDL_SCANCODE_ESCAPE, 1),
    Key(SDL_SCANCODE_1, 2),
    Key(SDL_SCANCODE_2, 3),
    Key(SDL_SCANCODE_3, 4),
    Key(SDL_SCANCODE_4, 5),
    Key(SDL_SCANCODE_5, 6),
    Key(SDL_SCANCODE_6, 7),
    Key(SDL_SCANCODE_7, 8),
    Key(SDL_SCANCODE_8, 9),
    Key(SDL_SCANCODE_9, 10),
    Key(SDL_SCANCODE_0, 11),
    Key(SDL_SCANCODE_MINUS, 12),
    Key(SDL_SCANCODE_EQUALS, 13),
    Key(SDL_SCANCODE_BACKSPACE, 14),
    Key(SDL_SCANCODE_TAB, 15),
    Key(SDL_SCANCODE_Q, 16),
    Key(SDL_SCANCODE_W, 17),
    Key(SDL_SCANCODE_E, 18),
    Key(SDL_SCANCODE_R, 19),
    Key(SDL_SCANCODE_T, 20),
    Key(SDL_SCANCODE_Y, 21),
    Key(SDL_SCANCODE_U, 22),
    Key(SDL_SCANCODE_I, 23),
    Key(SDL_SCANCODE_O, 24),
    Key(SDL_SCANCODE_P, 25),
    Key(SDL_SCANCODE_LEFTBRACKET, 26),
    Key(SDL_SCANCODE_RIGHTBRACKET, 27),
    Key(SDL_SCANCODE_RETURN, 28),
    Key(SDL_SCANCODE_LCTRL, make::kLeftCtrl),
    Key(SDL_SCANCODE_A, 30),
    Key(SDL_SCANCODE_S, 31),
    Key(SDL_SCANCODE_D, 32),
    Key(SDL_SCANCODE_F, 33),
    Key(SDL_SCANCODE_G, 34),
    Key(SDL_SCANCODE_H, 35),
    Key(SDL_SCANCODE_J, 36),
    Key(SDL_SCANCODE_K, 37),
    Key(SDL_SCANCODE_L, 38),
    Key(SDL_SCANCODE_SEMICOLON, 39),
    Key(SDL_SCANCODE_APOSTROPHE, 40),
    Key(SDL_SCANCODE_GRAVE, 41),
    Key(SDL_SCANCODE_LSHIFT, make::kLeftShift),
    Key(SDL_SCANCODE_BACKSLASH, 43),
    Key(SDL_SCANCODE_NONUSHASH, 43),  // the same key of an ISO keyboard, by another name
    Key(SDL_SCANCODE_Z, 44),
    Key(SDL_SCANCODE_X, 45),
    Key(SDL_SCANCODE_C, 46),
    Key(SDL_SCANCODE_V, 47),
    Key(SDL_SCANCODE_B, 48),
    Key(SDL_SCANCODE_N, 49),
    Key(SDL_SCANCODE_M, 50),
    Key(SDL_SCANCODE_COMMA, 51),
    Key(SDL_SCANCODE_PERIOD, 52),
    Key(SDL_SCANCODE_SLASH, 53),
    Key(SDL_SCANCODE_RSHIFT, make::kRightShift),
    Key(SDL_SCANCODE_KP_MULTIPLY, make::kPadStar),
    Key(SDL_SCANCODE_LALT, make::kLeftAlt),
    Key(SDL_SCANCODE_SPACE, 57),
    Key(SDL_SCANCODE_CAPSLOCK, make::kCapsLock),
    Key(SDL_SCANCODE_F1, 59),
    Key(SDL_SCANCODE_F2, 60),
    Key(SDL_SCANCODE_F3, 61),
    Key(SDL_SCANCODE_F4, 62),
    Key(SDL_SCANCODE_F5, 63),
    Key(SDL_SCANCODE_F6, 64),
    Key(SDL_SCANCODE_F7, 65),
    Key(SDL_SCANCODE_F8, 66),
    Key(SDL_SCANCODE_F9, 67),
    Key(SDL_SCANCODE_F10, 68),
    Key(SDL_SCANCODE_NUMLOCKCLEAR, make::kNumLock),
    Key(SDL_SCANCODE_SCROLLLOCK, make::kScrollLock),
    Key(SDL_SCANCODE_KP_7, make::kPad7),
    Key(SDL_SCANCODE_KP_8, make::kPad8),
    Key(SDL_SCANCODE_KP_9, make::kPad9),
    Key(SDL_SCANCODE_KP_MINUS, make::kPadMinus),
    Key(SDL_SCANCODE_KP_4, make::kPad4),
    Key(SDL_SCANCODE_KP_5, make::kPad5),
    Key(SDL_SCANCODE_KP_6, make::kPad6),
    Key(SDL_SCANCODE_KP_PLUS, make::kPadPlus),
    Key(SDL_SCANCODE_KP_1, make::kPad1),
    Key(SDL_SCANCODE_KP_2, make::kPad2),
    Key(SDL_SCANCODE_KP_3, make::kPad3),
    Key(SDL_SCANCODE_KP_0, make::kPad0),
    Key(SDL_SCANCODE_KP_PERIOD, make::kPadDot),
    Key(SDL_SCANCODE_NONUSBACKSLASH, make::kExtraBackslash),
    Key(SDL_SCANCODE_F11, make::kF11),
    Key(SDL_SCANCODE_F12, make::kF12),
    Grey(SDL_SCANCODE_KP_ENTER, make::kPadEnter),
    Grey(SDL_SCANCODE_RCTRL, make::kLeftCtrl),
    Grey(SDL_SCANCODE_KP_DIVIDE, make::kPadSlash),
    Grey(SDL_SCANCODE_RALT, make::kLeftAlt),
    Grey(SDL_SCANCODE_HOME, scan::kHome),
    Grey(SDL_SCANCODE_UP, scan::kUp),
    Grey(SDL_SCANCODE_PAGEUP, scan::kPgUp),
    Grey(SDL_SCANCODE_LEFT, scan::kLeft),
    Grey(SDL_SCANCODE_RIGHT, scan::kRight),
    Grey(SDL_SCANCODE_END, scan::kEnd),
    Grey(SDL_SCANCODE_DOWN, scan::kDown),
    Grey(SDL_SCANCODE_PAGEDOWN, scan::kPgDn),
    Grey(SDL_SCANCODE_INSERT, scan::kIns),
    Grey(SDL_SCANCODE_DELETE, scan::kDel),
};

}  // namespace

// A linear search over the constant table, run at most once for each key interpreted.
std::optional<PcKeyPosition> PcKeyPositionFor(SDL_Scancode scancode) {
  for (const PositionRow& row : kPositions) {
    if (row.scancode == scancode) return row.position;
  }
  return std::nullopt;
}

// Each KMOD mask used for Shift, Ctrl and Alt covers the left and right key, hence the test
// against zero rather than for equality. For example, left Shift with left Ctrl is 0x0041: shift
// and ctrl become true, the rest false. Caps and Num report the lock's state, not a held key.
ShiftState ShiftStateFor(uint16_t modifiers) {
  ShiftState shifts;
  shifts.shift = (modifiers & KMOD_SHIFT) != 0;
  shifts.ctrl = (modifiers & KMOD_CTRL) != 0;
  shifts.alt = (modifiers & (KMOD_ALT | KMOD_MODE)) != 0;
  shifts.capsLock = (modifiers & KMOD_CAPS) != 0;
  shifts.numLock = (modifiers & KMOD_NUM) != 0;
  return shifts;
}

// Changes no state, so a caller can ask what an event means before deciding whether to pass it to
// KeyDown, as the script and pause handling do. The modifiers come from the event itself, so they
// belong to the moment of the press.
KeyDownMeaning InterpretKeyDown(const SDL_Keysym& keysym) {
  using Kind = KeyDownMeaning::Kind;
  const ShiftState shifts = ShiftStateFor(keysym.mod);
  switch (keysym.scancode) {
    // Print Screen and Pause have no row in kPositions; without their cases here they would end as
    // kNone.
    case SDL_SCANCODE_PRINTSCREEN:
      return {Kind::kScreenshot, {}};
    case SDL_SCANCODE_F5:
      // Shift and the locks are not looked at, so Ctrl+Shift+F5 is a screenshot too. Plain F5 and
      // Ctrl+Alt+F5 leave the switch and are looked up as make code 63.
      if (shifts.ctrl && !shifts.alt) return {Kind::kScreenshot, {}};
      break;
    case SDL_SCANCODE_F6:
      // No desktop takes Ctrl+F6 (Ctrl+Alt+F6 is a console switch, and is not this).
      if (shifts.ctrl && !shifts.alt) return {Kind::kCapture, {}};
      break;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      // Without Alt, both Enter keys go on to the table, where the grey flag still tells the pad's
      // from the main one.
      if (shifts.alt) return {Kind::kToggleFullscreen, {}};
      break;
    case SDL_SCANCODE_PAUSE:
      return {shifts.ctrl ? Kind::kBreak : Kind::kPause, {}};
    default:
      break;
  }
  const std::optional<PcKeyPosition> position = PcKeyPositionFor(keysym.scancode);
  if (!position) return {};
  // A key with a position may still give no keystroke under these shifts; it then counts as kNone
  // and nothing reaches the buffer.
  const std::optional<KeyStroke> key = BiosKeyStroke(position->makeCode, position->grey, shifts);
  if (!key) return {};
  return {Kind::kKey, *key};
}

WindowKeyboard::Command WindowKeyboard::KeyDown(const SDL_KeyboardEvent& event) {
  // SDL uses the same event structure for releases, which would otherwise be taken as second
  // presses.
  if (event.type != SDL_KEYDOWN) return Command::kNone;
  const KeyDownMeaning meaning = InterpretKeyDown(event.keysym);
  const bool repeat = event.repeat != 0;
  switch (meaning.kind) {
    case KeyDownMeaning::Kind::kNone:
      break;
    case KeyDownMeaning::Kind::kKey:
      // The repeat flag is deliberately not tested here, unlike in the other cases. The result
      // stays kNone, since the caller has nothing left to do.
      buffer_.Push(meaning.key);
      break;
    case KeyDownMeaning::Kind::kBreak:
      if (!repeat) buffer_.RequestBreak();
      break;
    case KeyDownMeaning::Kind::kToggleFullscreen:
      return repeat ? Command::kNone : Command::kToggleFullscreen;
    case KeyDownMeaning::Kind::kScreenshot:
      return repeat ? Command::kNone : Command::kScreenshot;
    case KeyDownMeaning::Kind::kPause:
      return repeat ? Command::kNone : Command::kPause;
    case KeyDownMeaning::Kind::kCapture:
      return repeat ? Command::kNone : Command::kCapture;
  }
  return Command::kNone;
}

}  // namespace platform
