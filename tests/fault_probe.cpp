// A program that starts the way the viewer does and then commits one arithmetic fault, so
// that tests can watch the error exit from outside: its message, its exit code, and that
// the address it names leads back to the line of the fault.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "display/display.h"
#include "display/fill.h"
#include "numbers/numbers.h"
#include "platform/file_io.h"
#include "platform/headless_machine.h"
#include "platform/runtime.h"
#include "viewer/adjacency.h"
#include "viewer/model.h"
#include "viewer/normals.h"
#include "viewer/state.h"

namespace {

volatile float g_zero = 0.0f;
volatile float g_huge = 3e38f;

// 3e38 squared: an extended value far beyond a single's range and a 6-byte real's.
numbers::Extended Huge() {
  const float huge = g_huge;
  return (numbers::Ext(huge) * numbers::Ext(huge)).Evaluate();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  const char* fault = argv[1];
#if VIEWER_HARDWARE_EXTENDED
  volatile long double one = 1.0L, tiny = 0x1p-60L;
  if (std::strcmp(fault, "precision") == 0) {
    // Started the way another system may start it: the x87 at 53 bits, rounding down.
    uint16_t control = 0;
    asm volatile("fnstcw %0" : "=m"(control));
    control = static_cast<uint16_t>((control & ~0x0f00u) | 0x0600u);
    asm volatile("fldcw %0" : : "m"(control));
  }
#endif
#if defined(_WIN32)
  platform::KeepStandardDescriptors();  // as the viewer starts there: binary streams
#endif
  platform::InstallRuntimeErrorExit();
  using numbers::Ext;
  const float zero = g_zero;
  // Where the extended format is the coprocessor's, a fault of a store is delivered at the
  // next coprocessor instruction: the result is kept in extended to put one in the same line.
#if VIEWER_HARDWARE_EXTENDED
  volatile long double result = 0;
#else
  volatile double result = 0;
#endif
  if (std::strcmp(fault, "divide") == 0) {
    result = numbers::ToSingle(Ext(277.0f) / Ext(zero));  // FAULT-LINE divide
  } else if (std::strcmp(fault, "overflow") == 0) {
    const numbers::Extended huge = Huge();
    result = numbers::ToSingle(huge);  // FAULT-LINE overflow
  } else if (std::strcmp(fault, "invalid") == 0) {
    result = numbers::ToSingle(Ext(zero) / Ext(zero));  // FAULT-LINE invalid
  } else if (std::strcmp(fault, "real48") == 0) {
    result = numbers::Real48::FromExtended(Huge()).AsDouble();
  } else if (std::strcmp(fault, "round") == 0) {
    result = numbers::RoundToInt32(Huge());
  } else if (std::strcmp(fault, "fill-plain") == 0 || std::strcmp(fault, "fill-fast") == 0 ||
             std::strcmp(fault, "fill-avx2") == 0) {
    // A triangle whose normals are all 0: its first pixel's shade is 0 / 0.
    static uint8_t pixels[machine::kVideoBytes];
    display::DisplayState display{nullptr, pixels,
                                  std::strcmp(fault, "fill-plain") == 0  ? display::Form::kExact
                                  : std::strcmp(fault, "fill-fast") == 0 ? display::Form::kFast
                                                                         : display::Form::kAvx2};
    display::CornerPointTable points;
    display::CornerNormalTable normals;
    points[1] = {10, 10};
    points[2] = {20, 12};
    points[3] = {12, 20};
    points[4] = points[1];
    display::FillShadedPolygon(display, 3, points, normals, 0, 0, 50,
                               numbers::Real48::FromSingle(50.0f));
  } else if (std::strcmp(fault, "masked") == 0 || std::strcmp(fault, "masked-then-divide") == 0) {
    // What a library may do inside its masked section: divide by zero in doubles (SSE on
    // x86-64) and in long double (the x87 there), which must not end the program.
    {
      platform::FaultsMasked masked;
      volatile double d = 1.0 / static_cast<double>(zero);
      volatile long double x = 1.0L / static_cast<long double>(zero);
      (void)d;
      (void)x;
    }
    // Outside it the program's faults end it again.
    if (std::strcmp(fault, "masked-then-divide") == 0) {
      result = numbers::ToSingle(Ext(277.0f) / Ext(zero));
    }
#if VIEWER_HARDWARE_EXTENDED
  } else if (std::strcmp(fault, "precision") == 0) {
    // 1 + 2^-60 and 1 - 2^-60: kept apart from 1 at 64 bits rounding to nearest only.
    const long double up = one + tiny, down = one - tiny;
    std::printf("extended precision: %s\n", up != one && down != one ? "yes" : "no");
    return 0;
#endif
  } else if (std::strcmp(fault, "angle") == 0) {
    result = numbers::ToSingle(numbers::Cos(numbers::WidenSingle(0.5f)));  // FAULT-LINE angle
  } else if (std::strcmp(fault, "normals-fast") == 0 || std::strcmp(fault, "normals-exact") == 0 ||
             std::strcmp(fault, "normals-avx2") == 0) {
    // Every face's normal 3e38 along x: the sum of a vertex's first two overflows a single.
    static viewer::ViewerState state;
    state.Use(viewer::BuiltInModel());
    viewer::BuildAdjacency(state);
    for (int f = 1; f <= state.model->faceCount; ++f) state.FaceNormals[f] = {g_huge, 0.0f, 0.0f};
    // The AVX2 form only where it runs (its test asks for it only there).
    const bool avx2 =
        std::strcmp(fault, "normals-avx2") == 0 && display::FormRuns(display::Form::kAvx2);
    state.stageForm = std::strcmp(fault, "normals-exact") == 0 ? display::Form::kExact
                      : avx2                                   ? display::Form::kAvx2
                                                               : display::Form::kFast;
    viewer::ComputeVertexNormals(state);
    result = state.VertexNormals[1].x;
  } else if (std::strcmp(fault, "heap") == 0) {
    platform::HeadlessMachine::Options options;
    options.failAllocation = true;
    platform::HeadlessMachine machine(options);
    display::DisplayState display{&machine, nullptr};
    display::InitDisplay(display);
  }
  std::printf("no fault: %g\n", static_cast<double>(result));
  return 0;
}
