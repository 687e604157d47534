#include "viewer/normals.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <type_traits>

#include "display/simd.h"
#include "numbers/numbers.h"
#include "viewer/normals_eight.h"

namespace viewer {
namespace {

using numbers::Ext;
using numbers::ToSingle;

void ComputeVertexNormalsExact(ViewerState& state) {
  for (int v = 1; v <= state.model->vertexCount; ++v) {
    const int count = state.AdjCount[v];
    if (count == 0) continue;
    for (int j = 1; j <= count; ++j) {
      const Vec3& n = state.FaceNormals[state.AdjFaces[v][j]];
      // Rounded to single after every face, in the order of the row.
      state.NormalSum = Vec3{ToSingle(Ext(state.NormalSum.x) + Ext(n.x)),
                             ToSingle(Ext(state.NormalSum.y) + Ext(n.y)),
                             ToSingle(Ext(state.NormalSum.z) + Ext(n.z))};
    }
    const auto divisor = Ext(int32_t{count});
    state.VertexNormals[v] =
        Vec3{ToSingle(Ext(state.NormalSum.x) / divisor), ToSingle(Ext(state.NormalSum.y) / divisor),
             ToSingle(Ext(state.NormalSum.z) / divisor)};
    state.NormalSum = Vec3{0.0f, 0.0f, 0.0f};
  }
}

// The fast form, in singles (run where they round once, to nearest, with subnormals:
// display::FormRuns). Each sum is one operation on two singles stored as a single, and each
// mean one single divided by a count of at most MaxAdjacent stored as a single: each is that
// single operation itself (the rule for one operation on two singles in
// numbers/expression.h). Only an overflow differs, where the store faults and the single
// operation gives an infinity; an infinity or a NaN stays one through every later sum and
// through the division, so a finite mean shows that none came up, and anything else is left
// to the exact form, which redoes the whole stage (every mean it writes is written here too,
// and NormalSum is zero on both ways out). The range it needs: docs/stage-bounds.md.
//
// The sums are made by scattering: each face's normal added to its corners' sums, faces in
// ascending order and a face's corners in order, which is the order of each vertex's row of
// AdjFaces (BuildAdjacency fills the rows in that walk, passing over the same corners that
// name no vertex). So each vertex gets the same additions in the same order as the exact
// form's, but for those of faces whose normal is +0, +0, +0 (the culled faces), which are
// left out. Leaving them out changes no sum: a sum starts at +0, and under rounding to nearest
// x + y is -0 only when x and y both are (an exact cancellation gives +0), so no running sum
// is ever -0; and s + (+0) is s for every s but -0 (a NaN stays a NaN, and raises no fault).
// A face with a -0 component is not left out. The faults are those of the same additions,
// vertex by vertex, so the same set. Where the runtime has the faults unmasked, the vector
// unit's included (the coprocessor's build: platform/runtime.cpp), the first overflowing sum
// traps in the sum itself; in face order that may be another vertex's sum than the exact
// form's first, but it is an overflow as the exact form's first is (the face normals are
// finite there, so an invalid sum of two infinities needs an overflow before it; the fault
// probe's normals cases, tests/runtime_error_test.cpp).
bool ComputeVertexNormalsFast(ViewerState& state) {
  const Model& model = *state.model;
  const int vertices = model.vertexCount;
  // x, y, z and 0 in the lanes: each lane's sum is one IEEE operation on two singles, as
  // the scalar one (display/simd.h). The rows are reached from their first, and a corner
  // names a vertex where v - 1, as unsigned, is below the count (0 wraps round to the top).
  // The faces are taken in ascending order, and one whose normal's three words are all zero
  // (+0, +0, +0) is passed over by a branch: faces of neighbouring numbers lie side by side
  // on a model, so the branch follows runs of culled faces, and no list of the others is
  // written and read back.
  const auto sums = state.vertexSums.First(vertices);
  std::fill(sums.begin(), sums.end(), LaneSums{});
  LaneSums* const sumRows = sums.data();
  const Vec3* const faceNormals = &state.FaceNormals[1];
  const Face* const faces = &model.ModelFaces[1];
  // Where BuildAdjacency found every corner naming a vertex (the model's faces, which it
  // walked, are the ones walked here), no corner is tested.
  const auto scatter = [&](auto everyCornerNamesAVertex) {
    for (int f = 0; f < model.faceCount; ++f) {
      const Vec3& n = faceNormals[f];
      if ((std::bit_cast<uint32_t>(n.x) | std::bit_cast<uint32_t>(n.y) |
           std::bit_cast<uint32_t>(n.z)) == 0)
        continue;
      const __m128 normal =
          _mm_movelh_ps(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&n.x))),
                        _mm_load_ss(&n.z));
      // The three corners in their order, written out: a loop of three costs a third again.
      const auto addTo = [&](unsigned corner) {
        const unsigned v = corner - 1u;
        if constexpr (decltype(everyCornerNamesAVertex)::value) {
          assert(v < static_cast<unsigned>(vertices));
        } else if (v >= static_cast<unsigned>(vertices)) [[unlikely]] {
          return;
        }
        float* const sum = sumRows[v].lanes;
        _mm_store_ps(sum, _mm_add_ps(_mm_load_ps(sum), normal));
      };
      const Face& face = faces[f];
      addTo(face[1]);
      addTo(face[2]);
      addTo(face[3]);
    }
  };
  if (state.everyCornerNamesAVertex) {
    scatter(std::true_type{});
  } else {
    scatter(std::false_type{});
  }
  // A lane is finite where its exponent bits are not all ones. The count becomes a single in
  // the vector unit: WebAssembly's engines convert a lone integer into a register they also
  // use for other work, which chained each vertex's division to the one before.
  const __m128i exponent = _mm_set1_epi32(0x7f800000);
  __m128i infinite = _mm_setzero_si128();
  const uint16_t* const adjacentRows = &state.AdjCount[1];
  Vec3* const means = &state.VertexNormals[1];
  for (int v = 0; v < vertices; ++v) {
    const int adjacent = adjacentRows[v];
    if (adjacent == 0) continue;
    const __m128 mean =
        _mm_div_ps(_mm_load_ps(sumRows[v].lanes), _mm_cvtepi32_ps(_mm_set1_epi32(adjacent)));
    const __m128i bits = _mm_and_si128(_mm_castps_si128(mean), exponent);
    infinite = _mm_or_si128(infinite, _mm_cmpeq_epi32(bits, exponent));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&means[v].x), _mm_castps_si128(mean));
    _mm_store_ss(&means[v].z, _mm_movehl_ps(mean, mean));
  }
  const bool decided = _mm_movemask_epi8(infinite) == 0;
  return decided;
}

