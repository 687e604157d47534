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
// most 7 pixels on (at most 8 W steps of a span of W + 1 pixels), so, with corner normals
// below 2^20, a component stays below 2^24.1 and the squares far below the singles' largest;
// the square taken up to the bound keeps the inverse length finite, and |z| times the factor
// times it stays within the factor, so no lane faults. Only the pixels of the span can leave
// the triangle undecided (docs/fill-bounds.md, section 12).
//
// Around the shading, the work is cut where it makes the same calls and bytes: a span of up to
// eight pixels in one vector without a loop, two short rows in one vector (across the middle
// corner too), triangles of one or two rows without the row loop, the lanes' masks from a table
// and the bytes by one shuffle (docs/fill-bounds.md, section 15); and the triangles whose
// pixels the singles decide, nearly all, drawn by functions that call nothing, so keep no
// frame, the loop with the doubles taking over from the first step with an unsure pixel
// (section 18).
//
// Nothing here is inline code of another file (fill_spans.h says why).
#include <immintrin.h>

#include <cstring>

#include "display/fill_spans.h"

#if !defined(__AVX2__) || defined(__FMA__)
#error "this file is built with AVX2 and without FMA"
#endif

// Kept as functions of their own with DrawSpansEight's arguments as they stand: GCC would
// otherwise clone them with arguments dropped or moved, and the jumps into them would move
// registers again. Clang knows no attribute to forbid that; the figures this layout is
// measured by are GCC's, and Clang's build draws the same bytes either way.
#if defined(__clang__)
#define SPANS_OWN_FUNCTION [[gnu::noinline]]
#else
#define SPANS_OWN_FUNCTION [[gnu::noinline, gnu::noclone]]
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

// A lane of a vector of four equal lanes (QuickBounds), over eight: read as a single, so the
// broadcast takes it from memory.
[[gnu::always_inline]] inline __m256 Wide(const __m128& v) {
  float lane;
  std::memcpy(&lane, &v, sizeof lane);
  return _mm256_set1_ps(lane);
}

[[gnu::always_inline]] inline WideBounds WideBoundsOf(const Triangle& t) {
  return WideBounds{Wide(t.quick.factor), Wide(t.quick.spread), Wide(t.quick.fixed),
                    Wide(t.quick.shortest)};
}

}  // namespace

