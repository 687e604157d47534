#include "display/fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cfenv>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "display/simd.h"
#include "numbers/fault.h"

namespace {

using display::CornerNormalTable;
using display::CornerPointTable;
using display::NormalRow;
using display::ScreenPoint;
using numbers::Real48;

// A double rounded to a 6-byte real, as the program stores one.
Real48 R(double v) {
  return Real48::FromExtended(numbers::Ext(v));
}

NormalRow Normal(double x, double y, double z) {
  return NormalRow{R(x), R(y), R(z)};
}

struct Canvas {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(machine::kVideoBytes, 0);
  display::DisplayState display{nullptr, pixels.data()};

  explicit Canvas(display::Form method) { display.fill = method; }
  Canvas(const Canvas& other)
      : pixels(other.pixels), display{nullptr, pixels.data(), other.display.fill} {}

  uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y * 320 + x)]; }
  int Lit() const {
    int n = 0;
    for (uint8_t p : pixels) n += p != 0;
    return n;
  }

  // Fills the polygon of `points` (closed here by repeating the first corner) with the
  // viewer's light, (0, 0, 50) of length 50.
  void Fill(std::initializer_list<ScreenPoint> points, std::initializer_list<NormalRow> normals,
            int corners = -1, double lightLen = 50.0) {
    CornerPointTable p;
    CornerNormalTable n;
    int i = 1;
    for (const ScreenPoint& s : points) p[i++] = s;
    const int count = i - 1;
    p[i] = p[1];
    i = 1;
    for (const NormalRow& r : normals) n[i++] = r;
    n[i] = n[1];
    display::FillShadedPolygon(display, static_cast<uint8_t>(corners < 0 ? count : corners), p, n,
                               0, 0, 50, R(lightLen));
  }
};

const NormalRow kTowardsEye = Normal(0, 0, -1);

// Every case runs in every form of the fill that runs here: they must give the same bytes. A
// form the processor lacks is skipped, with the reason.
class FormTest : public ::testing::TestWithParam<display::Form> {
 protected:
  void SetUp() override {
    const std::string_view why = display::WhyFormDoesNotRun(GetParam());
    if (!why.empty()) GTEST_SKIP() << display::FormName(GetParam()) << ": " << why;
  }
};
class Fill : public FormTest {};
class FillLimits : public FormTest {};

std::string MethodName(const ::testing::TestParamInfo<display::Form>& info) {
  switch (info.param) {
    case display::Form::kExact:
      return "Plain";
    case display::Form::kFast:
      return "Fast";
    case display::Form::kAvx2:
      return "Avx2";
  }
  return "Unknown";
}

TEST_P(Fill, TriangleCoversItsRowsAndNotItsTopRow) {
  Canvas c(GetParam());
  c.Fill({{10, 10}, {20, 10}, {15, 20}}, {kTowardsEye, kTowardsEye, kTowardsEye});
  // Columns covered on each row, from the triangle's outline at half-row heights.
  const std::array<std::pair<int, int>, 10> spans = {{{10, 19},
                                                      {10, 19},
                                                      {11, 18},
                                                      {11, 18},
                                                      {12, 17},
                                                      {12, 17},
                                                      {13, 16},
                                                      {13, 16},
                                                      {14, 15},
                                                      {14, 15}}};
  int expectedLit = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool inside =
          y >= 11 && y <= 20 && x >= spans[y - 11].first && x <= spans[y - 11].second;
      expectedLit += inside;
      ASSERT_EQ(c.At(x, y), inside ? 63 : 0) << "column " << x << ", row " << y;
    }
  }
  EXPECT_EQ(c.Lit(), expectedLit);
}

TEST_P(Fill, NormalsInterpolateDownTheEdgesAndAcrossTheSpans) {
  Canvas c(GetParam());
  c.Fill({{100, 50}, {104, 52}, {100, 52}}, {Normal(0, 0, 1), Normal(0, 0, 1), Normal(1, 0, 0)});
  EXPECT_EQ(c.At(100, 51), 56);
  EXPECT_EQ(c.At(101, 51), 63);
  EXPECT_EQ(c.At(102, 51), 0);
  const int row52[] = {28, 49, 61, 63};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(c.At(100 + x, 52), row52[x]) << "column " << 100 + x;
  EXPECT_EQ(c.At(104, 52), 0);
  EXPECT_EQ(c.Lit(), 6);
}

