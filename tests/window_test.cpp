// The program in the window from end to end, on SDL's dummy video driver (or whatever
// SDL_VIDEODRIVER names): key events pushed into SDL's queue while the program runs, the
// frames it shows, what it writes and how it ends.
#include "platform/window.h"

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "image_readers.h"
#include "machine/exit_codes.h"
#include "numbers/numbers.h"
#include "platform/headless_machine.h"
#include "platform/key_script.h"
#include "platform/obj_mesh.h"
#include "platform/output_scale.h"
#include "platform/runtime.h"
#include "platform/window_rules.h"
#include "run_process.h"
#include "temp_dir.h"
#include "viewer/model.h"
#include "viewer/program.h"
#include "viewer_version.h"

namespace {

using platform::DacTable;
using Frame = std::vector<uint8_t>;

// A window that shows nothing on any desktop, unless the one running the tests asks for one.
const bool kDriverChosen = [] {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  return true;
}();

// Records the run, and lets a test act after a given frame has been shown.
class Recording : public platform::WindowObserver {
 public:
  std::function<void(int frame)> afterFrame;  // frame numbered from 1
  std::function<void(int look)> beforeLook;   // each look at the keyboard, numbered from 1
  int looks = 0;
  std::vector<Frame> frames;
  std::vector<DacTable> dacs;
  std::vector<viewer::PassReport> passes;

  void PassEnded(const viewer::PassReport& report) override { passes.push_back(report); }
  void FramePresented(const uint8_t* pixels, const DacTable& dac) override {
    frames.emplace_back(pixels, pixels + machine::kVideoBytes);
    dacs.push_back(dac);
    if (afterFrame) afterFrame(static_cast<int>(frames.size()));
  }
  void KeyboardLookComes() override {
    ++looks;
    if (beforeLook) beforeLook(looks);
  }

  std::vector<int> KeysRead() const {
    std::vector<int> keys;
    for (const viewer::PassReport& pass : passes) {
      if (pass.key) keys.push_back(*pass.key);
    }
    return keys;
  }
};

void Push(SDL_Event event) {
  platform::FaultsMasked masked;
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

void PushKey(SDL_Scancode scancode, uint16_t modifiers = KMOD_NONE) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = SDL_SCANCODE_TO_KEYCODE(scancode);
  event.key.keysym.mod = modifiers;
  Push(event);
}

platform::WindowOptions Unpaced() {
  platform::WindowOptions options;
  options.fps = 0;  // the tests have no time to lose
  options.scale = 1;
  return options;
}

// What a stretch of code writes to standard output or standard error.
class StreamCapture {
 public:
  StreamCapture(std::FILE* stream, int fd) : stream_(stream), fd_(fd), file_(std::tmpfile()) {
    std::fflush(stream_);
    saved_ = dup(fd_);
    dup2(fileno(file_), fd_);
  }
  ~StreamCapture() {
    Restore();
    std::fclose(file_);
  }
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;
  std::string Text() {
    Restore();
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stream_);
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
  }
  std::FILE* stream_;
  int fd_;
  std::FILE* file_;
  int saved_ = -1;
};

struct StdoutCapture : StreamCapture {
  StdoutCapture() : StreamCapture(stdout, STDOUT_FILENO) {}
};
struct StderrCapture : StreamCapture {
  StderrCapture() : StreamCapture(stderr, STDERR_FILENO) {}
};

// The same keys through the headless machine, for the frames the program must show.
std::vector<Frame> HeadlessFrames(const std::string& script, DacTable& dac,
                                  const viewer::Model& model = viewer::BuiltInModel()) {
  struct Sink : platform::FrameSink {
    std::vector<Frame> frames;
    void FrameShown(int64_t, const uint8_t* pixels, const DacTable&) override {
      frames.emplace_back(pixels, pixels + machine::kVideoBytes);
    }
  } sink;
  platform::HeadlessMachine::Options options;
  std::string error;
  EXPECT_TRUE(platform::ParseKeyScript(script, options.keys, error)) << error;
  options.passLimit = 100;
  options.sink = &sink;
  options.console = nullptr;
  platform::HeadlessMachine machine(options);
  EXPECT_EQ(viewer::RunProgram(machine, model), 0);
  dac = machine.Dac();
  return sink.frames;
}

TEST(Window, RightTurnsTheModelFrameByFrameAndEscEndsAfterOneMoreFrame) {
  Recording run;
  run.afterFrame = [](int frame) {
    if (frame == 1) PushKey(SDL_SCANCODE_RIGHT);
    if (frame == 4) PushKey(SDL_SCANCODE_ESCAPE);
  };
  StdoutCapture out;
  EXPECT_EQ(platform::RunInWindow(Unpaced(), viewer::BuiltInModel(), &run), 0);
  EXPECT_EQ(out.Text(), "");

  EXPECT_EQ(run.KeysRead(), (std::vector<int>{-77, 27}));
  ASSERT_EQ(run.frames.size(), 5u);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_NE(run.frames[i], run.frames[i - 1]) << "frame " << i + 1 << " did not turn";
  }
  EXPECT_EQ(run.frames[4], run.frames[3]) << "Esc stops the turn before its frame";

  // Exactly the frames and colours the program shows on the headless machine.
  DacTable dac{};
  const std::vector<Frame> expected = HeadlessFrames("2:Right 5:Esc", dac);
  EXPECT_TRUE(run.frames == expected);
  EXPECT_EQ(run.dacs.back(), dac);
}

