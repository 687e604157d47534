// The window's keyboard without a window: SDL key events as a PC keyboard with a US layout
// delivers them, what the program's key read then makes of them, and the buffer's rules.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "machine/machine.h"
#include "platform/pc.h"
#include "platform/pc_keys.h"
#include "platform/sdl_keys.h"
#include "viewer/turn.h"

namespace {

using platform::KeyboardBuffer;
using platform::KeyDownMeaning;
using platform::WindowKeyboard;
using Kind = KeyDownMeaning::Kind;

// Builds a key event by hand, so no window and no event queue are needed. The key is named by
// scancode and modifier bits; the symbol SDL would add for the user's layout stays zero, so a
// translation that relied on it would fail these tests.
SDL_KeyboardEvent KeyDown(SDL_Scancode scancode, uint16_t modifiers = KMOD_NONE,
                          bool repeat = false) {
  // The braces zero the fields not set below, so nothing undefined reaches the code under test.
  SDL_KeyboardEvent event{};
  event.type = SDL_KEYDOWN;
  event.state = SDL_PRESSED;
  event.repeat = repeat ? 1 : 0;
  event.keysym.scancode = scancode;
  event.keysym.mod = modifiers;
  return event;
}

// The window's keyboard and the emulated PC it feeds: the codes come from the program's own
// key read, through the PC's buffer and its rules.
struct WindowKeys {
  // Declared before the keyboard because members are initialised in declaration order, and the
  // keyboard is built from this machine's buffer. Swapped, the keyboard would be handed the buffer
  // of a machine not yet constructed.
  platform::EmulatedPc pc{platform::EmulatedPc::Options{nullptr, false}};
  WindowKeyboard keyboard{pc.Keyboard()};
  platform::KeyboardBuffer& buffer() { return pc.Keyboard(); }
};

// Every code waiting in the keyboard, read with the program's ReadKeyCode; a break entry
// ends the list as kBreakCode.
constexpr int kBreakCode = 1000;

// Drains the buffer one key at a time, not one byte at a time. A plain key comes back as its
// character, an extended one as minus its scan code: Left waits as the bytes 0 and 75 and is read
// as the single code -75.
std::vector<int> ReadAllCodes(WindowKeys& keys) {
  std::vector<int> codes;
  // The loop goes on after a break instead of returning, so a key that wrongly outlived the break
  // would appear in the list behind kBreakCode.
  while (keys.pc.KeyWaiting()) {
    try {
      codes.push_back(viewer::ReadKeyCode(keys.pc));
    } catch (const machine::ProgramExit& exit) {
      // EXPECT rather than ASSERT, because a fatal GoogleTest assertion returns without a value
      // and does not compile in a function that returns a vector.
      EXPECT_EQ(exit.code, machine::kExitBreak);
      codes.push_back(kBreakCode);
    }
  }
  return codes;
}

// One key press and its result at both stages, the stored pair and the code read from it. In each
// row the code follows from the pair: it is the character if that is not 0, otherwise minus the
// scan. Esc is (1, 27) and reads as 27, Right is (77, 0) and reads as -77.
struct KeyCase {
  const char* what;
  SDL_Scancode scancode;
  uint16_t modifiers;
  uint8_t scan;  // the (scan, character) pair stored
  uint8_t character;
  int code;  // what ReadKeyCode then returns
};

// The left-hand modifiers stand for the pair, while some rows use the right-hand bit so that both
// sides are tried. Being constexpr, they can be combined inside a braced row, as in kCtrl | kAlt:
// the result is an int, and only a constant that fits may narrow to uint16_t there.
constexpr uint16_t kShift = KMOD_LSHIFT;
constexpr uint16_t kCtrl = KMOD_LCTRL;
constexpr uint16_t kAlt = KMOD_LALT;

// The scan column is the stored one, which a modifier can change. Right is 77 but 116 with Ctrl;
// Alt moves F5 from 63 to 108 and F10 from 68 to 113, 45 higher in both; Alt moves the 1 key from
// 2 to 120 and the = key from 13 to 131, 118 higher in both. Ctrl with a letter leaves the scan
// and changes the character to the letter's place in the alphabet, so Ctrl+c gives 3. Caps Lock
// and Shift cancel out on a letter.
const KeyCase kKeyCases[] = {
    // The keys the program acts on.
    {"Right", SDL_SCANCODE_RIGHT, 0, 77, 0, -77},
    {"Left", SDL_SCANCODE_LEFT, 0, 75, 0, -75},
    {"Down", SDL_SCANCODE_DOWN, 0, 80, 0, -80},
    {"Up", SDL_SCANCODE_UP, 0, 72, 0, -72},
    {"Esc", SDL_SCANCODE_ESCAPE, 0, 1, 27, 27},
    {"Shift+Right is still Right", SDL_SCANCODE_RIGHT, kShift, 77, 0, -77},
    {"Num Lock leaves the grey arrows alone", SDL_SCANCODE_UP, KMOD_NUM, 72, 0, -72},
    // Ctrl and Alt make other keys of the arrows, which stop the model.
    {"Ctrl+Right", SDL_SCANCODE_RIGHT, kCtrl, 116, 0, -116},
    {"Ctrl+Left", SDL_SCANCODE_LEFT, KMOD_RCTRL, 115, 0, -115},
    {"Ctrl+Up", SDL_SCANCODE_UP, kCtrl, 141, 0, -141},
    {"Alt+Down", SDL_SCANCODE_DOWN, kAlt, 160, 0, -160},
    // Editing keys.
    {"Enter", SDL_SCANCODE_RETURN, 0, 28, 13, 13},
    {"Ctrl+Enter", SDL_SCANCODE_RETURN, kCtrl, 28, 10, 10},
    {"Tab", SDL_SCANCODE_TAB, 0, 15, 9, 9},
    {"Shift+Tab", SDL_SCANCODE_TAB, kShift, 15, 0, -15},
    {"Backspace", SDL_SCANCODE_BACKSPACE, 0, 14, 8, 8},
    {"Ctrl+Backspace", SDL_SCANCODE_BACKSPACE, kCtrl, 14, 127, 127},
    {"Space", SDL_SCANCODE_SPACE, 0, 57, 32, 32},
    {"Shift+Space", SDL_SCANCODE_SPACE, kShift, 57, 32, 32},
    // Letters, with Shift, Caps Lock, Ctrl and Alt.
    {"a", SDL_SCANCODE_A, 0, 30, 'a', 'a'},
    {"Shift+a", SDL_SCANCODE_A, KMOD_RSHIFT, 30, 'A', 'A'},
    {"Caps Lock a", SDL_SCANCODE_A, KMOD_CAPS, 30, 'A', 'A'},
    {"Caps Lock Shift+a", SDL_SCANCODE_A, KMOD_CAPS | kShift, 30, 'a', 'a'},
    {"Ctrl+a", SDL_SCANCODE_A, kCtrl, 30, 1, 1},
    {"Ctrl+c", SDL_SCANCODE_C, kCtrl, 46, 3, 3},
    {"Alt+a", SDL_SCANCODE_A, kAlt, 30, 0, -30},
    {"AltGr+a is Alt+a", SDL_SCANCODE_A, KMOD_MODE, 30, 0, -30},
    {"z", SDL_SCANCODE_Z, 0, 44, 'z', 'z'},
    {"m", SDL_SCANCODE_M, 0, 50, 'm', 'm'},
    // Digits and their shifted signs.
    {"1", SDL_SCANCODE_1, 0, 2, '1', '1'},
    {"Shift+1", SDL_SCANCODE_1, kShift, 2, '!', '!'},
    {"0", SDL_SCANCODE_0, 0, 11, '0', '0'},
    {"Shift+0", SDL_SCANCODE_0, kShift, 11, ')', ')'},
    {"Caps Lock leaves digits alone", SDL_SCANCODE_5, KMOD_CAPS, 6, '5', '5'},
    {"Ctrl+2 is the NUL key", SDL_SCANCODE_2, kCtrl, 3, 0, -3},
    {"Ctrl+6", SDL_SCANCODE_6, kCtrl, 7, 30, 30},
    {"Alt+1", SDL_SCANCODE_1, kAlt, 120, 0, -120},
    {"Alt+=", SDL_SCANCODE_EQUALS, kAlt, 131, 0, -131},
    // Punctuation of the US layout.
    {"-", SDL_SCANCODE_MINUS, 0, 12, '-', '-'},
    {"Shift+=", SDL_SCANCODE_EQUALS, kShift, 13, '+', '+'},
    {"[", SDL_SCANCODE_LEFTBRACKET, 0, 26, '[', '['},
    {"Shift+]", SDL_SCANCODE_RIGHTBRACKET, kShift, 27, '}', '}'},
    {"Ctrl+[ is Esc's code", SDL_SCANCODE_LEFTBRACKET, kCtrl, 26, 27, 27},
    {";", SDL_SCANCODE_SEMICOLON, 0, 39, ';', ';'},
    {"Shift+'", SDL_SCANCODE_APOSTROPHE, kShift, 40, '"', '"'},
    {"`", SDL_SCANCODE_GRAVE, 0, 41, '`', '`'},
    {"Shift+`", SDL_SCANCODE_GRAVE, kShift, 41, '~', '~'},
    {"\\", SDL_SCANCODE_BACKSLASH, 0, 43, '\\', '\\'},
    {"the ISO hash key is the backslash key", SDL_SCANCODE_NONUSHASH, kShift, 43, '|', '|'},
    {"the 102nd key", SDL_SCANCODE_NONUSBACKSLASH, 0, 86, '\\', '\\'},
    {"Shift+,", SDL_SCANCODE_COMMA, kShift, 51, '<', '<'},
    {".", SDL_SCANCODE_PERIOD, 0, 52, '.', '.'},
    {"Shift+/", SDL_SCANCODE_SLASH, kShift, 53, '?', '?'},
    // The grey block.
    {"Home", SDL_SCANCODE_HOME, 0, 71, 0, -71},
    {"End", SDL_SCANCODE_END, 0, 79, 0, -79},
    {"PgUp", SDL_SCANCODE_PAGEUP, 0, 73, 0, -73},
    {"PgDn", SDL_SCANCODE_PAGEDOWN, 0, 81, 0, -81},
    {"Ins", SDL_SCANCODE_INSERT, 0, 82, 0, -82},
    {"Del", SDL_SCANCODE_DELETE, 0, 83, 0, -83},
    {"Ctrl+Home", SDL_SCANCODE_HOME, kCtrl, 119, 0, -119},
    {"Alt+Del", SDL_SCANCODE_DELETE, kAlt, 163, 0, -163},
    // Function keys.
    {"F1", SDL_SCANCODE_F1, 0, 59, 0, -59},
    {"F5", SDL_SCANCODE_F5, 0, 63, 0, -63},
    {"F10", SDL_SCANCODE_F10, 0, 68, 0, -68},
    {"F11", SDL_SCANCODE_F11, 0, 133, 0, -133},
    {"F12", SDL_SCANCODE_F12, 0, 134, 0, -134},
    {"Shift+F1", SDL_SCANCODE_F1, kShift, 84, 0, -84},
    {"Ctrl+F1", SDL_SCANCODE_F1, kCtrl, 94, 0, -94},
    {"Alt+F10", SDL_SCANCODE_F10, kAlt, 113, 0, -113},
    {"Shift+F12", SDL_SCANCODE_F12, kShift, 136, 0, -136},
    {"Ctrl+Alt+F5 is Alt+F5, not a screenshot", SDL_SCANCODE_F5, kCtrl | kAlt, 108, 0, -108},
    // The keypad, by Num Lock and Shift.
    {"keypad 8 is Up", SDL_SCANCODE_KP_8, 0, 72, 0, -72},
    {"keypad 6 is Right", SDL_SCANCODE_KP_6, 0, 77, 0, -77},
    {"keypad 8 with Num Lock", SDL_SCANCODE_KP_8, KMOD_NUM, 72, '8', '8'},
    {"keypad 8 with Num Lock and Shift", SDL_SCANCODE_KP_8, KMOD_NUM | kShift, 72, 0, -72},
    {"keypad 8 with Shift", SDL_SCANCODE_KP_8, kShift, 72, '8', '8'},
    {"keypad 0 is Ins", SDL_SCANCODE_KP_0, 0, 82, 0, -82},
    {"keypad . with Num Lock", SDL_SCANCODE_KP_PERIOD, KMOD_NUM, 83, '.', '.'},
    {"keypad 5", SDL_SCANCODE_KP_5, 0, 76, 0, -76},
    {"Ctrl+keypad 4", SDL_SCANCODE_KP_4, kCtrl, 115, 0, -115},
    {"keypad +", SDL_SCANCODE_KP_PLUS, 0, 78, '+', '+'},
    {"keypad -", SDL_SCANCODE_KP_MINUS, KMOD_NUM, 74, '-', '-'},
    {"keypad *", SDL_SCANCODE_KP_MULTIPLY, 0, 55, '*', '*'},
    {"keypad /", SDL_SCANCODE_KP_DIVIDE, 0, 53, '/', '/'},
    {"keypad Enter", SDL_SCANCODE_KP_ENTER, 0, 28, 13, 13},
};

// Each row is checked twice: first the translation alone, then the whole way through the keyboard,
// the buffer and the program's read. A failure in the second half only therefore points at storing
// or reading, not at the key tables.
TEST(WindowKeys, EachKeyIsStoredAsThePcStoresItAndReadAsItsCode) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.what);
    const SDL_KeyboardEvent event = KeyDown(c.scancode, c.modifiers);
    const KeyDownMeaning meaning = platform::InterpretKeyDown(event.keysym);
    EXPECT_EQ(meaning.kind, Kind::kKey);
    EXPECT_EQ(meaning.key.scan, c.scan);
    EXPECT_EQ(meaning.key.character, c.character);
    // Ctrl+C is an ordinary key with character 3 here; only Ctrl+Break makes a break entry.
    EXPECT_FALSE(meaning.key.isBreak);

    // A new machine for each row, so a key left over from one case cannot be read in the next.
    WindowKeys keys;
    EXPECT_EQ(keys.keyboard.KeyDown(event), WindowKeyboard::Command::kNone);
    // Comparing the whole list also catches a key stored twice, or an extended key whose two bytes
    // are read as two keys.
    EXPECT_EQ(ReadAllCodes(keys), std::vector<int>{c.code});
  }
}

