#include "platform/pc_keys.h"

#include <array>
#include <cctype>
#include <string>

namespace platform {
namespace {

// Scan codes of the main block of a US keyboard, by the character typed without Shift and
// with it.
struct CharacterKey {
  char plain;
  char shifted;
  uint8_t scan;
};

constexpr std::array<CharacterKey, 47> kCharacterKeys = {{
    {'1', '!', 2},   {'2', '@', 3},   {'3', '#', 4},   {'4', '$', 5},   {'5', '%', 6},
    {'6', '^', 7},   {'7', '&', 8},   {'8', '*', 9},   {'9', '(', 10},  {'0', ')', 11},
    {'-', '_', 12},  {'=', '+', 13},  {'q', 'Q', 16},  {'w', 'W', 17},  {'e', 'E', 18},
    {'r', 'R', 19},  {'t', 'T', 20},  {'y', 'Y', 21},  {'u', 'U', 22},  {'i', 'I', 23},
    {'o', 'O', 24},  {'p', 'P', 25},  {'[', '{', 26},  {']', '}', 27},  {'a', 'A', 30},
    {'s', 'S', 31},  {'d', 'D', 32},  {'f', 'F', 33},  {'g', 'G', 34},  {'h', 'H', 35},
    {'j', 'J', 36},  {'k', 'K', 37},  {'l', 'L', 38},  {';', ':', 39},  {'\'', '"', 40},
    {'`', '~', 41},  {'\\', '|', 43}, {'z', 'Z', 44},  {'x', 'X', 45},  {'c', 'C', 46},
    {'v', 'V', 47},  {'b', 'B', 48},  {'n', 'N', 49},  {'m', 'M', 50},  {',', '<', 51},
    {'.', '>', 52},  {'/', '?', 53},
}};

struct NamedKey {
  std::string_view name;  // lower case
  KeyStroke key;
};

constexpr std::array<NamedKey, 29> kNamedKeys = {{
    {"right", ExtendedKey(scan::kRight)},
    {"left", ExtendedKey(scan::kLeft)},
    {"up", ExtendedKey(scan::kUp)},
    {"down", ExtendedKey(scan::kDown)},
    {"esc", KeyStroke{scan::kEsc, 27, false}},
    {"enter", KeyStroke{scan::kEnter, 13, false}},
    {"space", KeyStroke{scan::kSpace, 32, false}},
    {"tab", KeyStroke{scan::kTab, 9, false}},
    {"backspace", KeyStroke{scan::kBackspace, 8, false}},
    {"comma", KeyStroke{51, 44, false}},
    {"home", ExtendedKey(scan::kHome)},
    {"end", ExtendedKey(scan::kEnd)},
    {"pgup", ExtendedKey(scan::kPgUp)},
    {"pgdn", ExtendedKey(scan::kPgDn)},
    {"ins", ExtendedKey(scan::kIns)},
    {"del", ExtendedKey(scan::kDel)},
    {"f1", ExtendedKey(59)},
    {"f2", ExtendedKey(60)},
    {"f3", ExtendedKey(61)},
    {"f4", ExtendedKey(62)},
    {"f5", ExtendedKey(63)},
    {"f6", ExtendedKey(64)},
    {"f7", ExtendedKey(65)},
    {"f8", ExtendedKey(66)},
    {"f9", ExtendedKey(67)},
    {"f10", ExtendedKey(scan::kF10)},
    {"f11", ExtendedKey(scan::kF11)},
    {"f12", ExtendedKey(scan::kF12)},
    {"break", BreakKey()},
}};

}  // namespace

std::optional<KeyStroke> KeyForCharacter(char c) {
  if (c == ' ') return KeyStroke{scan::kSpace, 32, false};
  for (const CharacterKey& key : kCharacterKeys) {
    if (key.plain == c || key.shifted == c) {
      return KeyStroke{key.scan, static_cast<uint8_t>(c), false};
    }
  }
  return std::nullopt;
}

std::optional<KeyStroke> KeyForName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const NamedKey& key : kNamedKeys) {
    if (key.name == lower) return key.key;
  }
  return std::nullopt;
}

}  // namespace platform
