// SDL, loaded when a window is opened and not before. Linked in, its library and the
// dozens it pulls along (X11, Wayland, sound, input) would be mapped by the loader at the
// start of every run: a headless run, the model export, --help and every refused command
// line would pay several milliseconds for a window they never open. The program is compiled
// against SDL's headers and reaches its functions through the table below.
#pragma once

#include <SDL.h>

#include <string>

namespace platform {

// The library's name as the loader finds it: its soname, so that an installed runtime
// package is enough, without the development files; on Windows the DLL beside the program,
// on macOS the library's install name.
#if defined(_WIN32)
inline constexpr char kSdlLibrary[] = "SDL2.dll";
#elif defined(__APPLE__)
inline constexpr char kSdlLibrary[] = "libSDL2-2.0.0.dylib";
#else
inline constexpr char kSdlLibrary[] = "libSDL2-2.0.so.0";
#endif

// Every SDL function the window calls, one entry each.
#define VIEWER_SDL_FUNCTIONS(X)         \
  X(SDL_SetHint)                        \
  X(SDL_ResetHint)                      \
  X(SDL_InitSubSystem)                  \
  X(SDL_Quit)                           \
  X(SDL_GetError)                       \
  X(SDL_GetNumVideoDrivers)             \
  X(SDL_GetVideoDriver)                 \
  X(SDL_StopTextInput)                  \
  X(SDL_CreateWindow)                   \
  X(SDL_DestroyWindow)                  \
  X(SDL_SetWindowMinimumSize)           \
  X(SDL_ShowWindow)                     \
  X(SDL_SetWindowTitle)                 \
  X(SDL_SetWindowIcon)                  \
  X(SDL_SetWindowFullscreen)            \
  X(SDL_SetWindowSize)                  \
  X(SDL_SetWindowPosition)              \
  X(SDL_SetWindowBordered)              \
  X(SDL_GetWindowPosition)              \
  X(SDL_GetWindowSize)                  \
  X(SDL_GetWindowDisplayIndex)          \
  X(SDL_GetDisplayBounds)               \
  X(SDL_GetWindowBordersSize)           \
  X(SDL_GetWindowFlags)                 \
  X(SDL_GetDisplayUsableBounds)         \
  X(SDL_CreateRGBSurfaceWithFormatFrom) \
  X(SDL_FreeSurface)                    \
  X(SDL_CreateRenderer)                 \
  X(SDL_DestroyRenderer)                \
  X(SDL_GetRendererOutputSize)          \
  X(SDL_SetRenderTarget)                \
  X(SDL_SetRenderDrawColor)             \
  X(SDL_RenderClear)                    \
  X(SDL_RenderCopy)                     \
  X(SDL_RenderFillRect)                 \
  X(SDL_RenderFillRects)                \
  X(SDL_RenderPresent)                  \
  X(SDL_CreateTexture)                  \
  X(SDL_DestroyTexture)                 \
  X(SDL_SetTextureScaleMode)            \
  X(SDL_LockTexture)                    \
  X(SDL_UnlockTexture)                  \
  X(SDL_PumpEvents)                     \
  X(SDL_Delay)                          \
  X(SDL_PollEvent)                      \
  X(SDL_WaitEventTimeout)

// decltype names each function's type without referring to the symbol, so nothing here
// asks the linker for SDL.
struct SdlApi {
#define VIEWER_SDL_ENTRY(name) decltype(&::name) name = nullptr;
  VIEWER_SDL_FUNCTIONS(VIEWER_SDL_ENTRY)
#undef VIEWER_SDL_ENTRY
};

// Loads the library once and resolves every entry; the table lives until the process
// ends (SDL is never unloaded: its threads and atexit work may outlive a window). Null when
// the library or one of its functions cannot be had, with `reason` saying which.
const SdlApi* LoadSdl(std::string& reason);

// Loads the library and starts SDL's video with a driver that can show a window. On failure
// sets `reason` to what a user can act on (the library missing, no display, ...).
bool StartSdlVideo(std::string& reason);

// The table, once StartSdlVideo has loaded the library.
const SdlApi& Sdl();

}  // namespace platform
