// The emulated PC in a window: SDL2 shows its video memory through its DAC and brings the
// keyboard's events. With sdl_library (SDL loaded and its video started) and sdl_placement
// (the window on the desktop), this is the only code that calls SDL, through the table that
// sdl_library loads when the window is wanted. SDL's own arithmetic (and that of the
// drivers it loads) is not the program's, so every call into it runs with the
// floating-point faults masked; the program's arithmetic keeps them unmasked.
#include <SDL.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "machine/exit_codes.h"
#include "machine/machine.h"
#include "platform/file_io.h"
#include "platform/gif_writer.h"
#include "platform/key_playback.h"
#include "platform/notice_text.h"
#include "platform/pc.h"
#include "platform/png_writer.h"
#include "platform/runtime.h"
#include "platform/sdl_keys.h"
#include "platform/sdl_library.h"
#include "platform/sdl_placement.h"
#include "platform/session_record.h"
#include "platform/signals.h"
#include "platform/window.h"
#include "platform/window_icon.h"
#include "platform/window_rules.h"
#include "viewer_version.h"

namespace platform {
namespace {

constexpr char kTitle[] = "viewer " VIEWER_VERSION;
// How long the title tells of a screenshot.
constexpr std::chrono::seconds kNoticeTime{3};

void ReportNoWindow(const std::string& reason) {
  std::fprintf(stderr, "viewer: cannot open a window: %s; use --headless to run without one\n",
               reason.c_str());
}

class SdlMachine final : public EmulatedPc {
 public:
  SdlMachine(const WindowOptions& options, WindowObserver* observer)
      : options_(options),
        observer_(observer),
        pacer_(options.fps),
        keyboard_(Keyboard()),
        script_(options.keys) {}
  ~SdlMachine() override {
    Keyboard().SetObserver(nullptr);
    FinishCapture();  // however the program ends, what was captured is kept
    CloseWindow();
  }
  SdlMachine(const SdlMachine&) = delete;
  SdlMachine& operator=(const SdlMachine&) = delete;

  // The keyboard tests and the passes, for the key script played in and the one recorded.
  bool KeyWaiting() override;
  void PassBegins(int64_t pass) override;
  void DrawTestComes() override;
  // The session so far, for the line that says how to replay it.
  const SessionRecorder& Recorder() const { return recorder_; }

 protected:
  void ModeSet(uint8_t mode) override;
  void DacLoaded() override;
  void Show(const uint8_t* pixels, const DacTable& dac) override;
  void KeyboardStarted() override;
  void Poll() override;
  void AwaitInput() override;

 private:
  void OpenWindow();
  void SetIcon();
  void StartRecording();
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
  void SetNotice(const std::string& notice);
  void Pause();
  void ToggleCapture();
  void CaptureFrame(const uint8_t* pixels, const DacTable& dac);
  void FinishCapture();
  std::string Title() const;
  void UpdateTitle();
  std::string OverlayText() const;
  void DrawNotice(const std::string& text, const PixelRect& picture);

