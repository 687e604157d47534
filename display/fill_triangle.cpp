// Triangles wholly on the screen, lit along z: the faces of a frame, nearly all of them a few
// pixels in size, where deciding every stored value on its own costs far more than the
// pixels.
//
// Where the pixels go is exact: the crossings are worked out as in fill_fast.h. The normals
// are not stored values here at all: each is the corner normal plus a whole number of
// steps, in plain doubles. They differ from the stored ones by less than a bound that follows
// from the 6-byte rounding (see NormalError), and a shade is taken from them only when that
// bound cannot move it across a half. A pixel where it could, or whose normal is too short to
// tell, is undecided; the caller then draws the triangle again with the walk, which decides
// every value on its own. That writes exactly the same pixels, since where a pixel goes never
// depends on a normal, so nothing drawn here stays.
//
// The crossings of every row come first: more than half of the rows of a small triangle have
// no span, and many triangles none at all.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "display/fill_fast.h"

namespace display::fast {
namespace {

// 1 / k, correctly rounded, for every step count and width of a triangle on the screen.
constexpr int kReciprocals = 512;
constexpr std::array<double, kReciprocals> kReciprocal = [] {
  std::array<double, kReciprocals> r{};
  for (int k = 1; k < kReciprocals; ++k) r[k] = 1.0 / k;
  return r;
}();

// The crossings are at most 320 and within 2^-43 of the exact ones; an exact one that is not
// whole lies at least 1/398 below the next whole number. A nudge between the two makes
// truncation right for the whole ones too.
inline constexpr double kCrossingNudge = 0x1p-20;

// How far the doubles' normals can be from the stored ones. With N the largest magnitude of
// a corner normal's component, every value on the way is within 1.01 N. A 6-byte rounding is
// off by at most 2^-40 of its value (with the extended rounding before it, 2^-40 + 2^-63), or
// by 2^-128 where it drops a value to 0; a double operation by 2^-53 of its value. Adding up
// the roundings of an edge's steps (k of them), of the span's difference and step, and of
// the pixels' steps (j <= W), a component of a pixel's normal is off by at most
//   (3.03 k + 1.01 W + 10.1) (2^-40 + 2^-63) N + (6 k + 2 W + 2) 2^-128,
// and with k <= 198 and W <= 319 on the screen, the normal by at most
//   sqrt(3) (2^-30.1 N + 2^-117.2) < 2^-29.3 N + 2^-116.4.
// The bound used is eight times that.
inline constexpr double kNormalError = 0x1p-26;
inline constexpr double kFlushAllowance = 0x1p-87;  // times kNormalError: the 2^-113

// The singles' normals differ from the doubles' by at most 6.09 2^-24 N per component (the
// roundings of the span's start and step, and of the product and sum for a pixel), so from
// the stored ones by at most 2^-20.5 N + 2^-113: the bound used is 2^-20 N + 2^-112. Their
// squares stay clear of the singles' smallest values from 2^-80 up.
inline constexpr double kQuickNormalError = 0x1p-20;
inline constexpr double kQuickFlushAllowance = 0x1p-112;
inline constexpr double kQuickSmallestSquare = 0x1p-80;

// Corner normals up to this size keep every value far from the 6-byte format's largest.
inline constexpr double kLargestPart = 0x1p20;

struct Corner {
  int x, y;
  int row;  // in the tables
};

// A corner's normal: x and y, and z with 0.
struct Normal {
  __m128d xy, z;
};

Normal NormalOf(const NormalRow& n) {
  return Normal{_mm_set_pd(n.y.AsDouble(), n.x.AsDouble()), _mm_set_sd(n.z.AsDouble())};
}

// An edge from its upper corner to its lower one: the crossing's numerator
// (2 dy x + dx (2 (y - y1) - 1), at the first row), its increase per row and the reciprocal
// of its denominator 2 dy.
struct Crossings {
  double numerator, increase, reciprocal;
};

Crossings CrossingsOf(const Corner& upper, const Corner& lower) {
  const int dx = lower.x - upper.x, dy = lower.y - upper.y;
  // Unused when dy is 0: such an edge is never active.
  return Crossings{2.0 * dy * upper.x + dx, 2.0 * dx, 0.5 * kReciprocal[dy]};
}

// Per row: the two crossings, left in the low half.
__m128i RowCrossings(__m128d numerator, __m128d reciprocal) {
  return _mm_cvttpd_epi32(
      _mm_add_pd(_mm_mul_pd(numerator, reciprocal), _mm_set1_pd(kCrossingNudge)));
}

// An edge's normal k rows below its upper corner: the corner's plus k steps of
// (lower - upper) / (dy + 1). The edge never quite reaches its lower corner's normal.
struct EdgeNormals {
  int upperRow;
  __m128d xy, z;  // the upper corner's
  __m128d stepXy, stepZ;
};

EdgeNormals EdgeNormalsOf(const Corner& upper, const Normal& from, const Corner& lower,
                          const Normal& to) {
  const __m128d steps = _mm_set1_pd(kReciprocal[lower.y - upper.y + 1]);
  return EdgeNormals{upper.y, from.xy, from.z, _mm_mul_pd(_mm_sub_pd(to.xy, from.xy), steps),
                     _mm_mul_pd(_mm_sub_pd(to.z, from.z), steps)};
}

// What a shade needs besides the normal: k = |63 LZ / LightLen|, and the margin around a
// half within which the shade is undecided, spread / length + fixed.
struct PreciseBounds {
  __m128d k;
  __m128d spread;    // k times twice the normal's error: the most its direction moves by
  __m128d fixed;     // k times the relative error of the length's rounding and the doubles'
  __m128d shortest;  // squared lengths below this are undecided
};

// The same for the shades worked out in singles, with their much larger errors.
struct QuickBounds {
  __m128 k, spread, fixed, shortest;
};

struct ShadeBounds {
  QuickBounds quick;
  PreciseBounds precise;
};

// The shades of two pixels (x, y, z hold both normals), before the sign is dropped: whole
// numbers in the low two 32-bit lanes.
inline __m128i ShadeTwo(__m128d x, __m128d y, __m128d z, const PreciseBounds& b,
                        __m128i& undecided) {
  const __m128d square =
      _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y)), _mm_mul_pd(z, z));
  const __m128d tooShort = _mm_cmplt_pd(square, b.shortest);
  const __m128d inverse =
      _mm_div_pd(_mm_set1_pd(1.0), _mm_sqrt_pd(_mm_max_pd(square, b.shortest)));
  const __m128d sign = _mm_set1_pd(-0.0);
  // |z| <= length, so the value stays within k <= kShadeLimit.
  const __m128d v = _mm_mul_pd(_mm_mul_pd(_mm_andnot_pd(sign, z), b.k), inverse);
  const __m128d margin = _mm_add_pd(_mm_mul_pd(b.spread, inverse), b.fixed);
  const __m128i whole = _mm_cvtpd_epi32(v);  // to nearest
  const __m128d off = _mm_andnot_pd(sign, _mm_sub_pd(v, _mm_cvtepi32_pd(whole)));
  const __m128d nearHalf = _mm_cmpge_pd(off, _mm_sub_pd(_mm_set1_pd(0.5), margin));
  undecided = _mm_or_si128(undecided, _mm_castpd_si128(_mm_or_pd(tooShort, nearHalf)));
  return whole;
}

