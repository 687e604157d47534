// Key scripts of the headless mode: when which key arrives in the keyboard buffer.
//
//   SCRIPT = EVENT { (" " | ",") EVENT }
//   EVENT  = PASS ":" KEY      the key is put into the buffer just before pass PASS begins
//          | PASS "+:" KEY     it arrives during pass PASS, between the two keyboard tests
//   KEY    = a key name (Right, Esc, F1, Break, ...; any case) or one printable ASCII
//            character other than space and comma (case-sensitive)
//
// A keys file may start with a UTF-8 byte order mark, and a '#' where an event would begin
// starts a comment to the end of the line ("1:#" is still the key '#').
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard_buffer.h"

namespace platform {

struct KeyEvent {
  int64_t pass = 0;         // 1 or more
  bool duringPass = false;  // arrives after the first keyboard test of the pass
  KeyStroke key;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

inline constexpr int64_t kMaxScriptPass = 1'000'000'000'000;

// Parses a script. On a malformed script returns false and sets `error` to one line that
// names what is wrong; `events` is then left empty.
bool ParseKeyScript(std::string_view script, std::vector<KeyEvent>& events, std::string& error);

// Parses the text of a keys file named `fileName`. An error starts with the place of the
// bad event, "FILE:LINE:COLUMN: ", lines and columns counted from 1 in bytes.
bool ParseKeyFile(std::string_view text, const std::string& fileName, std::vector<KeyEvent>& events,
                  std::string& error);

}  // namespace platform