  WindowOptions options_;
  WindowObserver* observer_;
  FramePacer pacer_;
  WindowKeyboard keyboard_;
  KeyPlayback script_;
  SessionRecorder recorder_;
  bool titleNoticeShown_ = false;
  std::string notice_;
  std::string shownTitle_ = kTitle;
  bool paused_ = false;
  std::optional<GifWriter> capture_;  // the shown frames going into captureName_
  std::string captureName_;
  int64_t capturedFrames_ = 0;
  FullScreenToggle fullScreen_;
  FramePacer::Clock::time_point titleNoticeEnds_{};
  bool frameStale_ = true;     // video memory or the DAC changed since the texture was filled
  bool redrawWanted_ = false;  // the window needs the picture again (DAC change, exposure)

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* frame_ = nullptr;  // 320 x 200, as video memory shows through the DAC
  SDL_Texture* step_ = nullptr;   // the whole-multiple enlargement of the sharp filter
  int stepWidth_ = 0;
  int stepHeight_ = 0;
};

bool SdlMachine::KeyWaiting() {
  const bool waiting = EmulatedPc::KeyWaiting();
  recorder_.KeyboardTested();
  return waiting;
}

void SdlMachine::PassBegins(int64_t pass) {
  recorder_.PassBegins(pass);
  script_.PassBegins(pass, Keyboard());
  UpdateTitle();
}

void SdlMachine::DrawTestComes() {
  recorder_.DrawTestComes();
  script_.DrawTestComes(Keyboard());
  UpdateTitle();
}

void SdlMachine::ModeSet(uint8_t mode) {
  if (mode == machine::kModeGraphics) {
    frameStale_ = true;
    OpenWindow();
    StartRecording();
    Draw();
  } else if (mode == machine::kModeText) {
    FinishCapture();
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
  CaptureFrame(pixels, dac);
  if (observer_ != nullptr) observer_->FramePresented(pixels, dac);
  // Only frames that are shown wait: abandoned passes never come here, so a burst of keys is
  // still worked off at once.
  WaitUntil(pacer_.Presented(FramePacer::Clock::now()));
}

void SdlMachine::KeyboardStarted() {
  FaultsMasked masked;
  Sdl().SDL_StopTextInput();  // keys are taken as key events; no input method in between
}

void SdlMachine::Poll() {
  if (observer_ != nullptr) observer_->KeyboardLookComes();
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
  // Made as a window and then toggled, so that full screen works where no window manager
  // makes it, and the window has its place to go back to.
  // Hidden until the renderer is made: making it may make the window anew for its own kind
  // of surface, which would lose the size hints, the icon and the place set before.
  const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  std::string failure;
  {
    FaultsMasked masked;
    const WindowPlan plan = PlanWindow(options_.scale, options_.squarePixels);
    const WindowSize size = SizeAtScale(plan.scale, options_.squarePixels);
    window_ = Sdl().SDL_CreateWindow(kTitle, plan.x, plan.y, size.w, size.h, flags);
    if (window_ != nullptr) {
      renderer_ = Sdl().SDL_CreateRenderer(window_, -1, SDL_RENDERER_TARGETTEXTURE);
    }
    if (renderer_ != nullptr) {
      // Below the picture's own size nothing of it could be made out.
      const WindowSize smallest = SizeAtScale(1, options_.squarePixels);
      Sdl().SDL_SetWindowMinimumSize(window_, smallest.w, smallest.h);
      SetIcon();
      Sdl().SDL_ShowWindow(window_);
      // The frame comes once the window manager has the window on screen.
      SettleWindow(window_, plan, options_.squarePixels, !options_.fullscreen);
      if (options_.fullscreen) fullScreen_.Toggle(window_);
      CreateTextures();
    }
    if (frame_ == nullptr) failure = Sdl().SDL_GetError();
  }
  if (!failure.empty()) {
    CloseWindow();
    ReportNoWindow(failure);
    throw machine::ProgramExit{machine::kExitNoWindow};
  }
}

// The model as the program draws it, in the desktop's task list and title bar. Callers mask
// the faults.
void SdlMachine::SetIcon() {
  const WindowIcon icon = TheWindowIcon();
  SDL_Surface* surface = Sdl().SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint32_t*>(icon.argb), icon.size, icon.size, 32, icon.size * 4,
      SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) return;
  Sdl().SDL_SetWindowIcon(window_, surface);
  Sdl().SDL_FreeSurface(surface);
}

void SdlMachine::StartRecording() {
  if (options_.recordPath.empty() || recorder_.IsOpen()) return;
  std::string error;
  if (!recorder_.Open(options_.recordPath, error, options_.overwrite)) {
    std::fprintf(stderr, "viewer: %s\n", OneLine(error).c_str());
    throw machine::ProgramExit{machine::kExitOutputFailed};
  }
  Keyboard().SetObserver(&recorder_);
}

void SdlMachine::CloseWindow() {
  FaultsMasked masked;
  DestroyTextures();
  if (renderer_ != nullptr) Sdl().SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) Sdl().SDL_DestroyWindow(window_);
  renderer_ = nullptr;
  window_ = nullptr;
}

// Callers mask the faults.
void SdlMachine::CreateTextures() {
  frame_ = Sdl().SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   machine::kScreenWidth, machine::kScreenHeight);
  if (frame_ == nullptr) return;
  Sdl().SDL_SetTextureScaleMode(frame_, options_.filter == WindowOptions::Filter::kLinear
                                            ? SDL_ScaleModeLinear
                                            : SDL_ScaleModeNearest);
  frameStale_ = true;
}

