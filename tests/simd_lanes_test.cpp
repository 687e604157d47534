// The lane order of the vector operations: the lanes that the fill and the cull read out of
// wider ones, on this machine's byte order. Built as the fill uses them, from whole 64-bit
// lanes and doubles, so that a lane named wrongly reads the other half.
#include <gtest/gtest.h>

#include <cstdint>

#include "display/simd.h"

namespace {

using display::simd::kTop16Bytes;
using display::simd::MoveMaskLow32;

TEST(SimdLanes, TheLow32BitsOfEach64BitLaneAreTheOnesRead) {
  struct Case {
    uint64_t lane0, lane1;
    int mask;
  };
  const Case cases[] = {
      {0, 0, 0},
      {0x80000000u, 0, 1},
      {0, 0x80000000u, 2},
      {0xffffffffu, 0xffffffffu, 3},
      // The high halves' top bits are not the low halves'.
      {0xffffffff00000000u, 0, 0},
      {0x8000000000000000u, 0x8000000000000000u, 0},
      {0xffffffff7fffffffu, 0x800000007fffffffu, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.lane0 << " " << c.lane1);
    const __m128i v = _mm_set_epi64x(static_cast<int64_t>(c.lane1), static_cast<int64_t>(c.lane0));
    EXPECT_EQ(MoveMaskLow32(v), c.mask);
  }
}

// The top 16 bits of a non-negative double are its exponent and first four bits of fraction:
// 0x4130 for 2^20, as the fill compares them.
TEST(SimdLanes, TheTop16BitsOfEachDoubleAreTheOnesRead) {
  struct Case {
    double lane0, lane1;
    int mask;
  };
  const Case cases[] = {
      {1.0, 1.0, 0},
      {0x1p20, 1.0, 0x0003},
      {1.0, 0x1p21, 0x0300},
      {0x1p30, 0x1p30, 0x0303},
      // Low bits of the fraction as large as 0x4130 do not count.
      {1.0 + 0x4130p-52, 1.0 + 0x4130'0000'0000p-52, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lane0 << " " << c.lane1);
    const __m128i over =
        _mm_cmpgt_epi16(_mm_castpd_si128(_mm_set_pd(c.lane1, c.lane0)), _mm_set1_epi16(0x4130 - 1));
    const int bytes = _mm_movemask_epi8(over) & kTop16Bytes;
    // Which two bits of each half those are is the machine's; one pair per double.
    EXPECT_EQ((bytes & 0xff) != 0, (c.mask & 0x00ff) != 0);
    EXPECT_EQ((bytes & 0xff00) != 0, (c.mask & 0xff00) != 0);
    EXPECT_EQ(__builtin_popcount(static_cast<unsigned>(bytes)),
              __builtin_popcount(static_cast<unsigned>(c.mask)));
  }
}

}  // namespace
