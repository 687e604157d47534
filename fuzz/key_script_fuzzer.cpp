// Key scripts of any bytes: either events that a run can use or one line that says what is
// wrong, and nothing else. No exception may leave the parser.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  std::vector<platform::KeyEvent> events = {platform::KeyEvent{7, true, {}}};  // must be cleared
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
    return 0;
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
  return 0;
}
