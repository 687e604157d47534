/*
 * Turns keys into KeyStroke values from three starting points: a make code with the shift state, a
 * typed character, or a key's name. Apart from the space character, each is a linear search of a
 * constant table in which the first match decides, and a miss gives nullopt. BiosKeyStroke chooses
 * a column of its row and StrokeOf splits that word into scan code and character, while the other
 * two build or copy the stroke directly. KeyNames and KeyNameList read the same table as
 * KeyForName, so a name added there is at once accepted and returned by KeyNames.
 */
#include "platform/pc_keys.h"

#include <algorithm>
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

// Space has no row, as KeyForCharacter handles it before the search. The array size must equal the
// number of rows: a larger one would add zero-filled rows, and the character 0 would then match
// with scan code 0.
constexpr std::array<CharacterKey, 47> kCharacterKeys = {{
    {'1', '!', 2},  {'2', '@', 3},   {'3', '#', 4},  {'4', '$', 5},  {'5', '%', 6},
    {'6', '^', 7},  {'7', '&', 8},   {'8', '*', 9},  {'9', '(', 10}, {'0', ')', 11},
    {'-', '_', 12}, {'=', '+', 13},  {'q', 'Q', 16}, {'w', 'W', 17}, {'e', 'E', 18},
    {'r', 'R', 19}, {'t', 'T', 20},  {'y', 'Y', 21}, {'u', 'U', 22}, {'i', 'I', 23},
    {'o', 'O', 24}, {'p', 'P', 25},  {'[', '{', 26}, {']', '}', 27}, {'a', 'A', 30},
    {'s', 'S', 31}, {'d', 'D', 32},  {'f', 'F', 33}, {'g', 'G', 34}, {'h', 'H', 35},
    {'j', 'J', 36}, {'k', 'K', 37},  {'l', 'L', 38}, {';', ':', 39}, {'\'', '"', 40},
    {'`', '~', 41}, {'\\', '|', 43}, {'z', 'Z', 44}, {'x', 'X', 45}, {'c', 'C', 46},
    {'v', 'V', 47}, {'b', 'B', 48},  {'n', 'N', 49}, {'m', 'M', 50}, {',', '<', 51},
    {'.', '>', 52}, {'/', '?', 53},
}};

// The alias flag only decides which half of KeyNameList a name goes to; KeyForName treats both
// sorts alike.
struct NamedKey {
  std::string_view name;  // as the help and the messages write it; matched in any case
  KeyStroke key;
  bool alias;  // another common name of a key listed before it
};

// The order shows in the output: KeyNames returns it as it stands, and no other main name may come
// between F1 and F12, or the ".." of KeyNameList would join the wrong pair. An alias repeats the
// stroke of its key, as Return and Enter both give scan::kEnter with 13.
constexpr std::array<NamedKey, 35> kNamedKeys = {{
    {"Right", ExtendedKey(scan::kRight), false},
    {"Left", ExtendedKey(scan::kLeft), false},
    {"Up", ExtendedKey(scan::kUp), false},
    {"Down", ExtendedKey(scan::kDown), false},
    {"Esc", KeyStroke{scan::kEsc, 27, false}, false},
    {"Enter", KeyStroke{scan::kEnter, 13, false}, false},
    {"Space", KeyStroke{scan::kSpace, 32, false}, false},
    {"Tab", KeyStroke{scan::kTab, 9, false}, false},
    {"Backspace", KeyStroke{scan::kBackspace, 8, false}, false},
    {"Comma", KeyStroke{51, 44, false}, false},
    {"Home", ExtendedKey(scan::kHome), false},
    {"End", ExtendedKey(scan::kEnd), false},
    {"PgUp", ExtendedKey(scan::kPgUp), false},
    {"PgDn", ExtendedKey(scan::kPgDn), false},
    {"Ins", ExtendedKey(scan::kIns), false},
    {"Del", ExtendedKey(scan::kDel), false},
    {"F1", ExtendedKey(59), false},
    {"F2", ExtendedKey(60), false},
    {"F3", ExtendedKey(61), false},
    {"F4", ExtendedKey(62), false},
    {"F5", ExtendedKey(63), false},
    {"F6", ExtendedKey(64), false},
    {"F7", ExtendedKey(65), false},
    {"F8", ExtendedKey(66), false},
    {"F9", ExtendedKey(67), false},
    {"F10", ExtendedKey(scan::kF10), false},
    {"F11", ExtendedKey(scan::kF11), false},
    {"F12", ExtendedKey(scan::kF12), false},
    {"Break", BreakKey(), false},
    {"Escape", KeyStroke{scan::kEsc, 27, false}, true},
    {"Return", KeyStroke{scan::kEnter, 13, false}, true},
    {"PageUp", ExtendedKey(scan::kPgUp), true},
    {"PageDown", ExtendedKey(scan::kPgDn), true},
    {"Insert", ExtendedKey(scan::kIns), true},
    {"Delete", ExtendedKey(scan::kDel), true},
}};

