// The emulated PC in a window: SDL2 shows its video memory through its DAC and brings the
// keyboard's events. This is the only file that calls SDL. SDL's own arithmetic (and that of
// the drivers it loads) is not the program's, so every call into it runs with the
// floating-point faults masked; the program's arithmetic keeps them unmasked.
#include <SDL.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "machine/exit_codes.h"
#include "machine/machine.h"
#include "platform/pc.h"
#include "platform/png_writer.h"
#include "platform/runtime.h"
#include "platform/sdl_keys.h"
#include "platform/signals.h"
#include "platform/window.h"
#include "platform/window_rules.h"

namespace platform {
namespace {

constexpr char kTitle[] = "viewer";

void ReportNoWindow(const std::string& reason) {
  std::fprintf(stderr, "viewer: cannot open a window: %s; use --headless to run without one\n",
               reason.c_str());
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
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // SIGINT is a break request, not a quit
  if (IsSet("SDL_VIDEODRIVER")) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    reason = SDL_GetError();
    return false;
  }
  std::string firstFailure;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const std::string driver = SDL_GetVideoDriver(i);
    if (driver == "offscreen" || driver == "dummy" || driver == "evdev") continue;
    // Without a runtime folder Wayland cannot be reached, and its library says so on stderr.
    if (driver == "wayland" && !IsSet("XDG_RUNTIME_DIR")) continue;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver.c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    if (!firstFailure.empty()) continue;
    // SDL's own words for it are only that the driver is "not available".
    if (driver == "x11" && IsSet("DISPLAY")) {
      firstFailure =
          std::string("the X display \"") + std::getenv("DISPLAY") + "\" cannot be reached";
    } else if (driver == "wayland" && IsSet("WAYLAND_DISPLAY")) {
      firstFailure = std::string("the Wayland display \"") + std::getenv("WAYLAND_DISPLAY") +
                     "\" cannot be reached";
    } else {
      firstFailure = SDL_GetError();
    }
  }
  SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
    reason = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  } else if (!firstFailure.empty()) {
    reason = firstFailure;
  } else {
    reason = "SDL has no video driver that shows a window";
  }
  return false;
}

class SdlMachine final : public EmulatedPc {
 public:
  SdlMachine(const WindowOptions& options, WindowObserver* observer)
      : options_(options), observer_(observer), pacer_(options.fps), keyboard_(Keyboard()) {}
  ~SdlMachine() override { CloseWindow(); }
  SdlMachine(const SdlMachine&) = delete;
  SdlMachine& operator=(const SdlMachine&) = delete;

 protected:
  void ModeSet(uint8_t mode) override;
  void DacLoaded() override;
  void Show(const uint8_t* pixels, const DacTable& dac) override;
  void KeyboardStarted() override;
  void Poll() override;
  void AwaitInput() override;

 private:
  void OpenWindow();
  void CloseWindow();
  void CreateTextures();
  void DestroyTextures();
  void Draw();
  void UploadFrame();
  void WaitUntil(FramePacer::Clock::time_point deadline);
  bool NextEvent(SDL_Event& event, int timeoutMs);
  void Handle(const SDL_Event& event);
  void ToggleFullscreen();
  void SaveScreenshot();

  WindowOptions options_;
  WindowObserver* observer_;
  FramePacer pacer_;
  WindowKeyboard keyboard_;
  bool frameStale_ = true;     // video memory or the DAC changed since the texture was filled
  bool redrawWanted_ = false;  // the window needs the picture again (DAC change, exposure)

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* frame_ = nullptr;  // 320 x 200, as video memory shows through the DAC
  SDL_Texture* step_ = nullptr;   // the whole-multiple enlargement of the sharp filter
  int stepWidth_ = 0;
  int stepHeight_ = 0;
};

void SdlMachine::ModeSet(uint8_t mode) {
  if (mode == machine::kModeGraphics) {
    frameStale_ = true;
    OpenWindow();
    Draw();
  } else if (mode == machine::kModeText) {
    CloseWindow();
  }
}

void SdlMachine::DacLoaded() {
  // As on a VGA, the picture on screen changes colour with the DAC, without a new frame.
  frameStale_ = true;
  redrawWanted_ = true;
}