// A model of one's own, read and fitted as --model FILE --fit does, shows in the window the
// frames it shows headless.
TEST(Window, AModelOfOnesOwnShowsTheHeadlessFrames) {
  viewer::Model model;
  std::string error;
  ASSERT_TRUE(
      platform::ModelForRun(testing_support::DataPath("models/torus.obj"), true, model, error))
      << error;
  Recording run;
  run.afterFrame = [](int frame) {
    if (frame == 1) PushKey(SDL_SCANCODE_UP);
    if (frame == 6) PushKey(SDL_SCANCODE_ESCAPE);
  };
  EXPECT_EQ(platform::RunInWindow(Unpaced(), model, &run), 0);
  DacTable dac{};
  const std::vector<Frame> expected = HeadlessFrames("2:Up 7:Esc", dac, model);
  ASSERT_EQ(run.frames.size(), 7u);
  EXPECT_TRUE(run.frames == expected);
  EXPECT_NE(run.frames[5], run.frames[0]) << "the model turned";
}

TEST(Window, CtrlBreakWritesCaretCAndEndsWith255) {
  Recording run;
  run.afterFrame = [](int frame) {
    if (frame == 1) PushKey(SDL_SCANCODE_RIGHT);
    if (frame == 2) PushKey(SDL_SCANCODE_PAUSE, KMOD_LCTRL);
    if (frame == 3) PushKey(SDL_SCANCODE_ESCAPE);  // only if the break went unheard
  };
  StdoutCapture out;
  EXPECT_EQ(platform::RunInWindow(Unpaced(), viewer::BuiltInModel(), &run), machine::kExitBreak);
  EXPECT_EQ(out.Text(), "^C\n");
  EXPECT_EQ(run.frames.size(), 2u) << "the program ends where it reads the break";
  EXPECT_EQ(run.KeysRead(), std::vector<int>{-77});
}

TEST(Window, AnInterruptFromTheTerminalIsABreakRequest) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  sigaction(SIGINT, &ignore, &before);

  Recording run;
  run.afterFrame = [](int frame) {
    if (frame == 2) raise(SIGINT);
    if (frame == 3) PushKey(SDL_SCANCODE_ESCAPE);  // only if the interrupt went unheard
  };
  StdoutCapture out;
  EXPECT_EQ(platform::RunInWindow(Unpaced(), viewer::BuiltInModel(), &run), machine::kExitBreak);
  EXPECT_EQ(out.Text(), "^C\n");
  EXPECT_EQ(run.frames.size(), 2u);

  // The run's handler is gone with the run.
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
  sigaction(SIGINT, &before, nullptr);
}

TEST(Window, ClosingTheWindowEndsTheProgramAtOnceWithZero) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  for (const SDL_Event& event : {quit, close}) {
    Recording run;
    run.afterFrame = [&](int frame) {
      if (frame == 1) PushKey(SDL_SCANCODE_RIGHT);
      if (frame == 3) Push(event);
      if (frame == 4) PushKey(SDL_SCANCODE_ESCAPE);  // only if the close went unheard
    };
    StdoutCapture out;
    EXPECT_EQ(platform::RunInWindow(Unpaced(), viewer::BuiltInModel(), &run), 0);
    EXPECT_EQ(out.Text(), "");
    EXPECT_EQ(run.frames.size(), 3u);
  }
}

// What the window shows, read back from the renderer that drew it.
Frame ReadBackWindow(int& width, int& height) {
  platform::FaultsMasked masked;
  SDL_Window* window = nullptr;
  for (Uint32 id = 1; id < 256 && window == nullptr; ++id) window = SDL_GetWindowFromID(id);
  if (window == nullptr) return {};
  SDL_Renderer* renderer = SDL_GetRenderer(window);
  SDL_RendererInfo info{};
  if (renderer == nullptr || SDL_GetRendererInfo(renderer, &info) != 0) return {};
  // Only a software renderer keeps the picture after presenting it.
  if (std::string(info.name) != "software") return {};
  SDL_GetRendererOutputSize(renderer, &width, &height);
  Frame argb(static_cast<size_t>(width) * height * 4);
  if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, argb.data(), width * 4) !=
      0) {
    return {};
  }
  return argb;
}

