// The lit polygon fill: interpolated corner normals, one diffuse shade per pixel.
#pragma once

#include <cstdint>

#include "display/display.h"
#include "display/table.h"
#include "numbers/numbers.h"

namespace display {

inline constexpr int MaxCorners = 10;  // table rows; a polygon has at most MaxCorners - 1

struct ScreenPoint {
  int16_t x = 0;  // column, from the left
  int16_t y = 0;  // row, from the top
  friend constexpr bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

struct NormalRow {
  numbers::Real48 x, y, z;
  friend bool operator==(const NormalRow&, const NormalRow&) = default;
};

// A triangle's corner as the fast fill's entry by vertex takes it (fast::PrepareTriangleCorner).
struct TriangleCorner {
  alignas(16) float single[4];  // the normal in singles: x, y, z, 0
  double largest;               // the largest magnitude of the normal's components
  NormalRow normal;
  ScreenPoint point;
  int32_t key;      // row << 11 | column << 2, where on the screen: the triangle fill sorts by it
  bool onScreen;    // columns 0 to 319, rows 0 to 199
  bool smallParts;  // every component of the normal below the triangle fill's limit
};

using CornerPointTable = Table<ScreenPoint, MaxCorners>;
using CornerNormalTable = Table<NormalRow, MaxCorners>;

// The plain fill, the exact form (Form::kExact) and the reference: each operation evaluated
// in extended as written. The fast form (Form::kFast: fast::FillPolygon, fill_fast.h) gives
// the same bytes, working in doubles and singles
// where they decide the result, within proven bounds, and falling back on exact arithmetic
// where they do not.
void FillShadedPolygonPlain(DisplayState& display, uint8_t CornerCount,
                            const CornerPointTable& CornerPoints,
                            const CornerNormalTable& CornerNormals, int16_t LightX, int16_t LightY,
                            int16_t LightZ, numbers::Real48 LightLen);

// Rows 1 .. CornerCount of both tables are the corners, row CornerCount + 1 repeats row 1.
// Writes only pixels of rows 1 to 198, columns 0 to 319; a CornerCount above 9 draws nothing.
// Uses the form display.fill names.
void FillShadedPolygon(DisplayState& display, uint8_t CornerCount,
                       const CornerPointTable& CornerPoints, const CornerNormalTable& CornerNormals,
                       int16_t LightX, int16_t LightY, int16_t LightZ, numbers::Real48 LightLen);

}  // namespace display