namespace {

// The bytes of eight whole shades, lane 0 first: the low 8 bits of each, as the four-lane
// form's masking and packing leaves them (nothing saturates there, so that is all it keeps).
[[gnu::always_inline]] inline __m128i BytesOf(__m256i shades) {
  const __m256i lowBytes = _mm256_shuffle_epi8(
      shades, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8,
                               12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  return _mm_unpacklo_epi32(_mm256_castsi256_si128(lowBytes),
                            _mm256_extracti128_si256(lowBytes, 1));
}

// The edges a span lies between.
struct SpanEdges {
  const Edge& left;
  const Edge& right;
};

// The unsure bits of the first n lanes, n = 0 to 8: lanes past a span do not count.
constexpr int kFirstLanes[9] = {0x00, 0x01, 0x03, 0x07, 0x0f, 0x1f, 0x3f, 0x7f, 0xff};

// Pixels p to p + 7 of a row's span in singles (j = p + lane, whole); `unsure` gets a bit for
// each lane the singles leave undecided.
[[gnu::always_inline]] inline __m256i ShadeRowEight(const RowNormals& n, __m256 j,
                                                    const WideBounds& bounds, int& unsure) {
  const __m256 x = _mm256_broadcastss_ps(n.first), stepX = _mm256_broadcastss_ps(n.step);
  const __m256 y = _mm256_broadcastss_ps(_mm_movehdup_ps(n.first));
  const __m256 stepY = _mm256_broadcastss_ps(_mm_movehdup_ps(n.step));
  const __m256 z = _mm256_broadcastss_ps(_mm_movehl_ps(n.first, n.first));
  const __m256 stepZ = _mm256_broadcastss_ps(_mm_movehl_ps(n.step, n.step));
  return ShadeEight(_mm256_add_ps(x, _mm256_mul_ps(j, stepX)),
                    _mm256_add_ps(y, _mm256_mul_ps(j, stepY)),
                    _mm256_add_ps(z, _mm256_mul_ps(j, stepZ)), bounds, unsure);
}

// Pixels p to p + 7 of the span again, in doubles, where the singles left one undecided.
[[gnu::always_inline]] inline __m256i ShadeRowPrecisely(const Triangle& t, const SpanRow& r,
                                                        const SpanEdges& e, int p, int unsure,
                                                        __m256i shades, __m128i& undecided) {
  const int pixels = r.width + 1;
  __m128i low = _mm256_castsi256_si128(shades), high = _mm256_extracti128_si256(shades, 1);
  if ((unsure & 0x0f) != 0) {
    low = ShadeFourPrecisely(t, e.left.ends, e.right.ends, r.y, r.width, p, pixels, undecided);
  }
  if ((unsure & 0xf0) != 0) {
    high = ShadeFourPrecisely(t, e.left.ends, e.right.ends, r.y, r.width, p + 4, pixels, undecided);
  }
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// A span of 9 pixels or more, eight pixels at a time; the bytes after it are put back. Rare,
// so out of the row loop, which keeps its registers for the short spans.
[[gnu::noinline]] void DrawLongSpan(const Triangle& t, const SpanRow& r, const SpanEdges& e,
                                    const WideBounds& bounds, __m128i& undecided) {
  const RowNormals n = RowNormalsOf(e.left.quick, e.right.quick, r);
  // Rows 1 to 198 and columns to 319: the 8 bytes after a span are still in the frame.
  uint8_t* const out = t.frameBuffer + r.y * machine::kScreenWidth + r.x;
  const int pixels = r.width + 1;
  uint64_t after;
  std::memcpy(&after, out + pixels, sizeof after);
  __m256 j = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
  for (int p = 0; p < pixels; p += 8) {
    int unsure;
    __m256i shades = ShadeRowEight(n, j, bounds, unsure);
    unsure &= kFirstLanes[pixels - p < 8 ? pixels - p : 8];
    if (unsure != 0) [[unlikely]] {
      shades = ShadeRowPrecisely(t, r, e, p, unsure, shades, undecided);
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + p), BytesOf(shades));
    j = _mm256_add_ps(j, _mm256_set1_ps(8.0f));
  }
  std::memcpy(out + pixels, &after, sizeof after);
}

// The 8 bytes from `out` written, those after its span of `width` + 1 pixels put back (rows 1
// to 198, columns to 319: still in the frame).
[[gnu::always_inline]] inline void StoreEight(uint8_t* out, int width, __m256i shades) {
  uint8_t* const past = out + width + 1;
  uint64_t after;
  std::memcpy(&after, past, sizeof after);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), BytesOf(shades));
  std::memcpy(past, &after, sizeof after);
}

// A span of 2 to 8 pixels: one vector, no loop.
[[gnu::always_inline]] inline __m256i ShadeShortSpan(const SpanRow& r, const SpanEdges& e,
                                                     const WideBounds& bounds, int& unsure) {
  const RowNormals n = RowNormalsOf(e.left.quick, e.right.quick, r);
  const __m256i shades = ShadeRowEight(
      n, _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f), bounds, unsure);
  unsure &= kFirstLanes[r.width + 1];
  return shades;
}

// Where a span starts. The frame and the row are taken as values: the compiler must take any
// byte written as possibly any other object, and would read them again after every store.
[[gnu::always_inline]] inline uint8_t* SpanStart(uint8_t* frame, SpanRow r) {
  return frame + (r.y * machine::kScreenWidth + r.x);
}

[[gnu::always_inline]] inline void DrawShortSpan(const Triangle& t, const SpanRow& r,
                                                 const SpanEdges& e, const WideBounds& bounds,
                                                 __m128i& undecided) {
  int unsure;
  __m256i shades = ShadeShortSpan(r, e, bounds, unsure);
  if (unsure != 0) [[unlikely]] {
    shades = ShadeRowPrecisely(t, r, e, 0, unsure, shades, undecided);
  }
  StoreEight(SpanStart(t.frameBuffer, r), r.width, shades);
}

// The same where the singles decide every pixel; false, with nothing written, where not.
[[gnu::always_inline]] inline bool DrawSureShortSpan(const Triangle& t, const SpanRow& r,
                                                     const SpanEdges& e, const WideBounds& bounds) {
  int unsure;
  const __m256i shades = ShadeShortSpan(r, e, bounds, unsure);
  if (unsure != 0) [[unlikely]]
    return false;
  StoreEight(SpanStart(t.frameBuffer, r), r.width, shades);
  return true;
}