void SdlMachine::DestroyTextures() {
  if (step_ != nullptr) Sdl().SDL_DestroyTexture(step_);
  if (frame_ != nullptr) Sdl().SDL_DestroyTexture(frame_);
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
  if (Sdl().SDL_LockTexture(frame_, nullptr, &texels, &pitch) != 0) return;
  for (int y = 0; y < machine::kScreenHeight; ++y) {
    Uint32* row = reinterpret_cast<Uint32*>(static_cast<uint8_t*>(texels) + y * pitch);
    const uint8_t* source = VideoMemory().data() + y * machine::kScreenWidth;
    for (int x = 0; x < machine::kScreenWidth; ++x) row[x] = colours[source[x]];
  }
  Sdl().SDL_UnlockTexture(frame_);
  frameStale_ = false;
}

void SdlMachine::Draw() {
  redrawWanted_ = false;
  if (renderer_ == nullptr || frame_ == nullptr) return;
  FaultsMasked masked;
  if (frameStale_) UploadFrame();
  int width = 0;
  int height = 0;
  if (Sdl().SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) return;
  const PicturePlan plan = PlanPicture(width, height, options_.squarePixels);
  const SDL_Rect destination{plan.destination.x, plan.destination.y, plan.destination.w,
                             plan.destination.h};
  SDL_Texture* source = frame_;
  if (options_.filter == WindowOptions::Filter::kSharp && plan.stepWidth > 0) {
    if (step_ == nullptr || stepWidth_ != plan.stepWidth || stepHeight_ != plan.stepHeight) {
      if (step_ != nullptr) Sdl().SDL_DestroyTexture(step_);
      step_ = Sdl().SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                      plan.stepWidth, plan.stepHeight);
      stepWidth_ = plan.stepWidth;
      stepHeight_ = plan.stepHeight;
      if (step_ != nullptr) Sdl().SDL_SetTextureScaleMode(step_, SDL_ScaleModeLinear);
    }
    // Without a target texture the picture is still shown, only less evenly.
    if (step_ != nullptr && Sdl().SDL_SetRenderTarget(renderer_, step_) == 0) {
      Sdl().SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
      Sdl().SDL_SetRenderTarget(renderer_, nullptr);
      source = step_;
    }
  }
  Sdl().SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  Sdl().SDL_RenderClear(renderer_);
  Sdl().SDL_RenderCopy(renderer_, source, nullptr, &destination);
  if (const std::string overlay = OverlayText(); !overlay.empty()) {
    DrawNotice(overlay, plan.destination);
  }
  Sdl().SDL_RenderPresent(renderer_);
}

