// The triangle fill of the fast form against the operation-by-operation one: that it takes the
// model's faces in one go, that its shades are decided only where its bounds allow (on
// normals whose shades lie next to a half, where leaving the margins out gives wrong bytes),
// and that it leaves everything else to the walk; and the projection's corner tables, which
// feed it the model's faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "display/fill.h"
#include "display/fill_fast.h"
#include "display/fill_shade.h"
#include "display/fill_spans.h"
#include "display/simd.h"
#include "numbers/fault.h"
#include "platform/headless_machine.h"
#include "platform/pc_keys.h"
#include "viewer/program.h"
#include "viewer/project.h"

namespace {

using display::CornerNormalTable;
using display::CornerPointTable;
using display::FillLight;
using display::NormalRow;
using numbers::Real48;

// A double rounded to a 6-byte real, as the program stores one.
Real48 R(double v) {
  return Real48::FromExtended(numbers::Ext(v));
}

const FillLight kLight{0, 0, 50, R(50.0)};
constexpr double kFactor = 63.0;  // 63 |LZ| / LightLen for that light

// One face, closed, flat (every corner with the same normal) unless normals are given.
struct Face {
  CornerPointTable points;
  CornerNormalTable normals;

  Face(display::ScreenPoint a, display::ScreenPoint b, display::ScreenPoint c, NormalRow n) {
    points[1] = a;
    points[2] = b;
    points[3] = c;
    points[4] = a;
    for (int i = 1; i <= 4; ++i) normals[i] = n;
  }
};

// The shade the plain form gives one normal, and near enough its value before rounding: the
// plain form's operations in long double, which is extended or wider (the stored values are
// doubles, and a double is a long double exactly).
uint8_t PlainShade(const NormalRow& n) {
  return display::PlainShade(n, kLight);
}
long double Wide(Real48 v) {
  return static_cast<long double>(v.AsDouble());
}
long double PlainValue(const NormalRow& n) {
  return Wide(n.z) * 50.0L / (Wide(display::PlainLength48(n)) * Wide(kLight.length)) * 63.0L;
}

long double DistanceFromHalf(long double v) {
  const long double magnitude = std::fabs(v);
  return std::fabs(magnitude - std::floor(magnitude) - 0.5L);
}

double Largest(const NormalRow& n) {
  return std::max(
      {std::fabs(n.x.AsDouble()), std::fabs(n.y.AsDouble()), std::fabs(n.z.AsDouble())});
}

uint8_t LowByte(int32_t whole) {
  return static_cast<uint8_t>(whole < 0 ? -whole : whole);
}

// Normals of length near 1, towards the eye, whose shades lie within 2^-farthest to
// 2^-nearest of a half, on either side: x and y at random, z solved for.
std::vector<NormalRow> NormalsNearHalves(uint64_t seed, int farthest, int nearest, int count) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<long double> unit(-1.0L, 1.0L);
  std::vector<NormalRow> found;
  while (static_cast<int>(found.size()) < count) {
    const long double x = unit(random) * 0.6L, y = unit(random) * 0.4L;
    const int e = farthest + static_cast<int>(random() % (nearest - farthest + 1));
    const long double offset = std::ldexp(random() % 2 ? 1.0L : -1.0L, -e);
    const long double v = static_cast<long double>(5 + random() % 56) + 0.5L + offset;
    const long double z = -v * std::sqrt(x * x + y * y) / std::sqrt(63.0L * 63.0L - v * v);
    // Any 6-byte reals near these will do: the shade is measured again below.
    const NormalRow n{R(static_cast<double>(x)), R(static_cast<double>(y)),
                      R(static_cast<double>(z))};
    const long double d = DistanceFromHalf(PlainValue(n));
    if (d >= std::ldexp(0.5L, -nearest) && d <= std::ldexp(2.0L, -farthest)) found.push_back(n);
  }
  return found;
}

// The singles' or the doubles' shade of one normal (in every lane), and whether they leave it
// undecided.
struct Shade {
  uint8_t shade;
  bool unsure;
};
Shade ShadeQuickly(const NormalRow& n, const display::fast::QuickBounds& b) {
  int unsure = 0;
  const __m128i whole =
      display::fast::ShadeFour(_mm_set1_ps(static_cast<float>(n.x.AsDouble())),
                               _mm_set1_ps(static_cast<float>(n.y.AsDouble())),
                               _mm_set1_ps(static_cast<float>(n.z.AsDouble())), b, unsure);
  return Shade{LowByte(_mm_cvtsi128_si32(whole)), unsure != 0};
}

Shade ShadePrecisely(const NormalRow& n, const display::fast::PreciseBounds& b) {
  __m128i undecided = _mm_setzero_si128();
  const __m128i whole =
      display::fast::ShadeTwo(_mm_set1_pd(n.x.AsDouble()), _mm_set1_pd(n.y.AsDouble()),
                              _mm_set1_pd(n.z.AsDouble()), b, undecided);
  return Shade{LowByte(_mm_cvtsi128_si32(whole)),
               _mm_movemask_pd(_mm_castsi128_pd(undecided)) != 0};
}