// Four bytes at `out`, the four after the span of `width` + 1 pixels (1 to 4) put back: with
// rows 1 to 198 and columns to 319 they are still in the frame.
[[gnu::always_inline]] inline void StoreFour(uint8_t* out, int width, uint32_t four) {
  uint8_t* const past = out + width + 1;
  uint32_t after;
  std::memcpy(&after, past, sizeof after);
  std::memcpy(out, &four, sizeof four);
  std::memcpy(past, &after, sizeof after);
}

// The unsure bits of a pair's lanes that are in its spans, by the two rows' widths (0 to 3):
// the first width + 1 lanes of each half.
struct PairLanes {
  uint8_t of[4][4];
};
constexpr PairLanes kPairLanes = [] {
  PairLanes lanes{};
  for (int a = 0; a < 4; ++a) {
    for (int b = 0; b < 4; ++b) {
      lanes.of[a][b] = static_cast<uint8_t>(kFirstLanes[a + 1] | (kFirstLanes[b + 1] << 4));
    }
  }
  return lanes;
}();

// Both halves' edge values: a half's edge's normal, step and upper row in that half.
struct WideEdges {
  __m256 leftNormal, leftStep, leftUpper, rightNormal, rightStep, rightUpper;
};

// Two spans of 1 to 4 pixels, row a's in the low four lanes and row b's in the high four, each
// between its own edges (whose values `wide` holds in the half of the row): each lane's
// operations are those DrawShortSpan gives the pixel (the 128-bit halves hold a row's first
// normal and step, worked out as there from its edges, and each pixel takes its row's values),
// so the shades are the same; only the lanes are shared. `unsure` keeps the lanes of the spans.
[[gnu::always_inline]] inline __m256i ShadeTwoShortSpans(const SpanRow& a, const SpanRow& b,
                                                         const WideEdges& wide,
                                                         const WideBounds& bounds, int& unsure) {
  const __m256 rows = _mm256_set_m128(_mm_set1_ps(b.y), _mm_set1_ps(a.y));
  const __m256 first = _mm256_add_ps(
      wide.leftNormal, _mm256_mul_ps(_mm256_sub_ps(rows, wide.leftUpper), wide.leftStep));
  const __m256 last = _mm256_add_ps(
      wide.rightNormal, _mm256_mul_ps(_mm256_sub_ps(rows, wide.rightUpper), wide.rightStep));
  const __m256 reciprocals = _mm256_set_m128(_mm_set1_ps(kSingleReciprocal.of[b.width]),
                                             _mm_set1_ps(kSingleReciprocal.of[a.width]));
  const __m256 step = _mm256_mul_ps(_mm256_sub_ps(last, first), reciprocals);
  // Each half's x, y or z in all four of its lanes.
  const __m256 j = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 0.0f, 1.0f, 2.0f, 3.0f);
  const __m256 x = _mm256_add_ps(_mm256_shuffle_ps(first, first, 0x00),
                                 _mm256_mul_ps(j, _mm256_shuffle_ps(step, step, 0x00)));
  const __m256 y = _mm256_add_ps(_mm256_shuffle_ps(first, first, 0x55),
                                 _mm256_mul_ps(j, _mm256_shuffle_ps(step, step, 0x55)));
  const __m256 z = _mm256_add_ps(_mm256_shuffle_ps(first, first, 0xaa),
                                 _mm256_mul_ps(j, _mm256_shuffle_ps(step, step, 0xaa)));
  const __m256i shades = ShadeEight(x, y, z, bounds, unsure);
  // Lanes past either span do not count.
  unsure &= kPairLanes.of[a.width][b.width];
  return shades;
}

// Both rows' bytes: one row's four written and its neighbours put back before the other's are
// read, as the one's four may reach past its row's end into the next.
[[gnu::always_inline]] inline void StoreTwoShortSpans(uint8_t* frame, SpanRow a, SpanRow b,
                                                      __m256i shades) {
  const __m128i bytes = BytesOf(shades);
  uint8_t* const outA = SpanStart(frame, a);
  uint8_t* const outB = SpanStart(frame, b);
  StoreFour(outA, a.width, static_cast<uint32_t>(_mm_cvtsi128_si32(bytes)));
  StoreFour(outB, b.width, static_cast<uint32_t>(_mm_extract_epi32(bytes, 1)));
}

