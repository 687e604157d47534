// The window backend's rules that need no display: frame slots, the picture's place and
// scaling in the window, and the numbering of screenshots.
#include "platform/window_rules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/notice_text.h"

namespace {

using platform::FramePacer;
using platform::PicturePlan;
using platform::PixelRect;
using namespace std::chrono_literals;

// The pacer tests pass times as offsets from this fixed instant and do not read the clock, so the
// expected slot ends are exact to the nanosecond.
const FramePacer::Clock::time_point kStart = FramePacer::Clock::time_point{} + 1000s;

TEST(FramePacer, UnpacedNeverWaits) {
  FramePacer pacer(0);
  for (const auto at : {kStart, kStart + 1ms, kStart + 1ms, kStart + 5s}) {
    // A result no later than the frame's own time means there is nothing to wait for. How much
    // earlier it is stays open, so this is not a test for equality.
    EXPECT_LE(pacer.Presented(at), at);
  }
}

TEST(FramePacer, FramesOnTimeWaitForTheNextSlotOfTheGrid) {
  FramePacer pacer(30);
  // Slot k ends k/30 s after the first frame; when each frame is presented does not move
  // the grid as long as it is within its slot.
  EXPECT_EQ(pacer.Presented(kStart), kStart + 33'333'333ns);
  // 40 ms lies in slot 2, so the wait ends at 2/30 s. Counting one period from the frame itself
  // would give 73.3 ms.
  EXPECT_EQ(pacer.Presented(kStart + 40ms), kStart + 66'666'666ns);
  // A frame exactly at the end of slot 2 belongs to slot 3. That slot ends at 100 ms sharp,
  // whereas three rounded periods of 33'333'333 ns would fall 1 ns short.
  EXPECT_EQ(pacer.Presented(kStart + 66'666'666ns), kStart + 100ms);
  EXPECT_EQ(pacer.Presented(kStart + 100ms + 5ms), kStart + 133'333'333ns);
}

TEST(FramePacer, ThirtyFramesAtThirtyTakeOneSecondWithoutDrift) {
  FramePacer pacer(30);
  auto now = kStart;
  // Each frame is presented the moment the previous wait ends. Over these 1800 frames, adding a
  // period cut to 33'333'333 ns would end 600 ns before the minute, which the exact comparison
  // would catch.
  for (int frame = 0; frame < 30 * 60; ++frame) now = pacer.Presented(now);
  EXPECT_EQ(now, kStart + 60s);
}

TEST(FramePacer, ALateFrameDoesNotWaitAndTheSlotsStartAgainFromIt) {
  FramePacer pacer(10);
  EXPECT_EQ(pacer.Presented(kStart), kStart + 100ms);
  // The second frame should have been shown by kStart + 200 ms.
  const auto late = kStart + 250ms;
  // The grid now begins at 250 ms, so the frame at 260 ms waits until 350 ms. The old grid would
  // have released it at 300 ms.
  EXPECT_LE(pacer.Presented(late), late);
  // The following frames do not hurry to make up for it.
  EXPECT_EQ(pacer.Presented(late + 10ms), late + 100ms);
  EXPECT_EQ(pacer.Presented(late + 100ms), late + 200ms);
}

struct PlanCase {
  const char* what;
  int width, height;
  // True keeps the 320 x 200 shape; false stretches the picture to 4:3.
  bool squarePixels;
  // The destination is x, y, width, height in the window. The step size after it is the whole
  // multiple of 320 x 200 from which the linear step starts, or 0, 0 where none is needed.
  PicturePlan plan;
};

// For 1920 x 1080 at 4:3 the height limits the picture: 1080 * 4 / 3 = 1440 columns, leaving (1920
// - 1440) / 2 = 240 on the left. The scales are 1440 / 320 = 4.5 and 1080 / 200 = 5.4; the
// smaller, rounded down to 4, gives the step of 1280 x 800. The multiple does not drop below 1, as
// the 200 x 150 window shows.
const PlanCase kPlanCases[] = {
    {"the default window: 3x wide, 3.6x tall", 960, 720, false, {{0, 0, 960, 720}, 960, 600}},
    {"a whole multiple needs no linear step", 640, 400, true, {{0, 0, 640, 400}, 0, 0}},
    {"square pixels in the default window", 960, 720, true, {{0, 60, 960, 600}, 0, 0}},
    {"a wide desktop: pillarboxed", 1920, 1080, false, {{240, 0, 1440, 1080}, 1280, 800}},
    {"a wide desktop with square pixels", 1920, 1080, true, {{96, 0, 1728, 1080}, 1600, 1000}},
    {"a tall window: letterboxed", 800, 1000, false, {{0, 200, 800, 600}, 640, 400}},
    {"an odd size is centred, the picture rounded",
     1001,
     700,
     false,
     {{34, 0, 933, 700}, 640, 400}},
    {"smaller than the picture: one linear step down",
     200,
     150,
     false,
     {{0, 0, 200, 150}, 320, 200}},
    {"no drawable yet", 0, 0, false, {}},
};

TEST(PlanPicture, TheLargestPictureOfItsShapeCentredWithTheWholeMultipleBelowIt) {
  for (const PlanCase& c : kPlanCases) {
    SCOPED_TRACE(c.what);
    const PicturePlan plan = platform::PlanPicture(c.width, c.height, c.squarePixels);
    EXPECT_EQ(plan.destination, c.plan.destination);
    EXPECT_EQ(plan.stepWidth, c.plan.stepWidth);
    EXPECT_EQ(plan.stepHeight, c.plan.stepHeight);
  }
}

struct FitCase {
  const char* what;
  int scale;
  bool squarePixels;
  int areaW, areaH;
  int fitted;
};

// Both directions must fit, and an exact fit counts. On 1024 x 768 the limits are 1024 / 320 and
// 768 / 240, both 3.2, so 32 becomes 3. The result stays at least 1 even when that is larger than
// the area.
const FitCase kFitCases[] = {
    {"the default on a 1920 x 1080 desktop", 3, false, 1920, 1050, 3},
    {"too tall: 5 x 240 = 1200 rows on a desktop of 1050", 5, false, 1920, 1050, 4},
    {"the largest scale asked for, on a small desktop", 32, false, 1024, 768, 3},
    {"exactly the area fits", 4, false, 1280, 960, 4},
    {"one row short does not", 4, false, 1280, 959, 3},
    {"one column short does not", 4, false, 1279, 960, 3},
    {"square pixels are 200 rows a scale", 5, true, 1920, 1000, 5},
    {"nothing fits: the picture's own size", 3, false, 300, 200, 1},
    {"no area at all", 2, false, 0, 0, 1},
};

TEST(FitScale, TheLargestScaleUpToTheOneAskedForWhoseWindowFits) {
  for (const FitCase& c : kFitCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::FitScale(c.scale, c.squarePixels, c.areaW, c.areaH), c.fitted);
  }
  EXPECT_EQ(platform::SizeAtScale(3, false), (platform::WindowSize{960, 720}));
  EXPECT_EQ(platform::SizeAtScale(2, true), (platform::WindowSize{640, 400}));
}