// A key press that stores no character or scan code. The kind is what the translation says of the
// key; the command is what the keyboard hands back for it, kNone where the press is simply
// ignored.
struct OtherCase {
  const char* what;
  SDL_Scancode scancode;
  uint16_t modifiers;
  Kind kind;
  WindowKeyboard::Command command;
};

// The modifiers decide which table a key belongs to. Enter alone is stored as 13 but with Alt
// switches fullscreen; F5 alone is a key, Ctrl+F5 a screenshot, and Ctrl+Alt+F5 a key again, since
// Alt outranks Ctrl. Pause with Ctrl is absent because it does put an entry in the buffer, which
// the next test covers.
const OtherCase kOtherCases[] = {
    // No PC meaning, or nothing stored: ignored.
    {"Shift alone", SDL_SCANCODE_LSHIFT, kShift, Kind::kNone, WindowKeyboard::Command::kNone},
    {"Right Ctrl alone", SDL_SCANCODE_RCTRL, kCtrl, Kind::kNone, WindowKeyboard::Command::kNone},
    {"Caps Lock", SDL_SCANCODE_CAPSLOCK, 0, Kind::kNone, WindowKeyboard::Command::kNone},
    {"Num Lock", SDL_SCANCODE_NUMLOCKCLEAR, 0, Kind::kNone, WindowKeyboard::Command::kNone},
    {"Scroll Lock", SDL_SCANCODE_SCROLLLOCK, 0, Kind::kNone, WindowKeyboard::Command::kNone},
    {"the Windows key", SDL_SCANCODE_LGUI, 0, Kind::kNone, WindowKeyboard::Command::kNone},
    {"a media key", SDL_SCANCODE_AUDIONEXT, 0, Kind::kNone, WindowKeyboard::Command::kNone},
    {"F13", SDL_SCANCODE_F13, 0, Kind::kNone, WindowKeyboard::Command::kNone},
    {"Ctrl+1 has no code", SDL_SCANCODE_1, kCtrl, Kind::kNone, WindowKeyboard::Command::kNone},
    {"Alt+keypad 7 has no code", SDL_SCANCODE_KP_7, kAlt, Kind::kNone,
     WindowKeyboard::Command::kNone},
    // The platform's own keys.
    {"Alt+Enter", SDL_SCANCODE_RETURN, kAlt, Kind::kToggleFullscreen,
     WindowKeyboard::Command::kToggleFullscreen},
    {"Alt+keypad Enter", SDL_SCANCODE_KP_ENTER, KMOD_RALT, Kind::kToggleFullscreen,
     WindowKeyboard::Command::kToggleFullscreen},
    {"Print Screen", SDL_SCANCODE_PRINTSCREEN, 0, Kind::kScreenshot,
     WindowKeyboard::Command::kScreenshot},
    {"Shift+Print Screen", SDL_SCANCODE_PRINTSCREEN, kShift, Kind::kScreenshot,
     WindowKeyboard::Command::kScreenshot},
    {"Ctrl+F5", SDL_SCANCODE_F5, KMOD_RCTRL, Kind::kScreenshot,
     WindowKeyboard::Command::kScreenshot},
    // Pause halts the machine; the key itself goes nowhere.
    {"Pause alone", SDL_SCANCODE_PAUSE, 0, Kind::kPause, WindowKeyboard::Command::kPause},
    {"Shift+Pause", SDL_SCANCODE_PAUSE, kShift, Kind::kPause, WindowKeyboard::Command::kPause},
    {"Ctrl+F6", SDL_SCANCODE_F6, kCtrl, Kind::kCapture, WindowKeyboard::Command::kCapture},
};

