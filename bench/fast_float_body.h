// The fast float pass, once for each width: included by fast_float_sse2.cpp (four lanes,
// FAST_FLOAT_LANES 4) and fast_float_avx2.cpp (eight, built for AVX2), each in its own
// namespace FAST_FLOAT_NAMESPACE. Not exact: see fast_float_pipeline.h.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "fast_float_pipeline.h"

namespace bench::FAST_FLOAT_NAMESPACE {
namespace {

constexpr int kWidth = 320, kLastRow = 198;

// 1 / n in singles, and 2^32 / n rounded up, for every step count and width on the screen.
constexpr int kReciprocals = 512;
constexpr std::array<float, kReciprocals> kReciprocal = [] {
  std::array<float, kReciprocals> r{};
  for (int n = 1; n < kReciprocals; ++n) r[n] = 1.0f / static_cast<float>(n);
  return r;
}();
constexpr std::array<int64_t, kReciprocals> kFixedReciprocal = [] {
  std::array<int64_t, kReciprocals> r{};
  for (int n = 1; n < kReciprocals; ++n) r[n] = ((int64_t{1} << 32) + n - 1) / n;
  return r;
}();
// A crossing is a multiple of 1 / (2 dy), so one that is not whole lies at least 1/398 below
// the next whole number; the walk's value is off by under 2^-16 (the rounded-up reciprocal
// times |dx| a row, over at most 199 rows). A nudge of 2^-12 truncates both kinds alike.
constexpr int64_t kNudge = int64_t{1} << 20;

// To the nearest whole number, ties to even, for |v| below 2^51: loops of it vectorise.
inline double Nearest(double v) {
  constexpr double kBig = 0x1.8p52;
  return (v + kBig) - kBig;
}

void Turn(FastFloatTables& t) {
  if (!t.yaw && !t.pitch) return;
  const double c = t.cosTurn, s = t.sinTurn;
  float* __restrict first = t.yaw ? t.x.data() : t.y.data();
  float* __restrict z = t.z.data();
  const int n = t.vertexCount;
  // yaw: x' = x c + z s, z' = z c - x s; pitch: y' = y c - z s, z' = y s + z c.
  const double sign = t.yaw ? 1.0 : -1.0;
  for (int i = 0; i < n; ++i) {
    const double u = first[i], w = z[i];
    first[i] = static_cast<float>(u * c + sign * (w * s));
    z[i] = static_cast<float>(w * c - sign * (u * s));
  }
}

// Every face's facing test and, without a branch on it, its normal and key written at the
// next free place: the facing ones end up listed in face order.
int Cull(FastFloatTables& t) {
  const float *x = t.x.data(), *y = t.y.data(), *z = t.z.data();
  int count = 0;
  for (int f = 0; f < t.faceCount; ++f) {
    const int a = t.a[f], b = t.b[f], c = t.c[f];
    const float ux = x[a] - x[b], uy = y[a] - y[b], uz = z[a] - z[b];
    const float wx = x[c] - x[b], wy = y[c] - y[b], wz = z[c] - z[b];
    const double facing = double{ux} * wy - double{wx} * uy;
    t.listed[count] = f;
    t.fx[count] = static_cast<float>(double{uy} * wz - double{uz} * wy);
    t.fy[count] = static_cast<float>(double{uz} * wx - double{ux} * wz);
    t.fz[count] = static_cast<float>(facing);
    t.keys[count] = static_cast<int32_t>(Nearest((double{z[a]} + z[b] + z[c]) / 3.0));
    count += facing < 0.0;
  }
  return count;
}

// Each facing face's normal added to its corners', faces in order: the sums a vertex gets
// are those over its faces in order, less the culled faces' zeros.
void Normals(FastFloatTables& t, int count) {
  const int n = t.vertexCount;
  std::fill_n(t.nx.data(), n, 0.0f);
  std::fill_n(t.ny.data(), n, 0.0f);
  std::fill_n(t.nz.data(), n, 0.0f);
  for (int i = 0; i < count; ++i) {
    const int f = t.listed[i];
    for (const int v : {t.a[f], t.b[f], t.c[f]}) {
      t.nx[v] += t.fx[i];
      t.ny[v] += t.fy[i];
      t.nz[v] += t.fz[i];
    }
  }
  float* __restrict nx = t.nx.data(), * __restrict ny = t.ny.data(), * __restrict nz = t.nz.data();
  const float* __restrict adjacent = t.adjacent.data();
  for (int v = 0; v < n; ++v) {
    nx[v] /= adjacent[v];
    ny[v] /= adjacent[v];
    nz[v] /= adjacent[v];
  }
}

// Ascending keys, stable.
void Sort(FastFloatTables& t, int count) {
  if (count == 0) return;
  const auto [low, high] = std::minmax_element(t.keys.begin(), t.keys.begin() + count);
  const int lowest = *low, span = *high - lowest + 1;
  std::vector<int32_t>& place = t.place;
  place.assign(static_cast<size_t>(span) + 1, 0);
  for (int i = 0; i < count; ++i) ++place[t.keys[i] - lowest + 1];
  for (int k = 1; k <= span; ++k) place[k] += place[k - 1];
  for (int i = 0; i < count; ++i) t.order[place[t.keys[i] - lowest]++] = i;
}

void Project(FastFloatTables& t) {
  const float* __restrict x = t.x.data(), * __restrict y = t.y.data(), * __restrict z = t.z.data();
  int32_t* __restrict sx = t.screenX.data(), * __restrict sy = t.screenY.data();
  uint8_t* __restrict inFront = t.inFront.data();
  for (int v = 0; v < t.vertexCount; ++v) {
    const auto p = static_cast<float>(277.0 / (100.0 - z[v]));
    sx[v] = static_cast<int32_t>(Nearest(double{x[v]} * p)) + 160;
    sy[v] = static_cast<int32_t>(Nearest(double{y[v]} * p)) + 100;
    inFront[v] = z[v] < 100.0f;
  }
}

struct Corner {
  int x, y, vertex;
};

// An edge's crossings, 32.32, from its first row down, and its normal.
struct Edge {
  int64_t crossing, increase;
  int upperRow;
  __m128 normal, step;
};

inline __m128 NormalOf(const FastFloatTables& t, int v) {
  return _mm_setr_ps(t.nx[v], t.ny[v], t.nz[v], 0.0f);
}

inline Edge EdgeOf(const FastFloatTables& t, const Corner& upper, const Corner& lower) {
  const int dy = lower.y - upper.y;
  const int64_t increase = int64_t{lower.x - upper.x} * kFixedReciprocal[dy];
  const __m128 from = NormalOf(t, upper.vertex);
  return Edge{
      (int64_t{upper.x} << 32) + (increase >> 1) + kNudge, increase, upper.y, from,
      _mm_mul_ps(_mm_sub_ps(NormalOf(t, lower.vertex), from), _mm_set1_ps(kReciprocal[dy + 1]))};
}

inline __m128 NormalAt(const Edge& e, int y) {
  return _mm_add_ps(e.normal, _mm_mul_ps(_mm_set1_ps(static_cast<float>(y - e.upperRow)), e.step));
}

#if FAST_FLOAT_LANES == 8
// Eight pixels at a time; the bytes after the span are put back.
inline void Span(uint8_t* out, int pixels, __m128 first, __m128 step, float factor) {
  const __m256 x = _mm256_set1_ps(_mm_cvtss_f32(first));
  const __m256 y = _mm256_set1_ps(_mm_cvtss_f32(_mm_shuffle_ps(first, first, 0x55)));
  const __m256 z = _mm256_set1_ps(_mm_cvtss_f32(_mm_shuffle_ps(first, first, 0xaa)));
  const __m256 sx = _mm256_set1_ps(_mm_cvtss_f32(step));
  const __m256 sy = _mm256_set1_ps(_mm_cvtss_f32(_mm_shuffle_ps(step, step, 0x55)));
  const __m256 sz = _mm256_set1_ps(_mm_cvtss_f32(_mm_shuffle_ps(step, step, 0xaa)));
  const __m256 f = _mm256_set1_ps(factor), sign = _mm256_set1_ps(-0.0f);
  uint64_t after;
  std::memcpy(&after, out + pixels, sizeof after);
  __m256 j = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  for (int p = 0; p < pixels; p += 8) {
    const __m256 nx = _mm256_add_ps(x, _mm256_mul_ps(j, sx));
    const __m256 ny = _mm256_add_ps(y, _mm256_mul_ps(j, sy));
    const __m256 nz = _mm256_add_ps(z, _mm256_mul_ps(j, sz));
    const __m256 square = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(nx, nx), _mm256_mul_ps(ny, ny)),
                                        _mm256_mul_ps(nz, nz));
    const __m256 r = _mm256_rsqrt_ps(square);
    const __m256 inverse = _mm256_mul_ps(
        r, _mm256_sub_ps(
               _mm256_set1_ps(1.5f),
               _mm256_mul_ps(_mm256_mul_ps(square, _mm256_set1_ps(0.5f)), _mm256_mul_ps(r, r))));
    const __m256 v = _mm256_mul_ps(_mm256_mul_ps(_mm256_andnot_ps(sign, nz), f), inverse);
    const __m256i shades = _mm256_and_si256(_mm256_cvtps_epi32(v), _mm256_set1_epi32(0xff));
    const __m128i words =
        _mm_packs_epi32(_mm256_castsi256_si128(shades), _mm256_extracti128_si256(shades, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + p), _mm_packus_epi16(words, words));
    j = _mm256_add_ps(j, _mm256_set1_ps(8.0f));
  }
  std::memcpy(out + pixels, &after, sizeof after);
}
#else
// Four pixels at a time; the bytes after the span are put back.
inline void Span(uint8_t* out, int pixels, __m128 first, __m128 step, float factor) {
  const __m128 x = _mm_shuffle_ps(first, first, 0x00), sx = _mm_shuffle_ps(step, step, 0x00);
  const __m128 y = _mm_shuffle_ps(first, first, 0x55), sy = _mm_shuffle_ps(step, step, 0x55);
  const __m128 z = _mm_shuffle_ps(first, first, 0xaa), sz = _mm_shuffle_ps(step, step, 0xaa);
  const __m128 f = _mm_set1_ps(factor), sign = _mm_set1_ps(-0.0f);
  uint32_t after;
  std::memcpy(&after, out + pixels, sizeof after);
  __m128 j = _mm_setr_ps(0, 1, 2, 3);
  for (int p = 0; p < pixels; p += 4) {
    const __m128 nx = _mm_add_ps(x, _mm_mul_ps(j, sx));
    const __m128 ny = _mm_add_ps(y, _mm_mul_ps(j, sy));
    const __m128 nz = _mm_add_ps(z, _mm_mul_ps(j, sz));
    const __m128 square =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(ny, ny)), _mm_mul_ps(nz, nz));
    const __m128 r = _mm_rsqrt_ps(square);
    const __m128 inverse = _mm_mul_ps(
        r, _mm_sub_ps(_mm_set1_ps(1.5f),
                      _mm_mul_ps(_mm_mul_ps(square, _mm_set1_ps(0.5f)), _mm_mul_ps(r, r))));
    const __m128 v = _mm_mul_ps(_mm_mul_ps(_mm_andnot_ps(sign, nz), f), inverse);
    const __m128i shades = _mm_and_si128(_mm_cvtps_epi32(v), _mm_set1_epi32(0xff));
    const __m128i words = _mm_packs_epi32(shades, shades);
    const auto four = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    std::memcpy(out + p, &four, sizeof four);
    j = _mm_add_ps(j, _mm_set1_ps(4.0f));
  }
  std::memcpy(out + pixels, &after, sizeof after);
}
#endif

