// The entry by vertex's corners four at a time, for the projection, which works out four
// vertices a lane each: what fast::PrepareTriangleCorner writes for each, from the lanes'
// points and single normals, without a call and without going through the 6-byte reals.
// (docs/stage-bounds.md, section 4.2.)
#pragma once

#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "display/fill.h"
#include "display/fill_fast.h"
#include "display/simd.h"
#include "display/table.h"

namespace display::fast {

// Four corners, one to a lane (lane 0 the first): the screen point's column and row, each
// from -32768 to 32767, and the normal's components in singles, each one that a 6-byte real
// holds as it stands: zero (of either sign), or a magnitude from 2^-128 to below 2^127.
struct CornerLanes {
  __m128i column, row;
  __m128 x, y, z;
};

// Where a corner's bytes lie as below (little-endian, the flags one byte each), its fields
// are written in four 16-byte stores: the single normal; the largest magnitude and the
// normal's x; y and z; the point, the key and the flags, with zeros in the padding.
inline constexpr bool kCornerStoredWhole =
    std::endian::native == std::endian::little && sizeof(TriangleCorner) == 64 &&
    alignof(TriangleCorner) == 16 && offsetof(TriangleCorner, single) == 0 &&
    offsetof(TriangleCorner, largest) == 16 && offsetof(TriangleCorner, normal) == 24 &&
    sizeof(NormalRow) == 24 && sizeof(numbers::Real48) == 8 &&
    offsetof(TriangleCorner, point) == 48 && sizeof(ScreenPoint) == 4 &&
    offsetof(TriangleCorner, key) == 52 && offsetof(TriangleCorner, onScreen) == 56 &&
    offsetof(TriangleCorner, smallParts) == 57 && sizeof(bool) == 1;

// Writes to *corners[i] what PrepareTriangleCorner writes for lane i's point and the normal
// of 6-byte reals that hold its singles (FromSingle's, every zero +0), every field, and
// returns the lanes whose point is on the screen (bit i for lane i). The singles hold each
// value as the 6-byte reals do, so the fields come from them with no rounding at all: the
// single normal is the lane's own bits (a zero made +0), the 6-byte reals are those singles
// widened, and the largest magnitude is taken in singles and widened. Nothing here can fault.
// `whole`: the four 16-byte stores (only where kCornerStoredWhole), or field by field.
template <bool whole>
[[gnu::always_inline]] inline int PrepareFourCornersStoring(const CornerLanes& lanes,
                                                            TriangleCorner* const (&corners)[4]) {
  static_assert(!whole || kCornerStoredWhole);
  const __m128i sign = _mm_set1_epi32(INT32_MIN);
  const auto cleaned = [&](__m128 v, __m128i & magnitude) __attribute__((always_inline)) {
    const __m128i bits = _mm_castps_si128(v);
    magnitude = _mm_andnot_si128(sign, bits);
    // A zero of either sign becomes +0, the bits of every other value stay.
    return _mm_castsi128_ps(
        _mm_andnot_si128(_mm_cmpeq_epi32(magnitude, _mm_setzero_si128()), bits));
  };
  __m128i mx, my, mz;
  const __m128 x = cleaned(lanes.x, mx), y = cleaned(lanes.y, my), z = cleaned(lanes.z, mz);
  // Magnitudes of finite singles, none NaN and none -0: max_ps is the same everywhere here.
  const __m128 largest =
      _mm_max_ps(_mm_max_ps(_mm_castsi128_ps(mx), _mm_castsi128_ps(my)), _mm_castsi128_ps(mz));
  // Below 2^20 exactly when the magnitude's bits are below 2^20's (0x49800000): both are
  // non-negative as signed words.
  static_assert(std::bit_cast<uint32_t>(0x1p20f) == 0x49800000u);
  const __m128i smallLanes = _mm_cmplt_epi32(_mm_castps_si128(largest), _mm_set1_epi32(0x49800000));
  // On the screen: columns 0 to 319 and rows 0 to 199.
  const __m128i onScreenLanes = _mm_and_si128(
      _mm_and_si128(_mm_cmpgt_epi32(lanes.column, _mm_set1_epi32(-1)),
                    _mm_cmplt_epi32(lanes.column, _mm_set1_epi32(machine::kScreenWidth))),
      _mm_and_si128(_mm_cmpgt_epi32(lanes.row, _mm_set1_epi32(-1)),
                    _mm_cmplt_epi32(lanes.row, _mm_set1_epi32(machine::kScreenHeight))));
  const int onScreen = _mm_movemask_ps(_mm_castsi128_ps(onScreenLanes));
  const __m128i key = _mm_or_si128(_mm_slli_epi32(lanes.row, 11), _mm_slli_epi32(lanes.column, 2));
  // The four normals as rows x, y, z, 0: a transposition.
  const __m128 zero = _mm_setzero_ps();
  const __m128 xy01 = _mm_unpacklo_ps(x, y), xy23 = _mm_unpackhi_ps(x, y);
  const __m128 z01 = _mm_unpacklo_ps(z, zero), z23 = _mm_unpackhi_ps(z, zero);
  const __m128 single[4] = {_mm_movelh_ps(xy01, z01), _mm_movehl_ps(z01, xy01),
                            _mm_movelh_ps(xy23, z23), _mm_movehl_ps(z23, xy23)};
  const __m128d largestLow = _mm_cvtps_pd(largest),
                largestHigh = _mm_cvtps_pd(_mm_movehl_ps(largest, largest));
  const __m128d most[4] = {largestLow, _mm_unpackhi_pd(largestLow, largestLow), largestHigh,
                           _mm_unpackhi_pd(largestHigh, largestHigh)};  // each in its low half
  if constexpr (whole) {
    // The corner's last 16 bytes as four words, lane by lane, and transposed: the point
    // (column in the low half), the key, the two flags, and 0 in the padding.
    const __m128i point = _mm_or_si128(_mm_and_si128(lanes.column, _mm_set1_epi32(0xffff)),
                                       _mm_slli_epi32(lanes.row, 16));
    const __m128i flags = _mm_or_si128(_mm_srli_epi32(onScreenLanes, 31),
                                       _mm_slli_epi32(_mm_srli_epi32(smallLanes, 31), 8));
    const __m128i pk01 = _mm_unpacklo_epi32(point, key), pk23 = _mm_unpackhi_epi32(point, key);
    const __m128i f01 = _mm_unpacklo_epi32(flags, _mm_setzero_si128()),
                  f23 = _mm_unpackhi_epi32(flags, _mm_setzero_si128());
    const __m128i tail[4] = {_mm_unpacklo_epi64(pk01, f01), _mm_unpackhi_epi64(pk01, f01),
                             _mm_unpacklo_epi64(pk23, f23), _mm_unpackhi_epi64(pk23, f23)};
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      auto* const bytes = reinterpret_cast<unsigned char*>(corners[i]);
      const __m128d xyWide = _mm_cvtps_pd(single[i]);
      const __m128d zWide = _mm_cvtps_pd(_mm_movehl_ps(single[i], single[i]));
      _mm_store_ps(reinterpret_cast<float*>(bytes), single[i]);
      _mm_store_pd(reinterpret_cast<double*>(bytes + 16), _mm_unpacklo_pd(most[i], xyWide));
      _mm_store_pd(reinterpret_cast<double*>(bytes + 32), _mm_shuffle_pd(xyWide, zWide, 1));
      _mm_store_si128(reinterpret_cast<__m128i*>(bytes + 48), tail[i]);
    }
  } else {
    alignas(16) int32_t keys[4], column[4], row[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(keys), key);
    _mm_store_si128(reinterpret_cast<__m128i*>(column), lanes.column);
    _mm_store_si128(reinterpret_cast<__m128i*>(row), lanes.row);
    const int small = _mm_movemask_ps(_mm_castsi128_ps(smallLanes));
    for (int i = 0; i < 4; ++i) {
      TriangleCorner& corner = *corners[i];
      _mm_store_ps(corner.single, single[i]);
      const __m128d xyWide = _mm_cvtps_pd(single[i]);
      const __m128d zWide = _mm_cvtps_pd(_mm_movehl_ps(single[i], single[i]));
      corner.largest = _mm_cvtsd_f64(most[i]);
      corner.normal = NormalRow{
          numbers::Real48::FromExactDouble(_mm_cvtsd_f64(xyWide)),
          numbers::Real48::FromExactDouble(_mm_cvtsd_f64(_mm_unpackhi_pd(xyWide, xyWide))),
          numbers::Real48::FromExactDouble(_mm_cvtsd_f64(zWide))};
      corner.point = ScreenPoint{static_cast<int16_t>(column[i]), static_cast<int16_t>(row[i])};
      corner.key = keys[i];
      corner.onScreen = (onScreen >> i & 1) != 0;
      corner.smallParts = (small >> i & 1) != 0;
    }
  }
  return onScreen;
}

