// Pictures to share: the frame at N x (320 x 240) as the scaler works it out (whole blocks,
// the smooth step's rows against values worked out by hand, the nearest DAC colour of a
// blend), and as the PNG and GIF writers store it.
#include "platform/output_scale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image_readers.h"
#include "machine/machine.h"
#include "platform/gif_writer.h"
#include "platform/png_writer.h"
#include "temp_dir.h"

namespace {

using machine::kScreenHeight;
using machine::kScreenWidth;
using platform::DacColour;
using platform::DacTable;
using platform::ScaledPicture;
using testing_support::TempDir;

// Indices that tell rows and columns apart.
std::vector<uint8_t> PatternFrame() {
  std::vector<uint8_t> frame(machine::kVideoBytes);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      frame[static_cast<size_t>(y * kScreenWidth + x)] =
          static_cast<uint8_t>((x * 7 + y * 13 + (x * y) / 5) & 0xff);
    }
  }
  return frame;
}

DacTable GreyDac() {
  DacTable dac{};
  for (int i = 0; i < 256; ++i) {
    const auto level = static_cast<uint8_t>(i & 63);
    dac[static_cast<size_t>(i)] = DacColour{level, level, level};
  }
  return dac;
}

// Rows of black (index 0) and white (index 1) in turn, column x of row y's index offset so
// that columns differ too: index (y + x / 160) % 2.
std::vector<uint8_t> StripedFrame() {
  std::vector<uint8_t> frame(machine::kVideoBytes);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      frame[static_cast<size_t>(y * kScreenWidth + x)] = static_cast<uint8_t>((y + x / 160) % 2);
    }
  }
  return frame;
}

DacTable BlackWhiteGreyDac() {
  DacTable dac{};
  dac[1] = DacColour{63, 63, 63};                                        // 255
  dac[2] = DacColour{32, 32, 32};                                        // 130
  for (size_t i = 3; i < dac.size(); ++i) dac[i] = DacColour{63, 0, 0};  // far from every grey
  return dac;
}

TEST(OutputScale, EveryScaleIsFourThirdsAndOnlyMultiplesOfFiveStayIndexed) {
  const std::vector<uint8_t> frame = PatternFrame();
  for (int scale = 1; scale <= platform::kMaxOutputScale; ++scale) {
    SCOPED_TRACE(scale);
    const ScaledPicture picture = platform::ScaleFrame(frame.data(), GreyDac(), scale);
    EXPECT_EQ(picture.width, 320 * scale);
    EXPECT_EQ(picture.height, 240 * scale);
    EXPECT_EQ(picture.indexed, scale % 5 == 0);
    EXPECT_EQ(picture.pixels.size(),
              static_cast<size_t>(picture.width) * picture.height * (picture.indexed ? 1 : 3));
  }
}

TEST(OutputScale, AMultipleOfFiveMakesEveryPixelAWholeBlock) {
  const std::vector<uint8_t> frame = PatternFrame();
  for (const int scale : {5, 10, 15}) {
    SCOPED_TRACE(scale);
    const ScaledPicture picture = platform::ScaleFrame(frame.data(), GreyDac(), scale);
    ASSERT_TRUE(picture.indexed);
    const int across = scale;
    const int down = scale * 6 / 5;
    size_t wrong = 0;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        const uint8_t expected = frame[static_cast<size_t>(y / down * kScreenWidth + x / across)];
        wrong += picture.pixels[static_cast<size_t>(y) * picture.width + x] != expected;
      }
    }
    EXPECT_EQ(wrong, 0u);
    // The DAC picture of such a scale is the same picture.
    EXPECT_EQ(platform::ScaleFrameToDac(frame.data(), GreyDac(), scale).pixels, picture.pixels);
  }
}

// At scale 1 the 200 rows go to 240 in the smooth step alone. Row y samples the frame at
// (y + 1/2) x 200/240 - 1/2: the values below are that weighting of black and white
// (0 and 255), rounded half up, worked out by hand.
TEST(OutputScale, TheSmoothStepWeighsRowsByTheirDistance) {
  const std::vector<uint8_t> frame = StripedFrame();
  const ScaledPicture picture = platform::ScaleFrame(frame.data(), BlackWhiteGreyDac(), 1);
  ASSERT_FALSE(picture.indexed);
  struct Row {
    int y;
    uint8_t left;  // columns 0 to 159; columns 160 on start from the other colour
  };
  const Row rows[] = {
      {0, 0},      // at -1/12, above the first centre: row 0 (black) alone
      {1, 191},    // at 3/4: row 1 (white) weighs 3/4, 191.25
      {2, 106},    // at 1 7/12: row 1 (white) 5/12, 106.25
      {3, 106},    // at 2 5/12: row 3 (white) 5/12
      {4, 191},    // at 3 1/4: row 3 (white) 3/4
      {5, 21},     // at 4 1/12: row 5 (white) 1/12, 21.25
      {6, 234},    // at 4 11/12: row 5 (white) 11/12, 233.75 up to 234
      {239, 255},  // below the last centre: row 199 (white) alone
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.y);
    const auto at = [&](int x, int channel) {
      return picture.pixels[(static_cast<size_t>(row.y) * picture.width + x) * 3 + channel];
    };
    for (int channel = 0; channel < 3; ++channel) {
      EXPECT_EQ(at(0, channel), row.left);
      EXPECT_EQ(at(159, channel), row.left);
      // The other half starts from the other colour, so it is the mirror weighting.
      EXPECT_EQ(at(160, channel), 255 - row.left) << "column 160";
    }
  }
}