inline bool OnScreen(const Corner& c) {
  return c.x >= 0 && c.x < kWidth && c.y >= 0 && c.y < 200;
}

// The program's coverage: rows below the top corner to the bottom one (at most 198), on each
// the columns from the left crossing to the right one, where the two differ.
void Triangle(const FastFloatTables& t, uint8_t* frame, int f) {
  const int va = t.a[f], vb = t.b[f], vc = t.c[f];
  if ((t.inFront[va] & t.inFront[vb] & t.inFront[vc]) == 0) return;
  Corner c[3] = {{t.screenX[va], t.screenY[va], va},
                 {t.screenX[vb], t.screenY[vb], vb},
                 {t.screenX[vc], t.screenY[vc], vc}};
  // The built-in model stays on the screen; a corner off it drops the face.
  if (!OnScreen(c[0]) || !OnScreen(c[1]) || !OnScreen(c[2])) return;
  if (c[1].y < c[0].y) std::swap(c[0], c[1]);
  if (c[2].y < c[1].y) std::swap(c[1], c[2]);
  if (c[1].y < c[0].y) std::swap(c[0], c[1]);
  const Corner &top = c[0], &middle = c[1], &bottom = c[2];
  const int firstRow = top.y + 1, lastRow = std::min(bottom.y, kLastRow);
  if (firstRow > lastRow) return;
  const int64_t side = int64_t{middle.x - top.x} * (bottom.y - top.y) -
                       int64_t{middle.y - top.y} * (bottom.x - top.x);
  if (side == 0) return;
  const bool shortOnRight = side > 0;
  Edge longEdge = EdgeOf(t, top, bottom);
  Edge shortEdges[2] = {EdgeOf(t, top, middle), EdgeOf(t, middle, bottom)};
  const int split = std::min(middle.y, lastRow);
  for (int half = 0; half < 2; ++half) {
    Edge& shortEdge = shortEdges[half];
    const int from = half == 0 ? firstRow : split + 1, to = half == 0 ? split : lastRow;
    for (int y = from; y <= to; ++y) {
      const int longX = static_cast<int>(longEdge.crossing >> 32);
      const int shortX = static_cast<int>(shortEdge.crossing >> 32);
      longEdge.crossing += longEdge.increase;
      shortEdge.crossing += shortEdge.increase;
      const int left = shortOnRight ? longX : shortX;
      const int width = (shortOnRight ? shortX : longX) - left;
      if (width <= 0) continue;
      const Edge& l = shortOnRight ? longEdge : shortEdge;
      const Edge& r = shortOnRight ? shortEdge : longEdge;
      const __m128 first = NormalAt(l, y);
      const __m128 step =
          _mm_mul_ps(_mm_sub_ps(NormalAt(r, y), first), _mm_set1_ps(kReciprocal[width]));
      Span(frame + y * kWidth + left, width + 1, first, step, t.shadeFactor);
    }
  }
}

}  // namespace

void Pass(FastFloatTables& t, uint8_t* frame) {
  Turn(t);
  const int count = Cull(t);
  Normals(t, count);
  Sort(t, count);
  std::memset(frame, 0, 64000);
  Project(t);
  for (int k = 0; k < count; ++k) Triangle(t, frame, t.listed[t.order[k]]);
}

}  // namespace bench::FAST_FLOAT_NAMESPACE
