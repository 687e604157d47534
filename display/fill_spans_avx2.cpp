// The triangle fill's spans eight pixels at a time, in AVX2's 256-bit vectors: Form::kAvx2,
// built for AVX2 (and only where the compiler can build a file for it apart from the rest)
// and run only where the processor has it (FormRuns).
//
// Each pixel is worked out as DrawSpans (fill_triangle.cpp) works it out, operation for
// operation in singles: the row's first normal and step as there, pixel j's normal the first
// plus j steps (j whole, so exact), the shade as ShadeFour's lane for lane (fill_shade.h).
// The one operation that is not IEEE's, the inverse square root's estimate, is the same
// instruction over twice the lanes, documented within 1.5 2^-12 as the narrower one is; the
// bound the shade is decided by allows 2^-10.7 (docs/fill-bounds.md, section 7). So every
// shade decided here is the exact one, as there; one left undecided goes to the doubles as
// there (ShadeFourPrecisely, four pixels at a time), and one they leave undecided to the
// walk. No multiply is fused with an add: the file is built without FMA and without
// contraction.
//
// Lanes past a span are shaded and thrown away: their normals continue the span's line, at
// most 7 pixels on (at most 327 steps in all), so, with corner normals below 2^20, their
// squares stay far below the singles' largest; the square taken up to the bound keeps the
// inverse length finite, and |z| times the factor times it stays within the factor, so no
// lane faults. Only the pixels of the span can leave the triangle undecided.
//
// Nothing here is inline code of another file (fill_spans.h says why).
#include <immintrin.h>

#include <cstring>

#include "display/fill_spans.h"

#if !defined(__AVX2__) || defined(__FMA__)
#error "this file is built with AVX2 and without FMA"
#endif

namespace display::fast::spans {
namespace {

struct WideBounds {
  __m256 factor, spread, fixed, shortest;
};

// InverseLength of fill_shade.h, over eight lanes: SSE's estimate and one Newton step.
[[gnu::always_inline]] inline __m256 InverseLengthEight(__m256 square) {
  const __m256 r = _mm256_rsqrt_ps(square);
  const __m256 half = _mm256_mul_ps(square, _mm256_set1_ps(0.5f));
  return _mm256_mul_ps(
      r, _mm256_sub_ps(_mm256_set1_ps(1.5f), _mm256_mul_ps(half, _mm256_mul_ps(r, r))));
}

// ShadeFour of fill_shade.h, over eight lanes. The compares are SSE2's: less than and
// greater or equal, false for a NaN, signalling (_CMP_LT_OS, _CMP_GE_OS).
[[gnu::always_inline]] inline __m256i ShadeEight(__m256 x, __m256 y, __m256 z, const WideBounds& b,
                                                 int& unsure) {
  const __m256 square =
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, x), _mm256_mul_ps(y, y)), _mm256_mul_ps(z, z));
  const __m256 tooShort = _mm256_cmp_ps(square, b.shortest, _CMP_LT_OS);
  const __m256 inverse = InverseLengthEight(_mm256_max_ps(square, b.shortest));
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256 v = _mm256_mul_ps(_mm256_mul_ps(_mm256_andnot_ps(sign, z), b.factor), inverse);
  const __m256 margin = _mm256_add_ps(_mm256_mul_ps(b.spread, inverse), b.fixed);
  const __m256i whole = _mm256_cvtps_epi32(v);  // to nearest
  const __m256 off = _mm256_andnot_ps(sign, _mm256_sub_ps(v, _mm256_cvtepi32_ps(whole)));
  const __m256 nearHalf =
      _mm256_cmp_ps(off, _mm256_sub_ps(_mm256_set1_ps(0.5f), margin), _CMP_GE_OS);
  unsure = _mm256_movemask_ps(_mm256_or_ps(tooShort, nearHalf));
  return whole;
}

