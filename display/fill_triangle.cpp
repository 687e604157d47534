// Triangles wholly on the screen, lit along z: the faces of a frame, nearly all of them a few
// pixels in size, where deciding every stored value on its own costs far more than the
// pixels.
//
// Where the pixels go is exact: the crossings come out whole where the exact ones do, and
// truncate the same way (see kCrossingNudge). The normals are not stored values here at all.
// Each is a corner normal plus whole numbers of steps, in singles, and differs from the
// stored one by less than a bound that follows from the roundings on the way (see
// fill_shade.h). A shade is taken from it only when that bound cannot move the shade across
// a half; otherwise the pixel is worked out again in doubles, with bounds some five hundred
// times smaller. A pixel even that leaves undecided makes the whole triangle undecided: the
// caller then draws it again with the walk, which decides every value on its own. That
// writes exactly the same pixels, since where a pixel goes never depends on a normal, so
// nothing drawn here stays.
//
// The crossings of every row come first: more than half of the rows of a small triangle have
// no span, and many triangles none at all.
//
// Nothing here faults, nor needs to: it takes only finite normals below 2^20 and a finite
// light of positive length, so no operation overflows, divides by zero or meets a NaN, and
// where the plain form would fault (a normal of length 0 at a pixel) the shade is undecided,
// so the walk, falling back on the plain arithmetic, meets the fault in the plain form's
// order.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "display/fill_corner.h"
#include "display/fill_fast.h"
#include "display/fill_spans.h"

namespace display::fast {

using namespace spans;

namespace {

// 1 / n, correctly rounded, for every step count and width of a triangle on the screen.
constexpr std::array<double, kReciprocals> kReciprocal = [] {
  std::array<double, kReciprocals> r{};
  for (int n = 1; n < kReciprocals; ++n) r[n] = 1.0 / n;
  return r;
}();
// The crossings' reciprocals of 2 dy: kSingleReciprocal's halved, exactly, as each is a normal
// single or 0 (docs/fill-bounds.md, section 14.1).
constexpr SingleReciprocals kHalfReciprocal = [] {
  SingleReciprocals r{};
  for (int n = 0; n < kReciprocals; ++n) r.of[n] = 0.5f * kSingleReciprocal.of[n];
  return r;
}();
// The crossings, in singles: numerators (below 2^18 in magnitude, on any row of the screen)
// and denominators are whole, so exact; the quotient is within 2^-14.1 of the exact one where
// it is on the screen, and an exact one that is not whole lies at least 1/398 below the next
// whole number. A nudge between the two makes truncation right for the whole ones too
// (docs/fill-bounds.md, section 9).
inline constexpr float kCrossingNudge = 0x1p-12f;

// Corner normals below this size keep every value far from the 6-byte format's largest and
// the singles' (docs/fill-bounds.md, section 4).
inline constexpr double kLargestPart = 0x1p20;

// The three edges' crossings of the rows, a lane each: the long edge (top to bottom) in lane
// 0, the upper (top to middle) in 1, the lower (middle to bottom) in 2, lane 3 unused (0).
// An edge from its upper corner to its lower one crosses row y at
//   (2 dy x1 + dx (2 (y - y1) - 1)) / (2 dy),
// the numerator whole and, on the screen, below 2^18 in magnitude, so exact in singles
// (docs/fill-bounds.md, sections 9 and 14.1).
struct Crossings {
  __m128 numerator;   // at the first row, top.y + 1
  __m128 increase;    // 2 dx a row
  __m128 reciprocal;  // 1 / (2 dy), 0 where dy is 0: such an edge is never active
};

// From the sorted corners' keys (row << 11 | column << 2 | table row), the three edges' lanes
// at once. Every value is a whole number of at most 9 bits before the products, and each
// product and the sum is below 2^18: exact in singles, and so the very values the old
// one-edge-at-a-time form converted from ints (docs/fill-bounds.md, section 14.1).
[[gnu::always_inline]] inline Crossings CrossingsOf(int topKey, int middleKey, int bottomKey,
                                                    int topY, int middleY, int bottomY) {
  const __m128i t = _mm_cvtsi32_si128(topKey), m = _mm_cvtsi32_si128(middleKey),
                b = _mm_cvtsi32_si128(bottomKey);
  const __m128i upper = _mm_unpacklo_epi64(_mm_unpacklo_epi32(t, t), m);  // top, top, middle, 0
  const __m128i lower =
      _mm_unpacklo_epi64(_mm_unpacklo_epi32(b, m), b);  // bottom, middle, bottom, 0
  const __m128i column = _mm_set1_epi32(511);
  const __m128i upperX = _mm_and_si128(_mm_srli_epi32(upper, 2), column);
  const __m128i upperY = _mm_srli_epi32(upper, 11);
  const __m128i dx = _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(lower, 2), column), upperX);
  const __m128i dy = _mm_sub_epi32(_mm_srli_epi32(lower, 11), upperY);
  // 2 (firstRow - y1) - 1 with firstRow = top.y + 1: 1 for the edges from the top corner.
  const __m128i levels = _mm_sub_epi32(_mm_shuffle_epi32(upperY, 0x00), upperY);
  const __m128i k = _mm_add_epi32(_mm_add_epi32(levels, levels), _mm_set1_epi32(1));
  const __m128 dxs = _mm_cvtepi32_ps(dx), dys = _mm_cvtepi32_ps(dy);
  const __m128 numerator = _mm_add_ps(_mm_mul_ps(_mm_add_ps(dys, dys), _mm_cvtepi32_ps(upperX)),
                                      _mm_mul_ps(dxs, _mm_cvtepi32_ps(k)));
  const __m128 reciprocals =
      _mm_movelh_ps(_mm_unpacklo_ps(_mm_load_ss(&kHalfReciprocal.of[bottomY - topY]),
                                    _mm_load_ss(&kHalfReciprocal.of[middleY - topY])),
                    _mm_load_ss(&kHalfReciprocal.of[bottomY - middleY]));
  return Crossings{numerator, _mm_add_ps(dxs, dxs), reciprocals};
}

