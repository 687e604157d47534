// The walk with the arithmetic of fill_fast.h, the shades of each span worked out two pixels
// at a time.
#include "display/fill_fast.h"

namespace display {
namespace {

using numbers::Real48;

// Two shades at once (x, y, z hold two pixels' normals). Returns a bit mask of the pixels
// the doubles leave undecided; their bytes in `out` are then meaningless.
inline int ShadePair(__m128d x, __m128d y, __m128d z, const FillLight& light, uint8_t* out) {
  __m128d length48;
  const int lengthUndecided = fast::LengthPair(x, y, z, length48);
  return lengthUndecided | fast::ShadeFromLengthPair(z, length48, light, out);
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
  // Two pixels at a time; an odd last pixel is shaded in both halves of the pair. The steps
  // after both are taken first: decided in doubles, as nearly always, they cannot fault, so
  // the plain form's shades of the pixels the doubles leave undecided (rarely) still come in
  // its order. A step they do not decide sends the rest of the span through DrawSpanInOrder.
  for (; x <= last; x += 2) {
    const bool pair = x < last;
    Row b, next;
    if (!TryAdvance(n, step, b) || (pair && !TryAdvance(b, step, next))) [[unlikely]] {
      DrawSpanInOrder(row, x, last, n, step, light);
      return;
    }
    if (!pair) {
      next = b;
      b = n;
    }
    uint8_t shades[2];
    const int undecided = ShadePair(_mm_unpacklo_pd(n.xy, b.xy), _mm_unpackhi_pd(n.xy, b.xy),
                                    _mm_unpacklo_pd(n.z, b.z), light, shades);
    row[x] = shades[0];
    if (pair) row[x + 1] = shades[1];
    if (undecided != 0) [[unlikely]] {
      if (undecided & 1) row[x] = PlainShade(StoreRow(n), light);
      if (pair && (undecided & 2)) row[x + 1] = PlainShade(StoreRow(b), light);
    }
    n = next;
  }
}

void Arithmetic::DrawSpanInOrder(uint8_t* row, int first, int last, Row n, const Row& step,
                                 const FillLight& light) {
  for (int x = first; x <= last; ++x) {
    uint8_t shades[2];
    row[x] = ShadePair(_mm_unpacklo_pd(n.xy, n.xy), _mm_unpackhi_pd(n.xy, n.xy),
                       _mm_unpacklo_pd(n.z, n.z), light, shades) == 0
                 ? shades[0]
                 : PlainShade(StoreRow(n), light);
    n = Advance(n, step);
  }
}

void FillByWalk(uint8_t* frameBuffer, uint8_t cornerCount, const CornerPointTable& points,
                const CornerNormalTable& normals, const FillLight& light) {
  WalkPolygon<Arithmetic>(frameBuffer, cornerCount, points, normals, light);
}

}  // namespace fast

}  // namespace display
