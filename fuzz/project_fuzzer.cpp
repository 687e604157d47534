// The projection stage with corners anywhere a single can put them, behind the eye and
// beside it included: whatever the near guard lets through must reach the fill without a
// floating-point fault (the program's runtime would end on one), and the fill must then
// stay in the frame buffer and give the same bytes in both forms. The corner normals are
// of the kind the Viewer forms, pointing away from the light (z < 0).
//
// Input: byte 0 picks the three corner normals from a small table, then three corners of
// three little-endian singles each (x, y, z). Corners that are not finite are replaced by 0.
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "display/display.h"
#include "display/fill.h"
#include "viewer/model.h"
#include "viewer/project.h"
#include "viewer/state.h"

namespace {

constexpr viewer::Vec3 kNormals[] = {
    {0.0f, 0.0f, -1.0f},
    {0.0f, 0.3f, -1.0f},
    {-0.7f, 0.1f, -0.2f},
    {0.9f, -0.9f, -0.05f},
};

float SingleAt(const uint8_t* data, size_t size, size_t at) {
  uint8_t bytes[4] = {};
  for (size_t i = 0; i < 4; ++i) bytes[i] = at + i < size ? data[at + i] : 0;
  float v;
  std::memcpy(&v, bytes, sizeof v);
  return std::isfinite(v) ? v : 0.0f;
}

// The plain fill with the exact projection, face by face; or the fast ones.
std::unique_ptr<uint8_t[]> Draw(viewer::ViewerState& state, display::Form form) {
  auto buffer = std::make_unique<uint8_t[]>(machine::kVideoBytes);
  state.stageForm = form;
  display::DisplayState display;
  display.FrameBuffer = buffer.get();
  display.fill = form;
  viewer::DrawVisibleFaces(state, display);
  return buffer;
}

[[noreturn]] void Fail(const char* what, const viewer::ViewerState& s) {
  std::fprintf(stderr, "project_fuzzer: %s\n", what);
  for (int i = 1; i <= 3; ++i) {
    std::fprintf(stderr, "  corner %d: (%a, %a, %a)\n", i, s.Vertices[i].x, s.Vertices[i].y,
                 s.Vertices[i].z);
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto model = [] {
    auto m = std::make_unique<viewer::Model>();
    m->Resize(3, 1);
    for (uint16_t i = 1; i <= 3; ++i) m->ModelFaces[1][i] = i;
    return m;
  }();
  auto state = std::make_unique<viewer::ViewerState>();
  state->Use(*model);
  const uint8_t pick = size > 0 ? data[0] : 0;
  for (int i = 1; i <= 3; ++i) {
    const size_t at = 1 + 12 * static_cast<size_t>(i - 1);
    state->Vertices[i] = {SingleAt(data, size, at), SingleAt(data, size, at + 4),
                          SingleAt(data, size, at + 8)};
    state->VertexNormals[i] = kNormals[(pick >> (2 * (i - 1))) & 3];
  }
  state->LightLength = 50.0f;
  state->VisibleCount = 1;
  state->DrawFaces[1] = 1;

  std::fenv_t saved;
  std::feholdexcept(&saved);
  numbers::ClearFaults();
  const auto plain = Draw(*state, display::Form::kExact);
  if (numbers::RaisedFaults() != 0) {
    Fail("a floating-point fault, which would end the program", *state);
  }
  for (const display::Form form : {display::Form::kFast, display::Form::kAvx2}) {
    if (!display::FormRuns(form)) continue;
    const auto fast = Draw(*state, form);
    if (numbers::RaisedFaults() != 0) {
      Fail("a floating-point fault in the fast form", *state);
    }
    if (std::memcmp(plain.get(), fast.get(), machine::kVideoBytes) != 0) {
      Fail("the forms write different bytes", *state);
    }
  }
  static const auto zeros = std::make_unique<uint8_t[]>(machine::kScreenWidth);
  if (std::memcmp(plain.get(), zeros.get(), machine::kScreenWidth) != 0 ||
      std::memcmp(plain.get() + machine::kVideoBytes - machine::kScreenWidth, zeros.get(),
                  machine::kScreenWidth) != 0) {
    Fail("rows 0 or 199 written", *state);
  }
  std::fesetenv(&saved);
  return 0;
}