// Rows y to last, the left end's crossing from lane kLeft and the right end's from kRight:
// each row's span is stored at `out`, which moves on past the rows with one.
template <int kLeft, int kRight>
[[gnu::always_inline]] inline SpanRow* CrossRows(int y, int last, const Crossings& edges,
                                                 __m128& numerator, SpanRow* out) {
  for (; y <= last; ++y) {
    const __m128i crossings = _mm_cvttps_epi32(
        _mm_add_ps(_mm_mul_ps(numerator, edges.reciprocal), _mm_set1_ps(kCrossingNudge)));
    numerator = _mm_add_ps(numerator, edges.increase);
    const int left = _mm_cvtsi128_si32(_mm_shuffle_epi32(crossings, kLeft));
    const int width = _mm_cvtsi128_si32(_mm_shuffle_epi32(crossings, kRight)) - left;
    assert(width >= 0);
    *out =
        SpanRow{static_cast<int16_t>(y), static_cast<int16_t>(left), static_cast<int16_t>(width)};
    out += width != 0;
  }
  return out;
}

__m128 SingleNormal(const NormalRow& n) {
  return _mm_movelh_ps(_mm_cvtpd_ps(_mm_set_pd(n.y.AsDouble(), n.x.AsDouble())),
                       _mm_cvtpd_ps(_mm_set_sd(n.z.AsDouble())));
}

QuickEdge QuickEdgeOf(const Corner& upper, const Corner& lower) {
  const __m128 from = _mm_load_ps(upper.at->single), to = _mm_load_ps(lower.at->single);
  const __m128 steps = _mm_set1_ps(kSingleReciprocal.of[lower.y - upper.y + 1]);
  return QuickEdge{static_cast<float>(upper.y), from, _mm_mul_ps(_mm_sub_ps(to, from), steps)};
}

// A span's first normal and its step in doubles (xy, and z with 0), from the tables.
struct PreciseSpan {
  __m128d xy, z, stepXy, stepZ;
};

