// The page's keyboard: KeyboardEvent codes through the PC key table into the 15-key buffer,
// the page's own keys, the break request and typematic repeats.
#include "web/page_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using platform::KeyboardBuffer;
using platform::KeyStroke;
using web::KeyAction;

// Every key read out of the buffer, as (scan, character) strokes; the break as its entry.
std::vector<KeyStroke> Drain(KeyboardBuffer& buffer) {
  std::vector<KeyStroke> keys;
  for (;;) {
    uint8_t first = 0;
    const KeyboardBuffer::ReadResult result = buffer.ReadByte(first);
    if (result == KeyboardBuffer::ReadResult::kEmpty) return keys;
    if (result == KeyboardBuffer::ReadResult::kBreak) {
      keys.push_back(platform::BreakKey());
      continue;
    }
    if (first != 0) {
      keys.push_back(KeyStroke{0, first, false});
      continue;
    }
    uint8_t scan = 0;
    buffer.ReadByte(scan);
    keys.push_back(platform::ExtendedKey(scan));
  }
}

struct KeyCase {
  const char* code;
  unsigned modifiers;
  KeyAction action;
  std::optional<KeyStroke> read;  // what the program reads, if anything
};

// Characters are read as their character code alone (scan 0 here): the program reads bytes.
constexpr KeyStroke Char(char c) {
  return KeyStroke{0, static_cast<uint8_t>(c), false};
}

TEST(PageKeys, CodesGoThroughTheKeyTable) {
  using web::kModAlt, web::kModCapsLock, web::kModCtrl, web::kModNumLock, web::kModShift;
  const KeyCase cases[] = {
      {"ArrowRight", 0, KeyAction::kKey, platform::ExtendedKey(platform::scan::kRight)},
      {"ArrowLeft", kModShift, KeyAction::kKey, platform::ExtendedKey(platform::scan::kLeft)},
      {"ArrowUp", 0, KeyAction::kKey, platform::ExtendedKey(platform::scan::kUp)},
      {"ArrowDown", 0, KeyAction::kKey, platform::ExtendedKey(platform::scan::kDown)},
      {"Escape", 0, KeyAction::kKey, Char(27)},
      {"Space", 0, KeyAction::kKey, Char(' ')},
      {"KeyA", 0, KeyAction::kKey, Char('a')},
      {"KeyA", kModShift, KeyAction::kKey, Char('A')},
      {"KeyA", kModCapsLock, KeyAction::kKey, Char('A')},
      {"KeyA", kModShift | kModCapsLock, KeyAction::kKey, Char('a')},
      {"KeyQ", kModCtrl, KeyAction::kKey, Char(17)},
      // By position: the key right of Tab is Q on a US keyboard whatever the layout says.
      {"Digit2", kModShift, KeyAction::kKey, Char('@')},
      {"F1", 0, KeyAction::kKey, platform::ExtendedKey(59)},
      {"F12", 0, KeyAction::kKey, platform::ExtendedKey(platform::scan::kF12)},
      {"F6", 0, KeyAction::kKey, platform::ExtendedKey(64)},
      {"KeyR", kModAlt, KeyAction::kKey, platform::ExtendedKey(0x13)},
      {"ArrowLeft", kModCtrl, KeyAction::kKey, platform::ExtendedKey(0x73)},
      // The keypad follows Num Lock; the grey arrows do not.
      {"Numpad8", 0, KeyAction::kKey, platform::ExtendedKey(platform::scan::kUp)},
      {"Numpad8", kModNumLock, KeyAction::kKey, Char('8')},
      {"NumpadEnter", 0, KeyAction::kKey, Char(13)},
      {"ArrowUp", kModNumLock, KeyAction::kKey, platform::ExtendedKey(platform::scan::kUp)},
      // No PC meaning: left to the browser.
      {"MetaLeft", 0, KeyAction::kNone, std::nullopt},
      {"ShiftLeft", kModShift, KeyAction::kNone, std::nullopt},
      {"Digit1", kModCtrl, KeyAction::kNone, std::nullopt},
      {"AudioVolumeUp", 0, KeyAction::kNone, std::nullopt},
      {"Pause", 0, KeyAction::kNone, std::nullopt},
      // The browser's own on any page, though a PC has a meaning for them.
      {"Tab", 0, KeyAction::kNone, std::nullopt},
      {"Tab", kModShift, KeyAction::kNone, std::nullopt},
      {"F5", 0, KeyAction::kNone, std::nullopt},
      {"KeyR", kModCtrl, KeyAction::kNone, std::nullopt},
      {"F11", 0, KeyAction::kNone, std::nullopt},
      {"KeyL", kModCtrl, KeyAction::kNone, std::nullopt},
      {"KeyF", kModCtrl, KeyAction::kNone, std::nullopt},
      {"ArrowLeft", kModAlt, KeyAction::kNone, std::nullopt},
      {"ArrowRight", kModAlt, KeyAction::kNone, std::nullopt},
      {"Equal", kModCtrl, KeyAction::kNone, std::nullopt},
      {"Minus", kModCtrl, KeyAction::kNone, std::nullopt},
      {"Digit0", kModCtrl, KeyAction::kNone, std::nullopt},
      {"NumpadAdd", kModCtrl, KeyAction::kNone, std::nullopt},
      // The page's own and the break.
      {"Enter", kModAlt, KeyAction::kToggleFullscreen, std::nullopt},
      {"F5", kModCtrl, KeyAction::kScreenshot, std::nullopt},
      {"PrintScreen", 0, KeyAction::kScreenshot, std::nullopt},
      {"Pause", kModCtrl, KeyAction::kBreak, platform::BreakKey()},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " with modifiers " + std::to_string(c.modifiers));
    KeyboardBuffer buffer;
    EXPECT_EQ(web::KeyDown(buffer, c.code, c.modifiers, false), c.action);
    const std::vector<KeyStroke> read = Drain(buffer);
    if (c.read) {
      ASSERT_EQ(read.size(), 1u);
      EXPECT_EQ(read[0], *c.read);
    } else {
      EXPECT_TRUE(read.empty());
    }
  }
}

TEST(PageKeys, RepeatsFillTheBufferAsAPcDoes) {
  KeyboardBuffer buffer;
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(web::KeyDown(buffer, "ArrowRight", 0, i > 0), KeyAction::kKey);
  }
  EXPECT_EQ(buffer.Count(), KeyboardBuffer::kCapacity);  // the rest were dropped
  // The page's own keys and the break act on the first press only.
  EXPECT_EQ(web::KeyDown(buffer, "Enter", web::kModAlt, true), KeyAction::kNone);
  EXPECT_EQ(web::KeyDown(buffer, "F5", web::kModCtrl, true), KeyAction::kNone);
  // A break is never lost: held while the buffer is full, it goes in behind the keys there,
  // once a key has been read, and a repeat of it asks for no second one.
  EXPECT_EQ(web::KeyDown(buffer, "Pause", web::kModCtrl, false), KeyAction::kBreak);
  EXPECT_EQ(web::KeyDown(buffer, "Pause", web::kModCtrl, true), KeyAction::kBreak);
  const std::vector<KeyStroke> read = Drain(buffer);
  ASSERT_EQ(read.size(), static_cast<size_t>(KeyboardBuffer::kCapacity) + 1);
  for (int i = 0; i < KeyboardBuffer::kCapacity; ++i) {
    EXPECT_EQ(read[i], platform::ExtendedKey(platform::scan::kRight));
  }
  EXPECT_EQ(read.back(), platform::BreakKey());
}

}  // namespace