TEST(WindowKeys, KeysWithoutACodeAndThePlatformsOwnKeysNeverReachTheBuffer) {
  for (const OtherCase& c : kOtherCases) {
    SCOPED_TRACE(c.what);
    const SDL_KeyboardEvent event = KeyDown(c.scancode, c.modifiers);
    EXPECT_EQ(platform::InterpretKeyDown(event.keysym).kind, c.kind);
    WindowKeys keys;
    EXPECT_EQ(keys.keyboard.KeyDown(event), c.command);
    // A platform key must not also leave a code behind, or the program would act on it as well:
    // Alt+Enter would switch fullscreen and deliver a key too.
    EXPECT_FALSE(keys.pc.KeyWaiting());
  }
}

// Presses a, Ctrl+Break and b in that order, with either Ctrl key. The a is read normally, the
// break then ends the read with an exception, and the b typed after it is gone.
TEST(WindowKeys, CtrlBreakIsTheBreakEntry) {
  for (const uint16_t ctrl : {KMOD_LCTRL, KMOD_RCTRL}) {
    const SDL_KeyboardEvent event = KeyDown(SDL_SCANCODE_PAUSE, ctrl);
    EXPECT_EQ(platform::InterpretKeyDown(event.keysym).kind, Kind::kBreak);
    WindowKeys keys;
    keys.keyboard.KeyDown(KeyDown(SDL_SCANCODE_A));
    // The break is reported as no command because it travels through the buffer, where it keeps
    // its place behind keys typed earlier.
    EXPECT_EQ(keys.keyboard.KeyDown(event), WindowKeyboard::Command::kNone);
    keys.keyboard.KeyDown(KeyDown(SDL_SCANCODE_B));
    // The key before it is read first; reading the break entry empties the buffer.
    EXPECT_EQ(ReadAllCodes(keys), (std::vector<int>{'a', kBreakCode}));
    EXPECT_EQ(keys.buffer().Count(), 0);
  }
}