// Sizes are compared first, so std::equal cannot run past the end of b. The casts matter because
// std::tolower is undefined for most negative values, which a plain char can hold.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The BIOS's key table, by make code: the (scan << 8 | character) word stored for the key
// alone, with Shift, with Ctrl and with Alt; kNoCode where nothing is stored. Letters follow
// Caps Lock as well as Shift; the keypad's digit keys follow Num Lock, and their `shifted`
// column is the digit.
constexpr uint16_t kNoCode = 0xffff;

// Tells which lock key can reverse Shift for a row. A kPlain row ignores both, so Caps Lock leaves
// the 1 key at 1 and does not make it an exclamation mark.
enum class Kind : uint8_t { kPlain, kLetter, kPadDigit };

// The high byte of a word is not always the make code: Shift with F1 (make 59) stores 0x5400, scan
// code 84. The scan code must therefore come from the chosen column, not from `make`.
struct BiosRow {
  uint8_t make;
  Kind kind;
  uint16_t normal, shifted, ctrl, alt;
};

// Marks a combination that stores nothing, which differs from one that stores character 0: Ctrl+2
// is 0x0300, a real keystroke with scan code 3.
constexpr uint16_t N = kNoCode;

// In the row of q, 0x1071 is scan code 16 with character 113; Shift gives 81 (Q), Ctrl gives 17,
// which is 113 & 31, and Alt gives character 0. Make codes without a row store nothing, among them
// 29, 42 and 56, the Ctrl, left Shift and Alt keys, whose effect arrives in ShiftState instead.
constexpr std::array<BiosRow, 79> kBiosRows = {{
    {1, Kind::kPlain, 0x011b, 0x011b, 0x011b, 0x0100},    // Esc
    {2, Kind::kPlain, 0x0231, 0x0221, N, 0x7800},         // 1 !
    {3, Kind::kPlain, 0x0332, 0x0340, 0x0300, 0x7900},    // 2 @
    {4, Kind::kPlain, 0x0433, 0x0423, N, 0x7a00},         // 3 #
    {5, Kind::kPlain, 0x0534, 0x0524, N, 0x7b00},         // 4 $
    {6, Kind::kPlain, 0x0635, 0x0625, N, 0x7c00},         // 5 %
    {7, Kind::kPlain, 0x0736, 0x075e, 0x071e, 0x7d00},    // 6 ^
    {8, Kind::kPlain, 0x0837, 0x0826, N, 0x7e00},         // 7 &
    {9, Kind::kPlain, 0x0938, 0x092a, N, 0x7f00},         // 8 *
    {10, Kind::kPlain, 0x0a39, 0x0a28, N, 0x8000},        // 9 (
    {11, Kind::kPlain, 0x0b30, 0x0b29, N, 0x8100},        // 0 )
    {12, Kind::kPlain, 0x0c2d, 0x0c5f, 0x0c1f, 0x8200},   // - _
    {13, Kind::kPlain, 0x0d3d, 0x0d2b, N, 0x8300},        // = +
    {14, Kind::kPlain, 0x0e08, 0x0e08, 0x0e7f, 0x0e00},   // Backspace
    {15, Kind::kPlain, 0x0f09, 0x0f00, 0x9400, 0xa500},   // Tab
    {16, Kind::kLetter, 0x1071, 0x1051, 0x1011, 0x1000},  // q
    {17, Kind::kLetter, 0x1177, 0x1157, 0x1117, 0x1100},  // w
    {18, Kind::kLetter, 0x1265, 0x1245, 0x1205, 0x1200},  // e
    {19, Kind::kLetter, 0x1372, 0x1352, 0x1312, 0x1300},  // r
    {20, Kind::kLetter, 0x1474, 0x1454, 0x1414, 0x1400},  // t
    {21, Kind::kLetter, 0x1579, 0x1559, 0x1519, 0x1500},  // y
    {22, Kind::kLetter, 0x1675, 0x1655, 0x1615, 0x1600},  // u
    {23, Kind::kLetter, 0x1769, 0x1749, 0x1709, 0x1700},  // i
    {24, Kind::kLetter, 0x186f, 0x184f, 0x180f, 0x1800},  // o
    {25, Kind::kLetter, 0x1970, 0x1950, 0x1910, 0x1900},  // p
    {26, Kind::kPlain, 0x1a5b, 0x1a7b, 0x1a1b, 0x1a00},   // [ {
    {27, Kind::kPlain, 0x1b5d, 0x1b7d, 0x1b1d, 0x1b00},   // ] }
    {28, Kind::kPlain, 0x1c0d, 0x1c0d, 0x1c0a, 0x1c00},   // Enter
    {30, Kind::kLetter, 0x1e61, 0x1e41, 0x1e01, 0x1e00},  // a
    {31, Kind::kLetter, 0x1f73, 0x1f53, 0x1f13, 0x1f00},  // s
    {32, Kind::kLetter, 0x2064, 0x2044, 0x2004, 0x2000},  // d
    {33, Kind::kLetter, 0x2166, 0x2146, 0x2106, 0x2100},  // f
    {34, Kind::kLetter, 0x2267, 0x2247, 0x2207, 0x2200},  // g
    {35, Kind::kLetter, 0x2368, 0x2348, 0x2308, 0x2300},  // h
    {36, Kind::kLetter, 0x246a, 0x244a, 0x240a, 0x2400},  // j
    {37, Kind::kLetter, 0x256b, 0x254b, 0x250b, 0x2500},  // k
    {38, Kind::kLetter, 0x266c, 0x264c, 0x260c, 0x2600},  // l
    {39, Kind::kPlain, 0x273b, 0x273a, N, 0x2700},        // ; :
    {40, Kind::kPlain, 0x2827, 0x2822, N, 0x2800},        // ' "
    {41, Kind::kPlain, 0x2960, 0x297e, N, 0x2900},        // ` ~
    {43, Kind::kPlain, 0x2b5c, 0x2b7c, 0x2b1c, 0x2b00},   // \ |
    {44, Kind::kLetter, 0x2c7a, 0x2c5a, 0x2c1a, 0x2c00},  // z
    {45, Kind::kLetter, 0x2d78, 0x2d58, 0x2d18, 0x2d00},  // x
    {46, Kind::kLetter, 0x2e63, 0x2e43, 0x2e03, 0x2e00},  // c
    {47, Kind::kLetter, 0x2f76, 0x2f56, 0x2f16, 0x2f00},  // v
    {48, Kind::kLetter, 0x3062, 0x3042, 0x3002, 0x3000},  // b
    {49, Kind::kLetter, 0x316e, 0x314e, 0x310e, 0x3100},  // n
    {50, Kind::kLetter, 0x326d, 0x324d, 0x320d, 0x3200},  // m
    {51, Kind::kPlain, 0x332c, 0x333c, N, 0x3300},        // , <
    {52, Kind::kPlain, 0x342e, 0x343e, N, 0x3400},        // . >
    {53, Kind::kPlain, 0x352f, 0x353f, N, 0x3500},        // / ?
    {55, Kind::kPlain, 0x372a, 0x372a, 0x9600, 0x3700},   // keypad *
    {57, Kind::kPlain, 0x3920, 0x3920, 0x3920, 0x3920},   // Space
    {59, Kind::kPlain, 0x3b00, 0x5400, 0x5e00, 0x6800},   // F1
    {60, Kind::kPlain, 0x3c00, 0x5500, 0x5f00, 0x6900},   // F2
    {61, Kind::kPlain, 0x3d00, 0x5600, 0x6000, 0x6a00},   // F3
    {62, Kind::kPlain, 0x3e00, 0x5700, 0x6100, 0x6b00},   // F4
    {63, Kind::kPlain, 0x3f00, 0x5800, 0x6200, 0x6c00},   // F5
    {64, Kind::kPlain, 0x4000, 0x5900, 0x6300, 0x6d00},   // F6
    {65, Kind::kPlain, 0x4100, 0x5a00, 0x6400, 0x6e00},   // F7
    {66, Kind::kPlain, 0x4200, 0x5b00, 0x6500, 0x6f00},   // F8
    {67, Kind::kPlain, 0x4300, 0x5c00, 0x6600, 0x7000},   // F9
    {68, Kind::kPlain, 0x4400, 0x5d00, 0x6700, 0x7100},   // F10
    {71, Kind::kPadDigit, 0x4700, 0x4737, 0x7700, N},     // keypad 7 / Home
    {72, Kind::kPadDigit, 0x4800, 0x4838, 0x8d00, N},     // keypad 8 / Up
    {73, Kind::kPadDigit, 0x4900, 0x4939, 0x8400, N},     // keypad 9 / PgUp
    {74, Kind::kPlain, 0x4a2d, 0x4a2d, 0x8e00, 0x4a00},   // keypad -
    {75, Kind::kPadDigit, 0x4b00, 0x4b34, 0x7300, N},     // keypad 4 / Left
    {76, Kind::kPadDigit, 0x4c00, 0x4c35, 0x8f00, N},     // keypad 5
    {77, Kind::kPadDigit, 0x4d00, 0x4d36, 0x7400, N},     // keypad 6 / Right
    {78, Kind::kPlain, 0x4e2b, 0x4e2b, 0x9000, 0x4e00},   // keypad +
    {79, Kind::kPadDigit, 0x4f00, 0x4f31, 0x7500, N},     // keypad 1 / End
    {80, Kind::kPadDigit, 0x5000, 0x5032, 0x9100, N},     // keypad 2 / Down
    {81, Kind::kPadDigit, 0x5100, 0x5133, 0x7600, N},     // keypad 3 / PgDn
    {82, Kind::kPadDigit, 0x5200, 0x5230, 0x9200, N},     // keypad 0 / Ins
    {83, Kind::kPadDigit, 0x5300, 0x532e, 0x9300, N},     // keypad . / Del
    {86, Kind::kPlain, 0x565c, 0x567c, N, N},             // the 102nd key: \ |
    {87, Kind::kPlain, 0x8500, 0x8700, 0x8900, 0x8b00},   // F11
    {88, Kind::kPlain, 0x8600, 0x8800, 0x8a00, 0x8c00},   // F12
}};

