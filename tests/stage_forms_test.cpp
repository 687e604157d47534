// The stages' fast forms against their exact ones: the same tables, the same pixels and the
// same faults, on random meshes of every size of coordinate, and on the cases that each test
// of the fast forms is there for.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "display/fill.h"
#include "numbers/fault.h"
#include "test_support.h"
#include "viewer/adjacency.h"
#include "viewer/cull.h"
#include "viewer/normals.h"
#include "viewer/order.h"
#include "viewer/project.h"
#include "viewer/state.h"

namespace {

// Under an emulator the exact forms are slow: fewer rounds there.
#if defined(VIEWER_TEST_UNDER_EMULATION)
constexpr int kRoundsDivisor = 4;
#else
constexpr int kRoundsDivisor = 1;
#endif

using viewer::StageForm;
using viewer::Vec3;
using viewer::ViewerState;

// Two states alike but for the form of their stages.
struct Pair {
  std::unique_ptr<ViewerState> fast = std::make_unique<ViewerState>();
  std::unique_ptr<ViewerState> exact;
  explicit Pair(const viewer::Model& model) {
    fast->model = &model;
    for (int i = 1; i <= model.vertexCount; ++i) fast->Vertices[i] = model.ModelVertices[i];
    viewer::BuildAdjacency(*fast);
    fast->LightLength = 50.0f;
  }
  void Split() {
    exact = std::make_unique<ViewerState>(*fast);
    fast->stageForm = StageForm::kFast;
    exact->stageForm = StageForm::kExact;
  }
};

// Runs a stage on both and returns the faults each raised (masked: no handler is installed).
template <typename Stage>
std::pair<unsigned, unsigned> RunBoth(Pair& p, Stage stage) {
  numbers::ClearFaults();
  stage(*p.fast);
  const unsigned fast = numbers::RaisedFaults();
  numbers::ClearFaults();
  stage(*p.exact);
  const unsigned exact = numbers::RaisedFaults();
  numbers::ClearFaults();
  return {fast, exact};
}

void ExpectSameFaceTables(const ViewerState& a, const ViewerState& b, const char* what) {
  ASSERT_EQ(a.VisibleCount, b.VisibleCount) << what;
  for (int f = 1; f <= a.model->faceCount; ++f) {
    // Bit for bit: -0 and +0, and NaNs, must agree too.
    ASSERT_EQ(std::memcmp(&a.FaceNormals[f], &b.FaceNormals[f], sizeof(Vec3)), 0)
        << what << ", face " << f;
  }
  ASSERT_EQ(a.DepthKeys, b.DepthKeys) << what;
  ASSERT_EQ(a.DrawFaces, b.DrawFaces) << what;
}

// One face, wound 1, 2, 3, over three vertices.
viewer::Model OneFace(viewer::Vec3 a, viewer::Vec3 b, viewer::Vec3 c) {
  viewer::Model model{};
  model.vertexCount = 3;
  model.ModelVertices[1] = a;
  model.ModelVertices[2] = b;
  model.ModelVertices[3] = c;
  model.faceCount = 1;
  model.ModelFaces[1][1] = 1;
  model.ModelFaces[1][2] = 2;
  model.ModelFaces[1][3] = 3;
  return model;
}

// A coordinate of one of several kinds: the usual sizes, zero, a few significant bits (which
// lands sums and products on boundaries), and the sizes either side of the usual range.
float Coordinate(std::mt19937_64& random) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  switch (random() % 8) {
    case 0:
      return 0.0f;
    case 1:
      return std::ldexp(static_cast<float>(static_cast<int>(random() % 64) - 32),
                        static_cast<int>(random() % 8) - 4);
    case 2:
      return unit(random) * std::ldexp(1.0f, static_cast<int>(random() % 60) - 40);
    case 3:
      return unit(random) * 0x1p-16f * (random() % 2 == 0 ? 1.0f : 0.999f);
    case 4:
      return unit(random) * 0x1p12f * (random() % 2 == 0 ? 1.0f : 1.001f);
    default:
      return unit(random) * 25.0f;
  }
}

TEST(StageForms, CullingOfRandomMeshesWritesTheSameTables) {
  std::mt19937_64 random(7);
  const viewer::Model& model = viewer::BuiltInModel();
  int usual = 0;
  for (int trial = 0; trial < 300 / kRoundsDivisor; ++trial) {
    Pair p(model);
    // Most trials keep every coordinate within the usual range, so that the fast form does
    // the work; the rest mix in the sizes that send it to the exact form.
    const bool keepUsual = trial % 3 != 0;
    for (int v = 1; v <= model.vertexCount; ++v) {
      Vec3& c = p.fast->Vertices[v];
      for (float* x : {&c.x, &c.y, &c.z}) {
        float value;
        do {
          value = Coordinate(random);
        } while (keepUsual && value != 0.0f &&
                 !(std::fabs(value) >= 0x1p-16f && std::fabs(value) < 0x1p12f));
        *x = value;
      }
    }
    usual += keepUsual;
    for (int i = 1; i <= viewer::FaceCount; ++i) p.fast->DrawFaces[i] = 9999;  // above: kept
    p.Split();
    const auto [fastFaults, exactFaults] = RunBoth(p, viewer::CullFaces);
    EXPECT_EQ(fastFaults, exactFaults) << "trial " << trial;
    ExpectSameFaceTables(*p.fast, *p.exact, "random mesh");
  }
  EXPECT_GT(usual, 150 / kRoundsDivisor);
}

