/*
 * Turns script text into key events in script order, all or nothing: the first bad event empties
 * the list and ends the parse. Both public functions share one scanner, which cuts the text at
 * separators and hands each piece to the event parser; that one words the error without a place.
 * The scanner returns the bad event's offset, which the inline form ignores and the file form
 * turns into a line and column in front of the message.
 */
#include "platform/key_script.h"

#include <algorithm>
#include <cctype>

#include "platform/near_names.h"
#include "platform/pc_keys.h"
#include "platform/quoting.h"

namespace platform {
namespace {

// Spaces and commas separate events; line breaks and tabs too, for scripts kept in files.
bool IsSeparator(char c) {
  return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r';
}

bool ParseEvent(std::string_view text, KeyEvent& event, std::string& error) {
  const std::string quoted = QuotedInput(text);
  size_t i = 0;
  int64_t pass = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    // Checked before the multiplication: pass is at most 100,000,000,000 after this test, so the
    // next value is at most 1,000,000,000,009, far inside int64_t, and the check after the loop
    // catches what exceeds the limit.
    if (pass > kMaxScriptPass / 10) {
      error = "key event " + quoted + ": pass number too large";
      return false;
    }
    pass = pass * 10 + (text[i] - '0');
    ++i;
  }
  if (i == 0) {
    error = "key event " + quoted + ": expected PASS:KEY or PASS+:KEY";
    return false;
  }
  if (pass < 1 || pass > kMaxScriptPass) {
    error = "key event " + quoted + ": pass numbers start at 1";
    if (pass > kMaxScriptPass) error = "key event " + quoted + ": pass number too large";
    return false;
  }
  bool during = false;
  if (i < text.size() && text[i] == '+') {
    during = true;
    ++i;
  }
  if (i >= text.size() || text[i] != ':') {
    error = "key event " + quoted + ": expected PASS:KEY or PASS+:KEY";
    return false;
  }
  ++i;
  const std::string_view name = text.substr(i);
  std::optional<KeyStroke> key;
  // Decided by length, so "1::" is the colon key and "1:5" the key 5, without a name lookup. Bytes
  // above ASCII fail the range test whether char is signed or not.
  if (name.size() == 1) {
    const char c = name[0];
    if (c > ' ' && c < 127) key = KeyForCharacter(c);
  } else if (!name.empty()) {
    key = KeyForName(name);
  }
  if (!key) {
    if (name.empty()) {
      error = "key event " + quoted + ": no key given";
      return false;
    }
    error = "key event " + quoted + ": unknown key " + QuotedInput(name);
    const auto meant = ClosestName(name, KeyNames());
    error += meant ? "; did you mean " + *meant + "? The keys are " : "; the keys are ";
    error += KeyNameList() + ", or one printable character other than space and comma";
    return false;
  }
  event = KeyEvent{pass, during, *key};
  return true;
}

// The parse itself; on an error `at` is the offset of the bad event in `script`.
bool Parse(std::string_view script, bool comments, std::vector<KeyEvent>& events,
           std::string& error, size_t& at) {
  events.clear();
  size_t i = 0;
  while (i < script.size()) {
    if (IsSeparator(script[i])) {
      ++i;
      continue;
    }
    if (comments && script[i] == '#') {
      while (i < script.size() && script[i] != '\n') ++i;
      continue;
    }
    // The event runs to the next separator, so a '#' inside it belongs to it: "3:a#" is one event
    // whose key is read as "a#", not a comment.
    size_t end = i;
    while (end < script.size() && !IsSeparator(script[end])) ++end;
    KeyEvent event;
    if (!ParseEvent(script.substr(i, end - i), event, error)) {
      events.clear();
      at = i;
      return false;
    }
    events.push_back(event);
    i = end;
  }
  return true;
}

}  // namespace

bool ParseKeyScript(std::string_view script, std::vector<KeyEvent>& events, std::string& error) {
  size_t at = 0;
  return Parse(script, /*comments=*/false, events, error, at);
}

bool ParseKeyFile(std::string_view text, const std::string& fileName, std::vector<KeyEvent>& events,
                  std::string& error) {
  // Editors on some systems start UTF-8 files with a byte order mark.
  constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  // Others save text as UTF-16 (with its mark, or without: every other byte a NUL in ASCII
  // text), which no position in it would explain.
  const bool utf16 = text.starts_with("\xff\xfe") || text.starts_with("\xfe\xff") ||
                     (text.size() >= 2 && (text[0] == '\0') != (text[1] == '\0'));
  if (utf16) {
    error = fileName + ": the file is UTF-16 text; save it as UTF-8 (or plain ASCII) and try again";
    return false;
  }
  size_t at = 0;
  if (Parse(text, /*comments=*/true, events, error, at)) return true;
  const std::string_view before = text.substr(0, at);
  // With line breaks at offsets 5 and 9 and the bad event at 12, line is 3 and column is 12 - 10 +
  // 1 = 3. On the first line no break is found and the column is at + 1.
  const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  const size_t lineStart = before.find_last_of('\n');
  const size_t column = at - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
  error = fileName + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + error;
  return false;
}

}  // namespace platform