PreciseSpan PreciseSpanOf(const EdgeEnds& left, const EdgeEnds& right, int y, int width) {
  __m128d xy[2], z[2];
  int i = 0;
  for (const EdgeEnds* e : {&left, &right}) {
    const NormalRow& from = e->upper->at->normal;
    const NormalRow& to = e->lower->at->normal;
    const __m128d fromXy = _mm_set_pd(from.y.AsDouble(), from.x.AsDouble());
    const __m128d fromZ = _mm_set_sd(from.z.AsDouble());
    const __m128d steps = _mm_set1_pd(kReciprocal[e->lower->y - e->upper->y + 1]);
    const __m128d k = _mm_set1_pd(y - e->upper->y);
    const __m128d stepXy =
        _mm_mul_pd(_mm_sub_pd(_mm_set_pd(to.y.AsDouble(), to.x.AsDouble()), fromXy), steps);
    const __m128d stepZ = _mm_mul_pd(_mm_sub_pd(_mm_set_sd(to.z.AsDouble()), fromZ), steps);
    xy[i] = _mm_add_pd(fromXy, _mm_mul_pd(k, stepXy));
    z[i] = _mm_add_pd(fromZ, _mm_mul_pd(k, stepZ));
    ++i;
  }
  const __m128d divisor = _mm_set1_pd(kReciprocal[width]);
  return PreciseSpan{xy[0], z[0], _mm_mul_pd(_mm_sub_pd(xy[1], xy[0]), divisor),
                     _mm_mul_pd(_mm_sub_pd(z[1], z[0]), divisor)};
}

}  // namespace

namespace spans {

[[gnu::noinline]] __m128i ShadeFourPrecisely(const Triangle& t, const EdgeEnds& left,
                                             const EdgeEnds& right, int y, int width, int j,
                                             int pixels, __m128i& undecided) {
  const PreciseBounds b = PreciseBoundsFor(t.factor, t.largest);
  const PreciseSpan s = PreciseSpanOf(left, right, y, width);
  __m128i pairs[2];
  for (int half = 0; half < 2; ++half) {
    const double first = j + 2 * half, second = first + 1;
    const __m128d a = _mm_add_pd(s.xy, _mm_mul_pd(_mm_set1_pd(first), s.stepXy));
    const __m128d c = _mm_add_pd(s.xy, _mm_mul_pd(_mm_set1_pd(second), s.stepXy));
    const __m128d z =
        _mm_add_pd(_mm_unpacklo_pd(s.z, s.z),
                   _mm_mul_pd(_mm_set_pd(second, first), _mm_unpacklo_pd(s.stepZ, s.stepZ)));
    __m128i pairUndecided = _mm_setzero_si128();
    pairs[half] = ShadeTwo(_mm_unpacklo_pd(a, c), _mm_unpackhi_pd(a, c), z, b, pairUndecided);
    const __m128d inSpan = _mm_cmplt_pd(_mm_set_pd(second, first), _mm_set1_pd(pixels));
    undecided = _mm_or_si128(undecided, _mm_and_si128(pairUndecided, _mm_castpd_si128(inSpan)));
  }
  return _mm_unpacklo_epi64(pairs[0], pairs[1]);
}

// The low 8 bits of each shade (0 to 1024), packed to bytes: packing cannot saturate. Lane
// 0 of the result holds bytes 0 to 3 in memory order, on either byte order.
[[gnu::always_inline]] inline uint32_t BytesOfFour(__m128i shades) {
  const __m128i low = _mm_and_si128(shades, _mm_set1_epi32(0xff));
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(low, low), low);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
}

