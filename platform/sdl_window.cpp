// Placeholder until the window backend lands.
#include <cstdio>

#include "platform/window.h"

namespace platform {

int RunInWindow(const WindowOptions&, const viewer::Model&) {
  std::fputs("viewer: this build has no window yet; use --headless\n", stderr);
  return 1;
}

}  // namespace platform
