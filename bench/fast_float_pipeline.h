// The same job as the drawn pass, in plain floating point written to be fast, for comparison
// only: not exact. Its own tables, one array per coordinate; the turn, the normals' division
// and the projection in loops the compiler vectorises; a cull without a branch on the facing
// test; vertex normals summed by scattering the facing faces' normals; a counting sort; the
// rows' crossings by a 32.32 fixed-point walk; the shades four pixels at a time (SSE2) or
// eight (AVX2), with rsqrt and one Newton step. Its frames come out nearly always the program's
// (the bench counts the frames that differ).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "display/display.h"
#include "viewer/state.h"

namespace bench {

struct FastFloatTables {
  int vertexCount = 0, faceCount = 0;
  bool yaw = false, pitch = false;
  float cosTurn = 1.0f, sinTurn = 0.0f;
  float shadeFactor = 0.0f;  // 63 LZ / LightLength
  // Per vertex, padded to a multiple of 8.
  std::vector<float> x, y, z;
  std::vector<float> adjacent;  // how many faces share the vertex
  std::vector<float> nx, ny, nz;
  std::vector<int32_t> screenX, screenY;
  std::vector<uint8_t> inFront;
  // Per face, corners 0-based.
  std::vector<int32_t> a, b, c;
  // The listed faces and their normals, keys, and the drawing order.
  std::vector<int32_t> listed, keys, order, place;
  std::vector<float> fx, fy, fz;
};

class FastFloatPipeline {
 public:
  enum class Width { kFour, kEight };
  // A mesh in working units, corners 0-based.
  struct Mesh {
    std::vector<viewer::Vec3> vertices;
    std::vector<std::array<int, 3>> faces;
  };
  // From the state the program's start-up and first pass leave: the scaled positions, the
  // faces, how many faces share each vertex, the turn of the last key.
  FastFloatPipeline(const viewer::ViewerState& state, Width width);
  // A mesh of any size, turning about the vertical axis.
  FastFloatPipeline(const Mesh& mesh, float cosYaw, float sinYaw, float lightLength, Width width);
  void Pass(display::DisplayState& display);
  static bool EightSupported();

 private:
  void Init(const Mesh& mesh, bool yaw, bool pitch, float cosTurn, float sinTurn,
            float lightLength);
  FastFloatTables t_;
  Width width_;
};

// The two widths' passes (fast_float_sse2.cpp, fast_float_avx2.cpp), into the frame buffer.
void FastFloatPassFour(FastFloatTables& t, uint8_t* frame);
void FastFloatPassEight(FastFloatTables& t, uint8_t* frame);

}  // namespace bench
