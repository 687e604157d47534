// The exact shape of a trace line, {"pass":P,"key":K,"drawn":D,"visible":V}, checked
// field by field (no spaces, this key order, K a number or null, D true or false).
#pragma once

#include <optional>
#include <string>

namespace testing_support {

struct TraceFields {
  std::string pass, key, drawn, visible;
};

inline bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The fields of a line of exactly that shape, or nothing.
inline std::optional<TraceFields> SplitTraceLine(const std::string& line) {
  static const std::string kParts[] = {
      "{\"pass\":", ",\"key\":", ",\"drawn\":", ",\"visible\":", "}"};
  TraceFields f;
  std::string* const fields[] = {&f.pass, &f.key, &f.drawn, &f.visible};
  size_t at = 0;
  for (size_t i = 0; i < 4; ++i) {
    if (line.compare(at, kParts[i].size(), kParts[i]) != 0) return std::nullopt;
    at += kParts[i].size();
    const size_t end = i < 3 ? line.find(kParts[i + 1], at) : line.size() - 1;
    if (end == std::string::npos || end <= at) return std::nullopt;
    *fields[i] = line.substr(at, end - at);
    at = end;
  }
  if (line.compare(at, std::string::npos, "}") != 0) return std::nullopt;
  const bool keyOk = f.key == "null" || AllDigits(f.key[0] == '-' ? f.key.substr(1) : f.key);
  if (!AllDigits(f.pass) || !keyOk || (f.drawn != "true" && f.drawn != "false") ||
      !AllDigits(f.visible)) {
    return std::nullopt;
  }
  return f;
}

}  // namespace testing_support