// The keys behind an E0 prefix: alone (Shift makes no difference), with Ctrl, with Alt.
struct GreyRow {
  uint8_t make;
  uint16_t normal, ctrl, alt;
};

// These make codes also occur in kBiosRows, so the grey flag must pick the table: Alt with make 28
// is 0x1c00 for the main Enter but 0xa600 for the keypad's.
constexpr std::array<GreyRow, 12> kGreyRows = {{
    {28, 0x1c0d, 0x1c0a, 0xa600},  // keypad Enter
    {53, 0x352f, 0x9500, 0xa400},  // keypad /
    {71, 0x4700, 0x7700, 0x9700},  // Home
    {72, 0x4800, 0x8d00, 0x9800},  // Up
    {73, 0x4900, 0x8400, 0x9900},  // PgUp
    {75, 0x4b00, 0x7300, 0x9b00},  // Left
    {77, 0x4d00, 0x7400, 0x9d00},  // Right
    {79, 0x4f00, 0x7500, 0x9f00},  // End
    {80, 0x5000, 0x9100, 0xa000},  // Down
    {81, 0x5100, 0x7600, 0xa100},  // PgDn
    {82, 0x5200, 0x9200, 0xa200},  // Ins
    {83, 0x5300, 0x9300, 0xa300},  // Del
}};

