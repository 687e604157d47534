// Key scripts of any bytes: either events that a run can use or one line that says what is
// wrong, and nothing else. No exception may leave the parser. The same bytes as a keys file
// read as the script does, comments and a byte order mark aside.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_script.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view script, const std::string& error) {
  std::fprintf(stderr, "key_script_fuzzer: %s\n  script of %zu bytes\n  error [%s]\n", what,
               script.size(), error.c_str());
  std::abort();
}

bool IsSeparator(char c) {
  return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r';
}

// The script as --keys gives it; returns whether it was taken, with its events.
bool CheckScript(std::string_view script, std::vector<platform::KeyEvent>& events) {
  events = {platform::KeyEvent{7, true, {}}};  // must be cleared
  std::string error;
  bool ok = false;
  try {
    ok = platform::ParseKeyScript(script, events, error);
  } catch (...) {
    Fail("an exception left the parser", script, error);
  }
  if (!ok) {
    if (error.empty()) Fail("refused without a reason", script, error);
    if (error.find_first_of("\n\r") != std::string::npos)
      Fail("a reason of more than one line", script, error);
    if (!events.empty()) Fail("events left after a refusal", script, error);
    return false;
  }
  // Every event is one word of the script, so there are never more events than words.
  size_t words = 0;
  for (size_t i = 0; i < script.size(); ++i) {
    if (!IsSeparator(script[i]) && (i == 0 || IsSeparator(script[i - 1]))) ++words;
  }
  if (events.size() != words) Fail("events and words do not pair up", script, error);
  for (const platform::KeyEvent& event : events) {
    if (event.pass < 1 || event.pass > platform::kMaxScriptPass) {
      Fail("an event outside the passes a run can have", script, error);
    }
  }
  return true;
}

// The same bytes as a keys file: a refusal names its place, and without a comment or a byte
// order mark the file reads as the script did.
void CheckAsFile(std::string_view script, bool scriptOk,
                 const std::vector<platform::KeyEvent>& scriptEvents) {
  std::vector<platform::KeyEvent> events;
  std::string error;
  bool ok = false;
  try {
    ok = platform::ParseKeyFile(script, "keys", events, error);
  } catch (...) {
    Fail("an exception left the file parser", script, error);
  }
  if (!ok) {
    if (error.rfind("keys:", 0) != 0) Fail("a file's refusal without its place", script, error);
    if (error.find_first_of("\n\r") != std::string::npos) {
      Fail("a file's reason of more than one line", script, error);
    }
    if (!events.empty()) Fail("events left after a file's refusal", script, error);
  }
  const bool plain =
      script.find('#') == std::string_view::npos && !script.starts_with("\xef\xbb\xbf");
  if (plain && (ok != scriptOk || (ok && events != scriptEvents))) {
    Fail("a keys file without comments read otherwise than the script", script, error);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  std::vector<platform::KeyEvent> events;
  const bool ok = CheckScript(script, events);
  CheckAsFile(script, ok, events);
  return 0;
}