TEST(TriangleShades, SinglesDecideNoShadeTheirErrorCouldMove) {
  const std::vector<NormalRow> normals = NormalsNearHalves(5, 8, 24, 400);
  int wrongWithoutMargin = 0, decided = 0;
  for (const NormalRow& n : normals) {
    const Shade s = ShadeQuickly(n, display::fast::QuickBoundsFor(kFactor, Largest(n)));
    if (!s.unsure) {
      ++decided;
      EXPECT_EQ(s.shade, PlainShade(n)) << std::hexfloat << n.x.AsDouble() << " " << n.z.AsDouble();
    }
    display::fast::QuickBounds bare = display::fast::QuickBoundsFor(kFactor, Largest(n));
    bare.spread = bare.fixed = _mm_setzero_ps();
    const Shade b = ShadeQuickly(n, bare);
    wrongWithoutMargin += !b.unsure && b.shade != PlainShade(n);
  }
  // The margins matter here, and do not leave everything undecided.
  EXPECT_GT(wrongWithoutMargin, 0);
  EXPECT_GT(decided, 0);
}

// Normals of exact 6-byte length 126/128 whose shade is 63 z / length = m + 1/2 but for the
// extended roundings: the doubles, which use the unrounded length, cannot tell which way it
// goes.
std::vector<NormalRow> NormalsOnHalves() {
  std::vector<NormalRow> found;
  const double length = 126.0 / 128.0;
  for (int m = 20; m < 62; ++m) {
    const double z = -(2.0 * m + 1.0) / 128.0;
    const NormalRow n{R(std::sqrt(length * length - z * z)), R(0.0), R(z)};
    if (display::PlainLength48(n).AsDouble() == length) found.push_back(n);
  }
  return found;
}

TEST(TriangleShades, DoublesDecideNoShadeTheirErrorCouldMove) {
  const std::vector<NormalRow> onHalves = NormalsOnHalves();
  ASSERT_GT(onHalves.size(), 10u);
  int wrongWithoutMargin = 0;
  for (const NormalRow& n : onHalves) {
    const Shade s = ShadePrecisely(n, display::fast::PreciseBoundsFor(kFactor, Largest(n)));
    if (!s.unsure) {
      EXPECT_EQ(s.shade, PlainShade(n));
    }
    display::fast::PreciseBounds bare = display::fast::PreciseBoundsFor(kFactor, Largest(n));
    bare.spread = bare.fixed = _mm_setzero_pd();
    const Shade b = ShadePrecisely(n, bare);
    wrongWithoutMargin += !b.unsure && b.shade != PlainShade(n);
  }
  EXPECT_GT(wrongWithoutMargin, 0);
  // A little farther from halves the doubles decide what the singles leave open.
  for (const NormalRow& n : NormalsNearHalves(6, 13, 17, 200)) {
    const Shade s = ShadePrecisely(n, display::fast::PreciseBoundsFor(kFactor, Largest(n)));
    EXPECT_FALSE(s.unsure);
    EXPECT_EQ(s.shade, PlainShade(n));
  }
}

// The singles' inverse length, as this machine works it out (from SSE's estimate, or by a
// square root and a division where there is no such estimate), within the bound the shades'
// margins take: 2^-20.4. Where SSE's estimate is used it is checked too, against the 2^-10.7
// that bound allows it (docs/fill-bounds.md, section 7). The estimate's error repeats every two
// binades: all of [1, 4).
float Lane(__m128 v, int i) {
  float lanes[4];
  _mm_storeu_ps(lanes, v);
  return lanes[i];
}
double RelativeError(float inverse, float square) {
  return std::fabs(static_cast<double>(inverse) * std::sqrt(double{square}) - 1.0);
}

// The same bound for the eight lanes of the AVX2 form, over the same binades and samples.
TEST(TriangleShades, TheEightLaneInverseLengthIsWithinItsBound) {
  const std::string_view why = display::WhyFormDoesNotRun(display::Form::kAvx2);
  if (!why.empty()) GTEST_SKIP() << "avx2: " << why;
  const double bound = std::exp2(-20.4);
  double worst = 0.0;
  float s[8], r[8];
  for (uint32_t bits = 0x3f800000u; bits < 0x40800000u; bits += 8) {  // [1, 4)
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t b = bits + i;
      std::memcpy(&s[i], &b, sizeof b);
    }
    display::fast::spans::InverseLengthsEight(s, r);
    for (int i = 0; i < 8; ++i) worst = std::max(worst, RelativeError(r[i], s[i]));
  }
  EXPECT_LE(worst, bound);
  std::mt19937 random(7);
  for (int i = 0; i < 100000; i += 8) {
    for (float& square : s) {
      square = std::ldexp(1.0f + static_cast<float>(random() % 1000000) / 1e6f,
                          static_cast<int>(random() % 124) - 80);
    }
    display::fast::spans::InverseLengthsEight(s, r);
    for (int k = 0; k < 8; ++k) ASSERT_LE(RelativeError(r[k], s[k]), bound) << s[k];
  }
}