// The BIOS table and the character table of the key scripts describe the same keyboard.
TEST(WindowKeys, EveryPrintableCharacterComesFromTheKeyTheScriptsNameForIt) {
  // Runs over the 95 printable ASCII characters, 32 to 126. The scripts' table supplies a scan
  // code for each, and the BIOS table must give back the same stroke from that scan code, plain or
  // with Shift.
  for (int c = ' '; c <= '~'; ++c) {
    SCOPED_TRACE(static_cast<char>(c));
    const std::optional<platform::KeyStroke> expected =
        platform::KeyForCharacter(static_cast<char>(c));
    // Fatal, because the value is dereferenced just below.
    ASSERT_TRUE(expected.has_value());
    platform::ShiftState plain;
    platform::ShiftState shifted;
    shifted.shift = true;
    const std::optional<platform::KeyStroke> unshiftedKey =
        platform::BiosKeyStroke(expected->scan, false, plain);
    const std::optional<platform::KeyStroke> shiftedKey =
        platform::BiosKeyStroke(expected->scan, false, shifted);
    // Compares optionals: a key with no stroke is empty and so cannot equal the expected one,
    // which holds a value.
    const bool fromPlain = unshiftedKey == expected;
    const bool fromShifted = shiftedKey == expected;
    // Either state will do, and both may match: Space gives 32 with and without Shift. For '!'
    // only the shifted stroke of the 1 key fits.
    EXPECT_TRUE(fromPlain || fromShifted);
  }
}