// A face of the usual range whose normal's x, 1791.625 x 3010 + 2^-32, rounds in a double to
// 5392791.25, a midpoint of the singles, which ties to the even 5392791: the extended sum
// keeps the 2^-32 and stores 5392791.5. Without its test of the boundaries the fast form
// would store the double's rounding.
TEST(StageForms, CullingTakesTheExactFormOnABoundaryOfTheSingles) {
  const viewer::Model model =
      OneFace({0.0f, 1791.625f, -0x1p-16f}, {0.0f, 0.0f, 0.0f}, {1.0f, 0x1p-16f, 3010.0f});
  Pair p(model);
  p.Split();
  RunBoth(p, viewer::CullFaces);
  ExpectSameFaceTables(*p.fast, *p.exact, "boundary");
  EXPECT_EQ(p.exact->FaceNormals[1].x, 5392791.5f);
  const double rounded = 1791.625 * 3010.0 - (-0x1p-16 * 0x1p-16);  // as a double rounds it
  EXPECT_EQ(static_cast<float>(rounded), 5392791.0f);
}

// Keys whose sums a double cannot hold: a coordinate below 2^-16 or from 2^12 up leaves the
// usual range, and the double's key would be 0 where the exact one is 1 (z = 0.5 and a
// little, rounded). Each face on its own: the other two of its z are in the usual range.
TEST(StageForms, CullingKeysNeedTheUsualRange) {
  struct Case {
    const char* what;
    float za, zb, zc;
  };
  const Case cases[] = {
      {"below 2^-16", 2048.0f, 0x1p-43f, -2046.5f},
      {"from 2^12 up", 0x1p31f, 1.5f + 0x1p-23f, -0x1p31f},
  };
  for (const Case& k : cases) {
    const viewer::Model model = OneFace({0.0f, 1.0f, k.za}, {0.0f, 0.0f, k.zb}, {1.0f, 0.0f, k.zc});
    Pair p(model);
    p.Split();
    RunBoth(p, viewer::CullFaces);
    ExpectSameFaceTables(*p.fast, *p.exact, k.what);
    ASSERT_EQ(p.exact->VisibleCount, 1) << k.what;
    EXPECT_EQ(p.exact->DepthKeys[1], 1) << k.what;
    const double inDoubles = ((double{k.za} + k.zb) + k.zc) / 3.0;
    EXPECT_EQ(std::nearbyint(inDoubles), 0.0) << k.what;
  }
}

// The means: random face normals, some so large that a sum overflows (the store's fault,
// masked here: both forms give the same infinity and the same fault), some NaN.
TEST(StageForms, VertexNormalsOfRandomFaceNormalsAndOverflows) {
  std::mt19937_64 random(11);
  const viewer::Model& model = viewer::BuiltInModel();
  for (int trial = 0; trial < 200 / kRoundsDivisor; ++trial) {
    Pair p(model);
    for (int f = 1; f <= model.faceCount; ++f) {
      Vec3& n = p.fast->FaceNormals[f];
      for (float* x : {&n.x, &n.y, &n.z}) {
        const int kind = static_cast<int>(random() % 64);
        *x = kind == 0                      ? 3.0e38f
             : kind == 1                    ? -3.0e38f
             : kind == 2 && trial % 10 == 0 ? std::nanf("")
                                            : Coordinate(random) * 1000.0f;
      }
      if (trial % 2 == 0 && random() % 2 == 0) n = Vec3{};  // culled
    }
    p.Split();
    const auto [fastFaults, exactFaults] = RunBoth(p, viewer::ComputeVertexNormals);
    EXPECT_EQ(fastFaults, exactFaults) << "trial " << trial;
    for (int v = 1; v <= model.vertexCount; ++v) {
      ASSERT_EQ(std::memcmp(&p.fast->VertexNormals[v], &p.exact->VertexNormals[v], sizeof(Vec3)), 0)
          << "trial " << trial << ", vertex " << v;
    }
    EXPECT_EQ(p.fast->NormalSum, Vec3{});
  }
}

