// A build without the window backend (VIEWER_WITH_SDL off) runs headless only.
#include <cstdio>

#include "machine/exit_codes.h"
#include "platform/window.h"

namespace platform {

bool WindowBuilt() {
  return false;
}

int RunInWindow(const WindowOptions&, const viewer::Model&, WindowObserver*) {
  std::fputs("viewer: this build has no window; use --headless\n", stderr);
  return machine::kExitNoWindow;
}

}  // namespace platform