TEST(TriangleShades, TheInverseLengthIsWithinItsBound) {
  const double bound = std::exp2(-20.4), estimateBound = std::exp2(-10.7);
  double worst = 0.0, worstEstimate = 0.0;
  for (uint32_t bits = 0x3f800000u; bits < 0x40800000u; bits += 4) {  // [1, 4)
    float s[4];
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t b = bits + i;
      std::memcpy(&s[i], &b, sizeof b);
    }
    const __m128 square = _mm_loadu_ps(s);
    const __m128 inverse = display::fast::InverseLength(square);
    for (int i = 0; i < 4; ++i) worst = std::max(worst, RelativeError(Lane(inverse, i), s[i]));
    if constexpr (display::simd::kNativeSse2) {
      const __m128 estimate = _mm_rsqrt_ps(square);
      for (int i = 0; i < 4; ++i) {
        worstEstimate = std::max(worstEstimate, RelativeError(Lane(estimate, i), s[i]));
      }
    }
  }
  EXPECT_LE(worst, bound);
  EXPECT_LE(worstEstimate, estimateBound);
  // And elsewhere, down to the smallest squares the singles take.
  std::mt19937 random(7);
  for (int i = 0; i < 100000; ++i) {
    const float s = std::ldexp(1.0f + static_cast<float>(random() % 1000000) / 1e6f,
                               static_cast<int>(random() % 124) - 80);
    const float r = Lane(display::fast::InverseLength(_mm_set1_ps(s)), 0);
    ASSERT_LE(RelativeError(r, s), bound) << s;
  }
}

// The fast forms of the fill that run here (the AVX2 one only where the processor has it).
std::vector<display::Form> FastFormsHere() {
  std::vector<display::Form> forms;
  for (const display::Form form : display::kEveryForm) {
    if (form != display::Form::kExact && display::FormRuns(form)) forms.push_back(form);
  }
  return forms;
}

// Fills a face the exact way and in every fast form that runs, on the same background;
// `decided` is whether the triangle fill decided it in every one of them. Faults are masked,
// as without the program's runtime; each form's are recorded.
struct Filled {
  bool decided;
  bool same;  // the same bytes every way, and from the triangle fill where it decided
  bool plainFaulted, fastFaulted;  // fastFaulted: the same in every fast form
  bool triangleFaulted;            // the triangle fill's own arithmetic, which must never fault
};
Filled FillBothWays(const Face& f, const FillLight& light = kLight) {
  std::vector<uint8_t> background(machine::kVideoBytes);
  std::mt19937 random(3);
  for (uint8_t& b : background) b = static_cast<uint8_t>(random());
  std::vector<uint8_t> plain = background;
  display::DisplayState p{nullptr, plain.data(), display::Form::kExact};
  numbers::ClearFaults();
  display::FillShadedPolygon(p, 3, f.points, f.normals, light.x, light.y, light.z, light.length);
  const bool plainFaulted = numbers::RaisedFaults() != 0;
  numbers::ClearFaults();
  Filled result{true, true, plainFaulted, false, false};
  const std::vector<display::Form> forms = FastFormsHere();
  for (const display::Form form : forms) {
    std::vector<uint8_t> fast = background, triangle = background;
    display::DisplayState q{nullptr, fast.data(), form};
    display::FillShadedPolygon(q, 3, f.points, f.normals, light.x, light.y, light.z, light.length);
    const bool fastFaulted = numbers::RaisedFaults() != 0;
    numbers::ClearFaults();
    if (form == forms.front()) result.fastFaulted = fastFaulted;
    result.same &= fastFaulted == result.fastFaulted;
    const bool decided =
        display::fast::FillTriangle(triangle.data(), f.points, f.normals, light, form);
    result.triangleFaulted |= numbers::RaisedFaults() != 0;
    numbers::ClearFaults();
    // The entry by vertex, for a closed face (which it always takes): the same answer and,
    // when it decides, the same bytes.
    bool sameByVertex = true;
    if (f.points[4] == f.points[1] && f.normals[4] == f.normals[1]) {
      std::vector<uint8_t> byVertex = background;
      display::TriangleCorner corners[3];
      for (int i = 0; i < 3; ++i) {
        display::fast::PrepareTriangleCorner(f.points[i + 1], f.normals[i + 1], corners[i]);
      }
      const bool decidedByVertex =
          display::fast::FillTriangleOfCorners(byVertex.data(), corners[0], corners[1], corners[2],
                                               display::fast::PrepareTriangleLight(light, form));
      result.triangleFaulted |= numbers::RaisedFaults() != 0;
      numbers::ClearFaults();
      sameByVertex = decidedByVertex == decided && (!decided || byVertex == plain);
    }
    result.decided &= decided;
    result.same &= plain == fast && (!decided || triangle == plain) && sameByVertex;
  }
  return result;
}

// On halves the whole triangle goes to the walk; near them the singles leave its pixels to
// the doubles, which decide.
TEST(TriangleFill, ShadesNearHalvesComeOutTheSame) {
  for (const NormalRow& n : NormalsOnHalves()) {
    const Filled f = FillBothWays(Face({100, 50}, {140, 56}, {104, 90}, n));
    EXPECT_FALSE(f.decided);
    EXPECT_TRUE(f.same);
  }
  for (const NormalRow& n : NormalsNearHalves(8, 12, 16, 50)) {
    const Filled f = FillBothWays(Face({10, 150}, {60, 154}, {30, 190}, n));
    EXPECT_TRUE(f.decided);
    EXPECT_TRUE(f.same);
  }
}

