// The lit fill with arguments that break every limit its callers keep: any corner count,
// corners anywhere in the 16-bit range, closing rows that do not repeat row 1, normals and
// light of any value. Both forms run on the same input, each twice, on a frame buffer
// cleared to 0x00 and on one cleared to 0xff: a pixel is written exactly when the two runs
// agree on it. The fill must write only rows 1 to 198, nothing at all for more than 9
// corners, leave its arguments as they were, give the same bytes in both forms, and fault
// (an invalid operation, a division by zero or an overflow, which end the program) in both
// forms or in neither, the first fault reported being the same.
// AddressSanitizer watches the rest: the frame buffer and both tables are heap blocks of
// exactly their own size.
//
// Input, read from the front and taken as zeros past its end:
//   byte 0         CornerCount
//   byte 1         flags: 1 corners near the screen (else the raw 16-bit values)
//                         2 row CornerCount + 1 repeats row 1 (else it is read as given)
//                         4 normal components as 6-byte reals (else small multiples of 1/16)
//                         8 light vector as given (else (0, 0, 50))
//                        16 light length as given (else 50)
//                        32 corners 2 to 10 spread as given (else each within 32 pixels
//                           of corner 1, in 16-bit arithmetic: small polygons, which cost
//                           the fill little, wherever corner 1 lies)
//   10 x 4 bytes   corners 1 to 10: x, y, little-endian int16
//   10 x 18 bytes  normal rows 1 to 10: x, y, z, 6 bytes each
//   6 bytes        light x, y, z, little-endian int16
//   6 bytes        light length
#include <algorithm>
#include <cfenv>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "display/display.h"
#include "display/fill.h"
#include "numbers/fault.h"
#include "numbers/numbers.h"