bool SdlMachine::NextEvent(SDL_Event& event, int timeoutMs) {
  TakeTerminalInterrupt();  // Ctrl+C in the terminal is a break request
  FaultsMasked masked;
  if (titleNoticeShown_ && FramePacer::Clock::now() >= titleNoticeEnds_) {
    titleNoticeShown_ = false;
    UpdateTitle();
    redrawWanted_ = true;  // the notice goes from the picture too
  }
  return (timeoutMs > 0 ? Sdl().SDL_WaitEventTimeout(&event, timeoutMs)
                        : Sdl().SDL_PollEvent(&event)) != 0;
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
      // While a script plays, the keyboard is its own; the platform's keys and a break
      // still come through.
      if (!script_.Done() &&
          InterpretKeyDown(event.key.keysym).kind == KeyDownMeaning::Kind::kKey) {
        break;
      }
      switch (keyboard_.KeyDown(event.key)) {
        case WindowKeyboard::Command::kNone:
          break;
        case WindowKeyboard::Command::kToggleFullscreen:
          ToggleFullscreen();
          break;
        case WindowKeyboard::Command::kScreenshot:
          SaveScreenshot();
          break;
        case WindowKeyboard::Command::kPause:
          Pause();
          break;
        case WindowKeyboard::Command::kCapture:
          ToggleCapture();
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
  fullScreen_.Toggle(window_);
  redrawWanted_ = true;
}

// Two windows may share a folder: a name taken meanwhile by the other is never replaced,
// the next free number is taken instead.
void SdlMachine::SaveScreenshot() {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(".", error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::string name = NextScreenshotName(names);
  std::string failure;
  bool written = false;
  {
    FaultsMasked masked;  // the image library's arithmetic is not the program's either
    PendingFile file;
    if (EncodeFramePng(file, name, VideoMemory().data(), Dac(), options_.outputScale, failure)) {
      bool exists = true;
      for (int attempt = 0; attempt < 1000 && exists && !written; ++attempt) {
        written = file.CommitNewAs(name, exists, failure);
        if (exists) {
          names.push_back(name);
          name = NextScreenshotName(names);
        }
      }
    }
  }
  if (!written) {
    std::fprintf(stderr, "viewer: %s\n", OneLine("cannot save " + name + ": " + failure).c_str());
  }
  SetNotice(written ? "saved " + name : "screenshot failed: " + failure);
}

// Ctrl+F6: from the next frame shown on, every frame goes into viewer-NNNN.gif beside the
// screenshots, at --output-scale, until Ctrl+F6 again (or the end of the program).
void SdlMachine::ToggleCapture() {
  if (capture_) {
    FinishCapture();
    return;
  }
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(".", error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  captureName_ = NextScreenshotName(names, ".gif");
  capturedFrames_ = 0;
  std::string failure;
  capture_.emplace(options_.outputScale);
  bool opened = false;
  {
    FaultsMasked masked;
    opened = capture_->Open(captureName_, failure);
  }
  if (!opened) {
    capture_.reset();
    std::fprintf(stderr, "viewer: cannot record %s: %s\n", captureName_.c_str(), failure.c_str());
    SetNotice("recording failed: " + failure);
    return;
  }
  UpdateTitle();  // which says so while it lasts
}

void SdlMachine::CaptureFrame(const uint8_t* pixels, const DacTable& dac) {
  if (!capture_) return;
  std::string failure;
  bool added = false;
  {
    FaultsMasked masked;
    added = capture_->AddFrame(pixels, dac, failure);
  }
  if (added) {
    ++capturedFrames_;
    return;
  }
  capture_->Discard();
  capture_.reset();
  std::fprintf(stderr, "viewer: cannot record %s: %s\n", captureName_.c_str(), failure.c_str());
  SetNotice("recording failed: " + failure);
}

void SdlMachine::FinishCapture() {
  if (!capture_) return;
  std::string failure;
  bool finished = false;
  {
    FaultsMasked masked;
    finished = capture_->Finish(VideoMemory().data(), Dac(), failure);
  }
  capture_.reset();
  if (!finished) {
    std::fprintf(stderr, "viewer: cannot save %s: %s\n", captureName_.c_str(), failure.c_str());
    SetNotice("recording failed: " + failure);
    return;
  }
  SetNotice("saved " + captureName_ + " (" + std::to_string(capturedFrames_) + " frames)");
}

// A word in the title for a while: the one place a user looking at the window sees it.
void SdlMachine::SetNotice(const std::string& notice) {
  if (window_ == nullptr) return;
  notice_ = notice;
  titleNoticeShown_ = true;
  titleNoticeEnds_ = FramePacer::Clock::now() + kNoticeTime;
  UpdateTitle();
}

// The title says the state the keyboard is in: the machine paused, or a key script playing
// (the user's keys go nowhere meanwhile); then the notice, for a while.
std::string SdlMachine::Title() const {
  std::string title = kTitle;
  if (paused_) {
    title += " - paused: any key goes on";
  } else if (!script_.Done()) {
    title += " - playing the key script: your keys wait for its end";
  }
  if (capture_) title += " - recording " + captureName_ + " (Ctrl+F6 ends it)";
  if (titleNoticeShown_) title += " - " + notice_;
  return title;
}

void SdlMachine::UpdateTitle() {
  if (window_ == nullptr) return;
  std::string title = Title();
  if (title == shownTitle_) return;
  shownTitle_ = std::move(title);
  // What the title says beyond the name is drawn over the picture as well.
  redrawWanted_ = true;
  FaultsMasked masked;
  Sdl().SDL_SetWindowTitle(window_, shownTitle_.c_str());
}

// The state and the notice, as drawn over the picture: full screen shows no title.
std::string SdlMachine::OverlayText() const {
  std::string text;
  if (paused_) text = "paused: any key goes on";
  if (capture_) text += (text.empty() ? "" : " - ") + ("recording " + captureName_);
  if (titleNoticeShown_) text += (text.empty() ? "" : " - ") + notice_;
  return text;
}

// On the window only, after the picture: the frame buffer and the pictures saved from it
// never hold it. Callers mask the faults.
void SdlMachine::DrawNotice(const std::string& text, const PixelRect& picture) {
  int dot = 1;
  std::string_view shown = text;
  const PixelRect box = NoticeBox(shown, picture, dot);
  const SDL_Rect background{box.x, box.y, box.w, box.h};
  Sdl().SDL_SetRenderDrawColor(renderer_, 32, 32, 32, 255);
  Sdl().SDL_RenderFillRect(renderer_, &background);
  std::vector<SDL_Rect> dots;
  for (const PixelRect& d : NoticeDots(shown, dot)) {
    dots.push_back(SDL_Rect{box.x + 2 * dot + d.x, box.y + 2 * dot + d.y, d.w, d.h});
  }
  Sdl().SDL_SetRenderDrawColor(renderer_, 255, 255, 255, 255);
  Sdl().SDL_RenderFillRects(renderer_, dots.data(), static_cast<int>(dots.size()));
}

// Pause halts the PC where it is, as its keyboard handler does: nothing runs until the next
// key, which ends the pause and goes nowhere. The window's own keys still act meanwhile, and
// a break (Ctrl+Break in the window, Ctrl+C in the terminal) ends the pause as itself. No
// key enters the buffer and no pass runs, so a recording and its replay stay exact.
void SdlMachine::Pause() {
  paused_ = true;
  UpdateTitle();
  Draw();
  const bool waitingBefore = Keyboard().KeyWaiting();
  const int countBefore = Keyboard().Count();
  for (;;) {
    if (Keyboard().Count() != countBefore || Keyboard().KeyWaiting() != waitingBefore) break;
    SDL_Event event;
    if (!NextEvent(event, 100)) {
      if (redrawWanted_) Draw();
      continue;
    }
    if (event.type != SDL_KEYDOWN) {
      Handle(event);  // the window closed, exposed, resized
      if (redrawWanted_) Draw();
      continue;
    }
    const KeyDownMeaning::Kind kind = InterpretKeyDown(event.key.keysym).kind;
    if (kind == KeyDownMeaning::Kind::kKey) break;  // swallowed
    if (kind == KeyDownMeaning::Kind::kPause || kind == KeyDownMeaning::Kind::kNone) continue;
    Handle(event);  // the break, full screen, a screenshot
  }
  paused_ = false;
  UpdateTitle();
}

// SIGINT as a break request for the run, and SDL shut down after it, however the run ends.
class WindowSession {
 public:
  WindowSession() = default;
  ~WindowSession() {
    FaultsMasked masked;
    Sdl().SDL_Quit();
  }
  WindowSession(const WindowSession&) = delete;
  WindowSession& operator=(const WindowSession&) = delete;

 private:
  SignalWatch signals_{/*endingSignals=*/false};
};

// The line that tells a user how to replay a recorded session.
void ReportRecording(const WindowOptions& options, const SessionRecorder& recorder) {
  if (!recorder.IsOpen()) return;
  std::fprintf(stderr, "viewer: %lld passes recorded in %s; %s writes their frames again\n",
               static_cast<long long>(recorder.Passes()), options.recordPath.c_str(),
               ReplayCommand(options.recordPath, recorder.Passes()).c_str());
}

}  // namespace

bool WindowBuilt() {
  return true;
}

int RunInWindow(const WindowOptions& options, const viewer::Model& model,
                WindowObserver* observer) {
  std::string reason;
  if (!options.recordPath.empty() && !CheckOutputFile("--record", options.recordPath, reason)) {
    std::fprintf(stderr, "viewer: %s\n", OneLine(reason).c_str());
    return machine::kExitUsage;
  }
  // Refused before the window opens; the file's creation refuses it again should one appear
  // meanwhile.
  std::error_code unknown;
  if (!options.recordPath.empty() && !options.overwrite &&
      std::filesystem::symlink_status(options.recordPath, unknown).type() !=
          std::filesystem::file_type::not_found &&
      !unknown) {
    std::fprintf(stderr,
                 "viewer: --record: %s exists already; add --overwrite to replace it, or name "
                 "another file\n",
                 OneLine(options.recordPath).c_str());
    return machine::kExitUsage;
  }
  if (!StartSdlVideo(reason)) {
    ReportNoWindow(reason);
    return machine::kExitNoWindow;
  }
  WindowSession session;
  SdlMachine machine(options, observer);
  int code = machine::kExitNormal;
  try {
    code = viewer::RunProgram(machine, model, observer);
  } catch (const machine::ProgramExit& exit) {
    code = exit.code;
  }
  ReportRecording(options, machine.Recorder());
  return code;
}

}  // namespace platform