// The marker is tested before the split, which would otherwise make it scan code 255 with
// character 255. 0x4800 becomes scan code 72 with character 0, and 0x011b scan code 1 with
// character 27.
std::optional<KeyStroke> StrokeOf(uint16_t word) {
  if (word == kNoCode) return std::nullopt;
  return KeyStroke{static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word & 0xff), false};
}

}  // namespace

// The first held modifier settles the column: Ctrl+Alt+F1 gives the Alt word 0x6800, and Alt with
// keypad 7 gives nothing even while Ctrl is held, since kNoCode does not fall back to another
// column. `makeCode` comes without its E0 prefix, which `grey` stands for; codes of 128 and above
// match no row.
std::optional<KeyStroke> BiosKeyStroke(uint8_t makeCode, bool grey, const ShiftState& shifts) {
  // The BIOS looks at Alt first, then Ctrl, then the shift state.
  if (grey) {
    for (const GreyRow& row : kGreyRows) {
      if (row.make != makeCode) continue;
      if (shifts.alt) return StrokeOf(row.alt);
      if (shifts.ctrl) return StrokeOf(row.ctrl);
      return StrokeOf(row.normal);
    }
    // An E0 key without a row ends here. Going on to the main table would mistake it for the key
    // that shares its make code, so that make 55 would come out as keypad *.
    return std::nullopt;
  }
  for (const BiosRow& row : kBiosRows) {
    if (row.make != makeCode) continue;
    if (shifts.alt) return StrokeOf(row.alt);
    if (shifts.ctrl) return StrokeOf(row.ctrl);
    bool useShifted = shifts.shift;
    // Either flag alone gives the capital and both together cancel, so Shift with Caps Lock on
    // types a (0x1e61), not A (0x1e41).
    if (row.kind == Kind::kLetter) useShifted = shifts.shift != shifts.capsLock;
    // With Num Lock on, make 71 gives 0x4737, the digit 7; holding Shift as well turns it back
    // into 0x4700, Home.
    if (row.kind == Kind::kPadDigit) useShifted = shifts.shift != shifts.numLock;
    return StrokeOf(useShifted ? row.shifted : row.normal);
  }
  return std::nullopt;
}

