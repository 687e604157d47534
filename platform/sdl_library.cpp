#include "platform/sdl_library.h"

#include <dlfcn.h>

namespace platform {
namespace {

bool Resolve(void* library, const char* name, void*& entry, std::string& reason) {
  entry = dlsym(library, name);
  if (entry != nullptr) return true;
  reason =
      std::string(kSdlLibrary) + " has no " + name + ": an SDL 2 newer than this one is needed";
  return false;
}

bool Load(SdlApi& api, std::string& reason) {
  // Every symbol bound now: a library too old or broken fails here, not in the middle of a
  // run.
  void* library = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    reason = std::string("cannot load ") + kSdlLibrary + (why != nullptr ? ": " : "") +
             (why != nullptr ? why : "");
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

}  // namespace

const SdlApi* LoadSdl(std::string& reason) {
  static SdlApi api;
  static std::string failure;
  static const bool loaded = Load(api, failure);
  if (loaded) return &api;
  reason = failure;
  return nullptr;
}

}  // namespace platform