TEST_P(Fill, ShadeIsTheCosineWithTheLightSignDropped) {
  struct Case {
    NormalRow normal;
    int shade;
  };
  const Case cases[] = {
      {Normal(0, 0, 1), 63},      {Normal(0, 0, -1), 63}, {Normal(0, 0.6, 0.8), 50},
      {Normal(0, 0.6, -0.8), 50}, {Normal(1, 0, 0), 0},   {Normal(0, -3, 0), 0},
      {Normal(0, 0, -123.5), 63},
  };
  for (const Case& k : cases) {
    Canvas c(GetParam());
    c.Fill({{10, 10}, {20, 10}, {15, 20}}, {k.normal, k.normal, k.normal});
    EXPECT_EQ(c.At(15, 15), k.shade);
  }
}

TEST_P(Fill, SmallLightLengthIsNotClampedLowBitsAreWritten) {
  Canvas c(GetParam());
  // 63 x 50 / 10 = 315, whose low 8 bits are 59.
  c.Fill({{10, 10}, {20, 10}, {15, 20}}, {kTowardsEye, kTowardsEye, kTowardsEye}, -1, 10.0);
  EXPECT_EQ(c.At(15, 15), 315 & 0xff);
}

TEST_P(Fill, DegenerateInputDrawsNothing) {
  const NormalRow n = kTowardsEye;
  struct Case {
    const char* what;
    std::vector<ScreenPoint> points;
    int corners;
  };
  const Case cases[] = {
      {"no corners", {{10, 10}, {20, 10}, {15, 20}}, 0},
      {"one corner", {{10, 10}, {20, 10}, {15, 20}}, 1},
      {"two corners", {{10, 10}, {20, 30}, {15, 20}}, 2},
      {"collinear", {{10, 10}, {20, 20}, {30, 30}}, 3},
      {"one point", {{40, 40}, {40, 40}, {40, 40}}, 3},
      {"a flat line", {{10, 40}, {90, 40}, {50, 40}}, 3},
      {"a vertical line", {{10, 40}, {10, 90}, {10, 60}}, 3},
  };
  for (const Case& k : cases) {
    Canvas c(GetParam());
    CornerPointTable p;
    CornerNormalTable normals;
    int count = static_cast<int>(k.points.size());
    for (int i = 1; i <= count; ++i) {
      p[i] = k.points[static_cast<size_t>(i - 1)];
      normals[i] = n;
    }
    // Close the outline after the corners in use.
    p[k.corners + 1] = p[1];
    normals[k.corners + 1] = n;
    display::FillShadedPolygon(c.display, static_cast<uint8_t>(k.corners), p, normals, 0, 0, 50,
                               R(50.0));
    EXPECT_EQ(c.Lit(), 0) << k.what;
  }
}

TEST_P(Fill, RowWhoseCrossingsMeetDrawsNoPixel) {
  Canvas c(GetParam());
  // A thin sliver: on its first rows both crossings fall into one column.
  c.Fill({{50, 10}, {51, 60}, {50, 60}}, {kTowardsEye, kTowardsEye, kTowardsEye});
  for (int y = 0; y < 200; ++y) {
    int row = 0;
    for (int x = 0; x < 320; ++x) row += c.At(x, y) != 0;
    EXPECT_NE(row, 1) << "row " << y << " has a single pixel";
  }
}

TEST_P(Fill, RowsZeroAndLastAreNeverWritten) {
  Canvas c(GetParam());
  c.Fill({{100, -30}, {200, -30}, {150, 250}}, {kTowardsEye, kTowardsEye, kTowardsEye});
  for (int x = 0; x < 320; ++x) {
    EXPECT_EQ(c.At(x, 0), 0);
    EXPECT_EQ(c.At(x, 199), 0);
  }
  int first = 0, last = 0;
  for (int x = 0; x < 320; ++x) first += c.At(x, 1) != 0, last += c.At(x, 198) != 0;
  EXPECT_GT(first, 0);
  EXPECT_GT(last, 0);
}