TEST(WindowKeyboard, AKeyArrivingWhenFifteenAreWaitingIsDropped) {
  WindowKeys keys;
  // Sixteen letters, one more than the buffer holds, so the p is the one that finds no room.
  const SDL_Scancode letters[] = {SDL_SCANCODE_A, SDL_SCANCODE_B, SDL_SCANCODE_C, SDL_SCANCODE_D,
                                  SDL_SCANCODE_E, SDL_SCANCODE_F, SDL_SCANCODE_G, SDL_SCANCODE_H,
                                  SDL_SCANCODE_I, SDL_SCANCODE_J, SDL_SCANCODE_K, SDL_SCANCODE_L,
                                  SDL_SCANCODE_M, SDL_SCANCODE_N, SDL_SCANCODE_O, SDL_SCANCODE_P};
  for (const SDL_Scancode letter : letters) keys.keyboard.KeyDown(KeyDown(letter));
  EXPECT_EQ(keys.buffer().Count(), KeyboardBuffer::kCapacity);
  const std::vector<int> codes = ReadAllCodes(keys);
  // The list ends at o: a full buffer refuses the newest key and does not overwrite the oldest.
  EXPECT_EQ(codes, (std::vector<int>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l',
                                     'm', 'n', 'o'}));
  // Once a key has been read there is room again.
  keys.keyboard.KeyDown(KeyDown(SDL_SCANCODE_Q));
  // Only the q comes out, so the dropped p was not held back for later.
  EXPECT_EQ(ReadAllCodes(keys), std::vector<int>{'q'});
}