// The spans are shaded four or eight pixels at a time, past their ends, and two short ones of
// consecutive rows together (Form::kAvx2): the bytes after each span are put back, at the
// screen's right edge and in its last drawn row too, where they reach into the next row (or
// past the last drawn one). Spans of 2 to 4 pixels (paired) and longer ones (alone), at each
// edge; every byte of the frame is compared, on a random background.
TEST(TriangleFill, SpansAtTheScreensEdgesLeaveTheirNeighboursAlone) {
  struct Case {
    const char* what;
    display::ScreenPoint a, b, c;
  };
  const Case cases[] = {
      {"short spans ending in column 319, down to row 198", {316, 190}, {319, 190}, {319, 199}},
      {"spans growing to 10 pixels at column 319", {319, 185}, {319, 199}, {310, 199}},
      {"long spans in the last drawn rows", {300, 197}, {319, 196}, {319, 199}},
      {"short spans from column 0", {0, 190}, {3, 199}, {0, 199}},
      {"short spans at the top right", {317, 1}, {319, 0}, {319, 6}},
      {"one short span and one long one", {200, 100}, {203, 101}, {240, 102}},
      {"spans of 1 to 9 pixels, alternating", {100, 50}, {109, 60}, {100, 70}},
      // Two-pixel spans, which the four-lane form draws two rows at a time: at the screen's
      // sides and its first and last drawn rows, alternating with wider ones, and on both
      // sides of the middle corner (a pair never takes one row of each short edge).
      {"two-pixel spans ending in column 319, down to row 198", {317, 180}, {319, 180}, {319, 199}},
      {"two-pixel spans from column 0, from row 1", {0, 0}, {2, 0}, {0, 19}},
      {"two-pixel spans and wider ones, alternating", {100, 50}, {103, 50}, {101, 61}},
      {"two-pixel spans above and below the middle corner", {100, 100}, {102, 106}, {100, 112}},
      {"two-pixel spans left of the middle corner", {160, 100}, {158, 107}, {160, 113}},
      // The eight-lane form draws a span of up to 8 pixels in one vector and a longer one in
      // eights: spans of 8 pixels and fewer, and of 9 and more, at the screen's sides and in
      // its last drawn row.
      {"spans of 8 pixels and fewer ending in column 319, down to row 198",
       {311, 190},
       {319, 190},
       {319, 199}},
      {"spans of 9 pixels and fewer from column 0, down to row 198", {0, 189}, {9, 189}, {0, 199}},
      {"spans of 8 and 9 pixels in turn", {150, 40}, {158, 41}, {152, 60}},
      {"a triangle of one row of 8 pixels", {100, 50}, {107, 51}, {100, 51}},
      {"a triangle of two rows of 2 pixels, one each side of the middle corner",
       {100, 50},
       {102, 51},
       {100, 52}},
      {"a triangle of two rows of 2 and 4 pixels", {200, 60}, {200, 62}, {206, 62}},
      // The orientation's products at their largest: 319 times 199 each, of either sign.
      {"the screen's width and height, short side right", {0, 0}, {319, 199}, {0, 199}},
      {"the screen's width and height, short side left", {319, 0}, {0, 199}, {319, 199}},
      {"a sliver across the screen", {0, 0}, {319, 1}, {1, 199}},
  };
  const NormalRow normals[] = {{R(0.25), R(-0.5), R(-0.8)}, {R(-0.6), R(0.1), R(-0.7)}};
  // And with shades over 255 (63 x 50 / 4 = 787.5 at most), of which only the low 8 bits are
  // written.
  const FillLight lights[] = {kLight, FillLight{0, 0, 50, R(4.0)}};
  for (const Case& c : cases) {
    for (const NormalRow& n : normals) {
      for (const FillLight& light : lights) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(light.length.AsDouble());
        Face face(c.a, c.b, c.c, n);
        face.normals[2] = normals[1];
        const Filled f = FillBothWays(face, light);
        // The screen-wide ones have, in the brighter light, a pixel on a half: the walk's.
        const bool screenWide =
            std::abs((c.b.x - c.a.x) * (c.c.y - c.a.y) - (c.b.y - c.a.y) * (c.c.x - c.a.x)) > 10000;
        EXPECT_TRUE(f.decided || (screenWide && &light != &lights[0]));
        EXPECT_TRUE(f.same);
        EXPECT_FALSE(f.triangleFaulted);
      }
    }
  }
}

// A span's last pixel is the one the lanes' masks could drop. Here it alone has a normal of
// length 0 (its row's right end lies on an edge between two corners of normal 0), which no
// form can shade: the triangle must go to the walk, and the plain form's fault with it. One
// row of 2 to 9 pixels (one vector, or two), and two rows of 2 to 4 (in one vector).
TEST(TriangleFill, AnUnsureLastPixelOfASpanSendsTheTriangleToTheWalk) {
  const NormalRow zero{};
  const NormalRow n{R(0.25), R(-0.5), R(-0.8)};
  struct Case {
    int rows, dx;  // rows below the top corner; the long edge's columns
  };
  // One row crosses the long edge at dx / 2: widths 1 to 8. Two rows cross it at dx / 4 and
  // 3 dx / 4: widths 1 and 3 (a pair in one vector).
  const Case cases[] = {{1, 2},  {1, 4},  {1, 6},  {1, 8}, {1, 10},
                        {1, 12}, {1, 14}, {1, 16}, {2, 4}, {2, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " row(s), the long edge over " << c.dx);
    // The long edge from the top corner to the bottom one, both of normal 0, is the right
    // end of each row; the short one, to the middle corner of normal n, the left end.
    const auto bottom = static_cast<int16_t>(50 + c.rows);
    Face face({100, 50}, {100, bottom}, {static_cast<int16_t>(100 + c.dx), bottom}, zero);
    face.normals[2] = n;
    const Filled f = FillBothWays(face);
    EXPECT_FALSE(f.decided);
    EXPECT_TRUE(f.same);
    EXPECT_FALSE(f.triangleFaulted);
  }
}