TEST_P(Fill, SharedEdgeLeavesNoGapAndLaterFaceWins) {
  const NormalRow a = Normal(0, 0, -1), b = Normal(0, 0.6, -0.8);
  // Two triangles sharing the edge (120, 20)-(140, 90), the second one drawn last.
  Canvas first(GetParam()), second(GetParam()), both(GetParam());
  first.Fill({{120, 20}, {140, 90}, {60, 70}}, {a, a, a});
  second.Fill({{120, 20}, {200, 50}, {140, 90}}, {b, b, b});
  both.Fill({{120, 20}, {140, 90}, {60, 70}}, {a, a, a});
  both.Fill({{120, 20}, {200, 50}, {140, 90}}, {b, b, b});
  int sharedColumns = 0;
  for (int y = 21; y <= 90; ++y) {
    int left = 320, right = -1;
    for (int x = 0; x < 320; ++x) {
      if (both.At(x, y) != 0) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
      // Each pixel shows the later face where it painted, the earlier one elsewhere.
      ASSERT_EQ(both.At(x, y), second.At(x, y) != 0 ? second.At(x, y) : first.At(x, y));
      sharedColumns += first.At(x, y) != 0 && second.At(x, y) != 0;
    }
    for (int x = left; x <= right; ++x) ASSERT_NE(both.At(x, y), 0) << "gap at " << x << ", " << y;
  }
  // On the rows both draw, both cover the crossing column of the shared edge.
  EXPECT_GT(sharedColumns, 40);
}

TEST_P(Fill, SameCallTwiceWritesTheSameBytes) {
  Canvas once(GetParam()), twice(GetParam());
  const NormalRow n1 = Normal(0.3, -0.2, -1), n2 = Normal(-0.5, 0.1, -0.7),
                  n3 = Normal(0.1, 0.9, -0.2);
  once.Fill({{30, 40}, {170, 70}, {90, 160}}, {n1, n2, n3});
  twice.Fill({{30, 40}, {170, 70}, {90, 160}}, {n1, n2, n3});
  twice.Fill({{30, 40}, {170, 70}, {90, 160}}, {n1, n2, n3});
  EXPECT_EQ(once.pixels, twice.pixels);
  EXPECT_GT(once.Lit(), 1000);
}

TEST_P(FillLimits, TooManyCornersDrawNothing) {
  Canvas c(GetParam());
  CornerPointTable p;
  CornerNormalTable n;
  for (int i = 1; i <= 10; ++i) {
    p[i] = {static_cast<int16_t>(100 + 10 * (i % 2)), static_cast<int16_t>(20 + 10 * i)};
    n[i] = kTowardsEye;
  }
  for (int count : {10, 11, 200, 255}) {
    display::FillShadedPolygon(c.display, static_cast<uint8_t>(count), p, n, 0, 0, 50, R(50.0));
    EXPECT_EQ(c.Lit(), 0) << count;
  }
  // Nine corners with the closing tenth row are drawn.
  p[10] = p[1];
  display::FillShadedPolygon(c.display, 9, p, n, 0, 0, 50, R(50.0));
  EXPECT_GT(c.Lit(), 0);
}

TEST_P(FillLimits, ColumnsOutsideTheScreenAreClippedNotWrapped) {
  Canvas c(GetParam());
  // Reaches from far left to far right of the screen on every row from 51 down.
  c.Fill({{-5000, 50}, {6000, 50}, {160, 30000}}, {kTowardsEye, kTowardsEye, kTowardsEye});
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      ASSERT_EQ(c.At(x, y), (y >= 51 && y <= 198) ? 63 : 0) << x << ", " << y;
    }
  }
}

