// The entry by vertex's corners four at a time (PrepareFourCorners) against the corner-by-corner
// preparation (PrepareTriangleCorner), field by field and bit by bit, with each point and
// normal at the limits that decide a field (the screen's edges, 2^20 for the normal's parts,
// the 6-byte format's least and largest, zeros of both signs) in each of the four lanes.
#include "display/fill_corner.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "display/fill.h"
#include "display/fill_fast.h"
#include "display/simd.h"
#include "numbers/fault.h"

namespace {

using display::NormalRow;
using display::ScreenPoint;
using display::TriangleCorner;
using numbers::Real48;

struct Vertex {
  int32_t column, row;
  float x, y, z;
};

// The lanes' corners against PrepareTriangleCorner's, for the fields it writes (the largest
// magnitude only where every part is small: elsewhere it leaves it as it was), with the
// stores of whole corners where this machine lays them out so, and field by field.
template <bool whole>
void ExpectSameCorners(const Vertex (&v)[4]) {
  alignas(16) TriangleCorner lanes[4], one[4];
  std::memset(static_cast<void*>(lanes), 0xa5, sizeof lanes);  // every field written over
  TriangleCorner* const places[4] = {&lanes[0], &lanes[1], &lanes[2], &lanes[3]};
  const auto lanesOf = [&](auto field) {
    return _mm_setr_ps(v[0].*field, v[1].*field, v[2].*field, v[3].*field);
  };
  numbers::ClearFaults();
  const int onScreen = display::fast::PrepareFourCornersStoring<whole>(
      display::fast::CornerLanes{_mm_setr_epi32(v[0].column, v[1].column, v[2].column, v[3].column),
                                 _mm_setr_epi32(v[0].row, v[1].row, v[2].row, v[3].row),
                                 lanesOf(&Vertex::x), lanesOf(&Vertex::y), lanesOf(&Vertex::z)},
      places);
  EXPECT_EQ(numbers::RaisedFaults(), 0u);
  numbers::ClearFaults();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("lane " + std::to_string(i));
    const NormalRow n{Real48::FromSingle(v[i].x), Real48::FromSingle(v[i].y),
                      Real48::FromSingle(v[i].z)};
    display::fast::PrepareTriangleCorner(
        ScreenPoint{static_cast<int16_t>(v[i].column), static_cast<int16_t>(v[i].row)}, n, one[i]);
    const TriangleCorner& a = lanes[i];
    const TriangleCorner& b = one[i];
    EXPECT_EQ(std::memcmp(a.single, b.single, sizeof a.single), 0)
        << a.single[0] << " " << a.single[1] << " " << a.single[2] << " " << a.single[3];
    for (const auto part : {&NormalRow::x, &NormalRow::y, &NormalRow::z}) {
      EXPECT_EQ(std::bit_cast<uint64_t>((a.normal.*part).AsDouble()),
                std::bit_cast<uint64_t>((b.normal.*part).AsDouble()));
    }
    EXPECT_EQ(a.point, b.point);
    EXPECT_EQ(a.key, b.key);
    EXPECT_EQ(a.onScreen, b.onScreen);
    EXPECT_EQ((onScreen >> i & 1) != 0, b.onScreen);
    EXPECT_EQ(a.smallParts, b.smallParts);
    if (b.smallParts) {
      EXPECT_EQ(std::bit_cast<uint64_t>(a.largest), std::bit_cast<uint64_t>(b.largest));
    }
  }
}

// The whole corners' stores only where the corner's bytes lie as they have them.
template <bool whole>
void ExpectSameCornersWhereLaidOut(const Vertex (&v)[4]) {
  if constexpr (!whole || display::fast::kCornerStoredWhole) ExpectSameCorners<whole>(v);
}

TEST(FourCorners, AreThoseOfTheCornerByCornerPreparationAtEveryLimitInEveryLane) {
  const float below20 = 0x1.fffffep19f;
  const Vertex ordinary{100, 50, 0.25f, -0.5f, -0.75f};
  const Vertex cases[] = {
      // The screen's edges, each just inside and just outside; far off it either way.
      {0, 0, 0.25f, -0.5f, -0.75f},
      {319, 199, 0.25f, -0.5f, -0.75f},
      {-1, 10, 0.25f, -0.5f, -0.75f},
      {10, -1, 0.25f, -0.5f, -0.75f},
      {320, 10, 0.25f, -0.5f, -0.75f},
      {10, 200, 0.25f, -0.5f, -0.75f},
      {-16160, 16160, 0.25f, -0.5f, -0.75f},
      {16160, -16160, 0.25f, -0.5f, -0.75f},
      {-32768, 32767, 0.25f, -0.5f, -0.75f},
      {32767, -32768, 0.25f, -0.5f, -0.75f},
      // Zeros of both signs: the single normal and the 6-byte reals hold +0.
      {10, 10, -0.0f, 0.0f, -0.0f},
      {10, 10, 0.0f, -0.0f, -1.0f},
      // The parts' limit of 2^20, each way, in each component.
      {10, 10, below20, 0.0f, -1.0f},
      {10, 10, 0x1p20f, 0.0f, -1.0f},
      {10, 10, 0.0f, -below20, -1.0f},
      {10, 10, 0.0f, -0x1p20f, -1.0f},
      {10, 10, 0.5f, 0.0f, below20},
      {10, 10, 0.5f, 0.0f, -0x1p20f},
      // The 6-byte format's least and largest as singles: 2^-128 (a subnormal single), the
      // least normal single, and the largest single below 2^127, of both signs.
      {10, 10, 0x1p-128f, -0x1p-128f, -1.0f},
      {10, 10, 0x1p-126f, 0.0f, -0x1p-128f},
      {10, 10, 0x1.fffffep126f, -1.0f, 0.0f},
      {10, 10, 0.0f, -0x1.fffffep126f, 0x1p-128f},
      // The largest part in each place, the others equal to it but of the other sign.
      {10, 10, 3.0f, -2.0f, 1.0f},
      {10, 10, -2.0f, 3.0f, 2.0f},
      {10, 10, 2.0f, -2.0f, -3.0f},
      {10, 10, 0.75f, -0.75f, 0.75f},
  };
  for (const Vertex& c : cases) {
    for (int at = 0; at < 4; ++at) {
      SCOPED_TRACE("point " + std::to_string(c.column) + ", " + std::to_string(c.row) +
                   ", normal " + std::to_string(c.x) + ", " + std::to_string(c.y) + ", " +
                   std::to_string(c.z) + " in lane " + std::to_string(at));
      Vertex v[4] = {ordinary, ordinary, ordinary, ordinary};
      v[at] = c;
      ExpectSameCornersWhereLaidOut<true>(v);
      ExpectSameCorners<false>(v);
    }
  }
}

}  // namespace