// One span, four pixels at a time; the bytes after it are put back afterwards, since the
// last four may reach past it.
[[gnu::always_inline]] inline void DrawSpan(const Triangle& t, const SpanRow& r,
                                            const Edge& leftEdge, const Edge& rightEdge,
                                            __m128i& undecided) {
  assert(r.x >= 0 && r.x + r.width < machine::kScreenWidth && r.y >= 1 &&
         r.y < machine::kScreenHeight - 1);
  const RowNormals n = RowNormalsOf(leftEdge.quick, rightEdge.quick, r);
  const __m128 x = _mm_shuffle_ps(n.first, n.first, 0x00);
  const __m128 stepX = _mm_shuffle_ps(n.step, n.step, 0x00);
  const __m128 yy = _mm_shuffle_ps(n.first, n.first, 0x55);
  const __m128 stepY = _mm_shuffle_ps(n.step, n.step, 0x55);
  const __m128 z = _mm_shuffle_ps(n.first, n.first, 0xaa);
  const __m128 stepZ = _mm_shuffle_ps(n.step, n.step, 0xaa);

  uint8_t* const out = t.frameBuffer + r.y * machine::kScreenWidth + r.x;
  const int pixels = r.width + 1;
  uint32_t after;
  std::memcpy(&after, out + pixels, sizeof after);
  __m128 j = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
  for (int p = 0; p < pixels; p += 4) {
    int unsure;
    __m128i shades =
        ShadeFour(_mm_add_ps(x, _mm_mul_ps(j, stepX)), _mm_add_ps(yy, _mm_mul_ps(j, stepY)),
                  _mm_add_ps(z, _mm_mul_ps(j, stepZ)), t.quick, unsure);
    if (unsure != 0) [[unlikely]] {
      shades =
          ShadeFourPrecisely(t, leftEdge.ends, rightEdge.ends, r.y, r.width, p, pixels, undecided);
    }
    const uint32_t four = BytesOfFour(shades);
    std::memcpy(out + p, &four, sizeof four);
    j = _mm_add_ps(j, _mm_set1_ps(4.0f));
  }
  std::memcpy(out + pixels, &after, sizeof after);
}

// Two spans of two pixels each (width 1) between the same edges, row a's in lanes 0 and 1
// and row b's in lanes 2 and 3. Each lane's operations are those DrawSpan gives the pixel:
// its row's first normal and step come from RowNormalsOf as there, the lane takes that
// row's x, y or z and step by the same shuffle index, and j is the pixel's 0 or 1; so the
// shades are the same, only the lanes are shared. Every lane is in a span, and exactly the
// two bytes of each span are written (docs/fill-bounds.md, section 13).
[[gnu::always_inline]] inline void DrawTwoPairs(const Triangle& t, const SpanRow& a,
                                                const SpanRow& b, const Edge& leftEdge,
                                                const Edge& rightEdge, __m128i& undecided) {
  assert(a.width == 1 && b.width == 1);
  assert(a.x >= 0 && a.x + 1 < machine::kScreenWidth && a.y >= 1 &&
         a.y < machine::kScreenHeight - 1);
  assert(b.x >= 0 && b.x + 1 < machine::kScreenWidth && b.y >= 1 &&
         b.y < machine::kScreenHeight - 1);
  const RowNormals na = RowNormalsOf(leftEdge.quick, rightEdge.quick, a);
  const RowNormals nb = RowNormalsOf(leftEdge.quick, rightEdge.quick, b);
  const __m128 j = _mm_setr_ps(0.0f, 1.0f, 0.0f, 1.0f);
  const __m128 x = _mm_add_ps(_mm_shuffle_ps(na.first, nb.first, 0x00),
                              _mm_mul_ps(j, _mm_shuffle_ps(na.step, nb.step, 0x00)));
  const __m128 yy = _mm_add_ps(_mm_shuffle_ps(na.first, nb.first, 0x55),
                               _mm_mul_ps(j, _mm_shuffle_ps(na.step, nb.step, 0x55)));
  const __m128 z = _mm_add_ps(_mm_shuffle_ps(na.first, nb.first, 0xaa),
                              _mm_mul_ps(j, _mm_shuffle_ps(na.step, nb.step, 0xaa)));
  int unsure;
  __m128i shades = ShadeFour(x, yy, z, t.quick, unsure);
  if (unsure != 0) [[unlikely]] {
    // Pixels 0 and 1 of a row come back in lanes 0 and 1.
    const __m128i low =
        (unsure & 0b0011) != 0
            ? ShadeFourPrecisely(t, leftEdge.ends, rightEdge.ends, a.y, 1, 0, 2, undecided)
            : shades;
    const __m128i high =
        (unsure & 0b1100) != 0
            ? ShadeFourPrecisely(t, leftEdge.ends, rightEdge.ends, b.y, 1, 0, 2, undecided)
            : _mm_unpackhi_epi64(shades, shades);
    shades = _mm_unpacklo_epi64(low, high);
  }
  const uint32_t four = BytesOfFour(shades);
  uint8_t bytes[4];
  std::memcpy(bytes, &four, sizeof bytes);
  std::memcpy(t.frameBuffer + a.y * machine::kScreenWidth + a.x, bytes, 2);
  std::memcpy(t.frameBuffer + b.y * machine::kScreenWidth + b.x, bytes + 2, 2);
}