TEST_P(FillLimits, ExtremeCornersStayInsideTheBuffer) {
  // Under the address checker these would show any write outside the buffer; here the frame
  // around the drawn rows must stay clear as well.
  const int16_t extremes[] = {-32768, -1000, 0, 320, 32767};
  fenv_t env;
  std::feholdexcept(&env);
  for (int16_t x1 : extremes) {
    for (int16_t y2 : extremes) {
      Canvas c(GetParam());
      c.Fill({{x1, -32768}, {32767, y2}, {0, 32767}}, {kTowardsEye, Normal(0, 1, -1), kTowardsEye});
      for (int x = 0; x < 320; ++x) ASSERT_EQ(c.At(x, 0) | c.At(x, 199), 0);
    }
  }
  std::fesetenv(&env);
}

// The vector operations the fill takes from simd.h, at the edges of what the fill relies on
// and beyond: SSE2's results, whichever form supplies them (the processor's, SIMDe's, or the
// SIMD128 forms of simd.h).
TEST(VectorOperations, ConversionToNearestIsSse2s) {
  struct Case {
    float in;
    int32_t out;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {0.5f, 0},
      {1.5f, 2},
      {2.5f, 2},
      {-0.5f, 0},
      {-1.5f, -2},
      {-2.5f, -2},
      {0.49999997f, 0},
      {1023.5f, 1024},
      {1024.5f, 1024},
      {-0.0f, 0},
      {4194302.5f, 4194302},
      {4194303.5f, 4194304},
      {-4194303.5f, -4194304},
      {0x1p22f, 4194304},
      {-0x1p22f, -4194304},
      {4194304.5f, 4194304},
      {4194305.5f, 4194306},
      {0x1.fffffep30f, 2147483520},
      {0x1p31f, INT32_MIN},
      {-0x1p31f, INT32_MIN},
      {-0x1.fffffep30f, -2147483520},
      {0x1p40f, INT32_MIN},
      {-0x1p40f, INT32_MIN},
      {infinity, INT32_MIN},
      {-infinity, INT32_MIN},
      {nan, INT32_MIN},
      {-nan, INT32_MIN},
  };
  for (const Case& c : cases) {
    alignas(16) int32_t out[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(out),
                    _mm_cvtps_epi32(_mm_setr_ps(c.in, 3.5f, c.in, -3.5f)));
    EXPECT_EQ(out[0], c.out) << c.in;
    EXPECT_EQ(out[1], 4);
    EXPECT_EQ(out[2], c.out) << c.in;
    EXPECT_EQ(out[3], -4);
  }
}

// Where the operations below are SSE2's for every input: SSE2 itself, and SIMD128's forms
// (simd.h). SIMDe's loops elsewhere differ only beyond what the fill gives them.
#if defined(SIMDE_X86_SSE2_NATIVE) || defined(SIMDE_WASM_SIMD128_NATIVE)
constexpr bool kSse2AtEveryInput = true;
#else
constexpr bool kSse2AtEveryInput = false;
#endif

TEST(VectorOperations, TruncationOfDoublesIsSse2s) {
  struct Case {
    double in;
    int32_t out;
    bool everywhere;  // false: SSE2's answer only where kSse2AtEveryInput
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0.0, 0, true},
      {-0.0, 0, true},
      {0.999999, 0, true},
      {1.5, 1, true},
      {-1.5, -1, true},
      {1024.0, 1024, true},
      {1024.9999, 1024, true},
      {2147483646.5, 2147483646, true},
      {-2147483648.0, INT32_MIN, true},
      {-2147483648.75, INT32_MIN, true},
      {2147483647.0, INT32_MAX, false},
      {2147483647.75, INT32_MAX, false},
      {2147483648.0, INT32_MIN, true},
      {-2147483649.0, INT32_MIN, true},
      {0x1p40, INT32_MIN, true},
      {-0x1p40, INT32_MIN, true},
      {infinity, INT32_MIN, true},
      {-infinity, INT32_MIN, true},
      {nan, INT32_MIN, true},
      {-nan, INT32_MIN, true},
  };
  for (const Case& c : cases) {
    if (!c.everywhere && !kSse2AtEveryInput) continue;
    for (const bool first : {true, false}) {
      alignas(16) int32_t out[4];
      const __m128d in = first ? _mm_setr_pd(c.in, -7.5) : _mm_setr_pd(7.5, c.in);
      _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_cvttpd_epi32(in));
      EXPECT_EQ(out[first ? 0 : 1], c.out) << c.in;
      EXPECT_EQ(out[first ? 1 : 0], first ? -7 : 7);
      EXPECT_EQ(out[2], 0);
      EXPECT_EQ(out[3], 0);
    }
  }
}