TEST(Window, WholeMultiplesShowEachPixelAsABlockInTheDacsColour) {
  using Filter = platform::WindowOptions::Filter;
  for (const Filter filter : {Filter::kNearest, Filter::kSharp}) {
    SCOPED_TRACE(filter == Filter::kNearest ? "nearest" : "sharp");
    platform::WindowOptions options = Unpaced();
    options.scale = 2;
    options.squarePixels = true;
    options.filter = filter;
    Recording run;
    Frame shown;
    int width = 0;
    int height = 0;
    run.afterFrame = [&](int frame) {
      if (frame == 1) PushKey(SDL_SCANCODE_ESCAPE);
      shown = ReadBackWindow(width, height);
    };
    EXPECT_EQ(platform::RunInWindow(options, viewer::BuiltInModel(), &run), 0);
    if (shown.empty()) GTEST_SKIP() << "this video driver's picture cannot be read back";
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 400);
    const Frame& frame = run.frames.back();
    const DacTable& dac = run.dacs.back();
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const platform::DacColour colour = dac[frame[(y / 2) * machine::kScreenWidth + x / 2]];
        const uint8_t* texel = &shown[(static_cast<size_t>(y) * width + x) * 4];  // B G R A
        if (texel[2] != platform::Level8(colour.red) ||
            texel[1] != platform::Level8(colour.green) ||
            texel[0] != platform::Level8(colour.blue)) {
          ++wrong;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    // The picture is the model, not a blank screen.
    EXPECT_NE(std::count(frame.begin(), frame.end(), 0), machine::kVideoBytes);
  }
}

// The RGB pixels of a PNG file, and whether it is an indexed image.
bool ReadPng(const std::string& path, std::vector<uint8_t>& rgb, bool& indexed, int& width,
             int& height) {
  platform::FaultsMasked masked;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  indexed = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  image.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

TEST(Window, PrintScreenAndCtrlF5SaveTheFrameOnScreenAsTheNextNumberedPng) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("window_test_" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  std::ofstream(folder / "viewer-0007.png") << "not a picture, but it has the number";

  Recording run;
  run.afterFrame = [](int frame) {
    if (frame == 1) PushKey(SDL_SCANCODE_RIGHT);
    if (frame == 2) PushKey(SDL_SCANCODE_PRINTSCREEN);
    if (frame == 3) PushKey(SDL_SCANCODE_F5, KMOD_RCTRL);
    if (frame == 4) PushKey(SDL_SCANCODE_ESCAPE);
  };
  const int code = platform::RunInWindow(Unpaced(), viewer::BuiltInModel(), &run);
  fs::current_path(before);

  EXPECT_EQ(code, 0);
  // The platform's keys do not reach the program: the model went on turning.
  EXPECT_EQ(run.KeysRead(), (std::vector<int>{-77, 27}));
  ASSERT_EQ(run.frames.size(), 5u);
  EXPECT_EQ(std::ifstream(folder / "viewer-0007.png").peek(), 'n') << "overwritten";
  const struct {
    const char* name;
    size_t frame;  // the frame on screen when the key came
  } saved[] = {{"viewer-0008.png", 1}, {"viewer-0009.png", 2}};
  for (const auto& s : saved) {
    SCOPED_TRACE(s.name);
    std::vector<uint8_t> rgb;
    bool indexed = false;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(ReadPng((folder / s.name).string(), rgb, indexed, width, height));
    EXPECT_TRUE(indexed);
    ASSERT_EQ(width, machine::kScreenWidth);
    ASSERT_EQ(height, machine::kScreenHeight);
    const Frame& frame = run.frames[s.frame];
    const DacTable& dac = run.dacs[s.frame];
    int wrong = 0;
    for (int i = 0; i < machine::kVideoBytes; ++i) {
      const platform::DacColour colour = dac[frame[i]];
      if (rgb[i * 3] != platform::Level8(colour.red) ||
          rgb[i * 3 + 1] != platform::Level8(colour.green) ||
          rgb[i * 3 + 2] != platform::Level8(colour.blue)) {
        ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  EXPECT_NE(run.frames[1], run.frames[2]);  // so the two files are of different frames
  EXPECT_FALSE(fs::exists(folder / "viewer-0010.png"));
  fs::remove_all(folder);
}

// With --output-scale the screenshot is the picture to share at that scale.
TEST(Window, AScreenshotAtAnOutputScaleIsTheScaledFrame) {
  namespace fs = std::filesystem;
  const fs::path folder =
      fs::temp_directory_path() / ("window_test_scaled_" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  Recording run;
  run.afterFrame = [](int frame) {
    if (frame == 1) PushKey(SDL_SCANCODE_F5, KMOD_LCTRL);
    if (frame == 2) PushKey(SDL_SCANCODE_ESCAPE);
  };
  platform::WindowOptions options = Unpaced();
  options.outputScale = 2;
  const int code = platform::RunInWindow(options, viewer::BuiltInModel(), &run);
  fs::current_path(before);
  EXPECT_EQ(code, 0);
  ASSERT_GE(run.frames.size(), 2u);
  std::vector<uint8_t> rgb;
  bool indexed = true;
  int width = 0;
  int height = 0;
  ASSERT_TRUE(ReadPng((folder / "viewer-0001.png").string(), rgb, indexed, width, height));
  EXPECT_FALSE(indexed);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  EXPECT_EQ(rgb, platform::ScaleFrame(run.frames[1].data(), run.dacs[1], 2).pixels);
  fs::remove_all(folder);
}

TEST(WindowDeathTest, AFaultInTheProgramsArithmeticWithTheWindowOpenIsTheRuntimeErrorExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        platform::InstallRuntimeErrorExit();
        Recording run;
        run.afterFrame = [](int frame) {
          if (frame < 2) return;
          // Should the fault go unnoticed, the run ends as after any Esc.
          PushKey(SDL_SCANCODE_ESCAPE);
          // After SDL has drawn twice, the program's faults must still reach the error exit
          // (where the coprocessor traps them, SDL must not have masked them).
          volatile float zero = 0.0f;
          volatile float quotient = numbers::ToSingle(numbers::Ext(1.0f) / numbers::Ext(zero));
          (void)quotient;
        };
        std::exit(platform::RunInWindow(Unpaced(), viewer::BuiltInModel(), &run));
      },
      testing::ExitedWithCode(machine::kErrorDivisionByZero),
      "^Runtime error 200 at 0x[0-9a-f]+\\.\n$");
}

TEST(WindowDeathTest, WithoutADisplayOneLineSaysWhyAndTheExitCodeIs1) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (std::filesystem::exists("/dev/dri")) {
    GTEST_SKIP() << "a DRM device here may show a window without a desktop";
  }
  struct Case {
    const char* driver;   // SDL_VIDEODRIVER, or null for SDL's own choice
    const char* display;  // DISPLAY, or null
    const char* wayland;  // WAYLAND_DISPLAY, or null
    const char* runtime;  // XDG_RUNTIME_DIR, or null
    const char* message;
  };
  const std::string missing = testing_support::TempDir().Path() + "/gone";
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr,
       "^viewer: cannot open a window: no display \\(neither DISPLAY nor WAYLAND_DISPLAY is "
       "set\\); use --headless to run without one\n$"},
      {"x11", nullptr, nullptr, nullptr,
       "^viewer: cannot open a window: [^\n]+; use --headless to run without one\n$"},
      // The display the user named is the one said, never a driver for a display not named.
      {nullptr, nullptr, "wayland-404", nullptr,
       "^viewer: cannot open a window: the Wayland display \"wayland-404\" cannot be reached: "
       "XDG_RUNTIME_DIR is not set; use --headless to run without one\n$"},
      {nullptr, nullptr, "wayland-404", missing.c_str(),
       "^viewer: cannot open a window: the Wayland display \"wayland-404\" cannot be "
       "reached; use --headless to run without one\n$"},
      {nullptr, ":404", nullptr, nullptr,
       "^viewer: cannot open a window: the X display \":404\" cannot be reached; use "
       "--headless to run without one\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.driver ? c.driver : "default") + " " + (c.display ? c.display : "") +
                 " " + (c.wayland ? c.wayland : ""));
    EXPECT_EXIT(
        {
          const auto set = [](const char* name, const char* value) {
            if (value == nullptr) {
              unsetenv(name);
            } else {
              setenv(name, value, 1);
            }
          };
          set("DISPLAY", c.display);
          set("WAYLAND_DISPLAY", c.wayland);
          set("XDG_RUNTIME_DIR", c.runtime);
          if (c.driver == nullptr) {
            unsetenv("SDL_VIDEODRIVER");
          } else {
            setenv("SDL_VIDEODRIVER", c.driver, 1);
          }
          // Without the exit handlers: SDL's failed start of X leaves an allocation of libdbus
          // behind, which LeakSanitizer would report at exit, and which is not ours to free.
          _exit(platform::RunInWindow(Unpaced(), viewer::BuiltInModel()));
        },
        testing::ExitedWithCode(machine::kExitNoWindow), c.message);
  }
}