#if defined(VIEWER_NORMALS_AVX2)
constexpr bool kEightsBuilt = true;
#else
constexpr bool kEightsBuilt = false;
#endif

static_assert(sizeof(Face) == 3 * sizeof(uint16_t), "the corners are read as one run");

// The fast form's same operations in AVX2's encoding (normals_avx2.cpp), where it runs.
bool ComputeVertexNormalsEights(ViewerState& state) {
  const Model& model = *state.model;
  const eight::NormalRows rows{&state.FaceNormals[1],
                               &model.ModelFaces[1][1],
                               model.faceCount,
                               model.vertexCount,
                               state.everyCornerNamesAVertex,
                               &state.AdjCount[1],
                               state.vertexSums.First(model.vertexCount).data(),
                               &state.VertexNormals[1]};
  if constexpr (kEightsBuilt) return eight::ComputeVertexNormalsAvx2(rows);
  return false;
}

}  // namespace

// Culled faces add their zero normal but still count in the divisor, so a vertex on the
// outline gets a shorter normal; nothing here brings a normal to unit length.
void ComputeVertexNormals(ViewerState& state) {
  if (kEightsBuilt && state.stageForm == display::Form::kAvx2) {
    if (ComputeVertexNormalsEights(state)) return;
  } else if (state.stageForm >= display::Form::kFast && ComputeVertexNormalsFast(state)) {
    return;
  }
  ComputeVertexNormalsExact(state);
}

}  // namespace viewer
