#include "viewer/turn.h"

#include <bit>
#include <cstdint>

#include "display/forms.h"
#include "display/simd.h"
#include "numbers/numbers.h"
#include "viewer/turn_eight.h"

namespace viewer {
namespace {

using numbers::Ext;
using numbers::ToSingle;

const numbers::Extended AngleStep = numbers::AngleStepConstant();  // pi / 30, six degrees

}  // namespace

int16_t ReadKeyCode(machine::Machine& machine) {
  int16_t code = machine.ReadKeyByte();
  if (code == 0) code = static_cast<int16_t>(-machine.ReadKeyByte());
  return code;
}

void HandleKey(ViewerState& state, machine::Machine& machine) {
  state.LastKey = ReadKeyCode(machine);
  // An arrow changes only its own axis's angle; the other keeps its value for later.
  if (state.LastKey == KeyRight) {
    state.YawStep = ToSingle(Ext(AngleStep));
  } else if (state.LastKey == KeyLeft) {
    state.YawStep = ToSingle(-Ext(AngleStep));
  } else if (state.LastKey == KeyDown) {
    state.PitchStep = ToSingle(-Ext(AngleStep));
  } else if (state.LastKey == KeyUp) {
    state.PitchStep = ToSingle(Ext(AngleStep));
  } else {
    state.YawStep = 0.0f;
    state.PitchStep = 0.0f;
  }
  state.CosYaw = ToSingle(numbers::Cos(Ext(state.YawStep)));
  state.SinYaw = ToSingle(numbers::Sin(Ext(state.YawStep)));
  state.CosPitch = ToSingle(numbers::Cos(Ext(state.PitchStep)));
  state.SinPitch = ToSingle(numbers::Sin(Ext(state.PitchStep)));
}

namespace {

// One vertex, as written: each new coordinate from the old ones, rounded once, when stored.
// The axis is a constant, so that the coordinate left alone is never loaded as a number: a
// signalling NaN there raises nothing.
template <bool kYaw>
void TurnVertexExact(Vec3& v, float cosStep, float sinStep) {
  const auto c = Ext(cosStep), s = Ext(sinStep);
  if constexpr (kYaw) {
    const auto x = Ext(v.x), z = Ext(v.z);
    v = Vec3{ToSingle(x * c + z * s), v.y, ToSingle(-s * x + z * c)};
  } else {
    const auto y = Ext(v.y), z = Ext(v.z);
    v = Vec3{v.x, ToSingle(y * c - z * s), ToSingle(y * s + z * c)};
  }
}

template <bool kYaw>
void TurnVerticesExact(ViewerState& state, float cosStep, float sinStep) {
  for (int i = 1; i <= state.model->vertexCount; ++i) {
    TurnVertexExact<kYaw>(state.Vertices[i], cosStep, sinStep);
  }
}

// The fast form, four vertices at a time in doubles (run where they round once, to nearest,
// with subnormals: display::FormRuns). The two turned coordinates a, b of a vertex (x and z
// for the yaw, y and z for the pitch) become a c + b p and a q + b c, with p = s, q = -s for
// the yaw and p = -s, q = s for the pitch: the written terms, as b (-s) = -(b s) exactly and
// a sum does not depend on its operands' order. Why each double stores the written single
// (docs/stage-bounds.md, section 7, step by step):
//  - The pass's cosine and sine are each at most 1 in magnitude (StepsTurnFast), the four
//    vertices' twelve coordinates each below 2^126 (OutsideTurnRange): both tested on the
//    bits before any arithmetic, so that nothing below meets an infinity or a NaN.
//  - A product of a coordinate and a step is exact in a double as in extended (48 bits), 0
//    or from 2^-298 up, and below 2^126; so the sum t of two is below 2^127, and its double
//    rounding d at most 2^127, and 0 only where t is 0, which both formats give with the
//    same sign.
//  - A nonzero d below 2^-126 sends the four to the exact form, and so does one on a boundary
//    of the singles: from 2^-126 up a boundary is a double whose lowest 29 bits are 1 and 28
//    zeros (Undecided). Any other d stores as t's extended rounding does (S2).
//  - The narrowing (cvtpd_ps) rounds d once to nearest, with no overflow (d <= 2^127) and no
//    underflow; the coordinate that is not turned goes to a double and back unchanged.
// Nothing here can overflow or be invalid, and neither can the exact form on such values:
// both raise no fault.
constexpr uint32_t kBeyondTurned = 0x7e800000u;     // the bits of 2^126
constexpr uint32_t kLargestStep = 0x3f800000u;      // of 1
constexpr uint32_t kLeastNormalHigh = 0x38100000u;  // the high word of the double 2^-126

static_assert(sizeof(Vec3) == 3 * sizeof(float), "four vertices are three vectors");

// On the bits, so that a NaN step is not compared as a number (which would fault).
bool StepsTurnFast(float c, float s) {
  const auto usual = [](float v) {
    return (std::bit_cast<uint32_t>(v) & 0x7fffffffu) <= kLargestStep;
  };
  return usual(c) && usual(s);
}

// Lanes of all ones where a coordinate is 2^126 or more in magnitude, an infinity or a NaN.
__m128i OutsideTurnRange(__m128 v) {
  const __m128i m = _mm_and_si128(_mm_castps_si128(v), _mm_set1_epi32(0x7fffffff));
  return _mm_cmpgt_epi32(m, _mm_set1_epi32(static_cast<int32_t>(kBeyondTurned - 1)));
}

// Lanes of all ones where a double of a or b (lanes 0, 1 of a, then of b) is a boundary of
// the singles, or nonzero and below 2^-126. The low words hold the boundary's bits; the high
// words the magnitude: m - 1 below kLeastNormalHigh - 1 as unsigned (0 wraps round to the
// top; no d is a subnormal double, whose high word could be 0), flipped at the top bit to
// compare as signed.
__m128i Undecided(__m128d a, __m128d b) {
  const __m128 first = _mm_castpd_ps(a), other = _mm_castpd_ps(b);
  const __m128i low = _mm_castps_si128(_mm_shuffle_ps(first, other, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i high = _mm_castps_si128(_mm_shuffle_ps(first, other, _MM_SHUFFLE(3, 1, 3, 1)));
  const __m128i boundary =
      _mm_cmpeq_epi32(_mm_and_si128(low, _mm_set1_epi32(0x1fffffff)), _mm_set1_epi32(0x10000000));
  const __m128i shifted =
      _mm_add_epi32(_mm_and_si128(high, _mm_set1_epi32(0x7fffffff)), _mm_set1_epi32(0x7fffffff));
  const __m128i tiny = _mm_cmplt_epi32(
      shifted, _mm_set1_epi32(static_cast<int32_t>((kLeastNormalHigh - 1) ^ 0x80000000u)));
  return _mm_or_si128(boundary, tiny);
}

__m128 Narrowed(__m128d low, __m128d high) {
  return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}

// Vertices v[0] to v[3]; false, and nothing written, where they must take the exact form.
template <bool kYaw>
bool TurnFourVertices(Vec3* v, __m128d c, __m128d p, __m128d q) {
  float* f = &v->x;
  const __m128 A = _mm_loadu_ps(f), B = _mm_loadu_ps(f + 4), C = _mm_loadu_ps(f + 8);
  const __m128i outside =
      _mm_or_si128(_mm_or_si128(OutsideTurnRange(A), OutsideTurnRange(B)), OutsideTurnRange(C));
  if (_mm_movemask_epi8(outside) != 0) [[unlikely]]
    return false;
  // A is x0 y0 z0 x1, B y1 z1 x2 y2, C z2 x3 y3 z3; each in two halves of doubles.
  const __m128d Al = _mm_cvtps_pd(A), Ah = _mm_cvtps_pd(_mm_movehl_ps(A, A));
  const __m128d Bl = _mm_cvtps_pd(B), Bh = _mm_cvtps_pd(_mm_movehl_ps(B, B));
  const __m128d Cl = _mm_cvtps_pd(C), Ch = _mm_cvtps_pd(_mm_movehl_ps(C, C));
  // The turned coordinates of vertices 0, 1 and of 2, 3.
  const __m128d a01 = kYaw ? _mm_shuffle_pd(Al, Ah, 2) : _mm_shuffle_pd(Al, Bl, 1);
  const __m128d b01 = _mm_shuffle_pd(Ah, Bl, 2);
  const __m128d a23 = kYaw ? _mm_shuffle_pd(Bh, Cl, 2) : _mm_shuffle_pd(Bh, Ch, 1);
  const __m128d b23 = _mm_shuffle_pd(Cl, Ch, 2);
  const __m128d na01 = _mm_add_pd(_mm_mul_pd(a01, c), _mm_mul_pd(b01, p));
  const __m128d nb01 = _mm_add_pd(_mm_mul_pd(a01, q), _mm_mul_pd(b01, c));
  const __m128d na23 = _mm_add_pd(_mm_mul_pd(a23, c), _mm_mul_pd(b23, p));
  const __m128d nb23 = _mm_add_pd(_mm_mul_pd(a23, q), _mm_mul_pd(b23, c));
  if (_mm_movemask_epi8(_mm_or_si128(Undecided(na01, nb01), Undecided(na23, nb23))) != 0)
      [[unlikely]]
    return false;
  if constexpr (kYaw) {
    _mm_storeu_ps(f, Narrowed(_mm_shuffle_pd(na01, Al, 2), _mm_shuffle_pd(nb01, na01, 2)));
    _mm_storeu_ps(f + 4, Narrowed(_mm_shuffle_pd(Bl, nb01, 2), _mm_shuffle_pd(na23, Bh, 2)));
    _mm_storeu_ps(f + 8, Narrowed(_mm_shuffle_pd(nb23, na23, 2), _mm_shuffle_pd(Ch, nb23, 2)));
  } else {
    _mm_storeu_ps(f, Narrowed(_mm_shuffle_pd(Al, na01, 0), _mm_shuffle_pd(nb01, Ah, 2)));
    _mm_storeu_ps(f + 4, Narrowed(_mm_shuffle_pd(na01, nb01, 3), _mm_shuffle_pd(Bh, na23, 0)));
    _mm_storeu_ps(f + 8, Narrowed(_mm_shuffle_pd(nb23, Cl, 2), _mm_shuffle_pd(na23, nb23, 3)));
  }
  return true;
}

#if defined(VIEWER_TURN_AVX2)
constexpr bool kEightsBuilt = true;
#else
constexpr bool kEightsBuilt = false;
#endif

// Where the stages' AVX2 form runs, the vertices go eight at a time (turn_avx2.cpp, the same
// lanes' operations as a four's), an eight it does not decide vertex by vertex in the exact
// form; then the rest in fours and one by one.
template <bool kYaw>
void TurnVerticesFast(ViewerState& state, float cosStep, float sinStep, bool eights) {
  const int n = state.model->vertexCount;
  const __m128d c = _mm_set1_pd(cosStep);
  const __m128d p = _mm_set1_pd(kYaw ? sinStep : -sinStep);
  const __m128d q = _mm_set1_pd(kYaw ? -sinStep : sinStep);
  Vec3* first = &state.Vertices[1];
  int i = 0;
  if constexpr (kEightsBuilt) {
    while (eights) {
      i = eight::TurnEightsAvx2(&first->x, i, n, kYaw, cosStep, sinStep);
      if (i + 8 > n) break;
      for (int j = i; j < i + 8; ++j) TurnVertexExact<kYaw>(first[j], cosStep, sinStep);
      i += 8;
    }
  }
  for (; i + 4 <= n; i += 4) {
    if (!TurnFourVertices<kYaw>(first + i, c, p, q)) [[unlikely]] {
      for (int j = i; j < i + 4; ++j) TurnVertexExact<kYaw>(first[j], cosStep, sinStep);
    }
  }
  for (; i < n; ++i) TurnVertexExact<kYaw>(first[i], cosStep, sinStep);
}

}  // namespace

void RotateVertices(ViewerState& state) {
  const bool yaw = state.LastKey == KeyRight || state.LastKey == KeyLeft;
  const bool pitch = state.LastKey == KeyDown || state.LastKey == KeyUp;
  if (!yaw && !pitch) return;
  const float cosStep = yaw ? state.CosYaw : state.CosPitch;
  const float sinStep = yaw ? state.SinYaw : state.SinPitch;
  const bool fast = state.stageForm >= display::Form::kFast && StepsTurnFast(cosStep, sinStep);
  const bool eights = state.stageForm == display::Form::kAvx2;
  if (yaw) {
    fast ? TurnVerticesFast<true>(state, cosStep, sinStep, eights)
         : TurnVerticesExact<true>(state, cosStep, sinStep);
  } else {
    fast ? TurnVerticesFast<false>(state, cosStep, sinStep, eights)
         : TurnVerticesExact<false>(state, cosStep, sinStep);
  }
}

void ResetRotation(ViewerState& state) {
  state.YawStep = 0.0f;
  state.PitchStep = 0.0f;
  state.CosYaw = 1.0f;
  state.SinYaw = 0.0f;
  state.CosPitch = 1.0f;
  state.SinPitch = 0.0f;
}

}  // namespace viewer