// The window's SDL window, while the program runs.
SDL_Window* TheWindow() {
  platform::FaultsMasked masked;
  SDL_Window* window = nullptr;
  for (Uint32 id = 1; id < 256 && window == nullptr; ++id) window = SDL_GetWindowFromID(id);
  return window;
}

// What the window shows at the picture's bottom left, where the notice goes: the pixels of
// the notice's dark grey box, of white (its letters) and of any other colour.
struct Corner {
  int box = 0, white = 0, other = 0;
};
Corner ShownCorner() {
  platform::FaultsMasked masked;
  Corner corner;
  SDL_Renderer* renderer = SDL_GetRenderer(TheWindow());
  int width = 0, height = 0;
  if (renderer == nullptr || SDL_GetRendererOutputSize(renderer, &width, &height) != 0) {
    corner.other = -1;
    return corner;
  }
  const platform::PicturePlan plan = platform::PlanPicture(width, height, false);
  const int dot = std::max(1, plan.destination.h / 240);
  const SDL_Rect area{plan.destination.x + 2 * dot,
                      plan.destination.y + plan.destination.h - (7 + 6) * dot, 40 * dot, 5 * dot};
  std::vector<Uint32> pixels(static_cast<size_t>(area.w) * area.h);
  if (SDL_RenderReadPixels(renderer, &area, SDL_PIXELFORMAT_ARGB8888, pixels.data(), area.w * 4) !=
      0) {
    corner.other = -1;
    return corner;
  }
  for (const Uint32 p : pixels) {
    const Uint32 rgb = p & 0xffffff;
    if (rgb == 0x202020) {
      ++corner.box;
    } else if (rgb == 0xffffff) {
      ++corner.white;
    } else if (rgb != 0) {
      ++corner.other;
    }
  }
  return corner;
}