void SdlMachine::Show(const uint8_t* pixels, const DacTable& dac) {
  frameStale_ = true;
  Draw();
  if (observer_ != nullptr) observer_->FramePresented(pixels, dac);
  // Only frames that are shown wait: abandoned passes never come here, so a burst of keys is
  // still worked off at once.
  WaitUntil(pacer_.Presented(FramePacer::Clock::now()));
}

void SdlMachine::KeyboardStarted() {
  FaultsMasked masked;
  SDL_StopTextInput();  // keys are taken as key events; no input method in between
}

void SdlMachine::Poll() {
  SDL_Event event;
  while (NextEvent(event, 0)) Handle(event);
  if (redrawWanted_) Draw();
}

void SdlMachine::AwaitInput() {
  SDL_Event event;
  // A bounded wait, so that an interrupt from the terminal is seen soon.
  if (NextEvent(event, 100)) Handle(event);
}

void SdlMachine::OpenWindow() {
  if (window_ != nullptr) return;
  const int scale = std::max(1, options_.scale);
  const int width = scale * machine::kScreenWidth;
  const int height =
      scale * (options_.squarePixels ? machine::kScreenHeight : machine::kScreenHeight * 6 / 5);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  std::string failure;
  {
    FaultsMasked masked;
    window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                               height, flags);
    if (window_ != nullptr) {
      SDL_SetWindowMinimumSize(window_, machine::kScreenWidth / 2, machine::kScreenHeight / 2);
      renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_TARGETTEXTURE);
    }
    if (renderer_ != nullptr) CreateTextures();
    if (frame_ == nullptr) failure = SDL_GetError();
  }
  if (!failure.empty()) {
    CloseWindow();
    ReportNoWindow(failure);
    throw machine::ProgramExit{machine::kExitNoWindow};
  }
}

void SdlMachine::CloseWindow() {
  FaultsMasked masked;
  DestroyTextures();
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  renderer_ = nullptr;
  window_ = nullptr;
}

// Callers mask the faults.
void SdlMachine::CreateTextures() {
  frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                             machine::kScreenWidth, machine::kScreenHeight);
  if (frame_ == nullptr) return;
  SDL_SetTextureScaleMode(frame_, options_.filter == WindowOptions::Filter::kLinear
                                      ? SDL_ScaleModeLinear
                                      : SDL_ScaleModeNearest);
  frameStale_ = true;
}

void SdlMachine::DestroyTextures() {
  if (step_ != nullptr) SDL_DestroyTexture(step_);
  if (frame_ != nullptr) SDL_DestroyTexture(frame_);
  step_ = nullptr;
  frame_ = nullptr;
  stepWidth_ = stepHeight_ = 0;
}

// Callers mask the faults.
void SdlMachine::UploadFrame() {
  const DacTable& dac = Dac();
  std::array<Uint32, 256> colours;
  for (size_t i = 0; i < colours.size(); ++i) {
    colours[i] = 0xff000000u | Uint32{Level8(dac[i].red)} << 16 |
                 Uint32{Level8(dac[i].green)} << 8 | Uint32{Level8(dac[i].blue)};
  }
  void* texels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(frame_, nullptr, &texels, &pitch) != 0) return;
  for (int y = 0; y < machine::kScreenHeight; ++y) {
    Uint32* row = reinterpret_cast<Uint32*>(static_cast<uint8_t*>(texels) + y * pitch);
    const uint8_t* source = VideoMemory().data() + y * machine::kScreenWidth;
    for (int x = 0; x < machine::kScreenWidth; ++x) row[x] = colours[source[x]];
  }
  SDL_UnlockTexture(frame_);
  frameStale_ = false;
}