// Pixels j, j + 1, j + 2 and j + 3 of a span (normal n + j step) in doubles.
[[gnu::noinline]] __m128i ShadeFourPrecisely(int j, __m128d nXy, __m128d nZ, __m128d stepXy,
                                             __m128d stepZ, const PreciseBounds& b,
                                             __m128i& undecided) {
  __m128i pairs[2];
  for (int half = 0; half < 2; ++half) {
    const __m128d a = _mm_set1_pd(j + 2 * half), c = _mm_set1_pd(j + 2 * half + 1);
    const __m128d first = _mm_add_pd(nXy, _mm_mul_pd(a, stepXy));
    const __m128d second = _mm_add_pd(nXy, _mm_mul_pd(c, stepXy));
    const __m128d z = _mm_add_pd(_mm_unpacklo_pd(nZ, nZ),
                                 _mm_mul_pd(_mm_set_pd(j + 2 * half + 1, j + 2 * half),
                                            _mm_unpacklo_pd(stepZ, stepZ)));
    pairs[half] = ShadeTwo(_mm_unpacklo_pd(first, second), _mm_unpackhi_pd(first, second), z, b,
                           undecided);
  }
  return _mm_unpacklo_epi64(pairs[0], pairs[1]);
}

// 1 / sqrt(square) in singles, within 2^-20.4 (relative): one Newton step from the estimate,
// which processors give within 1.5 2^-12 (one within 2^-10.6 would still do; a test checks
// the estimate over every single).
[[gnu::always_inline]] inline __m128 InverseLength(__m128 square) {
  const __m128 r = _mm_rsqrt_ps(square);
  const __m128 half = _mm_mul_ps(square, _mm_set1_ps(0.5f));
  return _mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(1.5f), _mm_mul_ps(half, _mm_mul_ps(r, r))));
}