// a where a > b, else b: the second operand for a NaN in either and for two zeros.
TEST(VectorOperations, MaximumIsSse2s) {
  struct Case {
    double a, b, out;
    bool everywhere;  // for doubles; singles are SSE2's everywhere
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {1.0, 2.0, 2.0, true},
      {2.0, 1.0, 2.0, true},
      {-1.0, -2.0, -1.0, true},
      {0x1p-149, 0.0, 0x1p-149, true},
      {infinity, 1e30, infinity, true},
      {-0.0, 0.0, 0.0, false},
      {0.0, -0.0, -0.0, false},
      {nan, 1.0, 1.0, false},
      {1.0, nan, nan, false},
      {-nan, nan, nan, false},
  };
  const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
  const auto singleBits = [](float v) { return std::bit_cast<uint32_t>(v); };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " against " << c.b);
    alignas(16) float single[4];
    _mm_store_ps(single, _mm_max_ps(_mm_setr_ps(static_cast<float>(c.a), 3.0f, -3.0f, 0.0f),
                                    _mm_setr_ps(static_cast<float>(c.b), -3.0f, 3.0f, 0.0f)));
    EXPECT_EQ(singleBits(single[0]), singleBits(static_cast<float>(c.out)));
    EXPECT_EQ(single[1], 3.0f);
    EXPECT_EQ(single[2], 3.0f);
    if (!c.everywhere && !kSse2AtEveryInput) continue;
    alignas(16) double pair[2];
    _mm_store_pd(pair, _mm_max_pd(_mm_setr_pd(c.a, 5.0), _mm_setr_pd(c.b, 6.0)));
    EXPECT_EQ(bits(pair[0]), bits(c.out));
    EXPECT_EQ(pair[1], 6.0);
    _mm_store_pd(pair, _mm_max_pd(_mm_setr_pd(6.0, c.a), _mm_setr_pd(5.0, c.b)));
    EXPECT_EQ(pair[0], 6.0);
    EXPECT_EQ(bits(pair[1]), bits(c.out));
  }
}

TEST(VectorOperations, MasksTakeEachLanesSignBitLaneZeroLowest) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(_mm_movemask_ps(_mm_setr_ps(-1.0f, 2.0f, -0.0f, 0.0f)), 0b0101);
  EXPECT_EQ(_mm_movemask_ps(_mm_setr_ps(0.0f, -nan, nan, -1e-45f)), 0b1010);
  EXPECT_EQ(_mm_movemask_ps(_mm_castsi128_ps(_mm_set1_epi32(-1))), 0b1111);
  EXPECT_EQ(_mm_movemask_pd(_mm_setr_pd(-0.0, 1.0)), 0b01);
  EXPECT_EQ(_mm_movemask_pd(_mm_setr_pd(0.0, -static_cast<double>(nan))), 0b10);
  // A compare's lanes, as the fill takes them.
  EXPECT_EQ(_mm_movemask_pd(_mm_cmplt_pd(_mm_setr_pd(1.0, 3.0), _mm_set1_pd(2.0))), 0b01);
  EXPECT_EQ(_mm_movemask_epi8(_mm_setr_epi8(-1, 0, -128, 127, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1)),
            0x8005);
  EXPECT_EQ(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8),
                                              _mm_setr_epi16(1, 0, 3, 0, 0, 0, 0, 8))),
            0xc033);
}

// The fast form runs where its vector operations have been checked, and only under the
// settings its bounds take for granted: rounding to nearest, subnormals kept.
TEST(FillMethods, TheFastFormRunsOnTheProcessorsItIsMadeFor) {
  EXPECT_TRUE(display::FormRuns(display::Form::kExact));
#if defined(__x86_64__) || defined(__aarch64__) || defined(__wasm__) || defined(__s390x__)
  EXPECT_TRUE(display::FormRuns(display::Form::kFast));
  EXPECT_EQ(display::BestForm(),
            display::FormRuns(display::Form::kAvx2) ? display::Form::kAvx2 : display::Form::kFast);
#else
  EXPECT_EQ(display::BestForm(), display::Form::kExact);
#endif
}