std::string WindowTitle() {
  platform::FaultsMasked masked;
  SDL_Window* window = TheWindow();
  return window == nullptr ? "" : SDL_GetWindowTitle(window);
}

// Every frame of a headless run of the viewer as RGB, through the frames it writes.
std::vector<std::vector<uint8_t>> HeadlessRgbFrames(const std::vector<std::string>& args,
                                                    int& exitCode) {
  const testing_support::TempDir dir;
  std::vector<std::string> argv = {VIEWER_EXECUTABLE, "--headless", "--frames", "frames"};
  argv.insert(argv.end(), args.begin(), args.end());
  const testing_support::ProcessResult result = testing_support::RunProcess(argv, dir.Path());
  exitCode = result.exitCode;
  EXPECT_EQ(result.err, "");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "frames")) {
    names.push_back(entry.path().string());
  }
  std::sort(names.begin(), names.end());
  std::vector<std::vector<uint8_t>> frames;
  for (const std::string& name : names) {
    std::vector<uint8_t> rgb;
    bool indexed = false;
    int width = 0;
    int height = 0;
    EXPECT_TRUE(ReadPng(name, rgb, indexed, width, height)) << name;
    frames.push_back(rgb);
  }
  return frames;
}

std::vector<uint8_t> Rgb(const Frame& frame, const DacTable& dac) {
  std::vector<uint8_t> rgb;
  for (const uint8_t index : frame) {
    rgb.push_back(platform::Level8(dac[index].red));
    rgb.push_back(platform::Level8(dac[index].green));
    rgb.push_back(platform::Level8(dac[index].blue));
  }
  return rgb;
}

// Keys arrive at every point of a pass: before its first keyboard test, while a key is read,
// as the draw test looks, during the pacing wait; in bursts that fill the buffer and
// abandon passes; then the session ends by Esc or by closing the window. A headless run of
// the recording shows the same frames, byte for byte.
TEST(WindowSession, ARecordedSessionReplaysHeadlessToTheSameFrames) {
  const SDL_Scancode keys[] = {SDL_SCANCODE_RIGHT, SDL_SCANCODE_UP,    SDL_SCANCODE_LEFT,
                               SDL_SCANCODE_DOWN,  SDL_SCANCODE_SPACE, SDL_SCANCODE_A};
  for (const bool closeIt : {false, true}) {
    SCOPED_TRACE(closeIt ? "closed" : "Esc");
    const testing_support::TempDir dir;
    platform::WindowOptions options = Unpaced();
    options.recordPath = dir / "session.keys";
    Recording run;
    uint32_t seed = closeIt ? 7 : 3;
    const auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) % 1000;
    };
    run.beforeLook = [&](int look) {
      if (look > 400) return;
      const uint32_t roll = next();
      // Mostly quiet, now and then one key, rarely a burst larger than the buffer.
      const int count = roll < 700 ? 0 : roll < 960 ? 1 : 18;
      for (int i = 0; i < count; ++i) {
        PushKey(keys[next() % std::size(keys)], next() % 4 == 0 ? KMOD_LCTRL : KMOD_NONE);
      }
    };
    run.afterFrame = [&](int frame) {
      if (frame % 5 == 0) PushKey(keys[frame / 5 % std::size(keys)]);  // in the pacing wait
      if (run.looks <= 400) return;
      if (closeIt) {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        Push(quit);
      } else {
        PushKey(SDL_SCANCODE_ESCAPE);
      }
    };
    StderrCapture err;
    EXPECT_EQ(platform::RunInWindow(options, viewer::BuiltInModel(), &run), 0);
    // The line names the passes to replay: those that came to their draw test.
    const std::string text = err.Text();
    const std::string prefix = "viewer: ";
    ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
    const std::string passes =
        text.substr(prefix.size(), text.find(' ', prefix.size()) - prefix.size());
    const std::string gif = (dir / "session.gif");
    EXPECT_EQ(text, "viewer: " + passes + " passes recorded in " + options.recordPath +
                        "; viewer --headless --keys-file " + options.recordPath + " --passes " +
                        passes + " --gif " + gif + " writes their frames again\n");
    // The command runs as printed, the viewer on the PATH, and writes every frame shown.
    const std::string command =
        text.substr(text.find("; ") + 2, text.find(" writes") - text.find("; ") - 2);
    const std::string bin = std::filesystem::path(VIEWER_EXECUTABLE).parent_path();
    const testing_support::ProcessResult printed = testing_support::RunProcess(
        {"/bin/sh", "-c", "PATH=\"" + bin + ":$PATH\" " + command}, dir.Path());
    EXPECT_EQ(printed.exitCode, 0) << printed.err;
    const auto animation = testing_support::ReadGif(gif);
    ASSERT_TRUE(animation.has_value());
    EXPECT_EQ(animation->frames.size(), run.frames.size());
    EXPECT_GE(std::stoul(passes), run.passes.size());
    EXPECT_LE(std::stoul(passes), run.passes.size() + 1);

    const std::string script = testing_support::ReadFileText(options.recordPath);
    EXPECT_NE(script.find("+:"), std::string::npos) << "no key came during a pass";
    EXPECT_GT(std::count(script.begin(), script.end(), '\n'), 100);
    int code = -1;
    const std::vector<std::vector<uint8_t>> replayed =
        HeadlessRgbFrames({"--keys-file", options.recordPath, "--passes", passes}, code);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(replayed.size(), run.frames.size());
    int differing = 0;
    for (size_t i = 0; i < replayed.size(); ++i) {
      if (replayed[i] != Rgb(run.frames[i], run.dacs[i])) ++differing;
    }
    EXPECT_EQ(differing, 0);
  }
}