// The shades of four pixels in singles, as whole numbers; `unsure` gets a bit for each the
// singles leave undecided.
[[gnu::always_inline]] inline __m128i ShadeFourQuickly(__m128 x, __m128 y, __m128 z,
                                                       const QuickBounds& b, int& unsure) {
  const __m128 square =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
  const __m128 tooShort = _mm_cmplt_ps(square, b.shortest);
  const __m128 inverse = InverseLength(_mm_max_ps(square, b.shortest));
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 v = _mm_mul_ps(_mm_mul_ps(_mm_andnot_ps(sign, z), b.k), inverse);
  const __m128 margin = _mm_add_ps(_mm_mul_ps(b.spread, inverse), b.fixed);
  const __m128i whole = _mm_cvtps_epi32(v);  // to nearest
  const __m128 off = _mm_andnot_ps(sign, _mm_sub_ps(v, _mm_cvtepi32_ps(whole)));
  const __m128 nearHalf = _mm_cmpge_ps(off, _mm_sub_ps(_mm_set1_ps(0.5f), margin));
  unsure = _mm_movemask_ps(_mm_or_ps(tooShort, nearHalf));
  return whole;
}

// `count` (at least 2) pixels from `out` on: pixel j's normal is n + j step (xy, and z in
// the low half). Pixels go by four, in singles, and by doubles where singles cannot tell;
// the bytes after the span are put back afterwards, since the last four may reach past it.
[[gnu::always_inline]] inline void DrawSpan(uint8_t* out, int count, __m128d nXy, __m128d nZ,
                                            __m128d stepXy, __m128d stepZ, const ShadeBounds& b,
                                            __m128i& undecided) {
  const __m128 n = _mm_movelh_ps(_mm_cvtpd_ps(nXy), _mm_cvtpd_ps(nZ));    // x, y, z
  const __m128 step = _mm_movelh_ps(_mm_cvtpd_ps(stepXy), _mm_cvtpd_ps(stepZ));
  const __m128 x = _mm_shuffle_ps(n, n, 0x00), y = _mm_shuffle_ps(n, n, 0x55);
  const __m128 z = _mm_shuffle_ps(n, n, 0xaa);
  const __m128 stepX = _mm_shuffle_ps(step, step, 0x00), stepY = _mm_shuffle_ps(step, step, 0x55);
  const __m128 stepZz = _mm_shuffle_ps(step, step, 0xaa);
  uint32_t after;
  std::memcpy(&after, out + count, sizeof after);
  __m128 j = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
  for (int i = 0; i < count; i += 4) {
    int unsure;
    __m128i shades = ShadeFourQuickly(_mm_add_ps(x, _mm_mul_ps(j, stepX)),
                                      _mm_add_ps(y, _mm_mul_ps(j, stepY)),
                                      _mm_add_ps(z, _mm_mul_ps(j, stepZz)), b.quick, unsure);
    if (unsure != 0) [[unlikely]] {
      shades = ShadeFourPrecisely(i, nXy, nZ, stepXy, stepZ, b.precise, undecided);
    }
    // The low 8 bits of each (0 to 1024): packing them to bytes cannot saturate.
    const __m128i low = _mm_and_si128(shades, _mm_set1_epi32(0xff));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(low, low), low);
    const auto four = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    std::memcpy(out + i, &four, sizeof four);
    j = _mm_add_ps(j, _mm_set1_ps(4.0f));
  }
  std::memcpy(out + count, &after, sizeof after);
}

// A row with a span: its columns x to x + width.
struct SpanRow {
  int16_t y, x, width;
};

