// The animation's images after the first hold only what changed, with a transparent index
// where a pixel kept its colour: decoded and composed as a viewer does, every image must show
// its frame exactly, at every scale, whatever the colours in use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "image_readers.h"
#include "machine/machine.h"
#include "platform/gif_writer.h"
#include "platform/headless_machine.h"
#include "platform/output_scale.h"
#include "platform/png_writer.h"
#include "platform/vga_palette.h"
#include "temp_dir.h"
#include "test_support.h"
#include "viewer/program.h"

namespace {

using machine::kScreenHeight;
using machine::kScreenWidth;
using machine::kVideoBytes;
using platform::DacTable;
using testing_support::Rgb;
using testing_support::TempDir;

struct Frame {
  std::vector<uint8_t> pixels;
  DacTable dac;
};

class Recorder : public platform::FrameSink {
 public:
  void FrameShown(int64_t, const uint8_t* pixels, const DacTable& dac) override {
    frames.push_back({std::vector<uint8_t>(pixels, pixels + kVideoBytes), dac});
  }
  std::vector<Frame> frames;
};

// The frames of the built-in model turning one way, then others, then stopped by Space.
std::vector<Frame> TurningFrames() {
  Recorder recorder;
  platform::HeadlessMachine::Options options =
      testing_support::ScriptOptions("1:Right 4:Up 7:Left 9:Space", 12);
  options.sink = &recorder;
  platform::HeadlessMachine machine(options);
  try {
    viewer::RunProgram(machine, viewer::BuiltInModel(), nullptr);
  } catch (const machine::ProgramExit&) {
  }
  return recorder.frames;
}

// The animation of `frames` at `scale`, decoded.
testing_support::GifAnimation AnimationOf(const TempDir& dir, const std::vector<Frame>& frames,
                                          int scale) {
  platform::GifWriter gif(scale);
  std::string error;
  EXPECT_TRUE(gif.Open(dir / "run.gif", error)) << error;
  for (const Frame& frame : frames) {
    EXPECT_TRUE(gif.AddFrame(frame.pixels.data(), frame.dac, error)) << error;
  }
  EXPECT_TRUE(gif.Finish(frames.back().pixels.data(), frames.back().dac, error)) << error;
  const auto animation = testing_support::ReadGif(dir / "run.gif");
  EXPECT_TRUE(animation.has_value());
  return animation.value_or(testing_support::GifAnimation{});
}

std::vector<Rgb> Palette(const DacTable& dac) {
  std::vector<Rgb> palette;
  for (const platform::DacColour& c : dac) {
    palette.push_back(
        Rgb{platform::Level8(c.red), platform::Level8(c.green), platform::Level8(c.blue)});
  }
  return palette;
}

// What the animation must show for `frame` at `scale`: the frame in DAC indices at that size.
std::vector<Rgb> Expected(const Frame& frame, int scale) {
  if (scale == 0) return testing_support::ColoursOf(frame.pixels, Palette(frame.dac));
  return testing_support::ColoursOf(
      platform::ScaleFrameToDac(frame.pixels.data(), frame.dac, scale).pixels, Palette(frame.dac));
}

TEST(GifFrames, EveryImageShowsItsFrameAsThePngOfTheSameRunDoes) {
  const std::vector<Frame> frames = TurningFrames();
  ASSERT_GE(frames.size(), 12u);
  for (const int scale : {0, 2, 5}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const TempDir dir;
    const testing_support::GifAnimation animation = AnimationOf(dir, frames, scale);
    ASSERT_EQ(animation.frames.size(), frames.size());
    const platform::PictureSize size = platform::OutputSize(scale);
    const testing_support::GifFrame& first = animation.frames.front();
    EXPECT_EQ((std::vector<int>{first.left, first.top, first.width, first.height}),
              (std::vector<int>{0, 0, size.width, size.height}));
    const std::vector<std::vector<Rgb>> shown = testing_support::ShownPictures(animation);
    size_t partial = 0, stillImages = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      const testing_support::GifFrame& image = animation.frames[i];
      EXPECT_EQ(image.disposal, DISPOSE_DO_NOT);
      EXPECT_LE(image.left + image.width, size.width);
      EXPECT_LE(image.top + image.height, size.height);
      if (image.width * image.height < size.width * size.height) ++partial;
      if (image.width * image.height == 1) ++stillImages;
      ASSERT_EQ(shown[i], Expected(frames[i], scale));
      // Where the scale keeps indices the PNG of the frame holds the same colours.
      if (platform::ScaleKeepsIndices(scale)) {
        std::string error;
        ASSERT_TRUE(platform::WriteFramePng(dir / "frame.png", frames[i].pixels.data(),
                                            frames[i].dac, scale, error))
            << error;
        const auto png = testing_support::ReadPng(dir / "frame.png");
        ASSERT_TRUE(png.has_value());
        EXPECT_EQ(shown[i], testing_support::ColoursOfPng(*png));
      }
    }
    EXPECT_EQ(partial, frames.size() - 1) << "every image after the first is a part";
    EXPECT_GT(stillImages, 0u) << "the frames after Space did not change";
  }
}

