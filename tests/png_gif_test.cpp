// The image outputs read back with libpng and giflib: size, format, the DAC as the palette
// and every pixel, and files that appear whole or not at all.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "image_readers.h"
#include "machine/machine.h"
#include "platform/gif_writer.h"
#include "platform/output_scale.h"
#include "platform/png_writer.h"
#include "platform/vga_palette.h"
#include "temp_dir.h"
#include "test_support.h"

namespace {

using machine::kScreenHeight;
using machine::kScreenWidth;
using machine::kVideoBytes;
using platform::DacTable;
using testing_support::FileSizeLimit;
using testing_support::ReadGif;
using testing_support::ReadPng;
using testing_support::Rgb;
using testing_support::TempDir;

// Every colour index in use and a pattern that tells rows and columns apart, so that a
// transposed, flipped or shifted image cannot pass.
std::vector<uint8_t> PatternFrame(int seed) {
  // One byte for each pixel, row after row, so pixel (x, y) lies at y * kScreenWidth + x, the
  // layout the writers are handed.
  std::vector<uint8_t> pixels(kVideoBytes);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      // Since 7 is odd, the first 256 pixels of row 0 already take all 256 values, so a palette
      // cut at the highest index in use still holds the whole DAC. The product term changes the
      // step between neighbours from row to row. With seed 1, pixel (10, 20) is 70 + 260 + 40 + 31
      // = 401, stored as 145. Seeds one apart differ by 31, modulo 256, at every pixel.
      pixels[static_cast<size_t>(y * kScreenWidth + x)] =
          static_cast<uint8_t>((x * 7 + y * 13 + (x * y) / 5 + seed * 31) & 0xff);
    }
  }
  return pixels;
}

// All 64 levels on every channel, each register different, and bits above the sixth set to
// show that only six of them count.
DacTable PatternDac(int seed) {
  DacTable dac{};
  for (int i = 0; i < 256; ++i) {
    // Only red depends on the seed. Register 20 is (21, 39, 43) with seed 1 and (29, 39, 43) with
    // seed 9, so two seeds less than 64 apart give tables that differ in every register.
    dac[static_cast<size_t>(i)] = platform::DacColour{static_cast<uint8_t>((i + seed) & 63),
                                                      static_cast<uint8_t>((i * 5 + 3) & 63),
                                                      static_cast<uint8_t>(63 - (i & 63))};
  }
  return dac;
}

// The 8-bit intensity of a 6-bit level, worked out here independently of the code.
uint8_t Expected8(uint8_t level) {
  // The factor 255/63 reduces to 85/21, and with an odd divisor no level lands exactly on a half,
  // so the way ties are rounded cannot matter.
  return static_cast<uint8_t>(std::lround(level * 255.0 / 63.0));
}

// Entry i is the colour of pixel value i, for all 256 registers; a test of a shortened palette
// takes the front part of this list.
std::vector<Rgb> ExpectedPalette(const DacTable& dac) {
  std::vector<Rgb> palette;
  for (const platform::DacColour& c : dac) {
    palette.push_back(Rgb{Expected8(c.red), Expected8(c.green), Expected8(c.blue)});
  }
  return palette;
}

TEST(PngWriter, WritesAnIndexedImageWithTheWholeDacAsItsPalette) {
  const TempDir dir;
  const std::vector<uint8_t> frame = PatternFrame(1);
  const DacTable dac = PatternDac(1);
  std::string error;
  ASSERT_TRUE(platform::WritePng(dir / "frame.png", frame.data(), dac, error)) << error;

  // The reader gives an optional, so its presence is asserted before anything is read through it;
  // a file that cannot be read ends the test here.
  const auto image = ReadPng(dir / "frame.png");
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 320u);
  EXPECT_EQ(image->height, 200u);
  EXPECT_EQ(image->bitDepth, 8);
  EXPECT_EQ(image->colourType, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(image->interlace, PNG_INTERLACE_NONE);
  EXPECT_EQ(image->palette, ExpectedPalette(dac));
  EXPECT_EQ(image->pixels, frame);
  // The temporary file it was written under is gone.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"frame.png"});
}