// The spans of rows, between the normals of the left and the right edge.
void DrawSpans(uint8_t* frameBuffer, const SpanRow* rows, int count, const EdgeNormals& left,
               const EdgeNormals& right, const ShadeBounds& b, __m128i& undecided) {
  const __m128d z = _mm_unpacklo_pd(left.z, right.z);
  const __m128d stepZ = _mm_unpacklo_pd(left.stepZ, right.stepZ);
  for (int i = 0; i < count; ++i) {
    const SpanRow& r = rows[i];
    const double leftSteps = r.y - left.upperRow, rightSteps = r.y - right.upperRow;
    const __m128d leftXy = _mm_add_pd(left.xy, _mm_mul_pd(_mm_set1_pd(leftSteps), left.stepXy));
    const __m128d rightXy =
        _mm_add_pd(right.xy, _mm_mul_pd(_mm_set1_pd(rightSteps), right.stepXy));
    const __m128d ends = _mm_add_pd(z, _mm_mul_pd(_mm_set_pd(rightSteps, leftSteps), stepZ));
    const __m128d divisor = _mm_set1_pd(kReciprocal[r.width]);
    const __m128d stepXy = _mm_mul_pd(_mm_sub_pd(rightXy, leftXy), divisor);
    const __m128d spanStepZ = _mm_mul_pd(_mm_sub_pd(_mm_unpackhi_pd(ends, ends), ends), divisor);
    assert(r.x >= 0 && r.x + r.width < ScreenWidth && r.y >= 1 && r.y < ScreenHeight - 1);
    DrawSpan(frameBuffer + r.y * ScreenWidth + r.x, r.width + 1, leftXy, ends, stepXy, spanStepZ,
             b, undecided);
  }
}

// A closed triangle (row 4 repeats row 1, bit for bit) with its corners on the screen, lit
// along z by a light of some length.
bool Suits(const CornerPointTable& points, const CornerNormalTable& normals,
           const FillLight& light) {
  static_assert(sizeof(ScreenPoint) == 4 && sizeof(NormalRow) == 24);
  // Rows 1 to 4 of the points: on the screen for 1 to 3, 4 equal to 1.
  const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&points[1]));
  const __m128i limit = _mm_setr_epi16(ScreenWidth, ScreenHeight, ScreenWidth, ScreenHeight,
                                       ScreenWidth, ScreenHeight, 0, 0);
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
  if (((first[0] ^ last[0]) | (first[1] ^ last[1]) | (first[2] ^ last[2])) != 0) return false;
  return (light.x | light.y) == 0 && light.length.AsDouble() > 0.0;
}

__m128d Magnitude(__m128d v) { return _mm_andnot_pd(_mm_set1_pd(-0.0), v); }

constexpr int kMaxRows = ScreenHeight - 2;  // rows 1 to 198

}  // namespace