// Pause halts the machine until the next key, which goes nowhere: no frame meanwhile, the
// title says so, and the recording of the session replays to the same frames.
TEST(WindowSession, PauseHaltsUntilTheNextKeyWhichIsSwallowed) {
  const testing_support::TempDir dir;
  platform::WindowOptions options = Unpaced();
  options.recordPath = dir / "session.keys";
  Recording run;
  std::atomic<int> shown{0};
  std::thread resume;
  std::string titlePaused;
  int framesAtPause = 0, framesLater = 0;
  run.afterFrame = [&](int frame) {
    shown = frame;
    if (frame == 1) PushKey(SDL_SCANCODE_RIGHT);
    if (frame == 3) {
      PushKey(SDL_SCANCODE_PAUSE);
      resume = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        framesAtPause = shown;
        titlePaused = WindowTitle();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        framesLater = shown;
        PushKey(SDL_SCANCODE_A);  // ends the pause, and is not read
      });
    }
    if (frame == 8) PushKey(SDL_SCANCODE_ESCAPE);
  };
  StderrCapture err;
  EXPECT_EQ(platform::RunInWindow(options, viewer::BuiltInModel(), &run), 0);
  resume.join();
  EXPECT_EQ(framesAtPause, 3);
  EXPECT_EQ(framesLater, 3);
  EXPECT_EQ(titlePaused, "viewer " VIEWER_VERSION " - paused: any key goes on");
  EXPECT_EQ(run.KeysRead(), (std::vector<int>{-77, 27}));
  EXPECT_EQ(WindowTitle(), "");
  const std::string text = err.Text();
  const std::string passes = text.substr(8, text.find(' ', 8) - 8);
  int code = -1;
  const std::vector<std::vector<uint8_t>> replayed =
      HeadlessRgbFrames({"--keys-file", options.recordPath, "--passes", passes}, code);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(replayed.size(), run.frames.size());
  for (size_t i = 0; i < replayed.size(); ++i) {
    EXPECT_EQ(replayed[i], Rgb(run.frames[i], run.dacs[i])) << "frame " << i + 1;
  }
}

TEST(WindowSession, AScriptPlaysAtTheWindowsPaceThenTheKeyboardIsTheUsers) {
  std::string error;
  // The user's keys while the script plays do not reach the program.
  {
    platform::WindowOptions options = Unpaced();
    ASSERT_TRUE(platform::ParseKeyScript("2:Right 4+:Up 7:Esc", options.keys, error)) << error;
    Recording run;
    std::string titleWhilePlaying;
    run.afterFrame = [&titleWhilePlaying](int frame) {
      if (frame == 1) {
        titleWhilePlaying = WindowTitle();
        PushKey(SDL_SCANCODE_LEFT);
      }
      if (frame == 3) PushKey(SDL_SCANCODE_ESCAPE);
    };
    EXPECT_EQ(platform::RunInWindow(options, viewer::BuiltInModel(), &run), 0);
    DacTable dac{};
    EXPECT_TRUE(run.frames == HeadlessFrames("2:Right 4+:Up 7:Esc", dac));
    EXPECT_EQ(run.KeysRead(), (std::vector<int>{-77, -72, 27}));
    // The title says so while it plays.
    EXPECT_EQ(titleWhilePlaying,
              "viewer " VIEWER_VERSION " - playing the key script: your keys wait for its end");
  }
  // Once the last has arrived, they do.
  {
    platform::WindowOptions options = Unpaced();
    ASSERT_TRUE(platform::ParseKeyScript("2:Right", options.keys, error)) << error;
    Recording run;
    std::string titleAfter;
    run.afterFrame = [&titleAfter](int frame) {
      if (frame == 4) {
        titleAfter = WindowTitle();
        PushKey(SDL_SCANCODE_ESCAPE);
      }
    };
    EXPECT_EQ(platform::RunInWindow(options, viewer::BuiltInModel(), &run), 0);
    EXPECT_EQ(run.KeysRead(), (std::vector<int>{-77, 27}));
    EXPECT_EQ(titleAfter, "viewer " VIEWER_VERSION);
    EXPECT_EQ(run.frames.size(), 5u);
  }
}