// The AVX2 form runs exactly where it is built and the processor has AVX2; elsewhere it says
// why not, and the start-up decision takes the fast form.
TEST(FillMethods, TheAvx2FormRunsWhereTheProcessorHasIt) {
#if defined(VIEWER_FILL_AVX2_BUILT) && defined(__x86_64__)
  const bool avx2 = __builtin_cpu_supports("avx2");
#else
  const bool avx2 = false;
#endif
  EXPECT_EQ(display::FormRuns(display::Form::kAvx2), avx2);
  EXPECT_EQ(display::WhyFormDoesNotRun(display::Form::kAvx2).empty(), avx2)
      << display::WhyFormDoesNotRun(display::Form::kAvx2);
  if (!avx2 && display::FormRuns(display::Form::kFast)) {
    EXPECT_EQ(display::BestForm(), display::Form::kFast);
    EXPECT_EQ(display::BestForms(), (display::Forms{display::Form::kFast, display::Form::kFast}));
  }
  if (avx2) {
    // The stages take AVX2's form too (the cull's eights; the other stages run their fast one).
    EXPECT_EQ(display::BestForms(), (display::Forms{display::Form::kAvx2, display::Form::kAvx2}));
  }
}

TEST(FillMethods, AnotherRoundingLeavesThePlainForm) {
  if (!display::FormRuns(display::Form::kFast)) GTEST_SKIP();
  for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(std::fesetround(mode), 0);
    const bool fast = display::FormRuns(display::Form::kFast);
    const bool avx2 = display::FormRuns(display::Form::kAvx2);
    const display::Form best = display::BestForm();
    std::fesetround(FE_TONEAREST);
    EXPECT_FALSE(fast);
    EXPECT_FALSE(avx2);
    EXPECT_EQ(best, display::Form::kExact);
  }
  EXPECT_TRUE(display::FormRuns(display::Form::kFast));
}

// The processor's own switches that flush subnormals to zero, as results or as operands.
struct FlushSwitch {
  const char* what;
  unsigned bit;
};
#if defined(__x86_64__)
constexpr FlushSwitch kFlushSwitches[] = {{"flush to zero", 0x8000}, {"denormals are zero", 0x40}};
unsigned ReadControl() {
  return _mm_getcsr();
}
void WriteControl(unsigned value) {
  _mm_setcsr(value);
}
#elif defined(__aarch64__)
constexpr FlushSwitch kFlushSwitches[] = {{"flush to zero", 1u << 24}};
unsigned ReadControl() {
  uint64_t value;
  asm volatile("mrs %0, fpcr" : "=r"(value));
  return static_cast<unsigned>(value);
}
void WriteControl(unsigned value) {
  const uint64_t wide = value;
  asm volatile("msr fpcr, %0" : : "r"(wide));
}
#endif

TEST(FillMethods, FlushingSubnormalsLeavesThePlainForm) {
#if defined(__x86_64__) || defined(__aarch64__)
  if (!display::FormRuns(display::Form::kFast)) GTEST_SKIP();
  const unsigned saved = ReadControl();
  for (const FlushSwitch& s : kFlushSwitches) {
    SCOPED_TRACE(s.what);
    WriteControl(saved | s.bit);
    const bool fast = display::FormRuns(display::Form::kFast);
    const bool avx2 = display::FormRuns(display::Form::kAvx2);
    WriteControl(saved);
    EXPECT_FALSE(fast);
    EXPECT_FALSE(avx2);
  }
  EXPECT_TRUE(display::FormRuns(display::Form::kFast));
#else
  GTEST_SKIP() << "no such switch here";
#endif
}