// The order at the edges of the counted range: keys spanning 1024 values are counted, 1025
// go to the merge; both give the one stable ascending order.
TEST(StageForms, OrderAtTheEdgesOfTheCountedRange) {
  std::mt19937_64 random(3);
  for (const int span : {1, 2, 43, 1024, 1025, 65536}) {
    Pair p(viewer::BuiltInModel());
    p.fast->VisibleCount = viewer::FaceCount;
    for (int i = 1; i <= viewer::FaceCount; ++i) {
      const int key = i == 1 ? 0 : i == 2 ? span - 1 : static_cast<int>(random() % span);
      p.fast->DepthKeys[i] = static_cast<int16_t>(key - 32768 + (span < 60000 ? 30000 : 0));
      p.fast->DrawFaces[i] = static_cast<uint16_t>(i);
    }
    p.Split();
    RunBoth(p, viewer::SortVisibleFaces);
    ASSERT_EQ(p.fast->DepthKeys, p.exact->DepthKeys) << "span " << span;
    ASSERT_EQ(p.fast->DrawFaces, p.exact->DrawFaces) << "span " << span;
    for (int i = 2; i <= viewer::FaceCount; ++i) {
      ASSERT_LE(p.fast->DepthKeys[i - 1], p.fast->DepthKeys[i]);
      if (p.fast->DepthKeys[i - 1] == p.fast->DepthKeys[i]) {
        ASSERT_LT(p.fast->DrawFaces[i - 1], p.fast->DrawFaces[i]);
      }
    }
  }
}

// The projection, each vertex once against each corner of each face: random positions near
// and behind the eye and far out, and normals of every size, those a 6-byte real cannot hold
// among them (their conversion faults, or gives 0), on a random background. A vertex that
// no drawn face uses must not fault.
TEST(StageForms, ProjectionOfRandomMeshesDrawsTheSamePixels) {
  std::mt19937_64 random(5);
  const viewer::Model& model = viewer::BuiltInModel();
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int trial = 0; trial < 40 / kRoundsDivisor; ++trial) {
    Pair p(model);
    for (int v = 1; v <= model.vertexCount; ++v) {
      const float reach = trial % 4 == 0 ? 400.0f : 25.0f;
      const float z = random() % 50 == 0
                          ? 100.0f - std::ldexp(1.0f, -static_cast<int>(random() % 20))
                      : random() % 80 == 0 ? 150.0f
                                           : unit(random) * 25.0f;
      p.fast->Vertices[v] = {unit(random) * reach, unit(random) * reach, z};
      Vec3& n = p.fast->VertexNormals[v];
      for (float* x : {&n.x, &n.y, &n.z}) {
        const int kind = static_cast<int>(random() % 400);
        *x = kind == 0 ? 0x1p127f : kind == 1 ? 0x1p-140f : unit(random) * -(1 + kind % 9);
      }
    }
    p.fast->VisibleCount = static_cast<int16_t>(100 + random() % 300);
    for (int i = 1; i <= p.fast->VisibleCount; ++i) {
      p.fast->DrawFaces[i] = static_cast<uint16_t>(1 + random() % model.faceCount);
    }
    p.Split();
    std::vector<uint8_t> fastPixels(machine::kVideoBytes), exactPixels(machine::kVideoBytes);
    for (uint8_t& b : fastPixels) b = static_cast<uint8_t>(random());
    exactPixels = fastPixels;
    display::DisplayState fastDisplay{nullptr, fastPixels.data(), display::BestFillMethod()};
    display::DisplayState exactDisplay{nullptr, exactPixels.data(), display::BestFillMethod()};
    numbers::ClearFaults();
    viewer::DrawVisibleFaces(*p.fast, fastDisplay);
    const unsigned fastFaults = numbers::RaisedFaults();
    numbers::ClearFaults();
    viewer::DrawVisibleFaces(*p.exact, exactDisplay);
    const unsigned exactFaults = numbers::RaisedFaults();
    numbers::ClearFaults();
    EXPECT_EQ(fastFaults, exactFaults) << "trial " << trial;
    ASSERT_EQ(fastPixels, exactPixels) << "trial " << trial;
  }
}

TEST(StageForms, AnUnusedVertexWithANormalBeyondTheFormatDoesNotFault) {
  Pair p(viewer::BuiltInModel());
  viewer::CullFaces(*p.fast);
  viewer::ComputeVertexNormals(*p.fast);
  p.fast->VertexNormals[viewer::VertexCount] = {0x1p127f, 0.0f, -1.0f};
  p.fast->VisibleCount = 1;
  p.fast->DrawFaces[1] = 1;  // a face that does not use that vertex
  ASSERT_NE(p.fast->model->ModelFaces[1][1], viewer::VertexCount);
  ASSERT_NE(p.fast->model->ModelFaces[1][2], viewer::VertexCount);
  ASSERT_NE(p.fast->model->ModelFaces[1][3], viewer::VertexCount);
  p.Split();
  std::vector<uint8_t> pixels(machine::kVideoBytes);
  display::DisplayState display{nullptr, pixels.data(), display::BestFillMethod()};
  numbers::ClearFaults();
  viewer::DrawVisibleFaces(*p.fast, display);
  EXPECT_EQ(numbers::RaisedFaults(), 0u);
  numbers::ClearFaults();
}

}  // namespace