// A frame of one index, with a block of another.
std::vector<uint8_t> Block(uint8_t background, uint8_t block, int left, int top, int width,
                           int height) {
  std::vector<uint8_t> pixels(kVideoBytes, background);
  for (int y = top; y < top + height; ++y) {
    std::fill_n(pixels.begin() + y * kScreenWidth + left, width, block);
  }
  return pixels;
}

DacTable Distinct(int seed) {
  DacTable dac{};
  for (int i = 0; i < 256; ++i) {
    dac[static_cast<size_t>(i)] = platform::DacColour{
        static_cast<uint8_t>(i & 63), static_cast<uint8_t>((i >> 6) * 16 + seed % 16),
        static_cast<uint8_t>(seed & 63)};
  }
  return dac;
}

// Frames whose changes come in every shape the images must cope with.
struct Case {
  const char* name;
  std::vector<Frame> frames;
};

std::vector<Case> EdgeCases() {
  const DacTable dac = Distinct(1);
  std::vector<Case> cases;
  // Every index from 0 changes, and unchanged pixels lie inside the rectangle: the changed
  // pixels show 256 colours, none is free to be the transparent one.
  {
    std::vector<uint8_t> all(kVideoBytes, 0);
    all[51 * kScreenWidth] = 5;
    std::vector<uint8_t> next(kVideoBytes, 0);
    for (int x = 1; x < 256; ++x) next[static_cast<size_t>(50 * kScreenWidth + x)] = uint8_t(x);
    // 5 becomes 0 at the start of row 51; the rest of that row and the start of row 50 stay.
    cases.push_back({"all 256 indices change", {{all, dac}, {next, dac}}});
  }
  // The changed pixels show the low indices, the transparent index must not be one of them.
  cases.push_back({"low indices change over unchanged ones",
                   {{Block(0, 1, 10, 10, 100, 50), dac},
                    {Block(0, 0, 0, 0, 1, 1), dac},
                    {Block(1, 0, 20, 30, 5, 5), dac}}});
  cases.push_back({"nothing changes",
                   {{Block(3, 4, 1, 1, 8, 8), dac},
                    {Block(3, 4, 1, 1, 8, 8), dac},
                    {Block(3, 4, 1, 1, 8, 8), dac}}});
  cases.push_back({"the far corners",
                   {{Block(3, 3, 0, 0, 1, 1), dac},
                    {Block(3, 4, kScreenWidth - 1, kScreenHeight - 1, 1, 1), dac},
                    {Block(3, 5, 0, 0, 1, 1), dac}}});
  // The DAC alone changes: the pixels of the entries that changed are drawn again, in the
  // frame's own colours; then back to the screen's colours.
  {
    DacTable other = dac;
    other[4] = platform::DacColour{63, 0, 0};
    cases.push_back({"the colours change, not the indices",
                     {{Block(3, 4, 40, 40, 30, 30), dac},
                      {Block(3, 4, 40, 40, 30, 30), other},
                      {Block(3, 4, 40, 40, 30, 30), dac}}});
  }
  // Another index with the same colour counts as unchanged.
  {
    DacTable same = dac;
    same[200] = dac[4];
    cases.push_back({"another index of the same colour",
                     {{Block(3, 4, 40, 40, 30, 30), dac},
                      {Block(3, 200, 40, 40, 30, 30), same},
                      {Block(3, 200, 45, 40, 30, 30), same}}});
  }
  return cases;
}

TEST(GifFrames, ImagesOfEveryKindOfChangeDecodeToTheirFrames) {
  for (const Case& c : EdgeCases()) {
    for (const int scale : {0, 2}) {
      SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
      const TempDir dir;
      const testing_support::GifAnimation animation = AnimationOf(dir, c.frames, scale);
      ASSERT_EQ(animation.frames.size(), c.frames.size());
      const std::vector<std::vector<Rgb>> shown = testing_support::ShownPictures(animation);
      for (size_t i = 0; i < c.frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(shown[i], Expected(c.frames[i], scale));
      }
    }
  }
}

TEST(GifFrames, TheTransparentIndexIsOneNoChangedPixelShowsOrThereIsNone) {
  const std::vector<Case> cases = EdgeCases();
  const TempDir dir;
  // All 256: the rectangle is written whole, without transparency.
  const auto all = AnimationOf(dir, cases[0].frames, 0);
  ASSERT_EQ(all.frames.size(), 2u);
  EXPECT_EQ(all.frames[1].transparent, NO_TRANSPARENT_COLOR);
  EXPECT_EQ((std::vector<int>{all.frames[1].left, all.frames[1].top, all.frames[1].width,
                              all.frames[1].height}),
            (std::vector<int>{0, 50, 256, 2}));
  // The lowest index that no changed pixel shows.
  const auto low = AnimationOf(dir, cases[1].frames, 0);
  ASSERT_EQ(low.frames.size(), 3u);
  EXPECT_EQ(low.frames[1].transparent, 1);  // the block became 0
  EXPECT_EQ(low.frames[2].transparent, 0);  // all but the block became 1
  // Nothing changed: one transparent pixel.
  const auto still = AnimationOf(dir, cases[2].frames, 0);
  ASSERT_EQ(still.frames.size(), 3u);
  EXPECT_EQ(still.frames[1].width * still.frames[1].height, 1);
  EXPECT_EQ(still.frames[1].pixels, std::vector<uint8_t>{uint8_t(still.frames[1].transparent)});
}

}  // namespace
