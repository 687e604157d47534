// The parts of the window backend that need no display: the frame pacing, the geometry of
// the picture in the window and the naming of screenshots.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Frame slots of `fps` per second, anchored at the first frame. The program's loop runs as
// fast as it can; a frame that has been presented waits for its slot so that the model turns
// at a steady, watchable speed. A frame that comes too late for its slot does not wait, and
// the slots start again from it rather than letting the following frames rush to catch up.
class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FramePacer(int fps) : fps_(fps) {}

  // A frame was presented at `now`: the time until which it stays on screen before the
  // program goes on. Not later than `now` when there is nothing to wait for (fps 0 never
  // waits).
  Clock::time_point Presented(Clock::time_point now);

 private:
  Clock::time_point SlotTime(int64_t slot) const;

  int fps_;
  bool started_ = false;
  Clock::time_point anchor_{};
  int64_t slot_ = 0;  // slots passed since the anchor
};

struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  friend constexpr bool operator==(const PixelRect&, const PixelRect&) = default;
};

// How the 320 x 200 picture goes into a drawable of `width` x `height` pixels: `destination`
// is the largest rectangle of the picture's shape (4:3 like a VGA monitor, or 16:10 with
// square pixels), centred, the rest black. For the sharp filter `step` is the whole multiple
// of 320 x 200 that the nearest-neighbour step scales to before one linear step to the
// destination; it is empty when no linear step is needed, that is, when the destination is
// itself a whole multiple.
struct PicturePlan {
  PixelRect destination;
  int stepWidth = 0;
  int stepHeight = 0;
  friend constexpr bool operator==(const PicturePlan&, const PicturePlan&) = default;
};

PicturePlan PlanPicture(int width, int height, bool squarePixels);

// The window's size at a scale: scale x (320 x 240), or scale x (320 x 200) with square
// pixels.
struct WindowSize {
  int w = 0, h = 0;
  friend constexpr bool operator==(const WindowSize&, const WindowSize&) = default;
};
WindowSize SizeAtScale(int scale, bool squarePixels);

// The largest scale from 1 to `scale` whose window fits into an area of `areaW` x `areaH`
// pixels (the desktop's usable area less the window's frame); 1 when none does, since a
// window smaller than the picture's own size would help nobody.
int FitScale(int scale, bool squarePixels, int areaW, int areaH);

// The name of the next screenshot, given the names in the folder: viewer-NNNN.png, numbered
// one past the highest viewer-<digits>.png there (from 1), at least four digits. With
// `suffix` ".gif", the next capture of the shown frames in its own series the same way.
std::string NextScreenshotName(const std::vector<std::string>& existingNames,
                               std::string_view suffix = ".png");

}  // namespace platform
