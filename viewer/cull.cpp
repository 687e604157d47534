#include "viewer/cull.h"

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "display/numbers.h"

namespace viewer {
namespace {

using numbers::Ext;
using numbers::ToSingle;

// A face that looks towards the eye, as written: its normal, its key and its place in the
// list, every value stored as the program stores it.
void ListFacingFace(ViewerState& state, int f, int slot) {
  const Face& face = state.model->ModelFaces[f];
  const Vec3& A = state.Vertices[face[1]];
  const Vec3& B = state.Vertices[face[2]];
  const Vec3& C = state.Vertices[face[3]];
  const float Ux = ToSingle(Ext(A.x) - Ext(B.x));
  const float Uy = ToSingle(Ext(A.y) - Ext(B.y));
  const float Wx = ToSingle(Ext(C.x) - Ext(B.x));
  const float Wy = ToSingle(Ext(C.y) - Ext(B.y));
  const float Uz = ToSingle(Ext(A.z) - Ext(B.z));
  const float Wz = ToSingle(Ext(C.z) - Ext(B.z));
  state.FaceNormals[f] = Vec3{ToSingle(Ext(Uy) * Ext(Wz) - Ext(Uz) * Ext(Wy)),
                              ToSingle(Ext(Uz) * Ext(Wx) - Ext(Ux) * Ext(Wz)),
                              ToSingle(Ext(Ux) * Ext(Wy) - Ext(Wx) * Ext(Uy))};
  const auto meanZ = ((Ext(A.z) + Ext(B.z)) + Ext(C.z)) / Ext(3.0f);
  state.DepthKeys[slot] = numbers::Low16(numbers::RoundToInt32(meanZ));
  state.DrawFaces[slot] = static_cast<uint16_t>(f);
}

// The fast form, in singles and doubles (when they round once: numbers::kDoublesRoundOnce).
//
// Why its values are the stored ones, step by step:
//  - An edge component, a single less a single stored as a single, is the single difference
//    itself (the rule for one operation on two singles in display/expression.h); an infinite
//    one is where the store overflows, and is left to the exact form.
//  - A product of two singles is exact in a double, as in extended, so both formats start
//    the cross product's difference from the same two values. Its sign is then exact in
//    either: rounding keeps the sign, and a difference rounds to zero only when it is zero
//    (with gradual underflow, which the multiples of 2^-298 here never even reach).
//  - The difference, stored as a single: its double rounding stores as the extended one
//    unless it lands on a boundary of the singles (step 2 of display/expression.h). A
//    difference on a boundary is decided when the two-sum shows it exact; one outside the
//    singles' normal range (below 2^-126 or from 2^127 on) is left to the exact form. Zero is
//    exact, with the same sign in both formats.
//  - The key: the two sums of singles are exact in a double when the two-sum says so, and
//    are then exact in extended too; the quotient by 3, rounded once in a double, rounds to
//    the same integer as the extended one unless it is a half-integer (step 2 again), where
//    the fused remainder tells whether it is exact.
// Whatever is not decided goes to the exact form: the whole stage when a visibility is not
// decided, the one face otherwise.

inline bool Finite(float v) {
  return (std::bit_cast<uint32_t>(v) & 0x7f800000u) != 0x7f800000u;
}

inline double SumError(double a, double b, double s) {
  const double bb = s - a;
  return (a - (s - bb)) + (b - bb);
}

// The single that the difference of two exact products stores as, and whether the doubles
// decide it: a nonzero difference in the singles' normal range and off their boundaries.
inline bool DecidedSingle(double a, double b, float& out) {
  const double s = a - b;
  const uint64_t magnitude = std::bit_cast<uint64_t>(s) & ~(uint64_t{1} << 63);
  out = static_cast<float>(s);
  const bool normal = magnitude - std::bit_cast<uint64_t>(0x1p-126) <
                      std::bit_cast<uint64_t>(0x1p127) - std::bit_cast<uint64_t>(0x1p-126);
  return (magnitude == 0) | (normal & ((magnitude & 0x1fffffff) != 0x10000000));
}

// The key of a face, and whether the doubles decide it: exact sums, and a quotient that is
// not a half-integer.
inline bool DecidedKey(float az, float bz, float cz, int16_t& key) {
  const double ab = static_cast<double>(az) + bz;
  const double abc = ab + cz;
  const double q = abc / 3.0;
  const double nearest = numbers::detail::NearestWhole(q);
  const bool decided = (SumError(az, bz, ab) == 0.0) & (SumError(ab, cz, abc) == 0.0) &
                       (std::fabs(q) < 0x1p30) & (std::fabs(q - nearest) != 0.5);
  key = numbers::Low16(static_cast<int32_t>(decided ? nearest : 0.0));
  return decided;
}

bool CullFacesFast(ViewerState& state) {
  const Model& model = *state.model;
  // First the visibility of every face, without a branch on it; the list of the facing ones
  // is kept aside until every one is decided, so that the exact form, if it must take over,
  // finds the tables as they were.
  std::array<uint16_t, FaceCount + 1> facing;
  int count = 0;
  bool decided = true;
  for (int f = 1; f <= model.faceCount; ++f) {
    const Face& face = model.ModelFaces[f];
    const Vec3& A = state.Vertices[face[1]];
    const Vec3& B = state.Vertices[face[2]];
    const Vec3& C = state.Vertices[face[3]];
    const float ux = A.x - B.x, uy = A.y - B.y, wx = C.x - B.x, wy = C.y - B.y;
    // An infinite or NaN component makes a product, and so t, infinite or NaN: t alone shows.
    const double t = static_cast<double>(ux) * wy - static_cast<double>(wx) * uy;
    decided &= std::fabs(t) <= DBL_MAX;
    facing[count] = static_cast<uint16_t>(f);
    count += t < 0.0;
  }
  if (!decided) return false;
  for (int f = 1; f <= model.faceCount; ++f) state.FaceNormals[f] = Vec3{0.0f, 0.0f, 0.0f};
  for (int slot = 1; slot <= count; ++slot) {
    const int f = facing[slot - 1];
    const Face& face = model.ModelFaces[f];
    const Vec3& A = state.Vertices[face[1]];
    const Vec3& B = state.Vertices[face[2]];
    const Vec3& C = state.Vertices[face[3]];
    const float ux = A.x - B.x, uy = A.y - B.y, uz = A.z - B.z;
    const float wx = C.x - B.x, wy = C.y - B.y, wz = C.z - B.z;
    Vec3 n;
    int16_t key;
    const bool ok = Finite(uz) & Finite(wz) &
                    DecidedSingle(static_cast<double>(uy) * wz, static_cast<double>(uz) * wy, n.x) &
                    DecidedSingle(static_cast<double>(uz) * wx, static_cast<double>(ux) * wz, n.y) &
                    DecidedSingle(static_cast<double>(ux) * wy, static_cast<double>(wx) * uy, n.z) &
                    DecidedKey(A.z, B.z, C.z, key);
    if (!ok) [[unlikely]] {
      ListFacingFace(state, f, slot);
      continue;
    }
    state.FaceNormals[f] = n;
    state.DepthKeys[slot] = key;
    state.DrawFaces[slot] = static_cast<uint16_t>(f);
  }
  state.VisibleCount = static_cast<int16_t>(count);
  return true;
}

void CullFacesExact(ViewerState& state) {
  const Model& model = *state.model;
  state.VisibleCount = 0;
  for (int f = 1; f <= model.faceCount; ++f) {
    const Face& face = model.ModelFaces[f];
    const Vec3& A = state.Vertices[face[1]];
    const Vec3& B = state.Vertices[face[2]];
    const Vec3& C = state.Vertices[face[3]];
    // Both edges start at corner 2; each component is rounded to single as it is formed.
    const float Ux = ToSingle(Ext(A.x) - Ext(B.x));
    const float Uy = ToSingle(Ext(A.y) - Ext(B.y));
    const float Wx = ToSingle(Ext(C.x) - Ext(B.x));
    const float Wy = ToSingle(Ext(C.y) - Ext(B.y));
    // Products of singles are exact in extended, so the sign of t, and the decision, is.
    if (numbers::IsNegative(Ext(Ux) * Ext(Wy) - Ext(Wx) * Ext(Uy))) {  // t < 0, strictly
      state.VisibleCount = static_cast<int16_t>(state.VisibleCount + 1);
      ListFacingFace(state, f, state.VisibleCount);
    } else {
      state.FaceNormals[f] = Vec3{0.0f, 0.0f, 0.0f};
    }
  }
}

}  // namespace

void CullFaces(ViewerState& state) {
  if constexpr (numbers::kDoublesRoundOnce) {
    if (state.stageForm == StageForm::kFast && CullFacesFast(state)) return;
  }
  CullFacesExact(state);
}

}  // namespace viewer