// The three registers cover both ends of the range and a value on each side of a half: level 31
// must go down to 125, and level 32 up to 130, where cutting off the fraction would give 129.
TEST(PngWriter, LevelsRoundToTheNearestEightBitIntensity) {
  const TempDir dir;
  DacTable dac{};
  dac[0] = {0, 0, 0};
  dac[1] = {63, 63, 63};
  dac[2] = {1, 31, 32};  // 4.05, 125.48, 129.52 before rounding
  std::vector<uint8_t> frame(kVideoBytes, 1);
  // One pixel of index 2 is enough to carry the palette to three entries. Without it the highest
  // index would be 1 and the register with the rounding cases would not be written.
  frame[100] = 2;
  std::string error;
  ASSERT_TRUE(platform::WritePng(dir / "f.png", frame.data(), dac, error)) << error;
  const auto image = ReadPng(dir / "f.png");
  ASSERT_TRUE(image.has_value());
  // Index 0 is shown by no pixel but keeps its entry, because the palette is cut only at its end;
  // dropping it would renumber the others.
  ASSERT_EQ(image->palette.size(), 3u);
  EXPECT_EQ(image->palette[0], (Rgb{0, 0, 0}));
  EXPECT_EQ(image->palette[1], (Rgb{255, 255, 255}));
  EXPECT_EQ(image->palette[2], (Rgb{4, 125, 130}));
}

TEST(PngWriter, ThePaletteEndsAtTheHighestIndexTheFrameShows) {
  const DacTable dac = PatternDac(3);
  const std::vector<Rgb> all = ExpectedPalette(dac);
  struct Case {
    const char* name;
    int scale;
    std::vector<uint8_t> frame;
    size_t entries;
  };
  std::vector<uint8_t> low(kVideoBytes, 0), last(kVideoBytes, 3), corner(kVideoBytes, 0);
  // A single pixel in the middle of the screen, so the highest index has to be found by looking
  // through the frame and not from its first or last pixels.
  low[kVideoBytes / 2] = 40;
  last.back() = 255;
  corner.back() = 17;  // the very last pixel holds the highest index
  // The last field is the highest index plus one, as entry 0 counts too: 40 needs 41 entries and
  // 255 needs all 256.
  const Case cases[] = {
      {"one index", 0, std::vector<uint8_t>(kVideoBytes, 0), 1},
      {"up to 40", 0, low, 41},
      {"255 in the last pixel", 0, last, 256},
      {"17 in the last pixel", 0, corner, 18},
      {"enlarged in whole blocks", 5, low, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case, so that a case cannot pass on the image an earlier one left under
    // the same name.
    const TempDir dir;
    std::string error;
    ASSERT_TRUE(platform::WriteFramePng(dir / "f.png", c.frame.data(), dac, c.scale, error))
        << error;
    const auto image = ReadPng(dir / "f.png");
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->colourType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(image->palette,
              std::vector<Rgb>(all.begin(), all.begin() + static_cast<long>(c.entries)));
    // The pixels are compared as colours, with the expected indices looked up in the full DAC. At
    // scale 0 the expected image is the frame itself, otherwise what ScaleFrame makes of it.
    EXPECT_EQ(
        testing_support::ColoursOfPng(*image),
        testing_support::ColoursOf(
            c.scale == 0 ? c.frame : platform::ScaleFrame(c.frame.data(), dac, c.scale).pixels,
            all));
  }
}

TEST(PngWriter, ReplacesAnExistingFileWhole) {
  const TempDir dir;
  dir.WriteFile("frame.png", "old contents");
  const std::vector<uint8_t> frame = PatternFrame(2);
  std::string error;
  ASSERT_TRUE(platform::WritePng(dir / "frame.png", frame.data(), PatternDac(2), error)) << error;
  const auto image = ReadPng(dir / "frame.png");
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->pixels, frame);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"frame.png"});
}