// A lane of a vector of four equal lanes (QuickBounds), over eight.
[[gnu::always_inline]] inline __m256 Wide(__m128 v) {
  return _mm256_broadcastss_ps(v);
}

}  // namespace

void DrawSpansEight(const Triangle& t, const SpanRow* rows, int count, int upperCount,
                    bool shortOnRight, const Edge (&edges)[3], __m128i& undecided) {
  const WideBounds bounds{Wide(t.quick.factor), Wide(t.quick.spread), Wide(t.quick.fixed),
                          Wide(t.quick.shortest)};
  for (int i = 0; i < count; ++i) {
    const int shortEdge = i < upperCount ? 1 : 2;
    const Edge& leftEdge = edges[shortOnRight ? 0 : shortEdge];
    const Edge& rightEdge = edges[shortOnRight ? shortEdge : 0];
    const QuickEdge& left = leftEdge.quick;
    const QuickEdge& right = rightEdge.quick;
    const SpanRow& r = rows[i];
    // As DrawSpans: the row's first and last normal and its step, x, y, z and 0.
    const float y = r.y;
    const __m128 first =
        _mm_add_ps(left.normal, _mm_mul_ps(_mm_set1_ps(y - left.upperRow), left.step));
    const __m128 last =
        _mm_add_ps(right.normal, _mm_mul_ps(_mm_set1_ps(y - right.upperRow), right.step));
    const __m128 step =
        _mm_mul_ps(_mm_sub_ps(last, first), _mm_set1_ps(kSingleReciprocal[r.width]));
    const __m256 x = _mm256_broadcastss_ps(first), stepX = _mm256_broadcastss_ps(step);
    const __m256 yy = _mm256_broadcastss_ps(_mm_movehdup_ps(first));
    const __m256 stepY = _mm256_broadcastss_ps(_mm_movehdup_ps(step));
    const __m256 z = _mm256_broadcastss_ps(_mm_movehl_ps(first, first));
    const __m256 stepZ = _mm256_broadcastss_ps(_mm_movehl_ps(step, step));

    // Rows 1 to 198 and columns to 319: the 8 bytes after a span are still in the frame.
    uint8_t* const out = t.frameBuffer + r.y * machine::kScreenWidth + r.x;
    const int pixels = r.width + 1;
    uint64_t after;
    std::memcpy(&after, out + pixels, sizeof after);
    __m256 j = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    for (int p = 0; p < pixels; p += 8) {
      int unsure;
      __m256i shades = ShadeEight(_mm256_add_ps(x, _mm256_mul_ps(j, stepX)),
                                  _mm256_add_ps(yy, _mm256_mul_ps(j, stepY)),
                                  _mm256_add_ps(z, _mm256_mul_ps(j, stepZ)), bounds, unsure);
      // Lanes past the span do not count.
      if (pixels - p < 8) unsure &= (1 << (pixels - p)) - 1;
      if (unsure != 0) [[unlikely]] {
        __m128i low = _mm256_castsi256_si128(shades), high = _mm256_extracti128_si256(shades, 1);
        if ((unsure & 0x0f) != 0) {
          low = ShadeFourPrecisely(t, leftEdge.ends, rightEdge.ends, r.y, r.width, p, pixels,
                                   undecided);
        }
        if ((unsure & 0xf0) != 0) {
          high = ShadeFourPrecisely(t, leftEdge.ends, rightEdge.ends, r.y, r.width, p + 4, pixels,
                                    undecided);
        }
        shades = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
      }
      // The low 8 bits of each (0 to 1024): packing them to bytes cannot saturate.
      const __m256i bytes = _mm256_and_si256(shades, _mm256_set1_epi32(0xff));
      const __m128i words =
          _mm_packs_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
      const __m128i eight = _mm_packus_epi16(words, words);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + p), eight);
      j = _mm256_add_ps(j, _mm256_set1_ps(8.0f));
    }
    std::memcpy(out + pixels, &after, sizeof after);
  }
}

}  // namespace display::fast::spans