// A held key keeps sending key-down events marked as repeats. Those of an ordinary key are stored
// like fresh presses, which gives Right three times here.
TEST(WindowKeyboard, TypematicRepeatsArePressesButNotOfThePlatformsKeys) {
  WindowKeys keys;
  keys.keyboard.KeyDown(KeyDown(SDL_SCANCODE_RIGHT));
  keys.keyboard.KeyDown(KeyDown(SDL_SCANCODE_RIGHT, 0, true));
  keys.keyboard.KeyDown(KeyDown(SDL_SCANCODE_RIGHT, 0, true));
  EXPECT_EQ(ReadAllCodes(keys), (std::vector<int>{-77, -77, -77}));

  // Holding Alt+Enter must not flip fullscreen back and forth. The translation sees only the
  // keysym, which carries no repeat mark, so it is the keyboard that has to tell a repeat from a
  // first press.
  EXPECT_EQ(keys.keyboard.KeyDown(KeyDown(SDL_SCANCODE_RETURN, kAlt, true)),
            WindowKeyboard::Command::kNone);
  EXPECT_EQ(keys.keyboard.KeyDown(KeyDown(SDL_SCANCODE_PRINTSCREEN, 0, true)),
            WindowKeyboard::Command::kNone);
  // The ignored repeats must not fall through to the buffer as an ordinary Enter either.
  EXPECT_FALSE(keys.pc.KeyWaiting());
}