TEST(WindowPlacement, AScaleLargerThanTheDesktopIsFittedWithOneLineAndAMinimumSize) {
  struct Case {
    int scale;
    bool squarePixels;
  };
  for (const Case c : {Case{32, false}, Case{5, true}, Case{2, false}}) {
    SCOPED_TRACE(c.scale);
    platform::WindowOptions options = Unpaced();
    options.scale = c.scale;
    options.squarePixels = c.squarePixels;
    Recording run;
    int width = 0, height = 0, minWidth = 0, minHeight = 0;
    SDL_Rect usable{};
    std::string title;
    run.afterFrame = [&](int) {
      platform::FaultsMasked masked;
      SDL_Window* window = TheWindow();
      ASSERT_NE(window, nullptr);
      SDL_GetWindowSize(window, &width, &height);
      SDL_GetWindowMinimumSize(window, &minWidth, &minHeight);
      SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(window), &usable);
      title = SDL_GetWindowTitle(window);
      PushKey(SDL_SCANCODE_ESCAPE);
    };
    StderrCapture err;
    EXPECT_EQ(platform::RunInWindow(options, viewer::BuiltInModel(), &run), 0);
    const std::string text = err.Text();
    EXPECT_EQ(title, "viewer " VIEWER_VERSION);
    const int rowHeight = c.squarePixels ? 200 : 240;
    EXPECT_EQ(minWidth, 320);
    EXPECT_EQ(minHeight, rowHeight);
    const int fitted = std::max(1, std::min({c.scale, usable.w / 320, usable.h / rowHeight}));
    EXPECT_EQ(width, fitted * 320);
    EXPECT_EQ(height, fitted * rowHeight);
    if (fitted < c.scale) {
      EXPECT_NE(text.find("--scale " + std::to_string(fitted)), std::string::npos) << text;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    } else {
      EXPECT_EQ(text, "");
    }
  }
}

TEST(WindowPlacement, FullScreenFromTheStartAndAltEnterTurnsItOnAndOff) {
  for (const bool startFull : {false, true}) {
    SCOPED_TRACE(startFull ? "--fullscreen" : "windowed");
    platform::WindowOptions options = Unpaced();
    options.fullscreen = startFull;
    Recording run;
    std::vector<bool> full;
    run.afterFrame = [&](int frame) {
      {
        platform::FaultsMasked masked;
        full.push_back((SDL_GetWindowFlags(TheWindow()) & SDL_WINDOW_FULLSCREEN) != 0);
      }
      if (frame < 3) PushKey(SDL_SCANCODE_RETURN, KMOD_LALT);
      if (frame == 3) PushKey(SDL_SCANCODE_ESCAPE);
    };
    EXPECT_EQ(platform::RunInWindow(options, viewer::BuiltInModel(), &run), 0);
    EXPECT_EQ(full, (std::vector<bool>{startFull, !startFull, startFull, startFull}));
    EXPECT_TRUE(run.KeysRead() == std::vector<int>{27}) << "Alt+Enter reached the program";
  }
}

TEST(WindowTitle, AScreenshotSavedOrFailedIsToldInTheTitle) {
  namespace fs = std::filesystem;
  const fs::path before = fs::current_path();
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "fails" : "saved");
    const fs::path folder =
        fs::temp_directory_path() / ("window_title_" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::current_path(folder);
    // A folder removed while the program is in it takes no new file, whoever runs it.
    if (fails) fs::remove(folder);
    Recording run;
    std::string title;
    Corner cornerBefore, cornerAfter;
    run.afterFrame = [&](int frame) {
      if (frame == 1) {
        cornerBefore = ShownCorner();
        PushKey(SDL_SCANCODE_F5, KMOD_LCTRL);
      }
      if (frame == 2) {
        platform::FaultsMasked masked;
        title = SDL_GetWindowTitle(TheWindow());
        cornerAfter = ShownCorner();
        PushKey(SDL_SCANCODE_ESCAPE);
      }
    };
    StderrCapture err;
    EXPECT_EQ(platform::RunInWindow(Unpaced(), viewer::BuiltInModel(), &run), 0);
    fs::current_path(before);
    const std::string text = err.Text();
    if (fails) {
      EXPECT_EQ(title.rfind("viewer " VIEWER_VERSION " - screenshot failed", 0), 0u) << title;
      EXPECT_NE(text.find("cannot save viewer-0001.png"), std::string::npos) << text;
    } else {
      EXPECT_EQ(title, "viewer " VIEWER_VERSION " - saved viewer-0001.png");
      // The notice is drawn over the picture's bottom left corner, black before; the frame
      // buffer there stays black (colour 0) in every frame shown.
      EXPECT_EQ(cornerBefore.box + cornerBefore.white + cornerBefore.other, 0) << "black";
      EXPECT_GT(cornerAfter.box, 0) << "the notice's box";
      EXPECT_GT(cornerAfter.white, 0) << "its white letters";
      EXPECT_EQ(cornerAfter.other, 0);
      for (const Frame& shown : run.frames) {
        for (int y = 170; y < 200; ++y) {
          for (int x = 0; x < 160; ++x) ASSERT_EQ(shown[y * 320 + x], 0) << x << "," << y;
        }
      }
      EXPECT_TRUE(fs::exists(folder / "viewer-0001.png"));
      fs::remove_all(folder);
    }
  }
}