struct NameCase {
  const char* what;
  std::vector<std::string> existing;
  std::string next;
};

// Numbers are compared by value, not as text, where 9999 would sort after 10000. Four digits are
// the least width written, not a limit. The 23-digit number exceeds 64 bits and must not hide the
// usable 4 beside it.
const NameCase kNameCases[] = {
    {"an empty folder", {}, "viewer-0001.png"},
    {"one past the highest, gaps and all",
     {"viewer-0001.png", "viewer-0007.png", "a.txt"},
     "viewer-0008.png"},
    {"fewer digits count too", {"viewer-12.png"}, "viewer-0013.png"},
    {"more than four digits", {"viewer-9999.png", "viewer-10000.png"}, "viewer-10001.png"},
    {"only viewer-<digits>.png is in the series",
     {"viewer-0005.PNG", "viewer-0006.png.tmp", "viewer-7.gif", "viewer-x8.png", "viewer-.png",
      "myviewer-0009.png", "viewer-00-1.png", "viewer-0002.png"},
     "viewer-0003.png"},
    {"a number too large to continue is left out",
     {"viewer-99999999999999999999999.png", "viewer-0004.png"},
     "viewer-0005.png"},
};

TEST(NextScreenshotName, OnePastTheHighestNeverOneThatExists) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::NextScreenshotName(c.existing), c.next);
  }
  // The captures of the shown frames count in a series of their own.
  EXPECT_EQ(
      platform::NextScreenshotName({"viewer-0004.png", "viewer-0002.gif", "viewer-7.GIF"}, ".gif"),
      "viewer-0003.gif");
  // The PNG's 4 does not count for the other extension, so this series begins at 1.
  EXPECT_EQ(platform::NextScreenshotName({"viewer-0004.png"}, ".gif"), "viewer-0001.gif");
}