TEST(PngWriter, FailsWithOneLineAndLeavesNothingWhenTheFileCannotBeWritten) {
  const TempDir dir;
  // An ordinary file, used below as if it were a directory; it must also be the only entry left
  // after each failed write.
  dir.WriteFile("plain", "");
  const std::vector<uint8_t> frame = PatternFrame(3);
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"missing directory", dir / "missing/frame.png"},
      {"directory is a file", dir / "plain/frame.png"},
      {"path is a directory", dir.Path() + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared afresh for each case, so a message left by the case before cannot satisfy the check
    // that this one gave its own.
    std::string error;
    EXPECT_FALSE(platform::WritePng(c.path, frame.data(), PatternDac(3), error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"plain"});
  }
}

TEST(PngWriter, AFullDiskLeavesNeitherAPartialFileNorTheTemporaryOne) {
  VIEWER_NEEDS_FILE_SIZE_LIMIT();
  const TempDir dir;
  dir.WriteFile("frame.png", "the previous frame");
  const std::vector<uint8_t> frame = PatternFrame(4);  // compresses to far more than 1 KB
  std::string error;
  // Starts as true so that the check below passes only if the write itself reported failure.
  bool written = true;
  {
    // The braces end the limit's life before the results are checked and the old file is read
    // back.
    const FileSizeLimit limit(1024);
    written = platform::WritePng(dir / "frame.png", frame.data(), PatternDac(4), error);
  }
  EXPECT_FALSE(written);
  EXPECT_NE(error.find("frame.png"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"frame.png"});
  EXPECT_EQ(testing_support::ReadFileText(dir / "frame.png"), "the previous frame");
}

TEST(GifWriter, WritesALoopingAnimationOfEveryFrameWithTheDacColours) {
  const TempDir dir;
  const std::string path = dir / "run.gif";
  const std::vector<std::vector<uint8_t>> frames = {PatternFrame(1), PatternFrame(2),
                                                    PatternFrame(3)};
  // The DAC changes before the third frame: that frame must carry its own colours.
  const std::vector<DacTable> dacs = {PatternDac(1), PatternDac(1), PatternDac(9)};
  platform::GifWriter gif;
  std::string error;
  ASSERT_TRUE(gif.Open(path, error)) << error;
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_TRUE(gif.AddFrame(frames[i].data(), dacs[i], error)) << error;
    EXPECT_FALSE(std::filesystem::exists(path)) << "the file appeared before it was whole";
  }
  // The screen passed here is a copy of the first frame; the frame count checked below shows that
  // it was not added as a fourth.
  ASSERT_TRUE(gif.Finish(frames[0].data(), dacs[0], error)) << error;
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"run.gif"});

  const auto animation = ReadGif(path);
  ASSERT_TRUE(animation.has_value());
  EXPECT_EQ(animation->version, "GIF89a");
  EXPECT_EQ(animation->width, 320);
  EXPECT_EQ(animation->height, 200);
  EXPECT_EQ(animation->loopCount, 0) << "0 repeats for ever";
  // The global table is that of the first frame, so the third frame, with another DAC, cannot rely
  // on it.
  EXPECT_EQ(animation->globalColours, ExpectedPalette(dacs[0]));
  ASSERT_EQ(animation->frames.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const testing_support::GifFrame& frame = animation->frames[i];
    // GIF delays are in hundredths of a second, and a thirtieth is 3.33 of them. Delays of 3, 3
    // and 4 add up to 10, exactly three frames' time, so the rounding does not build up.
    EXPECT_EQ(frame.delay, i % 3 == 2 ? 4 : 3);  // 30 frames a second
    EXPECT_EQ(frame.transparent, NO_TRANSPARENT_COLOR);
    // Each frame covers the whole screen and has no transparent colour, so its pixels can be
    // compared directly with the source frame.
    EXPECT_EQ((std::vector<int>{frame.left, frame.top, frame.width, frame.height}),
              (std::vector<int>{0, 0, 320, 200}));
    EXPECT_EQ(frame.pixels, frames[i]);
    EXPECT_EQ(animation->ColoursOf(i), ExpectedPalette(dacs[i]));
  }
}