[[gnu::always_inline]] inline int PrepareFourCorners(const CornerLanes& lanes,
                                                     TriangleCorner* const (&corners)[4]) {
  return PrepareFourCornersStoring<kCornerStoredWhole>(lanes, corners);
}

// FillTriangleOfCorners for corners all on the screen and a light that suits (it asks about
// neither): the faces' loop knows both already.
bool FillTriangleOfCornersOnScreen(uint8_t* frameBuffer, const TriangleCorner& a,
                                   const TriangleCorner& b, const TriangleCorner& c,
                                   const TriangleLight& light);

// A face as the tables list it: its three vertices, 1 to the vertex count.
using FaceRow = Table<uint16_t, 3>;

// The vertices' prepared corners for the faces' loop: vertex v's corner of[v - 1], and its
// ready bits ready[v - 1], of which `whole` says that the corner is prepared and on the screen.
struct WholeCorners {
  const TriangleCorner* of;
  const uint8_t* ready;
  unsigned whole;
};

// The faces drawn[from] to drawn[count - 1] by vertex, in order, as FillTriangleOfCornersOnScreen
// would draw each, with the triangle fill's work in this loop rather than a call a face: up to
// the first face with a corner that is not whole, or that the fill leaves undecided, whose place
// it returns (count when it draws them all). The light must suit the fill.
int FillTrianglesOfCorners(uint8_t* frameBuffer, const WholeCorners& corners, const FaceRow* faces,
                           const uint16_t* drawn, int from, int count, const TriangleLight& light);

}  // namespace display::fast