[[gnu::always_inline]] inline void DrawTwoShortSpans(const Triangle& t, const SpanRow& a,
                                                     const SpanRow& b, const SpanEdges& ea,
                                                     const SpanEdges& eb, const WideEdges& wide,
                                                     const WideBounds& bounds, __m128i& undecided) {
  int unsure;
  __m256i shades = ShadeTwoShortSpans(a, b, wide, bounds, unsure);
  if (unsure != 0) [[unlikely]] {
    __m128i low = _mm256_castsi256_si128(shades), high = _mm256_extracti128_si256(shades, 1);
    if ((unsure & 0x0f) != 0) {
      low = ShadeFourPrecisely(t, ea.left.ends, ea.right.ends, a.y, a.width, 0, a.width + 1,
                               undecided);
    }
    if ((unsure & 0xf0) != 0) {
      high = ShadeFourPrecisely(t, eb.left.ends, eb.right.ends, b.y, b.width, 0, b.width + 1,
                                undecided);
    }
    shades = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
  }
  StoreTwoShortSpans(t.frameBuffer, a, b, shades);
}

// The same where the singles decide every pixel; false, with nothing written, where not.
[[gnu::always_inline]] inline bool DrawSureTwoShortSpans(const Triangle& t, const SpanRow& a,
                                                         const SpanRow& b, const WideEdges& wide,
                                                         const WideBounds& bounds) {
  int unsure;
  const __m256i shades = ShadeTwoShortSpans(a, b, wide, bounds, unsure);
  if (unsure != 0) [[unlikely]]
    return false;
  StoreTwoShortSpans(t.frameBuffer, a, b, shades);
  return true;
}

// The edges' values of two rows between the same edges: each value in both halves.
[[gnu::always_inline]] inline WideEdges WideEdgesOf(const SpanEdges& e) {
  const QuickEdge& left = e.left.quick;
  const QuickEdge& right = e.right.quick;
  return WideEdges{_mm256_broadcast_ps(&left.normal), _mm256_broadcast_ps(&left.step),
                   _mm256_set1_ps(left.upperRow),     _mm256_broadcast_ps(&right.normal),
                   _mm256_broadcast_ps(&right.step),  _mm256_set1_ps(right.upperRow)};
}

// The edges' values of a row between `ea` in the low half and one between `eb` in the high.
[[gnu::always_inline]] inline WideEdges WideEdgesOf(const SpanEdges& ea, const SpanEdges& eb) {
  const QuickEdge& leftA = ea.left.quick;
  const QuickEdge& rightA = ea.right.quick;
  const QuickEdge& leftB = eb.left.quick;
  const QuickEdge& rightB = eb.right.quick;
  return WideEdges{_mm256_set_m128(leftB.normal, leftA.normal),
                   _mm256_set_m128(leftB.step, leftA.step),
                   _mm256_set_m128(_mm_set1_ps(leftB.upperRow), _mm_set1_ps(leftA.upperRow)),
                   _mm256_set_m128(rightB.normal, rightA.normal),
                   _mm256_set_m128(rightB.step, rightA.step),
                   _mm256_set_m128(_mm_set1_ps(rightB.upperRow), _mm_set1_ps(rightA.upperRow))};
}

// The functions below take DrawSpansEight's arguments in its order, so that each passes them
// on by a jump with nothing moved.
// Rows go by two where both spans, between the same edges, have at most four pixels: most of
// a frame's spans are that short. The doubles where the singles leave a pixel unsure.
SPANS_OWN_FUNCTION void DrawRowsCarefully(const Triangle& t, const SpanRow* rows, int count,
                                          int upperCount, bool shortOnRight, const Edge (&edges)[3],
                                          __m128i& undecided) {
  const WideBounds bounds = WideBoundsOf(t);
  for (int i = 0; i < count;) {
    const bool upper = i < upperCount;
    const int end = upper ? upperCount : count;
    const int shortEdge = upper ? 1 : 2;
    const SpanEdges e{edges[shortOnRight ? 0 : shortEdge], edges[shortOnRight ? shortEdge : 0]};
    if (i + 1 < end && rows[i].width < 4 && rows[i + 1].width < 4) {
      DrawTwoShortSpans(t, rows[i], rows[i + 1], e, e, WideEdgesOf(e), bounds, undecided);
      i += 2;
    } else if (i + 1 == upperCount && i + 1 < count && rows[i].width < 4 && rows[i + 1].width < 4) {
      // The last row of the upper edge and the first of the lower.
      const SpanEdges lower{edges[shortOnRight ? 0 : 2], edges[shortOnRight ? 2 : 0]};
      DrawTwoShortSpans(t, rows[i], rows[i + 1], e, lower, WideEdgesOf(e, lower), bounds,
                        undecided);
      i += 2;
    } else if (rows[i].width < 8) {
      DrawShortSpan(t, rows[i], e, bounds, undecided);
      ++i;
    } else {
      DrawLongSpan(t, rows[i], e, bounds, undecided);
      ++i;
    }
  }
}