void SdlMachine::Draw() {
  redrawWanted_ = false;
  if (renderer_ == nullptr || frame_ == nullptr) return;
  FaultsMasked masked;
  if (frameStale_) UploadFrame();
  int width = 0;
  int height = 0;
  if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) return;
  const PicturePlan plan = PlanPicture(width, height, options_.squarePixels);
  const SDL_Rect destination{plan.destination.x, plan.destination.y, plan.destination.w,
                             plan.destination.h};
  SDL_Texture* source = frame_;
  if (options_.filter == WindowOptions::Filter::kSharp && plan.stepWidth > 0) {
    if (step_ == nullptr || stepWidth_ != plan.stepWidth || stepHeight_ != plan.stepHeight) {
      if (step_ != nullptr) SDL_DestroyTexture(step_);
      step_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                plan.stepWidth, plan.stepHeight);
      stepWidth_ = plan.stepWidth;
      stepHeight_ = plan.stepHeight;
      if (step_ != nullptr) SDL_SetTextureScaleMode(step_, SDL_ScaleModeLinear);
    }
    // Without a target texture the picture is still shown, only less evenly.
    if (step_ != nullptr && SDL_SetRenderTarget(renderer_, step_) == 0) {
      SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
      source = step_;
    }
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, source, nullptr, &destination);
  SDL_RenderPresent(renderer_);
}

bool SdlMachine::NextEvent(SDL_Event& event, int timeoutMs) {
  TakeTerminalInterrupt();  // Ctrl+C in the terminal is a break request
  FaultsMasked masked;
  return (timeoutMs > 0 ? SDL_WaitEventTimeout(&event, timeoutMs) : SDL_PollEvent(&event)) != 0;
}

void SdlMachine::WaitUntil(FramePacer::Clock::time_point deadline) {
  using std::chrono::milliseconds;
  for (;;) {
    const auto now = FramePacer::Clock::now();
    if (now >= deadline) break;
    const auto left = std::chrono::ceil<milliseconds>(deadline - now);
    SDL_Event event;
    if (NextEvent(event, static_cast<int>(std::max<int64_t>(1, left.count())))) Handle(event);
    if (redrawWanted_) Draw();
  }
}

void SdlMachine::Handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      throw machine::ProgramExit{machine::kExitNormal};
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        throw machine::ProgramExit{machine::kExitNormal};
      }
      redrawWanted_ = true;  // exposed, resized, restored: show the picture again
      break;
    case SDL_RENDER_TARGETS_RESET:
      redrawWanted_ = true;
      break;
    case SDL_RENDER_DEVICE_RESET: {
      FaultsMasked masked;
      DestroyTextures();
      CreateTextures();
      redrawWanted_ = true;
      break;
    }
    case SDL_KEYDOWN:
      switch (keyboard_.KeyDown(event.key)) {
        case WindowKeyboard::Command::kNone:
          break;
        case WindowKeyboard::Command::kToggleFullscreen:
          ToggleFullscreen();
          break;
        case WindowKeyboard::Command::kScreenshot:
          SaveScreenshot();
          break;
      }
      break;
    default:
      break;
  }
}

void SdlMachine::ToggleFullscreen() {
  if (window_ == nullptr) return;
  FaultsMasked masked;
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  redrawWanted_ = true;
}

void SdlMachine::SaveScreenshot() {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(".", error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  const std::string name = NextScreenshotName(names);
  std::string failure;
  bool written = false;
  {
    FaultsMasked masked;  // the image library's arithmetic is not the program's either
    written = WriteFramePng(name, VideoMemory().data(), Dac(), options_.outputScale, failure);
  }
  if (!written) std::fprintf(stderr, "viewer: cannot save %s: %s\n", name.c_str(), failure.c_str());
}

// SIGINT as a break request for the run, and SDL shut down after it, however the run ends.
class WindowSession {
 public:
  WindowSession() = default;
  ~WindowSession() {
    FaultsMasked masked;
    SDL_Quit();
  }
  WindowSession(const WindowSession&) = delete;
  WindowSession& operator=(const WindowSession&) = delete;

 private:
  SignalWatch signals_{/*endingSignals=*/false};
};

}  // namespace

int RunInWindow(const WindowOptions& options, const viewer::Model& model,
                WindowObserver* observer) {
  std::string reason;
  if (!StartVideo(reason)) {
    {
      FaultsMasked masked;
      SDL_Quit();
    }
    ReportNoWindow(reason);
    return machine::kExitNoWindow;
  }
  WindowSession session;
  SdlMachine machine(options, observer);
  try {
    return viewer::RunProgram(machine, model, observer);
  } catch (const machine::ProgramExit& exit) {
    return exit.code;
  }
}

}  // namespace platform
