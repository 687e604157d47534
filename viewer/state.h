// The Viewer's working state: every table and scalar the stages hand to one another. A
// value-initialised state is all zero, as the program relies on at start (but for the
// stages' form, which start-up sets).
//
// Names. The program's own tables, routines, constants and working values keep their
// historical names, so that the code reads line by line against the program it reproduces:
//   - routines: mixed case with a leading verb (CullFaces, FillShadedPolygon, BuildPalette);
//   - tables: plural nouns (Vertices, FaceNormals, DrawFaces), indexed from 1 as the program
//     indexes them (Table, display/table.h); per-corner and per-edge tables are named for
//     what a row holds (PolyPoints, EdgeNormal in FillEdge);
//   - sizes and constants: nouns (VertexCount, AngleStep, EyeDistance, ShadeScale);
//   - the working scalars, the routines' parameters and their locals: mixed-case nouns
//     (VisibleCount, LastKey, CornerCount, TopRow, SpanLeft).
// Everything else is ours, in the code's own style:
//   - namespaces lower case, one per folder or layer (viewer, display, display::fast,
//     numbers, machine, platform);
//   - types, concepts and functions in mixed case, functions named for what they do or give
//     (ViewerState, Real48, FillArithmetic, ProjectPoint, RoundAway48, Decides48); an accessor
//     that hands out a member is lower case (state(), display());
//   - constants and enumerators k and mixed case (kCrossingNudge, Form::kFast);
//   - variables, parameters and data members lower mixed case (frameBuffer, passLimit,
//     vertexCount), private data members with a trailing underscore (state_, value_);
//   - macros upper case with a prefix (VIEWER_HARDWARE_EXTENDED, NUMBERS_RETURN_ADDRESS);
//   - files lower case with underscores, named for their stage or what they hold (turn.cpp,
//     fill_walk.h, png_writer.cpp);
//   - our own arrays (std::array and built-in ones) count from 0; where one stands for a
//     table it is reached through a 1-based accessor (twiceLevel(i) in fill_walk.h).
// Loops over a table count from 1 to its last row in use, as the program's do.
#pragma once

#include <cassert>
#include <cstdint>
#include <vector>

#include "display/display.h"
#include "display/fill.h"
#include "display/table.h"
#include "viewer/model.h"

namespace viewer {

// The light, along the line of sight; its length is worked out at start-up.
inline constexpr int16_t LightVector[3] = {0, 0, 50};

// The projection of one vertex for the pass: which of its corners' values are ready.
enum VertexReady : uint8_t {
  kPointReady = 1,   // in front of the eye and within reach: its screen point is in vertexCorners
  kNormalReady = 2,  // its normal as 6-byte reals is in vertexCorners, and with the point
                     // ready, the rest of the corner too
  kCornerReady = 4,  // both ready and the point on the screen: the corner as the triangle
                     // fill's entry by vertex takes it
};

// The rows of AdjFaces: vertex v's row has MaxAdjacent slots, or as many as v has faces if
// that is more; the slots after AdjCount[v] stay 0. Sized from the model at start-up.
class AdjacencyRows {
 public:
  class Row {
   public:
    Row(uint16_t* first, int slots) : first_(first), slots_(slots) {}
    uint16_t& operator[](int j) const {
      assert(j >= 1 && j <= slots_);
      return first_[j - 1];
    }
    int slots() const { return slots_; }

   private:
    uint16_t* first_;
    int slots_;
  };

  // For each vertex of `model` a row of max(MaxAdjacent, faces of the vertex) slots, zero.
  void Resize(const Model& model);

  Row operator[](int v) {
    assert(v >= 1 && v < static_cast<int>(rowStart_.size()));
    return Row(&slots_[rowStart_[v - 1]], rowStart_[v] - rowStart_[v - 1]);
  }
  Row operator[](int v) const {
    assert(v >= 1 && v < static_cast<int>(rowStart_.size()));
    return Row(const_cast<uint16_t*>(&slots_[rowStart_[v - 1]]), rowStart_[v] - rowStart_[v - 1]);
  }

 private:
  std::vector<uint32_t> rowStart_;  // row v is slots_[rowStart_[v - 1] .. rowStart_[v] - 1]
  std::vector<uint16_t> slots_;
};

// Four singles as one vector's lanes, lane 0 first.
struct alignas(16) LaneSums {
  float lanes[4];
};

struct ViewerState {
  const Model* model = nullptr;

  SizedTable<Vec3> Vertices;               // working positions, scaled, then turned in place
  SizedTable<Vec3> FaceNormals;            // per face: its normal, or zero if turned away
  SizedTable<Vec3> VertexNormals;          // per vertex: the mean of its faces' FaceNormals
  SizedTable<uint16_t> AdjCount;           // per vertex: how many faces it is a corner of
  AdjacencyRows AdjFaces;                  // those faces, ascending
  bool everyCornerNamesAVertex = false;    // ours: every face's corners lie in 1..VertexCount
                                           // (BuildAdjacency finds it out with the rows)
  SizedTable<int16_t> DepthKeys;           // rows 1..VisibleCount: the listed faces' mean z
  SizedTable<uint16_t> DrawFaces;          // rows 1..VisibleCount: the faces to draw, in order
  display::CornerPointTable PolyPoints;    // the face being drawn: its screen points
  display::CornerNormalTable PolyNormals;  // and its corner normals, row 4 repeating row 1

  // Ours: each vertex projected once per pass, for every face it is a corner of.
  SizedTable<display::TriangleCorner> vertexCorners;
  SizedTable<uint8_t> vertexReady;  // bits of VertexReady
  // Ours: the stages' scratch rows, one per face (faceScratch, keyScratch) or per vertex
  // (vertexScratch, vertexSums), so that no stage allocates or needs a stack the size of the
  // model.
  SizedTable<uint16_t> faceScratch;
  SizedTable<uint16_t> faceScratch2;
  SizedTable<int16_t> keyScratch;
  SizedTable<uint16_t> vertexScratch;
  SizedTable<uint8_t> vertexMarks;
  SizedTable<LaneSums> vertexSums;  // the fast vertex normals' sums, x, y, z and 0
  // The stages' form (display/forms.h), each stage in one of two that write the same tables:
  // Form::kExact stores every value as written, operation by operation in extended;
  // Form::kFast works in singles and doubles wherever they give the stored value, by an
  // argument written beside it (docs/stage-bounds.md), and hands whatever they do not decide
  // to the exact one; Form::kAvx2 is kFast with the cull's, the vertex normals' and the
  // turn's eights in AVX2's vectors. The
  // program's start-up sets it from the one decision for every part (display::BestForms); a
  // state made by hand, as tests make them, runs the fast form.
  display::Form stageForm = display::Form::kFast;

  int16_t VisibleCount = 0;  // faces turned towards the eye in this pass
  int16_t LastKey = 0;       // the last key read, which picks the turn
  float YawStep = 0.0f;      // the step angles about the vertical and horizontal axes
  float PitchStep = 0.0f;
  float CosYaw = 0.0f;  // and their cosines and sines
  float SinYaw = 0.0f;
  float CosPitch = 0.0f;
  float SinPitch = 0.0f;
  float LightLength = 0.0f;  // the length of LightVector
  Vec3 NormalSum;            // ComputeVertexNormals' running sum, zero between vertices

  // Takes `m` as the model and sizes every table from it, all zero; before start-up.
  void Use(const Model& m);
};

}  // namespace viewer