// The notice's letters: upper case drawn as lower, an unknown sign as "?", every dot inside
// its letter's cell, and the box inside the picture at the bottom left.
TEST(NoticeText, LettersStayInTheirCellsAndTheBoxInThePicture) {
  EXPECT_EQ(platform::NoticeDots("Saved", 2), platform::NoticeDots("saved", 2));
  EXPECT_EQ(platform::NoticeDots("\x01", 1), platform::NoticeDots("?", 1));
  EXPECT_TRUE(platform::NoticeDots("   ", 3).empty());
  // "1": the top dot, the two dots of the second row, four single dots, the foot of three.
  EXPECT_EQ(platform::NoticeDots("1", 1).size(), 7u);
  const std::string all = "abcdefghijklmnopqrstuvwxyz0123456789 -_.,:()+/'?";
  const std::vector<platform::PixelRect> dots = platform::NoticeDots(all, 2);
  for (const platform::PixelRect& d : dots) {
    // Division by the advance finds the letter a dot belongs to. For a dot just left of the text
    // it truncates to cell 0, so the next check still fails; the one after it catches dots that
    // spill into the gap between letters.
    const int cell = d.x / (platform::kNoticeAdvance * 2);
    EXPECT_GE(d.x, cell * platform::kNoticeAdvance * 2);
    EXPECT_LE(d.x + d.w, cell * platform::kNoticeAdvance * 2 + platform::kNoticeGlyphWidth * 2);
    EXPECT_GE(d.y, 0);
    EXPECT_LE(d.y + d.h, platform::kNoticeGlyphHeight * 2);
  }
  // Heights of 240 and 720 give dots of 1 and 3 pixels. The second picture is offset, so a box
  // placed from the window's corner instead of the picture's would fail.
  for (const platform::PixelRect picture :
       {platform::PixelRect{0, 0, 320, 240}, platform::PixelRect{80, 60, 960, 720}}) {
    int dot = 0;
    const std::string text(200, 'x');
    std::string_view shown = text;
    // The call changes two of its arguments: it shortens the view to the letters that fit and sets
    // the dot size. The view still points into the string, which must outlive it.
    const platform::PixelRect box = platform::NoticeBox(shown, picture, dot);
    EXPECT_LT(shown.size(), text.size()) << "cut to what fits";
    // The width follows the shortened text, not the original 200 letters. With a dot of 3 and n
    // letters left it is 12 + 3 * n * kNoticeAdvance - 3.
    EXPECT_EQ(box.w,
              2 * 2 * dot + static_cast<int>(shown.size()) * platform::kNoticeAdvance * dot - dot);
    EXPECT_EQ(dot, std::max(1, picture.h / 240));
    EXPECT_GE(box.x, picture.x);
    EXPECT_LE(box.x + box.w, picture.x + picture.w);
    EXPECT_LE(box.y + box.h, picture.y + picture.h);
    EXPECT_GE(box.y, picture.y);
  }
}

}  // namespace