// Ctrl+F6 starts and stops an animation of the frames shown, beside the screenshots, and the
// title says so meanwhile.
TEST(WindowTitle, CtrlF6RecordsTheShownFramesIntoAGif) {
  namespace fs = std::filesystem;
  const fs::path before = fs::current_path();
  const testing_support::TempDir dir;
  fs::current_path(dir.Path());
  Recording run;
  std::string recording, saved;
  run.afterFrame = [&](int frame) {
    if (frame == 1) PushKey(SDL_SCANCODE_RIGHT);
    if (frame == 2) PushKey(SDL_SCANCODE_F6, KMOD_LCTRL);
    if (frame == 3) recording = WindowTitle();
    if (frame == 5) PushKey(SDL_SCANCODE_F6, KMOD_RCTRL);
    if (frame == 6) {
      saved = WindowTitle();
      PushKey(SDL_SCANCODE_ESCAPE);
    }
  };
  StderrCapture err;
  EXPECT_EQ(platform::RunInWindow(Unpaced(), viewer::BuiltInModel(), &run), 0);
  fs::current_path(before);
  EXPECT_EQ(err.Text(), "");
  EXPECT_EQ(recording, "viewer " VIEWER_VERSION " - recording viewer-0001.gif (Ctrl+F6 ends it)");
  EXPECT_EQ(saved, "viewer " VIEWER_VERSION " - saved viewer-0001.gif (3 frames)");
  const auto animation = testing_support::ReadGif(dir / "viewer-0001.gif");
  ASSERT_TRUE(animation.has_value());
  ASSERT_EQ(animation->frames.size(), 3u);
  // The first frame captured is the third shown, whole.
  const testing_support::GifFrame& first = animation->frames[0];
  ASSERT_EQ(first.width * first.height, static_cast<int>(machine::kVideoBytes));
  const std::vector<uint8_t> expected = Rgb(run.frames[2], run.dacs[2]);
  std::vector<uint8_t> decoded;
  for (const uint8_t index : first.pixels) {
    const auto& colour = animation->ColoursOf(0)[index];
    decoded.insert(decoded.end(), {colour.red, colour.green, colour.blue});
  }
  EXPECT_TRUE(decoded == expected);
}

// SDL is loaded when a window opens, not when the program starts: with the library made
// unreadable, a headless run, --help and a refused command line work as before, and the
// window says which library it could not load.
TEST(WindowLibrary, WithoutSdlOnlyTheWindowFailsAndItNamesTheLibrary) {
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&SDL_Init), &info), 0);
  ASSERT_NE(info.dli_fname, nullptr);
  const testing_support::TempDir dir;
  const auto withoutSdl = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = {"/usr/bin/unshare",
                                     "--mount",
                                     "/bin/sh",
                                     "-c",
                                     "mount --bind /dev/null \"$0\" || exit 125; exec \"$@\"",
                                     info.dli_fname,
                                     VIEWER_EXECUTABLE};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::RunProcess(argv, dir.Path());
  };
  const testing_support::ProcessResult probe = withoutSdl({"--version"});
  // Without the right to make a mount namespace (not root, or a container that forbids it)
  // the library cannot be hidden.
  if (probe.exitCode != 0) GTEST_SKIP() << "no mount namespace here: " << probe.err;

  const testing_support::ProcessResult window = withoutSdl({"--fps", "0"});
  EXPECT_EQ(window.exitCode, machine::kExitNoWindow);
  EXPECT_EQ(window.err.rfind("viewer: cannot open a window: cannot load libSDL2-2.0.so.0: ", 0), 0u)
      << window.err;
  EXPECT_EQ(testing_support::Lines(window.err).size(), 1u) << window.err;

  const testing_support::ProcessResult headless =
      withoutSdl({"--headless", "--keys", "1:Right", "--passes", "3", "--trace"});
  EXPECT_EQ(headless.exitCode, 0) << headless.err;
  EXPECT_EQ(testing_support::Lines(headless.out).size(), 3u) << headless.out;
  EXPECT_EQ(withoutSdl({"--help"}).exitCode, 0);
  EXPECT_EQ(withoutSdl({"--scale", "0"}).exitCode, machine::kExitUsage);
  // A record file that cannot be made is refused before SDL is looked for.
  const testing_support::ProcessResult record = withoutSdl({"--record", "missing/s.keys"});
  EXPECT_EQ(record.exitCode, machine::kExitUsage);
  EXPECT_NE(record.err.find("--record"), std::string::npos) << record.err;
}

}  // namespace