// The same on one side of the middle corner only: one short edge runs between two corners of
// normal 0 and ends every row along it, while the rows along the other have no such pixel.
// With the lower edge so, the eight-lane form draws the upper rows with the singles alone and
// meets the unsure pixels some steps on: in a pair of rows, in a row alone, in the pair
// across the middle corner, or after a long span. With the upper edge so, the pair across the
// middle corner has its unsure pixel in its first row only. The rows left must still reach
// the doubles and the triangle the walk, with the plain form's bytes and faults.
TEST(TriangleFill, UnsurePixelsOnOneSideOfTheMiddleCornerSendTheTriangleToTheWalk) {
  const NormalRow zero{};
  const NormalRow n{R(0.25), R(-0.5), R(-0.8)};
  struct Case {
    int16_t middleX, middleY, bottomY;  // the top corner at (100, 50), the bottom at x = 100
  };
  const Case cases[] = {{103, 52, 54}, {104, 53, 56}, {106, 52, 55}, {102, 51, 53},
                        {108, 54, 58}, {112, 53, 57}, {103, 56, 60}, {110, 60, 70},
                        {102, 53, 57}, {103, 55, 58}, {102, 54, 56}};
  for (const Case& c : cases) {
    for (const bool lower : {true, false}) {
      SCOPED_TRACE(testing::Message() << "middle corner (" << c.middleX << ", " << c.middleY
                                      << "), bottom row " << c.bottomY << ", normal 0 along the "
                                      << (lower ? "lower" : "upper") << " edge");
      // The long edge on the left, from the top corner (table row 1) to the bottom one (2);
      // the short edges on the right, through the middle corner (3).
      Face face({100, 50}, {100, c.bottomY}, {c.middleX, c.middleY}, n);
      face.normals[lower ? 2 : 1] = zero;
      face.normals[3] = zero;
      if (!lower) face.normals[4] = zero;
      const Filled f = FillBothWays(face);
      EXPECT_FALSE(f.decided);
      EXPECT_TRUE(f.same);
      EXPECT_FALSE(f.triangleFaulted);
    }
  }
}

// The three edges' crossings are set up together from the sorted corners, in singles: the
// numerators at their largest (2 dy x1 with dy 199 and x1 319; dx (2 (y - y1) - 1) of the
// lower edge with dx +-319 and its upper corner in row 198), edges within one row (dy 0, the
// reciprocal 0) at the top, the middle and the bottom, corners tied in their row, triangles
// that leave no row or have no area, and each triangle with its corners in all six orders of
// the tables (the sort's keys carry the table row). Every byte against the plain form.
TEST(TriangleFill, CrossingsAtTheLimitsOfTheirNumeratorsInEveryOrder) {
  struct Case {
    const char* what;
    display::ScreenPoint a, b, c;
  };
  const Case cases[] = {
      {"the long edge from column 319 down 199 rows", {319, 0}, {0, 199}, {319, 199}},
      {"the long edge from column 319, the middle corner on the left",
       {319, 0},
       {0, 100},
       {200, 199}},
      {"the lower edge across the screen from row 198, left to right",
       {200, 0},
       {0, 198},
       {319, 199}},
      {"the lower edge across the screen from row 198, right to left",
       {100, 0},
       {319, 198},
       {0, 199}},
      {"the upper edge within the top row", {10, 20}, {300, 20}, {150, 180}},
      {"the lower edge within the bottom row", {150, 5}, {10, 199}, {319, 199}},
      {"the lower edge within row 198", {150, 5}, {10, 198}, {319, 198}},
      {"the middle corner tied with the top in its row, at column 0", {0, 50}, {1, 50}, {0, 199}},
      {"the middle corner tied with the bottom in its row", {160, 0}, {0, 199}, {1, 199}},
      {"every corner in one row", {0, 100}, {319, 100}, {160, 100}},
      {"two rows, no row between them to scan", {0, 100}, {319, 101}, {160, 100}},
      {"no area, across the screen", {0, 0}, {160, 100}, {318, 198}},
      {"the screen's corners", {0, 0}, {319, 0}, {319, 199}},
      {"a sliver down the right edge", {319, 0}, {318, 199}, {319, 199}},
      // The corners' sort and the side, settled in the crossings' lanes: the smallest area on
      // either side, across the screen; the middle corner tied in its row on either side; two
      // corners side by side; the last rows that can be scanned.
      {"area 1/2, the short side on the left", {0, 0}, {109, 68}, {319, 199}},
      {"area 1/2, the short side on the right", {0, 0}, {210, 131}, {319, 199}},
      {"the middle corner tied with the top, on the right", {0, 3}, {319, 3}, {100, 190}},
      {"the middle corner tied with the bottom, on the left", {300, 2}, {0, 197}, {319, 197}},
      {"two corners side by side in a row", {40, 30}, {41, 30}, {200, 150}},
      {"the top corner in row 197", {0, 197}, {319, 197}, {160, 199}},
      {"the top corner in row 198", {0, 198}, {319, 199}, {160, 199}},
  };
  const NormalRow normals[] = {
      {R(0.25), R(-0.5), R(-0.8)}, {R(-0.6), R(0.1), R(-0.7)}, {R(0.3), R(0.3), R(-0.9)}};
  for (const Case& c : cases) {
    display::ScreenPoint corners[3] = {c.a, c.b, c.c};
    std::sort(corners, corners + 3, [](display::ScreenPoint p, display::ScreenPoint q) {
      return std::pair(p.x, p.y) < std::pair(q.x, q.y);
    });
    int orders = 0;
    do {
      SCOPED_TRACE(::testing::Message() << c.what << ", order " << orders);
      Face face(corners[0], corners[1], corners[2], normals[0]);
      face.normals[2] = normals[1];
      face.normals[3] = normals[2];
      const Filled f = FillBothWays(face);
      EXPECT_TRUE(f.same);
      EXPECT_FALSE(f.triangleFaulted);
      // One normal at every corner shades every pixel alike, far from a half, so the fill
      // decides the whole triangle and its bytes are compared, however large it is.
      const Filled flat = FillBothWays(
          Face(corners[0], corners[1], corners[2], NormalRow{R(0.0), R(0.0), R(-1.0)}));
      EXPECT_TRUE(flat.decided);
      EXPECT_TRUE(flat.same);
      EXPECT_FALSE(flat.triangleFaulted);
      ++orders;
    } while (std::next_permutation(corners, corners + 3,
                                   [](display::ScreenPoint p, display::ScreenPoint q) {
                                     return std::pair(p.x, p.y) < std::pair(q.x, q.y);
                                   }));
    EXPECT_EQ(orders, 6) << c.what;
  }
}

