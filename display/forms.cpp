#include "display/forms.h"

#include <cfloat>

#include "display/simd.h"

namespace display {

namespace {

// The processors whose vector operations the fast forms have been checked on (simd.h): x86-64,
// where every processor has SSE2, 64-bit Arm, WebAssembly and s390x (SIMDe's plain C++ on
// its IEEE doubles and singles, in either byte order through simd.h's lane order). Each
// evaluates doubles and singles in their own format (FLT_EVAL_METHOD 0), where a 32-bit x87
// build would keep them in extended and round twice.
#if (defined(__x86_64__) || defined(__aarch64__) || defined(__wasm__) || defined(__s390x__)) && \
    FLT_EVAL_METHOD == 0
constexpr bool kFastProcessor = true;
#else
constexpr bool kFastProcessor = false;
#endif

// Read at run time, through the vector operations the fill uses, so that nothing is folded at
// compile time under assumed settings.
volatile double g_one = 1.0, g_tieDouble = 0x1p-53, g_overDouble = 0x1.8p-53,
                g_smallestNormal = DBL_MIN;
volatile float g_oneSingle = 1.0f, g_tieSingle = 0x1p-24f, g_overSingle = 0x1.8p-24f,
               g_smallestNormalSingle = FLT_MIN;

// Round to nearest with ties to even, and subnormals neither produced as 0 (flush to zero) nor
// read as 0 (denormals are zero), in doubles and in singles: the settings a program can change
// that the fast form's bounds take for granted. A tie (1 + half a unit) rounds to the even 1,
// which upward rounding does not; just over a tie rounds up, which rounding toward zero or
// downward does not, and its negative down, which upward rounding does not. Half the smallest
// normal is a subnormal, 0 when flushed; scaled back into the normal range it is 0 again when
// read as 0. (Compared as it is, a subnormal would equal any other read as 0.)
bool VectorArithmeticAsAssumed() {
  const __m128d one = _mm_set1_pd(g_one), tie = _mm_set1_pd(g_tieDouble);
  const __m128d over = _mm_set1_pd(g_overDouble), tiny = _mm_set1_pd(g_smallestNormal);
  const __m128d subnormal = _mm_mul_pd(tiny, _mm_set1_pd(0.5));
  const __m128d sign = _mm_set1_pd(-0.0);
  const bool doubles = _mm_cvtsd_f64(_mm_add_pd(one, tie)) == 1.0 &&
                       _mm_cvtsd_f64(_mm_add_pd(one, over)) == 1.0 + 0x1p-52 &&
                       _mm_cvtsd_f64(_mm_sub_pd(_mm_xor_pd(one, sign), over)) == -1.0 - 0x1p-52 &&
                       _mm_cvtsd_f64(_mm_mul_pd(subnormal, _mm_set1_pd(0x1p60))) == 0x1p-963;
  const __m128 oneS = _mm_set1_ps(g_oneSingle), tieS = _mm_set1_ps(g_tieSingle);
  const __m128 overS = _mm_set1_ps(g_overSingle), tinyS = _mm_set1_ps(g_smallestNormalSingle);
  const __m128 subnormalS = _mm_mul_ps(tinyS, _mm_set1_ps(0.5f));
  const __m128 signS = _mm_set1_ps(-0.0f);
  const bool singles =
      _mm_cvtss_f32(_mm_add_ps(oneS, tieS)) == 1.0f &&
      _mm_cvtss_f32(_mm_add_ps(oneS, overS)) == 1.0f + 0x1p-23f &&
      _mm_cvtss_f32(_mm_sub_ps(_mm_xor_ps(oneS, signS), overS)) == -1.0f - 0x1p-23f &&
      _mm_cvtss_f32(_mm_mul_ps(subnormalS, _mm_set1_ps(0x1p30f))) == 0x1p-97f;
  return doubles && singles;
}

}  // namespace

// The fast forms need IEEE doubles and singles rounded once, to nearest with ties to even,
// with gradual underflow (fill_fast.h, fill_shade.h, and the stages' own arguments beside
// each fast form): the processor's format and the settings in force now. The AVX2 form needs
// that and AVX2 itself, which the processor reports together with the system's saving of the
// wide registers (the compiler's check reads both); its code is built only where the
// compiler can build it apart from the rest (fill_spans_avx2.cpp).
std::string_view WhyFormDoesNotRun(Form form) {
  switch (form) {
    case Form::kExact:
      return "";
    case Form::kFast:
      if constexpr (!kFastProcessor) {
        return "the vector operations are not checked on this processor";
      } else {
#if defined(__x86_64__)
        if (!__builtin_cpu_supports("sse2")) return "the processor has no SSE2";
#endif
        if (!VectorArithmeticAsAssumed()) {
          return "the rounding or the treatment of subnormals is not the one assumed";
        }
        return "";
      }
    case Form::kAvx2: {
      const std::string_view fast = WhyFormDoesNotRun(Form::kFast);
      if (!fast.empty()) return fast;
#if defined(VIEWER_FILL_AVX2) && defined(__x86_64__)
      if (!__builtin_cpu_supports("avx2")) return "the processor has no AVX2";
      return "";
#else
      return "not built: the AVX2 code is built for x86-64 with GCC or Clang only";
#endif
    }
  }
  return "no such form";
}

bool FormRuns(Form form) {
  return WhyFormDoesNotRun(form).empty();
}

Form BestForm() {
  Form best = Form::kExact;
  for (const Form form : kEveryForm) {
    if (FormRuns(form)) best = form;
  }
  return best;
}

std::string_view FormName(Form form) {
  switch (form) {
    case Form::kExact:
      return "exact";
    case Form::kFast:
      return "fast";
    case Form::kAvx2:
      return "avx2";
  }
  return "?";
}

}  // namespace display