// Case counts here: q gives scan code 16 with 113, Q the same scan code with 81. The strokes agree
// with the normal and shifted words of kBiosRows, so a change to one table needs the same change
// in the other. Control characters such as 13 have no row and give nullopt.
std::optional<KeyStroke> KeyForCharacter(char c) {
  if (c == ' ') return KeyStroke{scan::kSpace, 32, false};
  for (const CharacterKey& key : kCharacterKeys) {
    if (key.plain == c || key.shifted == c) {
      return KeyStroke{key.scan, static_cast<uint8_t>(c), false};
    }
  }
  return std::nullopt;
}

// The whole name must match, so "Page" finds nothing, and neither does a single character such as
// "q". "Comma" gives the same stroke as KeyForCharacter(','), scan code 51 with 44.
std::optional<KeyStroke> KeyForName(std::string_view name) {
  for (const NamedKey& key : kNamedKeys) {
    if (SameName(key.name, name)) return key.key;
  }
  return std::nullopt;
}

// Aliases and all twelve function keys are included, in table order, so each string can be passed
// back to KeyForName.
std::vector<std::string> KeyNames() {
  std::vector<std::string> names;
  for (const NamedKey& key : kNamedKeys) names.emplace_back(key.name);
  return names;
}

// One pass sorts the names into two lists, each keeping the table's order, and they are joined at
// the end.
std::string KeyNameList() {
  std::string main, aliases;
  for (const NamedKey& key : kNamedKeys) {
    // The function keys as one range, as the help writes them.
    const bool functionKey = key.name.size() >= 2 && key.name[0] == 'F' &&
                             std::isdigit(static_cast<unsigned char>(key.name[1]));
    // Only the two ends of the range go on; F2 to F11 are left to the ".." between them.
    if (functionKey && key.name != "F1" && key.name != "F12") {
      continue;
    }
    std::string& list = key.alias ? aliases : main;
    // The first name of a list gets no separator. F1 is the last name in the main list when F12
    // arrives, which makes the text read "F1..F12".
    if (!list.empty()) list += key.name == "F12" ? ".." : " ";
    list += key.name;
  }
  // With the present table the text ends in "F1..F12 Break (also Escape Return PageUp PageDown
  // Insert Delete)".
  return main + " (also " + aliases + ")";
}

}  // namespace platform
