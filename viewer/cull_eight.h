// The cull's parts in AVX2's encoding (cull_avx2.cpp), run only where Form::kAvx2 runs: the
// scan of the usual range and the facing test, eight at a time, and the facing faces' normals
// and keys four at a time with their doubles in one vector. The rest of the cull, and whatever
// is left over after the eights and fours, is cull.cpp's.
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

// The normals and keys of the facing faces listed[0 .. 4 fours - 1], four a round: each face's
// normal in normals[f - 1] (the rows from face 1's), its key in keys[i] for listed[i]. The places
// i of the faces whose normals lie on a boundary of the singles, which the exact form must
// write over, go to again[0 ..]; returns their number.
int NormalsOfFoursAvx2(const Vec3* vertices, const Face* faces, const uint16_t* listed, int fours,
                       Vec3* normals, int16_t* keys, uint16_t* again);

}  // namespace viewer::eight
