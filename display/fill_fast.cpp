// The fast form of the fill: the walk with the arithmetic of fill_fast.h, the shades of each
// span worked out two pixels at a time.
#include "display/fill_fast.h"

namespace display {
namespace {

using numbers::Real48;

// Two shades at once (x, y, z hold two pixels' normals), decided exactly as fast::Length48
// and fast::ShadeFromLength decide them one by one. Returns a bit mask of the pixels the
// doubles leave undecided; their bytes in `out` are then meaningless.
inline int ShadePair(__m128d x, __m128d y, __m128d z, const FillLight& light, uint8_t* out) {
  const __m128d length =
      _mm_sqrt_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y)), _mm_mul_pd(z, z)));
  const __m128i bits = _mm_castpd_si128(length);
  // The dropped bits, less a half, within the margin: too near a boundary.
  const __m128i fromHalf =
      _mm_sub_epi32(_mm_and_si128(bits, _mm_set1_epi64x(static_cast<int64_t>(fast::kDroppedBits))),
                    _mm_set1_epi64x(static_cast<int64_t>(fast::kHalf)));
  const __m128i nearBoundary =
      _mm_and_si128(_mm_cmpgt_epi32(fromHalf, _mm_set1_epi64x(-fast::kLengthMargin - 1)),
                    _mm_cmplt_epi32(fromHalf, _mm_set1_epi64x(fast::kLengthMargin + 1)));
  const __m128i exponent = _mm_srli_epi64(bits, 52);  // lengths are not negative
  const __m128i outOfRange = _mm_or_si128(
      _mm_cmplt_epi32(exponent, _mm_set1_epi64x(static_cast<int64_t>(fast::kSafeLowExponent))),
      _mm_cmpgt_epi32(exponent, _mm_set1_epi64x(static_cast<int64_t>(fast::kSafeHighExponent))));
  const int lengthLanes = _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(nearBoundary, outOfRange)));
  const __m128d length48 = fast::RoundAway48(length);
  const __m128d v =
      _mm_mul_pd(_mm_div_pd(_mm_mul_pd(z, _mm_set1_pd(light.z)),
                            _mm_mul_pd(length48, _mm_set1_pd(light.length.AsDouble()))),
                 _mm_set1_pd(63.0));
  const __m128d inRange =
      _mm_cmplt_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), v), _mm_set1_pd(fast::kShadeLimit));
  // Nothing huge or undefined goes on to the conversion, which would fault on it.
  const __m128d magnitude = _mm_and_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), v), inRange);
  // Magnitudes are not negative, so truncation is the floor.
  const __m128i whole = _mm_cvttpd_epi32(magnitude);
  const __m128d fraction = _mm_sub_pd(magnitude, _mm_cvtepi32_pd(whole));
  const __m128d nearHalf =
      _mm_cmplt_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), _mm_sub_pd(fraction, _mm_set1_pd(0.5))),
                   _mm_set1_pd(fast::kHalfMargin));
  // whole + 1 where the fraction is over a half: subtracting the all-ones mask adds 1.
  const __m128i up = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpgt_pd(fraction, _mm_set1_pd(0.5))),
                                       _MM_SHUFFLE(3, 3, 2, 0));
  const __m128i shade = _mm_sub_epi32(whole, up);
  out[0] = static_cast<uint8_t>(_mm_cvtsi128_si32(shade));
  out[1] = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(shade, 4)));
  return (lengthLanes & 1) | ((lengthLanes >> 1) & 2) | (~_mm_movemask_pd(inRange) & 3) |
         _mm_movemask_pd(nearHalf);
}

}  // namespace

namespace fast {

void Arithmetic::DrawSpan(uint8_t* row, int first, int last, Row n, const Row& step,
                          const FillLight& light) {
  int x = first;
  for (; x < 0 && x <= last; ++x) n = Advance(n, step);  // left of the screen
  if (light.x != 0 || light.y != 0) {
    // Only a light along z is worked out in doubles; any other is shaded the plain way.
    for (; x <= last; ++x) {
      row[x] = PlainShade(StoreRow(n), light);
      n = Advance(n, step);
    }
    return;
  }
  // Two pixels at a time, the normal advanced after each; an odd last pixel is shaded in
  // both halves of the pair. A pixel the doubles leave undecided (rarely) is shaded by the
  // plain form.
  for (; x <= last; x += 2) {
    const Row a = n;
    n = Advance(n, step);
    const bool pair = x < last;
    const Row b = pair ? n : a;
    if (pair) n = Advance(n, step);
    uint8_t shades[2];
    const int undecided = ShadePair(_mm_unpacklo_pd(a.xy, b.xy), _mm_unpackhi_pd(a.xy, b.xy),
                                    _mm_unpacklo_pd(a.z, b.z), light, shades);
    row[x] = shades[0];
    if (pair) row[x + 1] = shades[1];
    if (undecided != 0) [[unlikely]] {
      if (undecided & 1) row[x] = PlainShade(StoreRow(a), light);
      if (pair && (undecided & 2)) row[x + 1] = PlainShade(StoreRow(b), light);
    }
  }
}

}  // namespace fast

void FillShadedPolygonFast(DisplayState& display, uint8_t CornerCount,
                           const CornerPointTable& CornerPoints,
                           const CornerNormalTable& CornerNormals, int16_t LightX, int16_t LightY,
                           int16_t LightZ, Real48 LightLen) {
  WalkPolygon<fast::Arithmetic>(display.FrameBuffer, CornerCount, CornerPoints, CornerNormals,
                                FillLight{LightX, LightY, LightZ, LightLen});
}

}  // namespace display
