// The cull's eights, in AVX2's encoding (cull_avx2.cpp), run only where Form::kAvx2 runs: the
// scan of the usual range and the facing test, eight at a time. The rest of the cull, and
// whatever is left over after the eights, is cull.cpp's.
#pragma once

#include <cstdint>

#include "viewer/model.h"

namespace viewer::eight {

// The bits of 2^-16 and of 2^12: a coordinate of the usual range is 0, or has a magnitude
// whose bits m lie in [kLeastUsual, kBeyondUsual).
inline constexpr uint32_t kLeastUsual = 0x37800000u;
inline constexpr uint32_t kBeyondUsual = 0x45800000u;

// Whether each of the 8 `eights` singles from `coordinates` lies in the usual range.
bool UsualEightsAvx2(const float* coordinates, int eights);

// The faces 1 .. 8 `eights` that look towards the eye, listed in face order from facing[0]
// (of which it writes up to facing[8 eights - 1], the rows past the count with anything); returns
// their count. `vertices` and `faces` are the rows from 1 of the turned vertices and the
// faces; every coordinate lies in the usual range.
int ListFacingEightsAvx2(const Vec3* vertices, const Face* faces, int eights, uint16_t* facing);

}  // namespace viewer::eight