// Rows go by two where both spans, between the same edges, have two pixels (the shortest a
// span has: a row of width 0 has none); a frame has many of them.
void DrawSpans(const Triangle& t, const SpanRow* rows, int count, int upperCount, bool shortOnRight,
               const Edge (&edges)[3], __m128i& undecided) {
  for (int i = 0; i < count;) {
    const bool upper = i < upperCount;
    const int end = upper ? upperCount : count;
    const int shortEdge = upper ? 1 : 2;
    const Edge& leftEdge = edges[shortOnRight ? 0 : shortEdge];
    const Edge& rightEdge = edges[shortOnRight ? shortEdge : 0];
    if (i + 1 < end && rows[i].width == 1 && rows[i + 1].width == 1) {
      DrawTwoPairs(t, rows[i], rows[i + 1], leftEdge, rightEdge, undecided);
      i += 2;
    } else {
      DrawSpan(t, rows[i], leftEdge, rightEdge, undecided);
      ++i;
    }
  }
}

#if !defined(VIEWER_FILL_AVX2)
// Not built here (Form::kAvx2 never runs): the four-pixel forms stand in.
void DrawSpansEight(const Triangle& t, const SpanRow* rows, int count, int upperCount,
                    bool shortOnRight, const Edge (&edges)[3], __m128i& undecided) {
  DrawSpans(t, rows, count, upperCount, shortOnRight, edges, undecided);
}
void InverseLengthsEight(const float (&squares)[8], float (&inverses)[8]) {
  for (int half = 0; half < 8; half += 4) {
    _mm_storeu_ps(&inverses[half], InverseLength(_mm_loadu_ps(&squares[half])));
  }
}
#endif

}  // namespace spans

namespace {

// A light along z of finite positive length: an infinite one (only a masked fault leaves one)
// is the walk's.
bool LightSuits(const FillLight& light) {
  return (light.x | light.y) == 0 && light.length.AsDouble() > 0.0 &&
         light.length.AsDouble() < 0x1p127;
}

// A closed triangle (row 4 repeats row 1, bit for bit) with its corners on the screen.
bool Suits(const CornerPointTable& points, const CornerNormalTable& normals) {
  static_assert(sizeof(ScreenPoint) == 4 && sizeof(NormalRow) == 24);
  // Rows 1 to 4 of the points: on the screen for 1 to 3, 4 equal to 1.
  const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&points[1]));
  const __m128i limit =
      _mm_setr_epi16(machine::kScreenWidth, machine::kScreenHeight, machine::kScreenWidth,
                     machine::kScreenHeight, machine::kScreenWidth, machine::kScreenHeight, 0, 0);
  const __m128i onScreen =
      _mm_and_si128(_mm_cmpgt_epi16(p, _mm_set1_epi16(-1)), _mm_cmplt_epi16(p, limit));
  const __m128i closed = _mm_cmpeq_epi32(p, _mm_shuffle_epi32(p, 0));
  if ((_mm_movemask_epi8(onScreen) & 0x0fff) != 0x0fff ||
      (_mm_movemask_epi8(closed) & 0xf000) != 0xf000) {
    return false;
  }
  uint64_t first[3], last[3];
  std::memcpy(first, &normals[1], sizeof first);
  std::memcpy(last, &normals[4], sizeof last);
  return ((first[0] ^ last[0]) | (first[1] ^ last[1]) | (first[2] ^ last[2])) == 0;
}

__m128d Magnitude(__m128d v) {
  return _mm_andnot_pd(_mm_set1_pd(-0.0), v);
}

