#include "platform/key_script.h"

#include <cctype>

#include "platform/pc_keys.h"

namespace platform {
namespace {

// Spaces and commas separate events; line breaks and tabs too, for scripts kept in files.
bool IsSeparator(char c) {
  return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r';
}

bool ParseEvent(std::string_view text, KeyEvent& event, std::string& error) {
  const std::string quoted = "\"" + std::string(text) + "\"";
  size_t i = 0;
  int64_t pass = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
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
  if (name.size() == 1) {
    const char c = name[0];
    if (c > ' ' && c < 127) key = KeyForCharacter(c);
  } else if (!name.empty()) {
    key = KeyForName(name);
  }
  if (!key) {
    error = name.empty() ? "key event " + quoted + ": no key given"
                         : "key event " + quoted + ": unknown key \"" + std::string(name) + "\"";
    return false;
  }
  event = KeyEvent{pass, during, *key};
  return true;
}

}  // namespace

bool ParseKeyScript(std::string_view script, std::vector<KeyEvent>& events, std::string& error) {
  events.clear();
  size_t i = 0;
  while (i < script.size()) {
    if (IsSeparator(script[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < script.size() && !IsSeparator(script[end])) ++end;
    KeyEvent event;
    if (!ParseEvent(script.substr(i, end - i), event, error)) {
      events.clear();
      return false;
    }
    events.push_back(event);
    i = end;
  }
  return true;
}

}  // namespace platform
