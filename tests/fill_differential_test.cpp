// The fast fill against the operation-by-operation one: random triangles and whole frames
// of the models in many poses, every byte equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "display/fill.h"
#include "display/fill_fast.h"
#include "platform/headless_machine.h"
#include "platform/pc_keys.h"
#include "test_support.h"
#include "viewer/program.h"

namespace {

using display::CornerNormalTable;
using display::CornerPointTable;
using display::NormalRow;
using numbers::Real48;

// A double rounded to a 6-byte real, as the program stores one.
Real48 R(double v) {
  return Real48::FromExtended(numbers::Ext(v));
}

// Under an emulator the plain form is slow: fewer rounds there.
#if defined(VIEWER_TEST_UNDER_EMULATION)
constexpr int kRoundsDivisor = 6;
#else
constexpr int kRoundsDivisor = 1;
#endif

// The same background of random bytes for each form, so that a stray write shows.
struct Frames {
  std::vector<uint8_t> plain, fast, walk;
  explicit Frames(uint64_t seed) : plain(machine::kVideoBytes) {
    std::mt19937_64 random(seed);
    for (uint8_t& b : plain) b = static_cast<uint8_t>(random());
    fast = walk = plain;
  }
};

// A normal component: either any real of random size, or one with few significant bits,
// which makes sums land exactly halfway between two 6-byte reals far more often.
Real48 Component(std::mt19937_64& random, bool negative) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  double v;
  switch (random() % 4) {
    case 0:
      v = std::ldexp(static_cast<double>(random() % 64 + 1), static_cast<int>(random() % 12) - 8);
      break;
    case 1:
      v = unit(random) * std::ldexp(1.0, static_cast<int>(random() % 40) - 20);
      break;
    default:
      v = unit(random) * 10.0;
      break;
  }
  if (random() % 16 == 0) v = 0.0;
  return R(negative ? -v : v);
}

void CompareFill(uint64_t seed, int triangles) {
  std::mt19937_64 random(seed);
  Frames f(seed);
  display::DisplayState plain{nullptr, f.plain.data(), display::Form::kExact};
  display::DisplayState fast{nullptr, f.fast.data(), display::Form::kFast};
  for (int t = 0; t < triangles; ++t) {
    CornerPointTable p;
    CornerNormalTable n;
    // Mostly small triangles, as the model's are, now and then one across the screen.
    const int reach = random() % 10 == 0 ? 320 : 40;
    const int cx = static_cast<int>(random() % 320), cy = static_cast<int>(random() % 200);
    for (int i = 1; i <= 3; ++i) {
      const int x = cx + static_cast<int>(random() % reach) - reach / 2;
      const int y = cy + static_cast<int>(random() % reach) - reach / 2;
      p[i] = {static_cast<int16_t>(std::clamp(x, 0, 319)),
              static_cast<int16_t>(std::clamp(y, 0, 199))};
      n[i] = NormalRow{Component(random, random() % 2), Component(random, random() % 2),
                       Component(random, true)};
      if (n[i].z.AsDouble() == 0.0) n[i].z = R(-0.25);
    }
    p[4] = p[1];
    n[4] = n[1];
    display::FillShadedPolygon(plain, 3, p, n, 0, 0, 50, R(50.0));
    display::FillShadedPolygon(fast, 3, p, n, 0, 0, 50, R(50.0));
    // The walk alone too: the fast form takes most triangles in one go.
    display::fast::FillByWalk(f.walk.data(), 3, p, n, display::FillLight{0, 0, 50, R(50.0)});
    if (f.plain != f.fast || f.plain != f.walk) {
      FAIL() << (f.plain != f.fast ? "fast form" : "walk") << ", seed " << seed << ", triangle "
             << t << ": (" << p[1].x << ", " << p[1].y << ") (" << p[2].x << ", " << p[2].y << ") ("
             << p[3].x << ", " << p[3].y << ")";
    }
  }
}

TEST(FillDifferential, RandomTrianglesGiveTheSameBytes) {
  for (uint64_t seed : {1u, 2u, 3u, 4u}) CompareFill(seed, 3000 / kRoundsDivisor);
}

// Two programs in step, turning about both axes: one with the plain fill and the exact form
// of every stage, the other with the fast forms; the stages' tables and the frames agree.
void ComparePoses(const viewer::Model& model, int passes) {
  const auto machineOptions = [&] {
    platform::HeadlessMachine::Options options;
    options.passLimit = std::numeric_limits<int64_t>::max();
    options.console = nullptr;
    options.keys = {
        {1, false, platform::ExtendedKey(platform::scan::kRight)},
        {static_cast<int64_t>(passes / 2), false, platform::ExtendedKey(platform::scan::kUp)}};
    return options;
  };
  platform::HeadlessMachine plainMachine(machineOptions()), fastMachine(machineOptions());
  viewer::Program plain(plainMachine, model), fast(fastMachine, model);
  plain.StartUp();
  fast.StartUp();
  plain.display().fill = display::Form::kExact;
  fast.display().fill = display::Form::kFast;
  plain.state().stageForm = display::Form::kExact;
  fast.state().stageForm = display::Form::kFast;
  for (int pass = 1; pass <= passes; ++pass) {
    viewer::PassReport a, b;
    plain.RunPass(a);
    fast.RunPass(b);
    ASSERT_TRUE(a.drawn && b.drawn);
    const viewer::ViewerState &p = plain.state(), &f = fast.state();
    ASSERT_EQ(p.FaceNormals, f.FaceNormals) << "pass " << pass;
    ASSERT_EQ(p.VertexNormals, f.VertexNormals) << "pass " << pass;
    ASSERT_EQ(p.VisibleCount, f.VisibleCount) << "pass " << pass;
    ASSERT_EQ(p.DepthKeys, f.DepthKeys) << "pass " << pass;
    ASSERT_EQ(p.DrawFaces, f.DrawFaces) << "pass " << pass;
    ASSERT_EQ(plainMachine.VideoMemory(), fastMachine.VideoMemory()) << "pass " << pass;
  }
}

TEST(FillDifferential, FramesOfTheBuiltInModelInManyPoses) {
  ComparePoses(viewer::BuiltInModel(), 240 / kRoundsDivisor);
}

TEST(FillDifferential, FramesOfTheFixtureInManyPoses) {
  ComparePoses(testing_support::FixtureModel(), 120 / kRoundsDivisor);
}

}  // namespace
