#include "platform/quoting.h"

namespace platform {

std::string BoundedInput(std::string_view text) {
  if (text.size() <= kQuotedInputBytes) return std::string(text);
  size_t cut = kQuotedInputBytes;
  // Back over UTF-8 continuation bytes, so that no character is split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "\xe2\x80\xa6";
}

std::string QuotedInput(std::string_view text) {
  return "\"" + BoundedInput(text) + "\"";
}

}  // namespace platform
