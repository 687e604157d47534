#include "platform/sdl_library.h"

#include <cstdlib>

#include "platform/runtime.h"
#include "platform/system.h"

namespace platform {
namespace {

const SdlApi* g_sdl = nullptr;  // set once the library is loaded

bool Resolve(void* library, const char* name, void*& entry, std::string& reason) {
  entry = os::SharedLibraryFunction(library, name);
  if (entry != nullptr) return true;
  reason =
      std::string(kSdlLibrary) + " has no " + name + ": an SDL 2 newer than this one is needed";
  return false;
}

bool Load(SdlApi& api, std::string& reason) {
  std::string why;
  void* library = os::OpenSharedLibrary(kSdlLibrary, why);
  if (library == nullptr) {
    reason = std::string("cannot load ") + kSdlLibrary + (why.empty() ? "" : ": ") + why;
    return false;
  }
  void* entry = nullptr;
#define VIEWER_SDL_RESOLVE(name)                             \
  if (!Resolve(library, #name, entry, reason)) return false; \
  api.name = reinterpret_cast<decltype(api.name)>(entry);
  VIEWER_SDL_FUNCTIONS(VIEWER_SDL_RESOLVE)
#undef VIEWER_SDL_RESOLVE
  return true;
}

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Starts SDL's video. Left to itself SDL falls back on drivers that draw into memory and
// show nothing, and the program would then run unseen for ever; unless the user names a
// driver, only those that can show a window are tried.
bool StartVideo(std::string& reason) {
  FaultsMasked masked;
  Sdl().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // SIGINT is a break request, not a quit
  if (IsSet("SDL_VIDEODRIVER")) {
    if (Sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    reason = Sdl().SDL_GetError();
    return false;
  }
  std::string x11Failure, waylandFailure, otherFailure;
  for (int i = 0; i < Sdl().SDL_GetNumVideoDrivers(); ++i) {
    const std::string driver = Sdl().SDL_GetVideoDriver(i);
    if (driver == "offscreen" || driver == "dummy" || driver == "evdev") continue;
    // Without a runtime folder Wayland cannot be reached, and its library says so on stderr.
    if (driver == "wayland" && !IsSet("XDG_RUNTIME_DIR")) {
      if (IsSet("WAYLAND_DISPLAY") && waylandFailure.empty()) {
        waylandFailure = std::string("the Wayland display \"") + std::getenv("WAYLAND_DISPLAY") +
                         "\" cannot be reached: XDG_RUNTIME_DIR is not set";
      }
      continue;
    }
    Sdl().SDL_SetHint(SDL_HINT_VIDEODRIVER, driver.c_str());
    if (Sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    // SDL's own words for it are only that the driver is "not available": the display the
    // user named is said, and a driver whose display is not named says nothing.
    if (driver == "x11") {
      if (IsSet("DISPLAY") && x11Failure.empty()) {
        x11Failure =
            std::string("the X display \"") + std::getenv("DISPLAY") + "\" cannot be reached";
      }
    } else if (driver == "wayland") {
      if (IsSet("WAYLAND_DISPLAY") && waylandFailure.empty()) {
        waylandFailure = std::string("the Wayland display \"") + std::getenv("WAYLAND_DISPLAY") +
                         "\" cannot be reached";
      }
    } else if (otherFailure.empty()) {
      otherFailure = Sdl().SDL_GetError();
    }
  }
  Sdl().SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
    reason = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  } else if (!x11Failure.empty() || !waylandFailure.empty()) {
    reason = x11Failure.empty()       ? waylandFailure
             : waylandFailure.empty() ? x11Failure
                                      : x11Failure + ", and " + waylandFailure;
  } else if (!otherFailure.empty()) {
    reason = otherFailure;
  } else {
    reason = "SDL has no video driver that shows a window";
  }
  return false;
}

}  // namespace

const SdlApi& Sdl() {
  return *g_sdl;
}

bool StartSdlVideo(std::string& reason) {
  g_sdl = LoadSdl(reason);
  if (g_sdl == nullptr) return false;
  if (StartVideo(reason)) return true;
  FaultsMasked masked;
  Sdl().SDL_Quit();
  return false;
}

const SdlApi* LoadSdl(std::string& reason) {
  static SdlApi api;
  static std::string failure;
  static const bool loaded = Load(api, failure);
  if (loaded) return &api;
  reason = failure;
  return nullptr;
}

}  // namespace platform