TEST(WindowKeyboard, KeyReleasesAreNotKeys) {
  WindowKeys keys;
  // Starts from a press and changes both the type and the state, as SDL marks a release in both
  // fields.
  SDL_KeyboardEvent release = KeyDown(SDL_SCANCODE_A);
  release.type = SDL_KEYUP;
  release.state = SDL_RELEASED;
  keys.keyboard.KeyDown(release);
  EXPECT_FALSE(keys.pc.KeyWaiting());
}

// Reads the bytes directly instead of through ReadKeyCode, to stop halfway through an extended
// key. Left gives 0 first and its scan code 75 second, and a key must count as waiting until the
// second byte has been taken.
TEST(WindowKeyboard, TheTestForAKeyNeitherConsumesNorSplitsAnExtendedKey) {
  WindowKeys keys;
  keys.keyboard.KeyDown(KeyDown(SDL_SCANCODE_LEFT));
  EXPECT_TRUE(keys.pc.KeyWaiting());
  // Asked twice on purpose: a test that consumed the key would answer false the second time.
  EXPECT_TRUE(keys.pc.KeyWaiting());
  // Starts at a value that is neither 0 nor 75, so both checks below show that the read really
  // wrote the byte.
  uint8_t byte = 0xff;
  ASSERT_EQ(keys.buffer().ReadByte(byte), KeyboardBuffer::ReadResult::kByte);
  EXPECT_EQ(byte, 0);
  EXPECT_TRUE(keys.pc.KeyWaiting());  // the scan code is still to come
  ASSERT_EQ(keys.buffer().ReadByte(byte), KeyboardBuffer::ReadResult::kByte);
  EXPECT_EQ(byte, 75);
  EXPECT_FALSE(keys.pc.KeyWaiting());
}

TEST(WindowKeyboard, ABreakIsNeverLostToAFullBuffer) {
  WindowKeys keys;
  for (int i = 0; i < KeyboardBuffer::kCapacity; ++i)
    keys.keyboard.KeyDown(KeyDown(SDL_SCANCODE_X));
  // Requested on the buffer itself while fifteen keys are waiting; the limit that drops an
  // ordinary key does not apply to a break.
  keys.buffer().RequestBreak();
  keys.keyboard.KeyDown(
      KeyDown(SDL_SCANCODE_Y));  // no room: dropped, and it may not pass the break
  // Parentheses, not braces: this makes fifteen copies of 'x', where braces would make a list of
  // the two numbers 15 and 120.
  std::vector<int> expected(KeyboardBuffer::kCapacity, 'x');
  expected.push_back(kBreakCode);
  // The fifteen keys typed before the break are still read first, and the break follows them. A y
  // that had slipped ahead of it would show up in the list.
  EXPECT_EQ(ReadAllCodes(keys), expected);
  EXPECT_FALSE(keys.pc.KeyWaiting());
}

}  // namespace