// One step of the row loop above at row r, between the edges e, where the singles decide
// every pixel and the span is at most eight pixels: a pair of rows r and r + 1 (`pair`, with
// r + 1's edges in `eb`, the same as e where kSameEdges) or the span of row r alone. False,
// with nothing written, where not.
template <bool kSameEdges>
[[gnu::always_inline]] inline bool DrawSureStep(uint8_t* frame, const SpanRow* r, bool pair,
                                                const SpanEdges& e, const SpanEdges& eb,
                                                const WideBounds& bounds) {
  int unsure;
  const SpanRow a = r[0];
  if (pair) {
    const SpanRow b = r[1];
    const __m256i shades =
        ShadeTwoShortSpans(a, b, kSameEdges ? WideEdgesOf(e) : WideEdgesOf(e, eb), bounds, unsure);
    if (unsure != 0) [[unlikely]]
      return false;
    StoreTwoShortSpans(frame, a, b, shades);
    return true;
  }
  if (a.width >= 8) return false;
  const __m256i shades = ShadeShortSpan(a, e, bounds, unsure);
  if (unsure != 0) [[unlikely]]
    return false;
  StoreEight(SpanStart(frame, a), a.width, shades);
  return true;
}

// Rows r and r + 1 both of at most four pixels.
[[gnu::always_inline]] inline bool BothShort(const SpanRow* r) {
  return r[0].width < 4 && r[1].width < 4;
}

// The same rows by the same steps while the singles decide every pixel and no span is longer
// than eight pixels, with no call, so that nothing has to be kept in memory; the upper edge's
// rows and the lower edge's in loops of their own, so that no step chooses its edges. From
// the first step that does not decide, the careful loop above takes the rows that are left,
// as it would have gone on from there (its steps depend only on the row they start from;
// nothing of that step has been written).
SPANS_OWN_FUNCTION void DrawRows(const Triangle& t, const SpanRow* rows, int count, int upperCount,
                                 bool shortOnRight, const Edge (&edges)[3], __m128i& undecided) {
  const WideBounds bounds = WideBoundsOf(t);
  uint8_t* const frame = t.frameBuffer;
  const SpanRow* r = rows;
  const SpanRow* const upperEnd = rows + upperCount;
  const SpanRow* const end = rows + count;
  const SpanEdges upper{edges[shortOnRight ? 0 : 1], edges[shortOnRight ? 1 : 0]};
  const SpanEdges lower{edges[shortOnRight ? 0 : 2], edges[shortOnRight ? 2 : 0]};
  for (; r < upperEnd;) {
    if (r + 1 < upperEnd) {
      const bool pair = BothShort(r);
      if (!DrawSureStep<true>(frame, r, pair, upper, upper, bounds)) goto careful;
      r += pair ? 2 : 1;
    } else {
      // The last row of the upper edge, with the first of the lower one if both are short.
      const bool pair = r + 1 < end && BothShort(r);
      if (!DrawSureStep<false>(frame, r, pair, upper, lower, bounds)) goto careful;
      r += pair ? 2 : 1;
    }
  }
  for (; r < end;) {
    const bool pair = r + 1 < end && BothShort(r);
    if (!DrawSureStep<true>(frame, r, pair, lower, lower, bounds)) goto careful;
    r += pair ? 2 : 1;
  }
  return;
careful:
  DrawRowsCarefully(t, r, static_cast<int>(end - r), static_cast<int>(upperEnd - r), shortOnRight,
                    edges, undecided);
}

// The edges of row i: the long one and the upper or the lower one, on their sides.
[[gnu::always_inline]] inline SpanEdges EdgesOfRow(int i, int upperCount, bool shortOnRight,
                                                   const Edge (&edges)[3]) {
  const int shortEdge = i < upperCount ? 1 : 2;
  return SpanEdges{edges[shortOnRight ? 0 : shortEdge], edges[shortOnRight ? shortEdge : 0]};
}