TEST(TriangleFill, WhatItCannotDrawGoesToTheWalk) {
  const NormalRow n = NormalRow{R(0.25), R(-0.5), R(-0.8)};
  struct Case {
    const char* what;
    Face face;
    FillLight light;
    bool faults;  // in the plain form, and so in the fast one
  };
  Face open({10, 10}, {30, 12}, {14, 30}, n);
  open.points[4] = {11, 10};
  Face unclosedNormals({10, 10}, {30, 12}, {14, 30}, n);
  unclosedNormals.normals[4].x = R(0.5);
  Face huge({10, 10}, {30, 12}, {14, 30}, n);
  huge.normals[2].z = R(-0x1p21);
  // Only a masked fault leaves a NaN or an infinity in a 6-byte real. Corner 1's x: the first
  // value the largest component is taken over.
  Face notANumber({10, 10}, {30, 12}, {14, 30}, n);
  notANumber.normals[1].x = notANumber.normals[4].x =
      Real48::FromExactDouble(std::numeric_limits<double>::quiet_NaN());
  const FillLight endless{0, 0, 50, Real48::FromExactDouble(HUGE_VAL)};
  const Case cases[] = {
      {"left of the screen", Face({-1, 10}, {30, 12}, {14, 30}, n), kLight, false},
      {"right of the screen", Face({10, 10}, {320, 12}, {14, 30}, n), kLight, false},
      {"below the screen", Face({10, 10}, {30, 12}, {14, 200}, n), kLight, false},
      {"row 4 is not row 1", open, kLight, false},
      {"normal 4 is not normal 1", unclosedNormals, kLight, false},
      {"a component over 2^20", huge, kLight, false},
      {"light not along z", Face({10, 10}, {30, 12}, {14, 30}, n), FillLight{1, 0, 50, R(50.0)},
       false},
      {"shades over 1024", Face({10, 10}, {30, 12}, {14, 30}, n), FillLight{0, 0, 50, R(3.0)},
       false},
      // The plain form faults on these: 0 / 0 in every pixel, a NaN shade.
      {"normals of length 0", Face({10, 10}, {30, 12}, {14, 30}, NormalRow{}), kLight, true},
      {"a NaN component", notANumber, kLight, true},
      {"a light of infinite length", Face({10, 10}, {30, 12}, {14, 30}, n), endless, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Filled f = FillBothWays(c.face, c.light);
    EXPECT_FALSE(f.decided);
    EXPECT_TRUE(f.same);
    EXPECT_EQ(f.plainFaulted, c.faults);
    EXPECT_EQ(f.fastFaulted, c.faults);
    EXPECT_FALSE(f.triangleFaulted);
  }
}

// A tall face whose long edge has a z step of 3/4 of a last place: every stored sum rounds
// the same way, so 198 rows down the stored normal has drifted 49.5 last places from the
// interpolated one. A pixel there whose shade lies between the two sides of a half is the
// doubles' to leave undecided, which only the normal's error in their margin does.
TEST(TriangleFill, StoredSumsThatAllRoundOneWayComeOutTheSame) {
  // Every value here is a double exactly: 40 or 41 significant bits at most.
  const double place = 0x1p-40;  // of magnitudes from 1/2 to 1
  const Real48 upperZ = R(-0.8);
  const Real48 lowerZ = R(upperZ.AsDouble() + 150 * place);
  const Real48 step = display::PlainEdgeStep48(upperZ, lowerZ, 200);
  ASSERT_EQ(step.AsDouble(), 0.75 * place);
  Real48 storedZ = upperZ;
  for (int k = 0; k < 198; ++k) storedZ = display::PlainSum48(storedZ, step);
  const double interpolatedZ = upperZ.AsDouble() + 198 * 0.75 * place;
  ASSERT_EQ(storedZ.AsDouble(), upperZ.AsDouble() + 198 * place);

  // x for a shade of 50.5 halfway between the two, then the 40-bit x next to it whose
  // stored shade is below the half and interpolated one above.
  const long double middleZ = (Wide(storedZ) + interpolatedZ) / 2;
  const long double half = 50.5L;
  const long double guess = -middleZ * std::sqrt((63.0L / half) * (63.0L / half) - 1.0L);
  const auto shadeAt = [](double x, Real48 z) { return PlainValue(NormalRow{R(x), R(0.0), z}); };
  double x = -1;
  for (int i = -4000; i <= 4000 && x < 0; ++i) {
    const double candidate = R(static_cast<double>(guess)).AsDouble() + i * place;
    const long double stored = std::fabs(shadeAt(candidate, storedZ));
    const long double wideX = candidate, wideZ = interpolatedZ;
    const long double interpolated =
        std::fabs(63.0L * wideZ / std::sqrt(wideX * wideX + wideZ * wideZ));
    if (stored < half && interpolated > half && half - stored > (interpolated - stored) / 4 &&
        interpolated - half > (interpolated - stored) / 4) {
      x = candidate;
    }
  }
  ASSERT_GT(x, 0);

  Face face({10, 0}, {200, 0}, {10, 199}, NormalRow{});
  face.normals[1] = face.normals[4] = NormalRow{R(x), Real48{}, upperZ};
  face.normals[2] = face.normals[3] = NormalRow{R(x), Real48{}, lowerZ};
  const Filled f = FillBothWays(face);
  EXPECT_TRUE(f.same);

  // Pixel (10, 198) starts the last row's span with the long edge's normal. Decided from the
  // interpolated normal without the error's share of the margin, its shade is wrong.
  const NormalRow pixel{R(x), Real48{}, storedZ};
  display::fast::PreciseBounds bare =
      display::fast::PreciseBoundsFor(kFactor, Largest(face.normals[1]));
  bare.spread = _mm_setzero_pd();
  __m128i undecided = _mm_setzero_si128();
  const __m128i whole = display::fast::ShadeTwo(_mm_set1_pd(x), _mm_setzero_pd(),
                                                _mm_set1_pd(interpolatedZ), bare, undecided);
  EXPECT_EQ(_mm_movemask_pd(_mm_castsi128_pd(undecided)), 0);
  EXPECT_NE(LowByte(_mm_cvtsi128_si32(whole)), PlainShade(pixel));
}

// The fill's corner tables of one face as the projection builds them: the corners' screen
// points and vertex normals, row 4 closing the outline; a face the near guard keeps from the
// screen leaves the tables as they were.
TEST(FaceCorners, AreTheProjectedCornersOrNothing) {
  const float notANumber = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    viewer::Vec3 a, b, c;
    bool drawn;
  };
  const Case cases[] = {
      {"in front of the eye", {10, 5, 0}, {-20, 8, 10}, {0, -12, -30}, true},
      // p = 277 / (100 - 99) = 277: 57 p = 15789 is within reach, 60 p = 16620 is not.
      {"a corner just within reach", {10, 5, 0}, {57, 8, 99}, {0, -12, -30}, true},
      {"corner 1's column too far out", {-60, 5, 99}, {-20, 8, 10}, {0, -12, -30}, false},
      {"corner 1's row too far out", {10, 60, 99}, {-20, 8, 10}, {0, -12, -30}, false},
      {"corner 2's column too far out", {10, 5, 0}, {60, 8, 99}, {0, -12, -30}, false},
      {"corner 2's row too far out", {10, 5, 0}, {-20, -60, 99}, {0, -12, -30}, false},
      {"corner 3's column too far out", {10, 5, 0}, {-20, 8, 10}, {60, -12, 99}, false},
      {"corner 3's row too far out", {10, 5, 0}, {-20, 8, 10}, {0, -60, 99}, false},
      {"a corner at the eye", {10, 5, 0}, {-20, 8, 10}, {0, -12, 100}, false},
      {"a corner behind the eye", {10, 5, 0}, {-20, 8, 150}, {0, -12, -30}, false},
      {"a corner that is not a number", {10, 5, notANumber}, {-20, 8, 10}, {0, -12, -30}, false},
  };
  const auto state = std::make_unique<viewer::ViewerState>();
  state->Use(viewer::BuiltInModel());  // tables of the built-in sizes
  state->VertexNormals[1] = {0.25f, -0.5f, -0.8f};
  state->VertexNormals[2] = {0.0f, 0.1f, -1.0f};
  state->VertexNormals[3] = {-0.6f, 0.3f, -0.7f};
  const viewer::Face face{{{3, 1, 2}}};  // corner 1 is vertex 3
  const display::ScreenPoint unsetPoint{-7, 7777};
  const NormalRow unsetNormal{R(0.125), R(-3.0), R(9.0)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state->Vertices[3] = c.a;
    state->Vertices[1] = c.b;
    state->Vertices[2] = c.c;
    CornerPointTable points;
    CornerNormalTable normals;
    for (int i = 1; i <= display::MaxCorners; ++i) {
      points[i] = unsetPoint;
      normals[i] = unsetNormal;
    }
    ASSERT_EQ(viewer::PrepareFaceCorners(*state, face, points, normals), c.drawn);
    for (int i = 1; i <= display::MaxCorners; ++i) {
      const int corner = i == 4 ? 1 : i;  // the closing row repeats the first
      if (c.drawn && corner <= 3) {
        const viewer::Vec3& n = state->VertexNormals[face[corner]];
        EXPECT_EQ(points[i], viewer::ProjectPoint(state->Vertices[face[corner]])) << i;
        EXPECT_EQ(normals[i], (NormalRow{Real48::FromSingle(n.x), Real48::FromSingle(n.y),
                                         Real48::FromSingle(n.z)}))
            << i;
      } else {
        EXPECT_EQ(points[i], unsetPoint) << i;
        EXPECT_EQ(normals[i], unsetNormal) << i;
      }
    }
  }
}