// In DAC indices the blends become the nearest colour the DAC holds: black 0, white 255,
// grey 130 (and reds, far from every grey).
TEST(OutputScale, InDacIndicesABlendBecomesTheNearestRegister) {
  const std::vector<uint8_t> frame = StripedFrame();
  const ScaledPicture picture = platform::ScaleFrameToDac(frame.data(), BlackWhiteGreyDac(), 1);
  ASSERT_TRUE(picture.indexed);
  const std::pair<int, uint8_t> rows[] = {
      {0, 0},  // black as it is
      {1, 2},  // 191: grey 130 is 61 away, white 64
      {2, 2},  // 106: grey
      {5, 0},  // 21: black
      {6, 1},  // 234: white
      {239, 1},
  };
  for (const auto& [y, index] : rows) {
    SCOPED_TRACE(y);
    EXPECT_EQ(picture.pixels[static_cast<size_t>(y) * picture.width], index);
  }
}

TEST(OutputScale, PngsAreIndexedForWholeBlocksAndTruecolourOtherwise) {
  const TempDir dir;
  const std::vector<uint8_t> frame = PatternFrame();
  struct Case {
    int scale;
    uint32_t width, height;
    int colourType;
  };
  const Case cases[] = {
      {0, 320, 200, PNG_COLOR_TYPE_PALETTE},
      {2, 640, 480, PNG_COLOR_TYPE_RGB},
      {5, 1600, 1200, PNG_COLOR_TYPE_PALETTE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    std::string error;
    ASSERT_TRUE(platform::WriteFramePng(dir / "frame.png", frame.data(), GreyDac(), c.scale, error))
        << error;
    const auto image = testing_support::ReadPng(dir / "frame.png");
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->colourType, c.colourType);
    if (c.scale == 0) {
      EXPECT_EQ(image->pixels, frame);
    } else {
      EXPECT_EQ(image->pixels, platform::ScaleFrame(frame.data(), GreyDac(), c.scale).pixels);
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"frame.png"});
  }
}

TEST(OutputScale, TheAnimationHoldsTheScaledFramesInDacIndicesAtThirtyFramesASecond) {
  const TempDir dir;
  const std::vector<uint8_t> frame = PatternFrame();
  for (const int scale : {0, 2, 5}) {
    SCOPED_TRACE(scale);
    platform::GifWriter gif(scale);
    std::string error;
    ASSERT_TRUE(gif.Open(dir / "run.gif", error)) << error;
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(gif.AddFrame(frame.data(), GreyDac(), error)) << error;
    ASSERT_TRUE(gif.Finish(frame.data(), GreyDac(), error)) << error;
    const auto animation = testing_support::ReadGif(dir / "run.gif");
    ASSERT_TRUE(animation.has_value());
    const std::vector<uint8_t> expected =
        scale == 0 ? frame : platform::ScaleFrameToDac(frame.data(), GreyDac(), scale).pixels;
    EXPECT_EQ(animation->width, scale == 0 ? 320 : 320 * scale);
    EXPECT_EQ(animation->height, scale == 0 ? 200 : 240 * scale);
    ASSERT_EQ(animation->frames.size(), 7u);
    EXPECT_EQ(animation->frames[0].pixels, expected);
    // The frames that follow change nothing: each shows the same picture.
    const std::vector<std::vector<testing_support::Rgb>> shown =
        testing_support::ShownPictures(*animation);
    int total = 0;
    for (size_t i = 0; i < animation->frames.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(shown[i], testing_support::ColoursOf(expected, animation->globalColours));
      ASSERT_TRUE(animation->frames[i].delay.has_value());
      EXPECT_EQ(*animation->frames[i].delay, i % 3 == 2 ? 4 : 3);
      if (i < 6) total += *animation->frames[i].delay;
    }
    EXPECT_EQ(total, 20) << "six frames in 1/5 s";
  }
}

}  // namespace