TEST(GifWriter, AnAnimationWithoutFramesHoldsTheScreenAsItStandsAtTheEnd) {
  const TempDir dir;
  const std::vector<uint8_t> screen = PatternFrame(5);
  platform::GifWriter gif;
  std::string error;
  ASSERT_TRUE(gif.Open(dir / "still.gif", error)) << error;
  // No AddFrame came before, so the screen and DAC given here must become the only frame.
  ASSERT_TRUE(gif.Finish(screen.data(), PatternDac(5), error)) << error;
  const auto animation = ReadGif(dir / "still.gif");
  ASSERT_TRUE(animation.has_value());
  ASSERT_EQ(animation->frames.size(), 1u);
  EXPECT_EQ(animation->frames[0].pixels, screen);
  EXPECT_EQ(animation->ColoursOf(0), ExpectedPalette(PatternDac(5)));
}

TEST(GifWriter, TheScreenAtTheEndIsNotAddedAfterRealFrames) {
  const TempDir dir;
  const std::vector<uint8_t> frame = PatternFrame(6);
  platform::GifWriter gif;
  std::string error;
  ASSERT_TRUE(gif.Open(dir / "run.gif", error)) << error;
  ASSERT_TRUE(gif.AddFrame(frame.data(), PatternDac(6), error)) << error;
  // Seed 7 differs from seed 6 at every pixel, so the frame read back shows which of the two was
  // kept.
  ASSERT_TRUE(gif.Finish(PatternFrame(7).data(), PatternDac(7), error)) << error;
  const auto animation = ReadGif(dir / "run.gif");
  ASSERT_TRUE(animation.has_value());
  ASSERT_EQ(animation->frames.size(), 1u);
  EXPECT_EQ(animation->frames[0].pixels, frame);
}

TEST(GifWriter, AnAnimationThatIsNotFinishedLeavesNothing) {
  const TempDir dir;
  dir.WriteFile("run.gif", "previous run");
  {
    // The writer goes out of scope without Finish, and the checks come after the brace because its
    // destructor is part of what is tested.
    platform::GifWriter gif;
    std::string error;
    ASSERT_TRUE(gif.Open(dir / "run.gif", error)) << error;
    // The vector is a temporary that dies with this expression, so the pixel pointer is good for
    // this call only.
    ASSERT_TRUE(gif.AddFrame(PatternFrame(1).data(), PatternDac(1), error)) << error;
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"run.gif"});
  EXPECT_EQ(testing_support::ReadFileText(dir / "run.gif"), "previous run");
}

TEST(GifWriter, AFullDiskFailsWithOneLineAndLeavesNothing) {
  VIEWER_NEEDS_FILE_SIZE_LIMIT();
  const TempDir dir;
  // Declared outside the limit's braces, so the writer still exists when the folder is checked:
  // the failing call itself has to clear up, not the destructor.
  platform::GifWriter gif;
  std::string error;
  bool failed = false;
  {
    const FileSizeLimit limit(16 * 1024);
    ASSERT_TRUE(gif.Open(dir / "run.gif", error)) << error;
    // Pattern frames compress poorly: a few of them pass 16 KB. A failure may show at any
    // frame or only when the buffered tail is written at the end.
    for (int i = 0; i < 20 && !failed; ++i) {
      failed = !gif.AddFrame(PatternFrame(i).data(), PatternDac(i), error);
    }
    // Skipped once a frame has failed, so `error` still holds the message of the first failure.
    if (!failed) failed = !gif.Finish(PatternFrame(0).data(), PatternDac(0), error);
  }
  EXPECT_TRUE(failed);
  EXPECT_NE(error.find("run.gif"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(GifWriter, CannotOpenInAMissingDirectory) {
  const TempDir dir;
  platform::GifWriter gif;
  std::string error;
  // The failure must show at Open, before any frame is drawn for it, and the message must name the
  // path asked for.
  EXPECT_FALSE(gif.Open(dir / "missing/run.gif", error));
  EXPECT_NE(error.find("missing/run.gif"), std::string::npos) << error;
  // The missing directory must not have been created on the way either.
  EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
