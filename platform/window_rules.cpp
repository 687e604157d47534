#include "platform/window_rules.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "machine/machine.h"

namespace platform {

FramePacer::Clock::time_point FramePacer::SlotTime(int64_t slot) const {
  // From the anchor each time, so that the slots do not drift by the rounding of a period.
  return anchor_ + std::chrono::duration_cast<Clock::duration>(
                       std::chrono::nanoseconds(slot * 1'000'000'000 / fps_));
}

FramePacer::Clock::time_point FramePacer::Presented(Clock::time_point now) {
  if (fps_ <= 0) return now;
  if (!started_) {
    started_ = true;
    anchor_ = now;
    slot_ = 1;
    return SlotTime(slot_);
  }
  if (now < SlotTime(slot_ + 1)) {
    ++slot_;
    return SlotTime(slot_);
  }
  // Too late for its slot: shown at once, and the slots start again from it. A machine too
  // slow for the rate runs as fast as it can instead of being held back further.
  anchor_ = now;
  slot_ = 0;
  return now;
}

PicturePlan PlanPicture(int width, int height, bool squarePixels) {
  PicturePlan plan;
  if (width <= 0 || height <= 0) return plan;
  const int64_t shapeW = squarePixels ? machine::kScreenWidth : 4;
  const int64_t shapeH = squarePixels ? machine::kScreenHeight : 3;
  int64_t w = width;
  int64_t h = height;
  if (w * shapeH > h * shapeW) {
    w = (h * shapeW * 2 + shapeH) / (shapeH * 2);
  } else {
    h = (w * shapeH * 2 + shapeW) / (shapeW * 2);
  }
  w = std::max<int64_t>(w, 1);
  h = std::max<int64_t>(h, 1);
  plan.destination = {static_cast<int>((width - w) / 2), static_cast<int>((height - h) / 2),
                      static_cast<int>(w), static_cast<int>(h)};
  const int64_t multiple =
      std::max<int64_t>(1, std::min(w / machine::kScreenWidth, h / machine::kScreenHeight));
  if (multiple * machine::kScreenWidth != w || multiple * machine::kScreenHeight != h) {
    plan.stepWidth = static_cast<int>(multiple * machine::kScreenWidth);
    plan.stepHeight = static_cast<int>(multiple * machine::kScreenHeight);
  }
  return plan;
}

WindowSize SizeAtScale(int scale, bool squarePixels) {
  const int height = squarePixels ? machine::kScreenHeight : machine::kScreenHeight * 6 / 5;
  return {scale * machine::kScreenWidth, scale * height};
}

int FitScale(int scale, bool squarePixels, int areaW, int areaH) {
  int fitted = std::max(1, scale);
  while (fitted > 1) {
    const WindowSize size = SizeAtScale(fitted, squarePixels);
    if (size.w <= areaW && size.h <= areaH) break;
    --fitted;
  }
  return fitted;
}

std::string NextScreenshotName(const std::vector<std::string>& existingNames,
                               std::string_view kSuffix) {
  constexpr std::string_view kPrefix = "viewer-";
  constexpr long long kLargestNumber = 1'000'000'000'000'000;
  long long highest = 0;
  for (const std::string& name : existingNames) {
    if (name.size() <= kPrefix.size() + kSuffix.size()) continue;
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) continue;
    const char* first = name.data() + kPrefix.size();
    const char* last = name.data() + name.size() - kSuffix.size();
    if (!std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; })) continue;
    long long number = 0;
    const auto result = std::from_chars(first, last, number);
    // Numbers too large to count on from are not in the series.
    if (result.ec != std::errc() || number >= kLargestNumber) continue;
    highest = std::max(highest, number);
  }
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "viewer-%04lld", highest + 1);
  return buffer + std::string(kSuffix);
}

}  // namespace platform