// Triangles of one short span or two, the most common, without the row loop, each in a
// function of its own that keeps nothing across a call, so with hardly a frame. Where the
// singles leave a pixel of such a span unsure, nothing has been written yet: the row loop
// draws the triangle from the start, the doubles included.
// The careful loop's one turn for a triangle of one short span: DrawShortSpan between its
// edges, the doubles included.
SPANS_OWN_FUNCTION void DrawShortSpanCarefully(const Triangle& t, const SpanRow& r,
                                               const Edge& left, const Edge& right,
                                               __m128i& undecided) {
  DrawShortSpan(t, r, SpanEdges{left, right}, WideBoundsOf(t), undecided);
}

SPANS_OWN_FUNCTION void DrawOneShortSpan(const Triangle& t, const SpanRow* rows, int,
                                         int upperCount, bool shortOnRight, const Edge (&edges)[3],
                                         __m128i& undecided) {
  const SpanEdges e = EdgesOfRow(0, upperCount, shortOnRight, edges);
  if (DrawSureShortSpan(t, rows[0], e, WideBoundsOf(t))) [[likely]]
    return;
  DrawShortSpanCarefully(t, rows[0], e.left, e.right, undecided);
}

// The careful loop's one turn for a triangle of two short spans: the pair between one edge
// pair, or across the middle corner (the upper edge's last row and the lower edge's first).
SPANS_OWN_FUNCTION void DrawTwoShortSpansCarefully(const Triangle& t, const SpanRow* rows,
                                                   const Edge& left, const Edge& right,
                                                   __m128i& undecided) {
  const SpanEdges e{left, right};
  DrawTwoShortSpans(t, rows[0], rows[1], e, e, WideEdgesOf(e), WideBoundsOf(t), undecided);
}

SPANS_OWN_FUNCTION void DrawTwoShortSpansAcrossCarefully(const Triangle& t, const SpanRow* rows,
                                                         bool shortOnRight, const Edge (&edges)[3],
                                                         __m128i& undecided) {
  const SpanEdges ea = EdgesOfRow(0, 1, shortOnRight, edges);
  const SpanEdges eb = EdgesOfRow(1, 1, shortOnRight, edges);
  DrawTwoShortSpans(t, rows[0], rows[1], ea, eb, WideEdgesOf(ea, eb), WideBoundsOf(t), undecided);
}

// kAcross: the first row is the upper edge's last and the second the lower edge's first
// (upperCount 1); otherwise both rows are between the same edges.
template <bool kAcross>
SPANS_OWN_FUNCTION void DrawTwoShortSpans(const Triangle& t, const SpanRow* rows, int,
                                          int upperCount, bool shortOnRight, const Edge (&edges)[3],
                                          __m128i& undecided) {
  const SpanEdges ea = EdgesOfRow(0, upperCount, shortOnRight, edges);
  const SpanEdges eb = EdgesOfRow(1, upperCount, shortOnRight, edges);
  if (DrawSureTwoShortSpans(t, rows[0], rows[1], kAcross ? WideEdgesOf(ea, eb) : WideEdgesOf(ea),
                            WideBoundsOf(t))) [[likely]] {
    return;
  }
  if constexpr (kAcross) {
    DrawTwoShortSpansAcrossCarefully(t, rows, shortOnRight, edges, undecided);
  } else {
    DrawTwoShortSpansCarefully(t, rows, ea.left, ea.right, undecided);
  }
}

}  // namespace

void DrawSpansEight(const Triangle& t, const SpanRow* rows, int count, int upperCount,
                    bool shortOnRight, const Edge (&edges)[3], __m128i& undecided) {
  if (count == 1 && rows[0].width < 8) {
    DrawOneShortSpan(t, rows, count, upperCount, shortOnRight, edges, undecided);
  } else if (count == 2 && rows[0].width < 4 && rows[1].width < 4) {
    if (upperCount == 1) {
      DrawTwoShortSpans<true>(t, rows, count, upperCount, shortOnRight, edges, undecided);
    } else {
      DrawTwoShortSpans<false>(t, rows, count, upperCount, shortOnRight, edges, undecided);
    }
  } else {
    DrawRows(t, rows, count, upperCount, shortOnRight, edges, undecided);
  }
}

void InverseLengthsEight(const float (&squares)[8], float (&inverses)[8]) {
  _mm256_storeu_ps(inverses, InverseLengthEight(_mm256_loadu_ps(squares)));
}

}  // namespace display::fast::spans