bool FillTriangle(uint8_t* frameBuffer, const CornerPointTable& points,
                  const CornerNormalTable& normals, const FillLight& light) {
  // The shades' factor 63 |LZ| / LightLen stays within kShadeLimit.
  if (!Suits(points, normals, light) ||
      !(std::abs(63.0 * light.z) <= kShadeLimit * light.length.AsDouble())) {
    return false;
  }

  // Top, middle and bottom corner by row (ties in any order: an edge within one row is never
  // active), sorted without branches.
  const int k0 = points[1].y * 4 + 1, k1 = points[2].y * 4 + 2, k2 = points[3].y * 4 + 3;
  const int low = std::min(k0, k1), high = std::max(k0, k1), rest = std::max(low, k2);
  const auto corner = [&points](int key) {
    const ScreenPoint& p = points[key & 3];
    return Corner{p.x, p.y, key & 3};
  };
  const Corner top = corner(std::min(low, k2));
  const Corner middle = corner(std::min(high, rest));
  const Corner bottom = corner(std::max(high, rest));

  // Rows below the last drawn one (198) are not scanned: nothing in them can be seen.
  const int firstRow = top.y + 1, lastRow = std::min(bottom.y, ScreenHeight - 2);
  const int split = std::min(middle.y, lastRow);  // the last row of the upper edge
  if (firstRow > lastRow) return true;
  // The short edges lie on one side of the long one all the way down, so the crossings keep
  // their order: the left edge's crossing goes in the low half. In a triangle of no area all
  // crossings coincide, and no span is drawn.
  const int64_t side = int64_t{middle.x - top.x} * (bottom.y - top.y) -
                       int64_t{middle.y - top.y} * (bottom.x - top.x);
  if (side == 0) return true;
  const bool shortOnRight = side > 0;
  // All ones in the half of the short edges.
  const __m128d shortHalf =
      _mm_castsi128_pd(shortOnRight ? _mm_set_epi64x(-1, 0) : _mm_set_epi64x(0, -1));

  // The crossings of every row, and which rows have a span: those of the upper edge first.
  const Crossings longEdge = CrossingsOf(top, bottom), upperEdge = CrossingsOf(top, middle),
                  lowerEdge = CrossingsOf(middle, bottom);
  const auto pair = [&](double longValue, double shortValue) {
    return _mm_or_pd(_mm_and_pd(shortHalf, _mm_set1_pd(shortValue)),
                     _mm_andnot_pd(shortHalf, _mm_set1_pd(longValue)));
  };
  __m128d numerator = pair(longEdge.numerator, upperEdge.numerator);
  __m128d increase = pair(longEdge.increase, upperEdge.increase);
  __m128d reciprocal = pair(longEdge.reciprocal, upperEdge.reciprocal);
  SpanRow spanRows[kMaxRows];
  int drawn = 0;
  // Rows from..to of the current pair of edges; those with a span are kept.
  const auto scan = [&](int from, int to) {
    for (int y = from; y <= to; ++y) {
      const __m128i crossings = RowCrossings(numerator, reciprocal);
      numerator = _mm_add_pd(numerator, increase);
      const int left = _mm_cvtsi128_si32(crossings);
      const int width = _mm_cvtsi128_si32(_mm_shuffle_epi32(crossings, 1)) - left;
      assert(width >= 0);
      spanRows[drawn] = SpanRow{static_cast<int16_t>(y), static_cast<int16_t>(left),
                                static_cast<int16_t>(width)};
      drawn += width != 0;
    }
  };
  scan(firstRow, split);
  const int drawnUpper = drawn;
  numerator = _mm_or_pd(_mm_and_pd(shortHalf, _mm_set1_pd(lowerEdge.numerator)),
                        _mm_andnot_pd(shortHalf, numerator));
  increase = pair(longEdge.increase, lowerEdge.increase);
  reciprocal = pair(longEdge.reciprocal, lowerEdge.reciprocal);
  scan(split + 1, lastRow);
  if (drawn == 0) return true;

  // The largest component of a corner normal sets the bound on the normals' error.
  const Normal topNormal = NormalOf(normals[top.row]);
  const Normal middleNormal = NormalOf(normals[middle.row]);
  const Normal bottomNormal = NormalOf(normals[bottom.row]);
  const __m128d largest = _mm_max_pd(
      _mm_max_pd(Magnitude(topNormal.xy), Magnitude(middleNormal.xy)),
      _mm_max_pd(Magnitude(bottomNormal.xy),
                 _mm_unpacklo_pd(_mm_max_sd(Magnitude(topNormal.z), Magnitude(middleNormal.z)),
                                 Magnitude(bottomNormal.z))));
  const double n = std::max(_mm_cvtsd_f64(largest), _mm_cvtsd_f64(_mm_unpackhi_pd(largest, largest)));
  if (!(n <= kLargestPart)) return false;
  const double error = kNormalError * (n + kFlushAllowance);
  const double quickError = kQuickNormalError * n + kQuickFlushAllowance;
  // A normal longer than 2.2 errors points within 2 error / length of the stored one, which
  // is then at least 1.2 errors (2^-112.7) long: not 0, and of a length a 6-byte real holds.
  const double k = std::abs(63.0 * light.z / light.length.AsDouble());
  const ShadeBounds bounds{
      QuickBounds{_mm_set1_ps(static_cast<float>(k)),
                  _mm_set1_ps(static_cast<float>(2.01 * k * quickError)),
                  _mm_set1_ps(static_cast<float>(k * 0x1p-19)),
                  _mm_set1_ps(static_cast<float>(std::max(5.0 * quickError * quickError,
                                                          kQuickSmallestSquare)))},
      PreciseBounds{_mm_set1_pd(k), _mm_set1_pd(3.0 * k * error), _mm_set1_pd(k * 0x1p-37),
                    _mm_set1_pd(5.0 * error * error)}};

  __m128i undecided = _mm_setzero_si128();
  const EdgeNormals longNormals = EdgeNormalsOf(top, topNormal, bottom, bottomNormal);
  if (drawnUpper > 0) {
    const EdgeNormals shortNormals = EdgeNormalsOf(top, topNormal, middle, middleNormal);
    DrawSpans(frameBuffer, spanRows, drawnUpper, shortOnRight ? longNormals : shortNormals,
              shortOnRight ? shortNormals : longNormals, bounds, undecided);
  }
  if (drawn > drawnUpper) {
    const EdgeNormals shortNormals = EdgeNormalsOf(middle, middleNormal, bottom, bottomNormal);
    DrawSpans(frameBuffer, spanRows + drawnUpper, drawn - drawnUpper,
              shortOnRight ? longNormals : shortNormals,
              shortOnRight ? shortNormals : longNormals, bounds, undecided);
  }
  return (_mm_movemask_pd(_mm_castsi128_pd(undecided)) & 0b11) == 0;
}

}  // namespace display::fast
