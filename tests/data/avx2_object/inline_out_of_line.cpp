// A file built for AVX2 that keeps an inline function out of line: the object check must name it.
#include <immintrin.h>

[[gnu::noinline]] inline float WidestSum(__m256 v) {
  const __m128 half = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  return _mm_cvtss_f32(_mm_add_ps(half, _mm_movehl_ps(half, half)));
}

float Entry(const float* p) {
  return WidestSum(_mm256_loadu_ps(p));
}