// The largest magnitude of the corners' components, when all are below kLargestPart. The
// check reads the magnitudes' bits: the top 16 bits of a double without its sign (exponent
// and 4 bits of fraction) are below those of 2^20 exactly when it is below 2^20, and an
// infinity's or a NaN's are above. So no compare sees a NaN (it would raise the invalid
// fault), and the maximum is taken of values that are neither NaN nor -0, where every form of
// max_pd agrees (simd.h).
bool LargestPart(const NormalRow& a, const NormalRow& b, const NormalRow& c, double& largest) {
  const __m128d parts[5] = {Magnitude(_mm_set_pd(a.y.AsDouble(), a.x.AsDouble())),
                            Magnitude(_mm_set_pd(b.y.AsDouble(), b.x.AsDouble())),
                            Magnitude(_mm_set_pd(c.y.AsDouble(), c.x.AsDouble())),
                            Magnitude(_mm_set_pd(b.z.AsDouble(), a.z.AsDouble())),
                            Magnitude(_mm_set1_pd(c.z.AsDouble()))};
  // The largest top 16 bits, in 16-bit lanes kTop16 and kTop16 + 4 (the others hold lower
  // bits).
  __m128i top = _mm_castpd_si128(parts[0]);
  for (int i = 1; i < 5; ++i) top = _mm_max_epi16(top, _mm_castpd_si128(parts[i]));
  static_assert(kLargestPart == 0x1p20);
  const __m128i over = _mm_cmpgt_epi16(top, _mm_set1_epi16(0x4130 - 1));  // 2^20's top 16 bits
  if ((_mm_movemask_epi8(over) & simd::kTop16Bytes) != 0) return false;
  __m128d most = parts[0];
  for (int i = 1; i < 5; ++i) most = _mm_max_pd(most, parts[i]);
  // The lanes' maximum in the vector unit too. WebAssembly's engines make std::max of doubles
  // a compare and a branch on which one wins, which changes from corner to corner and is
  // mispredicted as often as not.
  largest = _mm_cvtsd_f64(_mm_max_pd(most, _mm_unpackhi_pd(most, most)));
  return true;
}

constexpr int kMaxRows = machine::kScreenHeight - 2;  // rows 1 to 198

// The largest component of the corners' normals (false where a component is not below
// kLargestPart). A corner's `largest` is below kLargestPart exactly where its `smallParts`
// holds (both preparations write it so, and it is never NaN), so one compare of the maximum
// asks all three (docs/fill-bounds.md, section 17.2).
bool LargestOf(const TriangleCorner& a, const TriangleCorner& b, const TriangleCorner& c,
               double& largest) {
  // In the vector unit, as in LargestPart (the values are magnitudes, neither NaN nor -0).
  const __m128d most = _mm_max_pd(_mm_max_pd(_mm_load_sd(&a.largest), _mm_load_sd(&b.largest)),
                                  _mm_load_sd(&c.largest));
  largest = _mm_cvtsd_f64(most);
  return largest < kLargestPart;
}

// What a face's spans read besides its rows, kept for a run of faces: the frame, the light's
// part of the bounds and the edges' ends (each edge's pointers into `ends`) stay the same from
// face to face and are written once; each face writes its corners, its bounds' own part and
// its edges' singles. The spans then read the very values a triangle set up afresh would give
// them (docs/fill-bounds.md, section 17.1).
struct FaceScratch {
  Triangle t;
  Corner ends[3];
  Edge edges[3];
  SpanRow spanRows[kMaxRows];

  FaceScratch(uint8_t* frameBuffer, const TriangleLight& light) {
    t.frameBuffer = frameBuffer;
    t.quick.factor = light.quick.factor;
    t.quick.fixed = light.quick.fixed;
    t.factor = light.factor;
    edges[0].ends = EdgeEnds{&ends[0], &ends[2]};
    edges[1].ends = EdgeEnds{&ends[0], &ends[1]};
    edges[2].ends = EdgeEnds{&ends[1], &ends[2]};
  }
  FaceScratch(const FaceScratch&) = delete;
  FaceScratch& operator=(const FaceScratch&) = delete;
};

