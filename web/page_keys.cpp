/*
 * Turns a browser's key event into an entry of the PC keyboard buffer or an action for the page.
 * KeyDown first lets the browser's keys go, then picks out the screenshot, full-screen and break
 * keys; what is left is looked up by position and passed with the shift state to BiosKeyStroke.
 * The order matters, since the position table also holds Enter and F5. No state is kept here
 * between calls: the buffer is the caller's.
 */
#include "web/page_keys.h"

#include <array>

namespace web {
namespace {

struct PositionRow {
  std::string_view code;
  PcKeyPosition position;
};

constexpr PositionRow Key(std::string_view code, uint8_t makeCode) {
  return PositionRow{code, PcKeyPosition{makeCode, false}};
}
// One make code may stand in both forms: ControlLeft and ControlRight share kLeftCtrl and differ
// only in `grey`.
constexpr PositionRow Grey(std::string_view code, uint8_t makeCode) {
  return PositionRow{code, PcKeyPosition{makeCode, true}};
}

namespace make = platform::make;
namespace scan = platform::scan;

// The codes are the names the UI Events standard gives the keys of a US keyboard, which are
// the keys' positions whatever the layout the user types with.
constexpr std::array kPositions = {
    Key("Escape", 1),
    Key("Digit1", 2),
    Key("Digit2", 3),
    Key("Digit3", 4),
    Key("Digit4", 5),
    Key("Digit5", 6),
    Key("Digit6", 7),
    Key("Digit7", 8),
    Key("Digit8", 9),
    Key("Digit9", 10),
    Key("Digit0", 11),
    Key("Minus", 12),
    Key("Equal", 13),
    Key("Backspace", 14),
    Key("Tab", 15),
    Key("KeyQ", 16),
    Key("KeyW", 17),
    Key("KeyE", 18),
    Key("KeyR", 19),
    Key("KeyT", 20),
    Key("KeyY", 21),
    Key("KeyU", 22),
    Key("KeyI", 23),
    Key("KeyO", 24),
    Key("KeyP", 25),
    Key("BracketLeft", 26),
    Key("BracketRight", 27),
    Key("Enter", 28),
    Key("ControlLeft", make::kLeftCtrl),
    Key("KeyA", 30),
    Key("KeyS", 31),
    Key("KeyD", 32),
    Key("KeyF", 33),
    Key("KeyG", 34),
    Key("KeyH", 35),
    Key("KeyJ", 36),
    Key("KeyK", 37),
    Key("KeyL", 38),
    Key("Semicolon", 39),
    Key("Quote", 40),
    Key("Backquote", 41),
    Key("ShiftLeft", make::kLeftShift),
    Key("Backslash", 43),
    Key("KeyZ", 44),
    Key("KeyX", 45),
    Key("KeyC", 46),
    Key("KeyV", 47),
    Key("KeyB", 48),
    Key("KeyN", 49),
    Key("KeyM", 50),
    Key("Comma", 51),
    Key("Period", 52),
    Key("Slash", 53),
    Key("ShiftRight", make::kRightShift),
    Key("NumpadMultiply", make::kPadStar),
    Key("AltLeft", make::kLeftAlt),
    Key("Space", 57),
    Key("CapsLock", make::kCapsLock),
    Key("F1", 59),
    Key("F2", 60),
    Key("F3", 61),
    Key("F4", 62),
    Key("F5", 63),
    Key("F6", 64),
    Key("F7", 65),
    Key("F8", 66),
    Key("F9", 67),
    Key("F10", 68),
    Key("NumLock", make::kNumLock),
    Key("ScrollLock", make::kScrollLock),
    Key("Numpad7", make::kPad7),
    Key("Numpad8", make::kPad8),
    Key("Numpad9", make::kPad9),
    Key("NumpadSubtract", make::kPadMinus),
    Key("Numpad4", make::kPad4),
    Key("Numpad5", make::kPad5),
    Key("Numpad6", make::kPad6),
    Key("NumpadAdd", make::kPadPlus),
    Key("Numpad1", make::kPad1),
    Key("Numpad2", make::kPad2),
    Key("Numpad3", make::kPad3),
    Key("Numpad0", make::kPad0),
    Key("NumpadDecimal", make::kPadDot),
    Key("IntlBackslash", make::kExtraBackslash),
    Key("F11", make::kF11),
    Key("F12", make::kF12),
    Grey("NumpadEnter", make::kPadEnter),
    Grey("ControlRight", make::kLeftCtrl),
    Grey("NumpadDivide", make::kPadSlash),
    Grey("AltRight", make::kLeftAlt),
    Grey("Home", scan::kHome),
    Grey("ArrowUp", scan::kUp),
    Grey("PageUp", scan::kPgUp),
    Grey("ArrowLeft", scan::kLeft),
    Grey("ArrowRight", scan::kRight),
    Grey("End", scan::kEnd),
    Grey("ArrowDown", scan::kDown),
    Grey("PageDown", scan::kPgDn),
    Grey("Insert", scan::kIns),
    Grey("Delete", scan::kDel),
};

}  // namespace

// Codes are compared whole and by case. Pause and PrintScreen have no row, so KeyDown has to deal
// with them before it asks here.
std::optional<PcKeyPosition> PcKeyPositionForCode(std::string_view code) {
  for (const PositionRow& row : kPositions) {
    if (row.code == code) return row.position;
  }
  return std::nullopt;
}

// Bits add up, so 5 sets shift and alt; bits beyond the five are ignored.
platform::ShiftState ShiftStateFor(unsigned modifiers) {
  platform::ShiftState shifts;
  shifts.shift = (modifiers & kModShift) != 0;
  shifts.ctrl = (modifiers & kModCtrl) != 0;
  shifts.alt = (modifiers & kModAlt) != 0;
  shifts.capsLock = (modifiers & kModCapsLock) != 0;
  shifts.numLock = (modifiers & kModNumLock) != 0;
  return shifts;
}

// Shift and the locks are not looked at, so they never change the answer. Ctrl+F5 is left out of
// the reload test so that it gets through to KeyDown's screenshot.
bool IsBrowserKey(std::string_view code, unsigned modifiers) {
  const bool ctrl = (modifiers & kModCtrl) != 0;
  const bool alt = (modifiers & kModAlt) != 0;
  // Moving the focus, reloading, full screen the browser's way, the address bar, finding.
  if (code == "Tab" || code == "F11" || (code == "F5" && !ctrl)) return true;
  // Ctrl together with Alt is not the browser's: `modifiers` 6 with KeyF fails this test and goes
  // on to the key table.
  if (ctrl && !alt && (code == "KeyR" || code == "KeyL" || code == "KeyF")) return true;
  // Back and forward through the visit.
  if (alt && !ctrl && (code == "ArrowLeft" || code == "ArrowRight")) return true;
  // Zoom in, out, and back to 100 %.
  return ctrl && !alt &&
         (code == "Equal" || code == "Minus" || code == "Digit0" || code == "NumpadAdd" ||
          code == "NumpadSubtract" || code == "Numpad0");
}

KeyAction KeyDown(platform::KeyboardBuffer& buffer, std::string_view code, unsigned modifiers,
                  bool repeat) {
  if (IsBrowserKey(code, modifiers)) return KeyAction::kNone;
  const platform::ShiftState shifts = ShiftStateFor(modifiers);
  // A repeat becomes kNone, yet the return that uses this still ends KeyDown, so a held key does
  // not fall through into the buffer.
  const auto once = [repeat](KeyAction action) { return repeat ? KeyAction::kNone : action; };
  // With Ctrl and Alt both down, F5 is neither a reload nor a screenshot and is looked up like any
  // other key.
  if (code == "PrintScreen" || (code == "F5" && shifts.ctrl && !shifts.alt)) {
    return once(KeyAction::kScreenshot);
  }
  // Must come before the look-up, which knows both keys and could buffer them. Ctrl is not tested,
  // so Ctrl+Alt+Enter toggles too.
  if ((code == "Enter" || code == "NumpadEnter") && shifts.alt) {
    return once(KeyAction::kToggleFullscreen);
  }
  // Pause alone halts a PC until the next key; the program is better off without that.
  if (code == "Pause" || code == "Cancel") {
    if (!shifts.ctrl) return KeyAction::kNone;
    // Repeats still answer kBreak without a new request, so a caller that acts on kBreak must test
    // `repeat` itself, as viewer_key_down does.
    if (!repeat) buffer.RequestBreak();
    return KeyAction::kBreak;
  }
  const std::optional<PcKeyPosition> position = PcKeyPositionForCode(code);
  if (!position) return KeyAction::kNone;
  const std::optional<platform::KeyStroke> key =
      platform::BiosKeyStroke(position->makeCode, position->grey, shifts);
  if (!key) return KeyAction::kNone;
  buffer.Push(*key);  // a full buffer drops the key, as a PC's does
  return KeyAction::kKey;
}

}  // namespace web