// A corner for the entry by vertex: its normal below 2^20 in every component or not, as the
// tables' entry judges it, without a fault up to the 6-byte format's largest values.
TEST(TriangleFill, CornersByVertexAtTheLimitOfTheirNormals) {
  struct Case {
    double part;
    bool small;
  };
  const Case cases[] = {{0x1.fffffffffep19, true},
                        {-0x1.fffffffffep19, true},
                        {0x1p20, false},
                        {-0x1p20, false},
                        {0x1.fffffffffep126, false}};
  for (const Case& c : cases) {
    for (int component = 0; component < 3; ++component) {
      NormalRow n{R(0.25), R(-0.5), R(-0.8)};
      (component == 0 ? n.x : component == 1 ? n.y : n.z) = Real48::FromExactDouble(c.part);
      display::TriangleCorner corner;
      numbers::ClearFaults();
      display::fast::PrepareTriangleCorner({10, 10}, n, corner);
      EXPECT_EQ(numbers::RaisedFaults(), 0u) << c.part;
      numbers::ClearFaults();
      EXPECT_EQ(corner.smallParts, c.small) << c.part;
      if (c.small) {
        EXPECT_EQ(corner.largest, std::abs(c.part));
      }
    }
  }
}

// The faces of the built-in model's frames, turning: every one drawn in one go, and the
// same as the plain form draws them.
TEST(TriangleFill, TakesEveryFaceOfTheModelInOneGo) {
  platform::HeadlessMachine::Options options;
  options.passLimit = std::numeric_limits<int64_t>::max();
  options.console = nullptr;
  options.keys = {{1, false, platform::ExtendedKey(platform::scan::kRight)},
                  {30, false, platform::ExtendedKey(platform::scan::kUp)}};
  platform::HeadlessMachine machine(options);
  viewer::Program program(machine, viewer::BuiltInModel());
  program.StartUp();
  const std::vector<display::Form> forms = FastFormsHere();
  std::vector<uint8_t> plain(machine::kVideoBytes);
  std::vector<std::vector<uint8_t>> fast(forms.size(), std::vector<uint8_t>(machine::kVideoBytes));
  int faces = 0, undecided = 0;
  for (int pass = 1; pass <= 60; ++pass) {
    viewer::PassReport report;
    program.RunPass(report);
    const viewer::ViewerState& state = program.state();
    display::DisplayState p{nullptr, plain.data(), display::Form::kExact};
    for (int i = 1; i <= state.VisibleCount; ++i) {
      CornerPointTable points;
      CornerNormalTable normals;
      // The model stays far from the eye in these frames: the near guard lets every face by.
      ASSERT_TRUE(viewer::PrepareFaceCorners(state, state.model->ModelFaces[state.DrawFaces[i]],
                                             points, normals));
      const FillLight light{viewer::LightVector[0], viewer::LightVector[1], viewer::LightVector[2],
                            Real48::FromSingle(state.LightLength)};
      display::FillShadedPolygon(p, 3, points, normals, light.x, light.y, light.z, light.length);
      ++faces;
      for (size_t f = 0; f < forms.size(); ++f) {
        if (!display::fast::FillTriangle(fast[f].data(), points, normals, light, forms[f])) {
          ++undecided;
          display::fast::FillByWalk(fast[f].data(), 3, points, normals, light);
        }
        ASSERT_EQ(plain, fast[f]) << "pass " << pass << ", face " << i << ", form "
                                  << display::FormName(forms[f]);
      }
    }
  }
  faces *= static_cast<int>(forms.size());
  // Now and then a pixel of a frame lies too near a half even for the doubles.
  EXPECT_GT(faces, 10000);
  EXPECT_LE(undecided, faces / 1000);
}

}  // namespace