// The fill proper, for corners on the screen and a light it suits (its shade factor given),
// the spans drawn eight pixels at a time or four. Both entries come here, the tables' with
// corners it prepares as the entry by vertex does.
[[gnu::always_inline]] inline bool FillCorners(FaceScratch& s, const CornersByRow& c,
                                               const TriangleLight& light) {
  // Top, middle and bottom corner by row (ties in any order: an edge within one row is never
  // active), sorted without branches. A key holds the row, the column and the table row: the
  // corner's key (a column of 9 bits above 2 free ones) with the table row in those two.
  const int key1 = c[1]->key | 1, key2 = c[2]->key | 2, key3 = c[3]->key | 3;
  const int low = std::min(key1, key2), high = std::max(key1, key2), rest = std::max(low, key3);
  const int topKey = std::min(low, key3), middleKey = std::min(high, rest),
            bottomKey = std::max(high, rest);
  struct Sorted {
    int x, y, row;
  };
  const auto sorted = [](int key) { return Sorted{(key >> 2) & 511, key >> 11, key & 3}; };
  const Sorted top = sorted(topKey), middle = sorted(middleKey), bottom = sorted(bottomKey);

  // Rows below the last drawn one (198) are not scanned: nothing in them can be seen.
  const int firstRow = top.y + 1, lastRow = std::min(bottom.y, machine::kScreenHeight - 2);
  const int split = std::min(middle.y, lastRow);  // the last row of the upper edge
  if (firstRow > lastRow) return true;
  // The short edges lie on one side of the long one all the way down, so the crossings keep
  // their order: the left edge's crossing goes in the low half. In a triangle of no area all
  // crossings coincide, and no span is drawn.
  // Corners on the screen: each product is at most 319 times 199 in magnitude, the
  // difference at most twice that, far inside an int.
  const int side =
      (middle.x - top.x) * (bottom.y - top.y) - (middle.y - top.y) * (bottom.x - top.x);
  if (side == 0) return true;
  const bool shortOnRight = side > 0;

  // The crossings of every row, and which rows have a span: those of the upper edge first.
  // All three edges are worked out on every row, the long one, the upper and the lower, and
  // the short one taken from the upper or the lower. The rows of the upper edge and those of
  // the lower, on either side, go in loops of their own, so that no row chooses.
  const Crossings edgesCrossings =
      CrossingsOf(topKey, middleKey, bottomKey, top.y, middle.y, bottom.y);
  __m128 numerator = edgesCrossings.numerator;
  SpanRow* const spanRows = s.spanRows;
  SpanRow* upperEnd;
  SpanRow* end;
  if (shortOnRight) {
    upperEnd = CrossRows<0, 1>(firstRow, split, edgesCrossings, numerator, spanRows);
    end = CrossRows<0, 2>(split + 1, lastRow, edgesCrossings, numerator, upperEnd);
  } else {
    upperEnd = CrossRows<1, 0>(firstRow, split, edgesCrossings, numerator, spanRows);
    end = CrossRows<2, 0>(split + 1, lastRow, edgesCrossings, numerator, upperEnd);
  }
  const int drawnUpper = static_cast<int>(upperEnd - spanRows);
  const int drawn = static_cast<int>(end - spanRows);
  if (drawn == 0) return true;

  // The normals: their largest component sets the bounds.
  const TriangleCorner& topCorner = *c[top.row];
  const TriangleCorner& middleCorner = *c[middle.row];
  const TriangleCorner& bottomCorner = *c[bottom.row];
  double largest;
  if (!LargestOf(topCorner, middleCorner, bottomCorner, largest)) return false;
  // The bounds' parts that depend on the face; the light's are in s.t already, and are those
  // QuickBoundsFor gives (it copies them).
  const QuickBounds quick = QuickBoundsFor(light.quick, largest);
  s.t.quick.spread = quick.spread;
  s.t.quick.shortest = quick.shortest;
  s.t.largest = largest;
  Corner* const ends = s.ends;
  ends[0] = {top.x, top.y, &topCorner};
  ends[1] = {middle.x, middle.y, &middleCorner};
  ends[2] = {bottom.x, bottom.y, &bottomCorner};
  // A short edge only where a row between it and the long one has a span: the spans read
  // the upper edge for their first drawnUpper rows only and the lower one for the rest.
  Edge* const edges = s.edges;
  edges[0].quick = QuickEdgeOf(ends[0], ends[2]);
  if (drawnUpper > 0) edges[1].quick = QuickEdgeOf(ends[0], ends[1]);
  if (drawn > drawnUpper) edges[2].quick = QuickEdgeOf(ends[1], ends[2]);
  __m128i undecided = _mm_setzero_si128();
  if (light.eight) {
    DrawSpansEight(s.t, spanRows, drawn, drawnUpper, shortOnRight, s.edges, undecided);
  } else {
    DrawSpans(s.t, spanRows, drawn, drawnUpper, shortOnRight, s.edges, undecided);
  }
  return (_mm_movemask_pd(_mm_castsi128_pd(undecided)) & 0b11) == 0;
}