// Where the plain form faults the fast form faults too, through the plain arithmetic and in
// its order: the first fault reported is the same, which is the one that would end the program.
// (Faults found by the hardware's own extended format are not reported, only flagged; both
// forms are held to the same there too.)
struct Faults {
  bool any = false;
  int reported = 0;
  numbers::Fault first = numbers::Fault::kInvalid;
};
Faults g_faults;
void RecordFault(numbers::Fault fault, const void*) {
  if (g_faults.reported++ == 0) g_faults.first = fault;
}

Faults FillRecordingFaults(display::Form method, const std::vector<ScreenPoint>& corners,
                           const std::vector<NormalRow>& normals, Real48 lightLength) {
  Canvas c(method);
  CornerPointTable p;
  CornerNormalTable n;
  for (size_t i = 0; i < corners.size(); ++i) {
    p[static_cast<int>(i) + 1] = corners[i];
    n[static_cast<int>(i) + 1] = normals[i];
  }
  p[static_cast<int>(corners.size()) + 1] = p[1];
  n[static_cast<int>(corners.size()) + 1] = n[1];
  g_faults = Faults{};
  numbers::ClearFaults();
  numbers::SetFaultHandler(RecordFault);
  display::FillShadedPolygon(c.display, static_cast<uint8_t>(corners.size()), p, n, 0, 0, 50,
                             lightLength);
  numbers::SetFaultHandler(nullptr);
  Faults f = g_faults;
  f.any = numbers::RaisedFaults() != 0;
  numbers::ClearFaults();
  return f;
}

TEST(FillFaults, BothFormsFaultAlikeAndFirstAlike) {
  const NormalRow zero = Normal(0, 0, 0), lit = Normal(0.3, -0.2, -0.9);
  // Over 2^126, where the doubles decide nothing; twice it is over the 6-byte range.
  const NormalRow big = Normal(0, 0, 0x1.8p126), minusBig = Normal(0, 0, -0x1.8p126);
  struct Case {
    const char* what;
    std::vector<ScreenPoint> corners;
    std::vector<NormalRow> normals;
    double lightLength;
    bool faults;
  };
  const Case cases[] = {
      {"nothing to fault on", {{10, 10}, {40, 14}, {16, 40}}, {lit, lit, lit}, 50.0, false},
      {"a polygon, nothing to fault on",
       {{10, 10}, {40, 14}, {45, 30}, {16, 40}},
       {lit, Normal(0.1, 0.1, -1), lit, Normal(-0.5, 0, -0.5)},
       50.0,
       false},
      {"0 / 0 in every pixel", {{10, 10}, {40, 14}, {16, 40}}, {zero, zero, zero}, 50.0, true},
      {"a light of length 0", {{10, 10}, {40, 14}, {16, 40}}, {lit, lit, lit}, 0.0, true},
      {"shades past the integer range",
       {{10, 10}, {40, 14}, {16, 40}},
       {lit, lit, lit},
       0x1p-100,
       true},
      // Columns 10 and 11: pixel 10's normal is 0, and the step after pixel 11 overflows. The
      // plain form faults on pixel 10's shade first.
      {"a zero normal, then an overflowing step",
       {{10, 10}, {11, 10}, {11, 14}, {10, 14}},
       {zero, big, big, zero},
       50.0,
       true},
      // From -big to big in one step: the span's difference overflows, before any shade.
      {"an overflowing span step",
       {{10, 10}, {11, 10}, {11, 14}, {10, 14}},
       {minusBig, big, big, minusBig},
       50.0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Faults plain =
        FillRecordingFaults(display::Form::kExact, c.corners, c.normals, R(c.lightLength));
    const Faults fast =
        FillRecordingFaults(display::Form::kFast, c.corners, c.normals, R(c.lightLength));
    EXPECT_EQ(plain.any, c.faults);
    EXPECT_EQ(fast.any, plain.any);
    EXPECT_EQ(fast.reported > 0, plain.reported > 0);
    if (plain.reported > 0 && fast.reported > 0) {
      EXPECT_EQ(static_cast<int>(fast.first), static_cast<int>(plain.first));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, Fill, ::testing::ValuesIn(display::kEveryForm), MethodName);
INSTANTIATE_TEST_SUITE_P(Forms, FillLimits, ::testing::ValuesIn(display::kEveryForm), MethodName);

}  // namespace