namespace {

using display::CornerNormalTable;
using display::CornerPointTable;
using numbers::Real48;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t Word() {
    const uint16_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }
  Real48::Bytes Six() {
    Real48::Bytes bytes;
    for (uint8_t& b : bytes) b = Byte();
    return bytes;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

struct Arguments {
  uint8_t count = 0;
  std::unique_ptr<CornerPointTable> points = std::make_unique<CornerPointTable>();
  std::unique_ptr<CornerNormalTable> normals = std::make_unique<CornerNormalTable>();
  int16_t lightX = 0, lightY = 0, lightZ = 50;
  Real48 lightLength = Real48::FromExactDouble(50.0);
};

Real48 Component(const Real48::Bytes& bytes, bool asGiven) {
  if (asGiven) return Real48::Decode(bytes);
  return Real48::FromExactDouble(static_cast<int8_t>(bytes[0]) / 16.0);  // exact
}

Arguments Decode(const uint8_t* data, size_t size) {
  Reader in(data, size);
  Arguments a;
  a.count = in.Byte();
  const uint8_t flags = in.Byte();
  for (int i = 1; i <= display::MaxCorners; ++i) {
    const uint16_t x = in.Word(), y = in.Word();
    if (i > 1 && (flags & 32) == 0) {
      const display::ScreenPoint& first = (*a.points)[1];
      (*a.points)[i] = {static_cast<int16_t>(first.x + x % 64 - 32),
                        static_cast<int16_t>(first.y + y % 64 - 32)};
    } else if (flags & 1) {
      (*a.points)[i] = {static_cast<int16_t>(x % 400 - 40), static_cast<int16_t>(y % 260 - 30)};
    } else {
      (*a.points)[i] = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
    }
  }
  for (int i = 1; i <= display::MaxCorners; ++i) {
    const bool asGiven = (flags & 4) != 0;
    const Real48::Bytes x = in.Six(), y = in.Six(), z = in.Six();
    (*a.normals)[i] = {Component(x, asGiven), Component(y, asGiven), Component(z, asGiven)};
  }
  if ((flags & 2) && a.count >= 1 && a.count < display::MaxCorners) {
    (*a.points)[a.count + 1] = (*a.points)[1];
    (*a.normals)[a.count + 1] = (*a.normals)[1];
  }
  const int16_t lightX = static_cast<int16_t>(in.Word());
  const int16_t lightY = static_cast<int16_t>(in.Word());
  const int16_t lightZ = static_cast<int16_t>(in.Word());
  if (flags & 8) {
    a.lightX = lightX;
    a.lightY = lightY;
    a.lightZ = lightZ;
  }
  const Real48::Bytes length = in.Six();
  if (flags & 16) a.lightLength = Real48::Decode(length);
  return a;
}

// How many row-columns the walk goes over at most: rows from the top corner to the last
// drawn row, each with every edge and a span from the leftmost corner to the screen's right
// edge (or anywhere in 16 bits when an edge's differences wrap there). A polygon reaching far
// off the screen on both axes walks tens of thousands of rows of as many columns and takes
// seconds a run; such inputs are left out (fill_test's extreme corners draw them), and all
// others are taken.
constexpr int64_t kWalkBudget = int64_t{1} << 22;

int64_t WalkSize(const Arguments& a) {
  const int n = a.count;
  if (n < 1 || n > display::MaxCorners - 1) return 0;
  int minX = INT16_MAX, maxX = INT16_MIN, minY = INT16_MAX, maxY = INT16_MIN;
  bool wraps = false;
  for (int i = 1; i <= n + 1; ++i) {
    const display::ScreenPoint& p = (*a.points)[i];
    minX = std::min<int>(minX, p.x);
    maxX = std::max<int>(maxX, p.x);
    minY = std::min<int>(minY, p.y);
    maxY = std::max<int>(maxY, p.y);
    if (i <= n) {
      const display::ScreenPoint& q = (*a.points)[i + 1];
      wraps |= std::abs(q.x - p.x) > INT16_MAX || std::abs(q.y - p.y) > INT16_MAX;
    }
  }
  const int64_t rows = std::max(0, std::min(maxY, machine::kScreenHeight - 2) - minY);
  const int64_t columns =
      wraps ? 65536 : std::max(0, std::min(maxX, machine::kScreenWidth - 1) - minX + 3);
  return rows * (columns + n);
}

void Describe(const Arguments& a) {
  std::fprintf(stderr, "CornerCount %d, light (%d, %d, %d) length %a\n", a.count, a.lightX,
               a.lightY, a.lightZ, a.lightLength.AsDouble());
  for (int i = 1; i <= display::MaxCorners; ++i) {
    const auto& p = (*a.points)[i];
    const auto& n = (*a.normals)[i];
    std::fprintf(stderr, "  row %2d: (%d, %d) normal (%a, %a, %a)\n", i, p.x, p.y, n.x.AsDouble(),
                 n.y.AsDouble(), n.z.AsDouble());
  }
}

[[noreturn]] void Fail(const Arguments& a, const char* what, int pixel = -1) {
  std::fprintf(stderr, "fill_fuzzer: %s", what);
  if (pixel >= 0) {
    std::fprintf(stderr, " at column %d, row %d", pixel % machine::kScreenWidth,
                 pixel / machine::kScreenWidth);
  }
  std::fprintf(stderr, "\n");
  Describe(a);
  std::abort();
}

// The first fault reported since the last Run began: the one that would end the program.
// (The hardware's own extended format flags its faults without reporting them; RaisedFaults
// counts those.)
int g_reported = 0;
numbers::Fault g_first = numbers::Fault::kInvalid;
void RecordFault(numbers::Fault fault, const void*) {
  if (g_reported++ == 0) g_first = fault;
}

// One form on a fresh exactly-sized buffer cleared to `background`; `faults` gets the faults
// it raised, `first` the first one reported (0 for none).
std::unique_ptr<uint8_t[]> Run(const Arguments& a, display::Form form, uint8_t background,
                               unsigned& faults, int& first) {
  auto buffer = std::make_unique<uint8_t[]>(machine::kVideoBytes);
  std::memset(buffer.get(), background, machine::kVideoBytes);
  display::DisplayState display;
  display.FrameBuffer = buffer.get();
  display.fill = form;
  numbers::ClearFaults();
  g_reported = 0;
  numbers::SetFaultHandler(RecordFault);
  display::FillShadedPolygon(display, a.count, *a.points, *a.normals, a.lightX, a.lightY, a.lightZ,
                             a.lightLength);
  numbers::SetFaultHandler(nullptr);
  faults |= numbers::RaisedFaults();
  first = g_reported > 0 ? static_cast<int>(g_first) : 0;
  numbers::ClearFaults();
  return buffer;
}

struct Picture {
  std::unique_ptr<uint8_t[]> onBlack, onWhite;
  unsigned faults = 0;
  int first = 0;  // the first fault reported, the same on both backgrounds
};

Picture Draw(const Arguments& a, display::Form form) {
  Picture p;
  p.onBlack = Run(a, form, 0x00, p.faults, p.first);
  p.onWhite = Run(a, form, 0xff, p.faults, p.first);
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The program's runtime ends on the first fault; a caller without that set-up gets the
  // masked results, and the fill's bytes must still stay in bounds. No hardware trap is on.
  std::fenv_t saved;
  std::feholdexcept(&saved);

  const Arguments a = Decode(data, size);
  if (WalkSize(a) > kWalkBudget) {
    std::fesetenv(&saved);
    return 0;
  }
  const CornerPointTable pointsBefore = *a.points;
  const CornerNormalTable normalsBefore = *a.normals;

  const Picture plain = Draw(a, display::Form::kExact);
  if (!(*a.points == pointsBefore) || !(*a.normals == normalsBefore)) {
    Fail(a, "the fill changed its argument tables");
  }
  // Whole-buffer comparisons first: a loop over the pixels would be instrumented for
  // coverage and cost more than the fill. The pixel is looked for only once something is off.
  const auto firstDifference = [](const uint8_t* one, const uint8_t* other, int from, int to) {
    for (int i = from; i < to; ++i) {
      if (one[i] != other[i]) return i;
    }
    return -1;
  };
  static const auto black = std::make_unique<uint8_t[]>(machine::kVideoBytes);
  static const auto white = [] {
    auto buffer = std::make_unique<uint8_t[]>(machine::kVideoBytes);
    std::memset(buffer.get(), 0xff, machine::kVideoBytes);
    return buffer;
  }();
  const auto checkLimits = [&](const Picture& p, const char* what) {
    // Rows 0 and 199 always, the whole screen for a polygon of more than 9 corners.
    const bool nothing = a.count > display::MaxCorners - 1;
    const int kLastRow = (machine::kScreenHeight - 1) * machine::kScreenWidth;
    const std::pair<int, int> ranges[] = {
        {0, nothing ? machine::kVideoBytes : machine::kScreenWidth},
        {kLastRow, machine::kVideoBytes}};
    for (const auto& [from, to] : ranges) {
      const size_t n = static_cast<size_t>(to - from);
      if (std::memcmp(p.onBlack.get() + from, black.get(), n) != 0 ||
          std::memcmp(p.onWhite.get() + from, white.get(), n) != 0) {
        int i = firstDifference(p.onBlack.get(), black.get(), from, to);
        if (i < 0) i = firstDifference(p.onWhite.get(), white.get(), from, to);
        Fail(a, what, i);
      }
    }
  };
  checkLimits(plain, "the plain form wrote off its limits");
  // Every faster form that runs here, each against the plain one.
  for (const display::Form form : display::kEveryForm) {
    if (form == display::Form::kExact || !display::FormRuns(form)) continue;
    const Picture fast = Draw(a, form);
    if (!(*a.points == pointsBefore) || !(*a.normals == normalsBefore)) {
      Fail(a, "the fill changed its argument tables");
    }
    checkLimits(fast, "a fast form wrote off its limits");
    // In the program, a form that faults where the other does not would end it where the
    // other goes on, and one that faults first otherwise would end it with another error.
    if ((plain.faults != 0) != (fast.faults != 0)) {
      Fail(a, plain.faults != 0 ? "only the plain form faults" : "only the fast form faults");
    }
    if (plain.first != fast.first) Fail(a, "the forms fault first otherwise");
    for (const auto& [ofPlain, ofFast] : {std::pair{plain.onBlack.get(), fast.onBlack.get()},
                                          std::pair{plain.onWhite.get(), fast.onWhite.get()}}) {
      if (std::memcmp(ofPlain, ofFast, machine::kVideoBytes) != 0) {
        Fail(a, "the forms write different bytes",
             firstDifference(ofPlain, ofFast, 0, machine::kVideoBytes));
      }
    }
  }
  std::fesetenv(&saved);
  return 0;
}