// The shade factor 63 |LZ| / LightLen, where it stays within kShadeLimit.
bool FactorOf(const FillLight& light, double& factor) {
  if (!(std::abs(63.0 * light.z) <= kShadeLimit * light.length.AsDouble())) return false;
  factor = std::abs(63.0 * light.z / light.length.AsDouble());
  return true;
}

}  // namespace

bool FillTriangle(uint8_t* frameBuffer, const CornerPointTable& points,
                  const CornerNormalTable& normals, const FillLight& light, Form form) {
  const TriangleLight prepared = PrepareTriangleLight(light, form);
  if (!(prepared.suits && Suits(points, normals))) return false;
  TriangleCorner corners[3];
  for (int i = 0; i < 3; ++i) PrepareTriangleCorner(points[i + 1], normals[i + 1], corners[i]);
  return FillTriangleOfCorners(frameBuffer, corners[0], corners[1], corners[2], prepared);
}

void PrepareTriangleCorner(const ScreenPoint& point, const NormalRow& normal,
                           TriangleCorner& corner) {
  // Both read, a component at a time, before anything is written: they may be the corner's
  // own (the caller's projection leaves them there), and read back after a write of other
  // widths they would wait for the write to reach the cache (on WebAssembly, where the copy's
  // widths are not the reads', a tenth of the pass).
  const ScreenPoint p = point;
  const NormalRow n = normal;
  _mm_store_ps(corner.single, SingleNormal(n));
  corner.onScreen =
      p.x >= 0 && p.x < machine::kScreenWidth && p.y >= 0 && p.y < machine::kScreenHeight;
  // Meaningful on the screen only, where the column has 9 bits and the row 8.
  corner.key = (int32_t{p.y} << 11) | (int32_t{p.x} << 2);
  corner.smallParts = LargestPart(n, n, n, corner.largest);
  // Where a part is not small, a largest of no use but to fail the fill's one compare.
  if (!corner.smallParts) corner.largest = std::numeric_limits<double>::infinity();
  corner.point = p;
  corner.normal = n;
}

TriangleLight PrepareTriangleLight(const FillLight& light, Form form) {
  TriangleLight t{light, 0.0, false, form == Form::kAvx2, {}};
  t.suits = LightSuits(light) && FactorOf(light, t.factor);
  if (t.suits) t.quick = QuickLightBoundsFor(t.factor);
  return t;
}

bool FillTriangleOfCorners(uint8_t* frameBuffer, const TriangleCorner& a, const TriangleCorner& b,
                           const TriangleCorner& c, const TriangleLight& light) {
  if (!(a.onScreen && b.onScreen && c.onScreen && light.suits)) return false;
  return FillTriangleOfCornersOnScreen(frameBuffer, a, b, c, light);
}

bool FillTriangleOfCornersOnScreen(uint8_t* frameBuffer, const TriangleCorner& a,
                                   const TriangleCorner& b, const TriangleCorner& c,
                                   const TriangleLight& light) {
  FaceScratch scratch(frameBuffer, light);
  return FillCorners(scratch, CornersByRow{nullptr, &a, &b, &c}, light);
}

int FillTrianglesOfCorners(uint8_t* frameBuffer, const WholeCorners& corners, const FaceRow* faces,
                           const uint16_t* drawn, int from, int count, const TriangleLight& light) {
  FaceScratch scratch(frameBuffer, light);
  CornersByRow byRow{};  // row 0 unused
  for (int n = from; n < count; ++n) {
    const FaceRow& face = faces[std::size_t{drawn[n]} - 1];
    const std::size_t a = face[1] - std::size_t{1}, b = face[2] - std::size_t{1},
                      c = face[3] - std::size_t{1};
    if ((corners.ready[a] & corners.ready[b] & corners.ready[c] & corners.whole) == 0)
        [[unlikely]] {
      return n;
    }
    byRow[1] = &corners.of[a];
    byRow[2] = &corners.of[b];
    byRow[3] = &corners.of[c];
    if (!FillCorners(scratch, byRow, light)) [[unlikely]]
      return n;
  }
  return count;
}

}  // namespace display::fast
