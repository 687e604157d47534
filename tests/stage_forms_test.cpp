// The stages' fast forms against their exact ones: the same tables, the same pixels and the
// same faults, on random meshes of every size of coordinate, and on the cases that each test
// of the fast forms is there for.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "display/fill.h"
#include "numbers/fault.h"
#include "test_support.h"
#include "viewer/adjacency.h"
#include "viewer/cull.h"
#include "viewer/normals.h"
#include "viewer/order.h"
#include "viewer/project.h"
#include "viewer/startup.h"
#include "viewer/state.h"
#include "viewer/turn.h"

namespace {

// Under an emulator the exact forms are slow: fewer rounds there.
#if defined(VIEWER_TEST_UNDER_EMULATION)
constexpr int kRoundsDivisor = 4;
#else
constexpr int kRoundsDivisor = 1;
#endif

using display::Form;
using viewer::Vec3;
using viewer::ViewerState;

// Two states alike but for the form of their stages.
struct Pair {
  std::unique_ptr<ViewerState> fast = std::make_unique<ViewerState>();
  std::unique_ptr<ViewerState> exact;
  explicit Pair(const viewer::Model& model) {
    fast->Use(model);
    for (int i = 1; i <= model.vertexCount; ++i) fast->Vertices[i] = model.ModelVertices[i];
    viewer::BuildAdjacency(*fast);
    fast->LightLength = 50.0f;
  }
  void Split(Form fastForm = Form::kFast) {
    exact = std::make_unique<ViewerState>(*fast);
    fast->stageForm = fastForm;
    exact->stageForm = Form::kExact;
  }
};

// The stages' forms past the exact one that run here (kFast, and kAvx2 where it runs).
std::vector<Form> FastStageForms() {
  std::vector<Form> forms;
  for (const Form form : display::kEveryForm) {
    if (form >= Form::kFast && form <= display::kFastestStageForm && display::FormRuns(form)) {
      forms.push_back(form);
    }
  }
  return forms;
}

std::string NameOf(Form form) {
  return std::string(display::FormName(form)) + " form";
}

// The first vertex whose normal differs in any bit between the two forms, or 0.
int FirstDifferentVertexNormal(const Pair& p) {
  for (int v = 1; v <= p.fast->model->vertexCount; ++v) {
    if (std::memcmp(&p.fast->VertexNormals[v], &p.exact->VertexNormals[v], sizeof(Vec3)) != 0) {
      return v;
    }
  }
  return 0;
}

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

// Draws the listed faces in both forms with one fill, each over its own copy of `background`:
// the same faults, the same pixels, and the same corner tables (those of the last face drawn).
void ExpectSameDrawing(
    Pair& p, Form fill,
    std::vector<uint8_t> background = std::vector<uint8_t>(machine::kVideoBytes)) {
  std::vector<uint8_t> fastPixels = background, exactPixels = std::move(background);
  display::DisplayState fastDisplay{nullptr, fastPixels.data(), fill};
  display::DisplayState exactDisplay{nullptr, exactPixels.data(), fill};
  const auto [fastFaults, exactFaults] = RunBoth(p, [&](ViewerState& s) {
    viewer::DrawVisibleFaces(s, &s == p.fast.get() ? fastDisplay : exactDisplay);
  });
  EXPECT_EQ(fastFaults, exactFaults);
  ASSERT_EQ(fastPixels, exactPixels);
  EXPECT_EQ(p.fast->PolyPoints, p.exact->PolyPoints);
  EXPECT_EQ(std::memcmp(&p.fast->PolyNormals, &p.exact->PolyNormals, sizeof p.fast->PolyNormals),
            0);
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
  model.Resize(3, 1);
  model.ModelVertices[1] = a;
  model.ModelVertices[2] = b;
  model.ModelVertices[3] = c;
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
    for (const Form form : FastStageForms()) {
      SCOPED_TRACE(display::FormName(form));
      Pair q(model);
      q.fast->Vertices = p.fast->Vertices;
      q.fast->DrawFaces = p.fast->DrawFaces;
      q.Split(form);
      const auto [fastFaults, exactFaults] = RunBoth(q, viewer::CullFaces);
      EXPECT_EQ(fastFaults, exactFaults) << "trial " << trial;
      ExpectSameFaceTables(*q.fast, *q.exact, "random mesh");
    }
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
  for (const Form form : FastStageForms()) {
    SCOPED_TRACE(display::FormName(form));
    Pair p(model);
    p.Split(form);
    RunBoth(p, viewer::CullFaces);
    ExpectSameFaceTables(*p.fast, *p.exact, "boundary");
    EXPECT_EQ(p.exact->FaceNormals[1].x, 5392791.5f);
  }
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
    for (const Form form : FastStageForms()) {
      Pair p(model);
      p.Split(form);
      RunBoth(p, viewer::CullFaces);
      ExpectSameFaceTables(*p.fast, *p.exact, k.what);
      ASSERT_EQ(p.exact->VisibleCount, 1) << k.what;
      EXPECT_EQ(p.exact->DepthKeys[1], 1) << k.what;
    }
    const double inDoubles = ((double{k.za} + k.zb) + k.zc) / 3.0;
    EXPECT_EQ(std::nearbyint(inDoubles), 0.0) << k.what;
  }
}

// The means: random face normals, some so large that a sum overflows (the store's fault,
// masked here: both forms give the same infinity and the same fault), some NaN.
TEST(StageForms, VertexNormalsOfRandomFaceNormalsAndOverflows) {
  for (const Form form : FastStageForms()) {
    SCOPED_TRACE(NameOf(form));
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
      p.Split(form);
      const auto [fastFaults, exactFaults] = RunBoth(p, viewer::ComputeVertexNormals);
      EXPECT_EQ(fastFaults, exactFaults) << "trial " << trial;
      ASSERT_EQ(FirstDifferentVertexNormal(p), 0) << "trial " << trial;
      EXPECT_EQ(p.fast->NormalSum, Vec3{});
    }
  }
}

// The means where zeros of either sign, exact cancellations and subnormals meet: the fast
// form leaves out the faces whose normal is +0, +0, +0 and must still give every mean's sign,
// a zero's too, as the exact form's sums over every face do.
TEST(StageForms, VertexNormalsOfSignedZerosAndCancellations) {
  for (const Form form : FastStageForms()) {
    SCOPED_TRACE(NameOf(form));
    std::mt19937_64 random(23);
    const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0x1p-149f, -0x1p-149f, 0.75f, -0.75f};
    const viewer::Model& model = viewer::BuiltInModel();
    for (int trial = 0; trial < 200 / kRoundsDivisor; ++trial) {
      Pair p(model);
      for (int f = 1; f <= model.faceCount; ++f) {
        Vec3& n = p.fast->FaceNormals[f];
        const int kind = static_cast<int>(random() % 4);
        if (kind == 0) {
          n = Vec3{};  // culled
        } else if (kind == 1) {
          n = Vec3{-0.0f, -0.0f, -0.0f};
        } else {
          for (float* x : {&n.x, &n.y, &n.z}) *x = values[random() % std::size(values)];
        }
      }
      p.Split(form);
      const auto [fastFaults, exactFaults] = RunBoth(p, viewer::ComputeVertexNormals);
      EXPECT_EQ(fastFaults, exactFaults) << "trial " << trial;
      ASSERT_EQ(FirstDifferentVertexNormal(p), 0) << "trial " << trial;
    }
  }
}

// A corner that names no vertex (0, or one past the last) adds to no sum, in either form;
// the fast form tells them by one unsigned comparison of the number less one (a wrong one
// writes past the sums, which the sanitizers' build sees).
TEST(StageForms, VertexNormalsPassOverCornersThatNameNoVertex) {
  for (const Form form : FastStageForms()) {
    SCOPED_TRACE(NameOf(form));
    viewer::Model model{};
    model.Resize(4, 3);
    const uint16_t corners[3][3] = {{1, 2, 3}, {0, 2, 5}, {3, 4, 0}};
    for (int f = 1; f <= 3; ++f) {
      for (int k = 1; k <= 3; ++k) model.ModelFaces[f][k] = corners[f - 1][k - 1];
    }
    Pair p(model);
    p.fast->FaceNormals[1] = Vec3{1.0f, 2.0f, 3.0f};
    p.fast->FaceNormals[2] = Vec3{0.5f, -4.0f, 0.25f};
    p.fast->FaceNormals[3] = Vec3{-8.0f, 1.0f, 0.125f};
    p.Split(form);
    const auto [fastFaults, exactFaults] = RunBoth(p, viewer::ComputeVertexNormals);
    EXPECT_EQ(fastFaults, exactFaults);
    EXPECT_EQ(FirstDifferentVertexNormal(p), 0);
    EXPECT_EQ(p.fast->VertexNormals[2], (Vec3{0.75f, -1.0f, 1.625f}));
  }
}

// The fast form tests no corner where BuildAdjacency found every corner naming a vertex:
// one corner of three faces over four vertices made 0, then one past the last, then the
// last and the first (which name vertices), at each of the nine corners; the normals of
// both forms alike each time, and the finding that lets the test go only where none is
// outside.
TEST(StageForms, VertexNormalsTestTheCornersOnlyWhereOneNamesNoVertex) {
  for (const Form form : FastStageForms()) {
    SCOPED_TRACE(NameOf(form));
    for (int at = 0; at < 9; ++at) {
      for (const uint16_t corner : {uint16_t{0}, uint16_t{5}, uint16_t{4}, uint16_t{1}}) {
        viewer::Model model{};
        model.Resize(4, 3);
        uint16_t corners[9] = {1, 2, 3, 2, 4, 3, 4, 1, 3};
        corners[at] = corner;
        for (int f = 1; f <= 3; ++f) {
          for (int k = 1; k <= 3; ++k) model.ModelFaces[f][k] = corners[3 * (f - 1) + k - 1];
        }
        Pair p(model);
        const std::string what = "corner " + std::to_string(corner) + " at " + std::to_string(at);
        EXPECT_EQ(p.fast->everyCornerNamesAVertex, corner >= 1 && corner <= 4) << what;
        p.fast->FaceNormals[1] = Vec3{1.0f, 2.0f, 3.0f};
        p.fast->FaceNormals[2] = Vec3{0.5f, -4.0f, 0.25f};
        p.fast->FaceNormals[3] = Vec3{-8.0f, 1.0f, 0.125f};
        p.Split(form);
        const auto [fastFaults, exactFaults] = RunBoth(p, viewer::ComputeVertexNormals);
        EXPECT_EQ(fastFaults, exactFaults) << what;
        EXPECT_EQ(FirstDifferentVertexNormal(p), 0) << what;
      }
    }
  }
}

// The fast form passes over a face whose normal's three words are all zero, and only such a
// face: one word that is not zero, at its least (the smallest subnormal, either sign), the
// sign bit alone, the largest finite, infinity and NaN, in each of x, y and z, at each place
// of a row of otherwise culled faces. Each face has two vertices of its own (its one face)
// and one shared with every other, so a face wrongly passed over shows in its own means.
TEST(StageForms, VertexNormalsPassOverOnlyTheFacesOfAllZeroNormals) {
  for (const Form form : FastStageForms()) {
    SCOPED_TRACE(NameOf(form));
    constexpr int kFaces = 5;
    viewer::Model model{};
    model.Resize(2 * kFaces + 1, kFaces);
    for (int f = 1; f <= kFaces; ++f) {
      model.ModelFaces[f][1] = static_cast<uint16_t>(2 * f - 1);
      model.ModelFaces[f][2] = static_cast<uint16_t>(2 * f);
      model.ModelFaces[f][3] = static_cast<uint16_t>(2 * kFaces + 1);
    }
    const float words[] = {0x1p-149f,
                           -0x1p-149f,
                           -0.0f,
                           std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
    for (const float word : words) {
      for (int which = 0; which < 3; ++which) {
        for (int place = 1; place <= kFaces; ++place) {
          Pair p(model);
          for (int f = 1; f <= kFaces; ++f) p.fast->FaceNormals[f] = Vec3{};
          Vec3& n = p.fast->FaceNormals[place];
          (which == 0 ? n.x : which == 1 ? n.y : n.z) = word;
          p.Split(form);
          const auto [fastFaults, exactFaults] = RunBoth(p, viewer::ComputeVertexNormals);
          const std::string what = "word " + std::to_string(std::bit_cast<uint32_t>(word)) +
                                   " in lane " + std::to_string(which) + " of face " +
                                   std::to_string(place);
          EXPECT_EQ(fastFaults, exactFaults) << what;
          EXPECT_EQ(FirstDifferentVertexNormal(p), 0) << what;
          // The face's own vertex: the mean of one face is its normal (a lone -0 sums to +0).
          const Vec3& own = p.fast->VertexNormals[2 * place - 1];
          const float got = which == 0 ? own.x : which == 1 ? own.y : own.z;
          const float want = word == 0.0f ? 0.0f : word;
          EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want)) << what;
        }
      }
    }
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

// The counted order finds the least and the largest key eight at a time and the rest one by
// one: the extreme key at every place of lists of 1 to 20 faces, below and above the others,
// inside the counted span, just at its edge (1024 values) and just beyond it (1025), and at
// the ends of 16 bits. A missed extreme makes a wrong span, and so a wrong order or places
// out of the counting table.
TEST(StageForms, OrderFindsTheExtremeKeyAtEveryPlace) {
  const int extremes[] = {-1000, 1000, -1014, 1023, -1015, 1024, -32768, 32767};
  for (int n = 1; n <= 20; ++n) {
    for (int at = 1; at <= n; ++at) {
      for (const int extreme : extremes) {
        SCOPED_TRACE(std::to_string(n) + " faces, key " + std::to_string(extreme) + " at " +
                     std::to_string(at));
        Pair p(viewer::BuiltInModel());
        p.fast->VisibleCount = static_cast<int16_t>(n);
        for (int i = 1; i <= n; ++i) {
          // The others 0 to 9 (all of them from 10 faces on): with -1014 or 1023 the span is
          // 1024, with -1015 or 1024 it is 1025.
          const int key = i == at ? extreme : (i * 7) % 10;
          p.fast->DepthKeys[i] = static_cast<int16_t>(key);
          p.fast->DrawFaces[i] = static_cast<uint16_t>(n + 1 - i);
        }
        p.Split();
        RunBoth(p, viewer::SortVisibleFaces);
        ASSERT_EQ(p.fast->DepthKeys, p.exact->DepthKeys);
        ASSERT_EQ(p.fast->DrawFaces, p.exact->DrawFaces);
        ASSERT_EQ(p.fast->DepthKeys[extreme < 0 ? 1 : n], extreme);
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
    std::vector<uint8_t> background(machine::kVideoBytes);
    for (uint8_t& b : background) b = static_cast<uint8_t>(random());
    SCOPED_TRACE("trial " + std::to_string(trial));
    ASSERT_NO_FATAL_FAILURE(ExpectSameDrawing(p, display::BestForm(), std::move(background)));
  }
}

// The projection's normals at the edges of what a 6-byte real holds as it stands (2^-128 up
// to below 2^127, and zero), and either side of them, in each component of one corner: the
// same pixels, faults and corner tables as the exact form, which converts them face by face.
TEST(StageForms, ProjectionOfNormalsAtTheEdgesOfTheFormat) {
  const float limits[] = {0x1p-128f,
                          0x1.fffffcp-129f,
                          0x1p-149f,
                          0x1.fffffep126f,
                          0x1p127f,
                          std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(),
                          -0.0f};
  for (const float limit : limits) {
    for (int component = 0; component < 3; ++component) {
      Pair p(viewer::BuiltInModel());
      viewer::CullFaces(*p.fast);
      viewer::ComputeVertexNormals(*p.fast);
      // One facing face, its second corner's normal at the limit.
      p.fast->VisibleCount = 1;
      const int corner = p.fast->model->ModelFaces[p.fast->DrawFaces[1]][2];
      Vec3& n = p.fast->VertexNormals[corner];
      (component == 0 ? n.x : component == 1 ? n.y : n.z) = limit;
      p.Split();
      SCOPED_TRACE(std::to_string(limit) + ", component " + std::to_string(component));
      ASSERT_NO_FATAL_FAILURE(ExpectSameDrawing(p, display::BestForm()));
    }
  }
}

// A model of `vertices` vertices whose faces are a fan of triangles over `used` (at least
// three, in order): each of them a corner of some face, the others of none.
viewer::Model FanOver(int vertices, const std::vector<int>& used) {
  const int faces = static_cast<int>(used.size()) - 2;
  viewer::Model model{};
  model.Resize(vertices, faces);
  for (int f = 1; f <= faces; ++f) {
    model.ModelFaces[f][1] = static_cast<uint16_t>(used[0]);
    model.ModelFaces[f][2] = static_cast<uint16_t>(used[f]);
    model.ModelFaces[f][3] = static_cast<uint16_t>(used[f + 1]);
  }
  return model;
}

// One vertex of a projection test: its position and normal, one of them at a limit.
struct ProjectionCase {
  const char* what;
  Vec3 position;
  Vec3 normal;
};
// The normal of the vertices that are not at a limit.
const Vec3 kOrdinaryNormal{0.25f, -0.5f, -0.75f};

// The fast projection takes the listed vertices four at a time, a vertex to a lane, and
// hands a lane whose factor doubles leave undecided, and a four with a coordinate that is not
// finite, to the vertex-by-vertex form. One vertex at a limit, at each of the eight places
// of two fours, the other seven ordinary: at the eye, just in front of it (on the axis, and
// off it), behind it, far in front; a depth whose 100 - z a double does not hold; a factor
// of exactly 1 (z = -177) with x p at the reach, just beyond it, and on half-integers (ties
// to even); coordinates that are not finite; normals at the edges of what a 6-byte real
// holds. The same pixels, faults and tables as the exact form.
TEST(StageForms, ProjectionInFoursAtEveryPlace) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float beforeEye = std::nextafter(100.0f, 0.0f);
  const float beyondReach = std::nextafter(16000.0f, inf);
  const Vec3 ordinaryNormal = kOrdinaryNormal;
  using Case = ProjectionCase;
  const Case cases[] = {
      {"at the eye", {1.0f, 1.0f, 100.0f}, ordinaryNormal},
      {"just in front, on the axis", {0.0f, 0.0f, beforeEye}, ordinaryNormal},
      {"just in front, off it", {0.5f, 0.0f, beforeEye}, ordinaryNormal},
      {"behind", {1.0f, 1.0f, 150.0f}, ordinaryNormal},
      {"far in front", {1e30f, -3e29f, -1e30f}, ordinaryNormal},
      {"depth not held by a double", {3.0f, 4.0f, 0x1p-60f}, ordinaryNormal},
      {"at the reach", {16000.0f, -16000.0f, -177.0f}, ordinaryNormal},
      {"at the reach, the other way", {-16000.0f, 16000.0f, -177.0f}, ordinaryNormal},
      {"just beyond the reach", {beyondReach, 0.0f, -177.0f}, ordinaryNormal},
      {"just beyond the reach in y", {0.0f, -beyondReach, -177.0f}, ordinaryNormal},
      {"half-integers", {2.5f, -3.5f, -177.0f}, ordinaryNormal},
      {"half-integers, the other way", {-2.5f, 3.5f, -177.0f}, ordinaryNormal},
      {"x infinite", {inf, 0.0f, 0.0f}, ordinaryNormal},
      {"y not a number", {0.0f, nan, 0.0f}, ordinaryNormal},
      {"z not a number", {0.0f, 0.0f, nan}, ordinaryNormal},
      {"z minus infinity", {0.0f, 0.0f, -inf}, ordinaryNormal},
      {"normal 2^127", {1.0f, 2.0f, 3.0f}, {0x1p127f, 0.0f, -1.0f}},
      {"normal just below 2^127", {1.0f, 2.0f, 3.0f}, {0.0f, 0x1.fffffep126f, -1.0f}},
      {"normal 2^-128", {1.0f, 2.0f, 3.0f}, {0.5f, 0.0f, 0x1p-128f}},
      {"normal below 2^-128", {1.0f, 2.0f, 3.0f}, {0x1.fffffcp-129f, 0.5f, -1.0f}},
      {"normal of -0", {1.0f, 2.0f, 3.0f}, {-0.0f, -0.0f, -1.0f}},
      {"normal not a number", {1.0f, 2.0f, 3.0f}, {nan, 0.0f, -1.0f}},
      {"normal infinite", {1.0f, 2.0f, 3.0f}, {0.0f, -inf, -1.0f}},
  };
  // Eight vertices about the centre, every one a corner of the four faces.
  viewer::Model model{};
  model.Resize(8, 4);
  const uint16_t corners[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 1}, {2, 4, 8}};
  for (int f = 1; f <= 4; ++f) {
    for (int k = 1; k <= 3; ++k) model.ModelFaces[f][k] = corners[f - 1][k - 1];
  }
  // Every fill this processor runs, the exact one included: the faces' loop takes another
  // way for each (by vertex, and then from the first face so drawn without asking again).
  for (const Form fill : display::kEveryForm) {
    if (fill > display::BestForm()) continue;
    for (const Case& c : cases) {
      for (int at = 1; at <= 8; ++at) {
        SCOPED_TRACE(std::string(c.what) + " at vertex " + std::to_string(at) + ", fill form " +
                     std::to_string(static_cast<int>(fill)));
        Pair p(model);
        for (int v = 1; v <= 8; ++v) {
          const float angle = 0.785f * static_cast<float>(v);
          p.fast->Vertices[v] = {18.0f * std::cos(angle), 13.0f * std::sin(angle),
                                 0.5f * static_cast<float>(v)};
          p.fast->VertexNormals[v] = ordinaryNormal;
        }
        p.fast->Vertices[at] = c.position;
        p.fast->VertexNormals[at] = c.normal;
        p.fast->VisibleCount = 4;
        for (int f = 1; f <= 4; ++f) p.fast->DrawFaces[f] = static_cast<uint16_t>(f);
        p.Split();
        ASSERT_NO_FATAL_FAILURE(ExpectSameDrawing(p, fill));
      }
    }
  }
}

// Where the AVX2 fill runs, the projection takes every vertex, eight in a row at a time, and
// the last count % 8 one by one. A model of 19 vertices (two eights and three) about the
// centre, whose faces use every vertex but 6 and 14; a value at a limit of the eights' tests
// at each vertex in turn, used or not: every fill's pixels, faults and tables those of the
// exact form. With the AVX2 fill, each used vertex's ready bits, and the corner's parts they
// call ready, are also those the four lanes of the fast fill (over the listed vertices) write.
TEST(StageForms, ProjectionInEightsAtEveryPlaceUsedOrNot) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float largest = std::numeric_limits<float>::max();
  const Vec3 ordinaryNormal = kOrdinaryNormal;
  using Case = ProjectionCase;
  // At z = -177 the factor is 277 / 277 = 1, so x and y land at x + 160 and y + 100.
  const Case cases[] = {
      {"ordinary", {2.0f, 3.0f, 1.0f}, ordinaryNormal},
      {"at the eye", {1.0f, 1.0f, 100.0f}, ordinaryNormal},
      {"just in front (the largest factor)",
       {0.0f, 0.0f, std::nextafter(100.0f, 0.0f)},
       ordinaryNormal},
      {"the farthest in front (the least factor)", {1.0f, -1.0f, -largest}, ordinaryNormal},
      {"behind", {1.0f, 1.0f, 150.0f}, ordinaryNormal},
      {"depth not held by a double", {3.0f, 4.0f, 0x1p-60f}, ordinaryNormal},
      {"at the reach", {16000.0f, -16000.0f, -177.0f}, ordinaryNormal},
      {"just beyond the reach", {std::nextafter(16000.0f, inf), 0.0f, -177.0f}, ordinaryNormal},
      {"ties to even, odd below", {1.5f, -0.5f, -177.0f}, ordinaryNormal},
      {"ties to even, even below", {-2.5f, 2.5f, -177.0f}, ordinaryNormal},
      {"column 319", {159.0f, 0.0f, -177.0f}, ordinaryNormal},
      {"column 320", {160.0f, 0.0f, -177.0f}, ordinaryNormal},
      {"column 0", {-160.0f, 0.0f, -177.0f}, ordinaryNormal},
      {"column -1", {-161.0f, 0.0f, -177.0f}, ordinaryNormal},
      {"row 199", {0.0f, 99.0f, -177.0f}, ordinaryNormal},
      {"row 200", {0.0f, 100.0f, -177.0f}, ordinaryNormal},
      {"row 0", {0.0f, -100.0f, -177.0f}, ordinaryNormal},
      {"row -1", {0.0f, -101.0f, -177.0f}, ordinaryNormal},
      {"x infinite", {inf, 0.0f, 0.0f}, ordinaryNormal},
      {"z not a number", {0.0f, 0.0f, nan}, ordinaryNormal},
      {"z minus infinity", {0.0f, 0.0f, -inf}, ordinaryNormal},
      {"normal 2^127", {1.0f, 2.0f, 3.0f}, {0x1p127f, 0.0f, -1.0f}},
      {"normal just below 2^127", {1.0f, 2.0f, 3.0f}, {0.0f, 0x1.fffffep126f, -1.0f}},
      {"normal 2^-128", {1.0f, 2.0f, 3.0f}, {0.5f, 0.0f, 0x1p-128f}},
      {"normal below 2^-128", {1.0f, 2.0f, 3.0f}, {0x1.fffffcp-129f, 0.5f, -1.0f}},
      {"normal of zeros of both signs", {1.0f, 2.0f, 3.0f}, {-0.0f, 0.0f, -0.0f}},
      {"normal component 2^20, the largest in z", {1.0f, 2.0f, 3.0f}, {-0.5f, 0.25f, -0x1p20f}},
      {"normal component below 2^20, in x", {1.0f, 2.0f, 3.0f}, {-0x1.fffffep19f, 0.25f, 1.0f}},
      {"normal not a number", {1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, nan}},
      {"normal infinite", {1.0f, 2.0f, 3.0f}, {-inf, 0.0f, -1.0f}},
  };
  constexpr int kVertices = 19;
  const auto unused = [](int v) { return v == 6 || v == 14; };
  std::vector<int> used;
  for (int v = 1; v <= kVertices; ++v) {
    if (!unused(v)) used.push_back(v);
  }
  const viewer::Model model = FanOver(kVertices, used);
  const int faces = static_cast<int>(used.size()) - 2;
  for (const Form fill : display::kEveryForm) {
    if (fill > display::BestForm()) continue;
    for (const Case& c : cases) {
      for (int at = 1; at <= kVertices; ++at) {
        SCOPED_TRACE(std::string(c.what) + " at vertex " + std::to_string(at) +
                     (unused(at) ? " (unused)" : "") + ", fill form " +
                     std::to_string(static_cast<int>(fill)));
        Pair p(model);
        for (int v = 1; v <= kVertices; ++v) {
          const float angle = 6.2831853f * static_cast<float>(v) / kVertices;
          p.fast->Vertices[v] = {30.0f * std::cos(angle), 20.0f * std::sin(angle),
                                 0.25f * static_cast<float>(v)};
          p.fast->VertexNormals[v] = ordinaryNormal;
        }
        p.fast->Vertices[at] = c.position;
        p.fast->VertexNormals[at] = c.normal;
        p.fast->VisibleCount = static_cast<int16_t>(faces);
        for (int f = 1; f <= faces; ++f) p.fast->DrawFaces[f] = static_cast<uint16_t>(f);
        p.Split();
        ViewerState byFours(*p.fast);
        ASSERT_NO_FATAL_FAILURE(ExpectSameDrawing(p, fill));
        if (fill != Form::kAvx2) continue;
        std::vector<uint8_t> pixels(machine::kVideoBytes);
        display::DisplayState fours{nullptr, pixels.data(), Form::kFast};
        viewer::DrawVisibleFaces(byFours, fours);
        numbers::ClearFaults();
        for (const int v : used) {
          const display::TriangleCorner& eight = p.fast->vertexCorners[v];
          const display::TriangleCorner& four = byFours.vertexCorners[v];
          const uint8_t ready = p.fast->vertexReady[v];
          ASSERT_EQ(ready, byFours.vertexReady[v]) << "vertex " << v;
          if ((ready & viewer::kPointReady) != 0) {
            EXPECT_EQ(eight.point, four.point) << "vertex " << v;
          }
          if ((ready & viewer::kNormalReady) != 0) {
            EXPECT_EQ(std::memcmp(&eight.normal, &four.normal, sizeof eight.normal), 0)
                << "vertex " << v;
          }
          if ((ready & viewer::kCornerReady) != 0) {
            // Every field the triangle fill reads, bit for bit (the padding apart).
            EXPECT_EQ(std::memcmp(eight.single, four.single, sizeof eight.single), 0)
                << "vertex " << v;
            EXPECT_EQ(eight.smallParts, four.smallParts) << "vertex " << v;
            if (four.smallParts) {  // the largest part is read, and written, only then
              EXPECT_EQ(std::bit_cast<uint64_t>(eight.largest),
                        std::bit_cast<uint64_t>(four.largest))
                  << "vertex " << v;
            }
            EXPECT_EQ(eight.key, four.key) << "vertex " << v;
            EXPECT_EQ(eight.onScreen, four.onScreen) << "vertex " << v;
          }
        }
      }
    }
  }
}

// The fast projection lists the vertices the listed faces use eight marks at a time, and the
// last count % 8 one by one. Models of 3 to 26 vertices about the centre (every remainder of
// eight, none to three whole eights), each with every vertex used, every one but one (each in
// turn), every other and every third: the used ones drawn as a fan of triangles, so that a
// used vertex left out of the list, or listed under another number, leaves a face undrawn or
// drawn elsewhere. The same pixels, faults and tables as the exact form.
TEST(StageForms, ProjectionListsTheUsedVerticesOfEveryEightAndTheRest) {
  for (int count = 3; count <= 26; ++count) {
    // Which vertices are used: all (-1), all but one (1 to count), every other, every third.
    std::vector<std::vector<int>> patterns;
    for (int without = -1; without <= count + 2; ++without) {
      if (without == 0) continue;
      std::vector<int> used;
      for (int v = 1; v <= count; ++v) {
        const bool in = without == count + 1   ? v % 2 == 1
                        : without == count + 2 ? v % 3 == 0
                                               : v != without;
        if (in) used.push_back(v);
      }
      if (used.size() >= 3) patterns.push_back(used);
    }
    for (const std::vector<int>& used : patterns) {
      const viewer::Model model = FanOver(count, used);
      const int faces = static_cast<int>(used.size()) - 2;
      std::string names;
      for (const int v : used) names += " " + std::to_string(v);
      SCOPED_TRACE(std::to_string(count) + " vertices, used" + names);
      Pair p(model);
      for (int v = 1; v <= count; ++v) {
        const float angle = 6.2831853f * static_cast<float>(v) / static_cast<float>(count);
        p.fast->Vertices[v] = {20.0f * std::cos(angle), 15.0f * std::sin(angle),
                               0.25f * static_cast<float>(v)};
        p.fast->VertexNormals[v] = {0.25f, -0.5f, -0.75f};
      }
      p.fast->VisibleCount = static_cast<int16_t>(faces);
      for (int f = 1; f <= faces; ++f) p.fast->DrawFaces[f] = static_cast<uint16_t>(f);
      p.Split();
      ASSERT_NO_FATAL_FAILURE(ExpectSameDrawing(p, display::BestForm()));
    }
  }
}

// The faces' loop asks the triangle fill to take a face only where the light suits it: with a
// light whose shade factor is past the fill's limit (63 50 / 3 > 1024) every face goes to the
// polygon fill, just inside that limit (3.1) and far from it either way the fill by vertex
// takes them. The same pixels, faults and tables as the exact form, with every fill.
TEST(StageForms, FacesLoopWithLightsTheTriangleFillTakesOrNot) {
  const float lengths[] = {50.0f, 3.0f, 3.1f, 0x1p-20f, 0x1.fffffep126f};
  for (const Form fill : display::kEveryForm) {
    if (fill > display::BestForm()) continue;
    for (const float length : lengths) {
      SCOPED_TRACE("light length " + std::to_string(length) + ", fill form " +
                   std::to_string(static_cast<int>(fill)));
      Pair p(viewer::BuiltInModel());
      viewer::ScaleModel(*p.fast);
      p.fast->LightLength = length;
      viewer::CullFaces(*p.fast);
      viewer::ComputeVertexNormals(*p.fast);
      viewer::SortVisibleFaces(*p.fast);
      ASSERT_GT(p.fast->VisibleCount, 100);
      p.Split();
      ASSERT_NO_FATAL_FAILURE(ExpectSameDrawing(p, fill));
    }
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
  display::DisplayState display{nullptr, pixels.data(), display::BestForm()};
  numbers::ClearFaults();
  viewer::DrawVisibleFaces(*p.fast, display);
  EXPECT_EQ(numbers::RaisedFaults(), 0u);
  numbers::ClearFaults();
}

// Keys on a half-integer and beside one, in each stage form, against the mean worked out by
// hand: the tables the forms are compared on seldom have a mean within a rounding of a half,
// so a key rounded wrongly in both forms alike (the mean taken as a product by a third, or
// rounded half away from zero) shows only here and in the limits' cases.
TEST(StageForms, CullingKeysOfMeansOnAndBesideAHalfInEveryForm) {
  struct Case {
    float za, zb, zc;
    int16_t key;  // the mean, rounded to the nearest whole number, halves to the even one
  };
  const Case cases[] = {
      {1.0f, 0.25f, 0.25f, 0},                 // 0.5
      {1.0f, 0.25f, 0.25f + 0x1p-20f, 1},      // 0.5 and 2^-20 / 3
      {4.0f, 0.25f, 0.25f, 2},                 // 1.5
      {5.0f, 2.25f, 0.25f, 2},                 // 2.5
      {5.0f, 2.25f, 0.25f - 0x1p-20f, 2},      // 2.5 less 2^-20 / 3
      {-1.0f, -0.25f, -0.25f, 0},              // -0.5
      {-16.0f, -0.25f, -0.25f, -6},            // -5.5
      {-16.0f, -0.25f, -0.25f - 0x1p-20f, -6}  // -5.5 less 2^-20 / 3
  };
  for (const Form form : display::kEveryForm) {
    if (form > display::kFastestStageForm || !display::FormRuns(form)) continue;
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(display::FormName(form)) + " form, z " + std::to_string(k.za) +
                   ", " + std::to_string(k.zb) + ", " + std::to_string(k.zc));
      const viewer::Model model =
          OneFace({0.0f, 1.0f, k.za}, {0.0f, 0.0f, k.zb}, {1.0f, 0.0f, k.zc});
      Pair p(model);
      p.fast->stageForm = form;
      viewer::CullFaces(*p.fast);
      ASSERT_EQ(p.fast->VisibleCount, 1);
      EXPECT_EQ(p.fast->DepthKeys[1], k.key);
    }
  }
}

// Faces over vertices of their own, wound 1, 2, 3.
viewer::Model FacesOf(const std::vector<std::array<Vec3, 3>>& faces) {
  viewer::Model model{};
  const int n = static_cast<int>(faces.size());
  model.Resize(3 * n, n);
  for (int f = 1; f <= n; ++f) {
    for (int k = 1; k <= 3; ++k) {
      model.ModelVertices[3 * (f - 1) + k] = faces[f - 1][k - 1];
      model.ModelFaces[f][k] = static_cast<uint16_t>(3 * (f - 1) + k);
    }
  }
  return model;
}

// The limits of cull's range, each just inside and just outside, at every place of the run of
// coordinates, in each fast form: three faces' 27 coordinates, which the four-lane check reads
// in three rounds of eight (two vectors of four each) and three one by one, and the AVX2 one
// in a round of sixteen (two vectors of eight), an eight, and the same three one by one.
TEST(StageForms, CullingRangeAtEachOfItsLimits) {
  const float least = 0x1p-16f, beyond = 0x1p12f;
  const struct {
    float value;
    bool usual;
  } cases[] = {
      {0.0f, true},
      {-0.0f, true},
      {least, true},
      {-least, true},
      {std::nextafter(least, 0.0f), false},
      {-std::nextafter(least, 0.0f), false},
      {std::nextafter(beyond, 0.0f), true},
      {-std::nextafter(beyond, 0.0f), true},
      {beyond, false},
      {-beyond, false},
      {0x1p-149f, false},
      {std::numeric_limits<float>::infinity(), false},
      {std::numeric_limits<float>::quiet_NaN(), false},
  };
  const std::array<Vec3, 3> face = {{{0.0f, 1.0f, 2.0f}, {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.5f}}};
  const viewer::Model model = FacesOf({face, face, face});
  ASSERT_EQ(model.vertexCount, 9);
  for (const Form form : FastStageForms()) {
    for (const auto& c : cases) {
      for (int at = 0; at < 27; ++at) {
        SCOPED_TRACE(std::string(display::FormName(form)) + ": " + std::to_string(c.value) +
                     " at coordinate " + std::to_string(at));
        Pair p(model);
        p.fast->stageForm = form;
        reinterpret_cast<float*>(&p.fast->Vertices[1])[at] = c.value;
        EXPECT_EQ(viewer::CoordinatesInTheUsualRange(*p.fast), c.usual);
        p.Split(form);
        RunBoth(p, viewer::CullFaces);
        ExpectSameFaceTables(*p.fast, *p.exact, "limit");
      }
    }
  }
}

// The fast cull takes the facing test two faces at a time (and a last one alone), in AVX2's
// form eight at a time first, and the normals and keys four facing faces at a time (and the
// last one to three alone): every kind of face at every place of a pair, of a four and of an
// eight, for models of 1 to 17 faces, in each fast form. The kinds: turned away; facing;
// facing with its normal's x on a boundary of the singles (the face of
// CullingTakesTheExactFormOnABoundaryOfTheSingles), which that face alone takes to the exact
// form, and the same face with its coordinates turned round so that the boundary is the
// normal's y, or its z; facing at the top and at the foot of the range (keys of +-4096, whose 16
// bits the fast form packs); edge-on, its two products equal and nonzero (Ux Wy = Uy Wx = 4, t = 0:
// not facing, the limit of the products' comparison); and two whose products round to the
// same single though they differ by 2^-24, which the eights decide from the exact products:
// Ux Wy = 1 + 2^-11 against Uy Wx = 1 + 2^-11 + 2^-24 (t = -2^-24, facing), and the two the
// other way round (t = 2^-24, not). The rows above the count must keep what they held.
TEST(StageForms, CullingInPairsFoursAndEightsAtEveryPlace) {
  const float top = std::nextafter(0x1p12f, 0.0f);
  const auto kindOf = [top](int kind, int f) -> std::array<Vec3, 3> {
    const float z = 0.25f * static_cast<float>(f);
    switch (kind) {
      case 0:
        return {{{1.0f, 0.0f, z}, {0.0f, 0.0f, 2.0f}, {0.0f, 1.0f, 1.0f}}};
      case 1:
        return {{{0.0f, 1.0f, z}, {0.0f, 0.0f, 2.0f}, {1.0f, 0.0f, 1.0f}}};
      case 2:
        return {{{0.0f, 1791.625f, -0x1p-16f}, {0.0f, 0.0f, 0.0f}, {1.0f, 0x1p-16f, 3010.0f}}};
      case 8:  // kind 2's vertices as (z, x, y): its normal's x in y
        return {{{-0x1p-16f, 0.0f, 1791.625f}, {0.0f, 0.0f, 0.0f}, {3010.0f, 1.0f, 0x1p-16f}}};
      case 9:  // as (z, y, x): its normal's x, negated, in z
        return {{{-0x1p-16f, 1791.625f, 0.0f}, {0.0f, 0.0f, 0.0f}, {3010.0f, 0x1p-16f, 1.0f}}};
      case 3:
        return {{{0.0f, 1.0f, top}, {0.0f, 0.0f, top}, {1.0f, 0.0f, top}}};
      case 4:
        return {{{0.0f, 1.0f, -top}, {0.0f, 0.0f, -top}, {1.0f, 0.0f, -top}}};
      case 5:
        return {{{1.0f, 2.0f, z}, {0.0f, 0.0f, 2.0f}, {2.0f, 4.0f, 1.0f}}};
      case 6:
        return {{{1.0f + 0x1p-11f, 1.0f + 0x1p-12f, z},
                 {0.0f, 0.0f, 2.0f},
                 {1.0f + 0x1p-12f, 1.0f, 1.0f}}};
      default:  // 7
        return {{{1.0f + 0x1p-12f, 1.0f + 0x1p-11f, z},
                 {0.0f, 0.0f, 2.0f},
                 {1.0f, 1.0f + 0x1p-12f, 1.0f}}};
    }
  };
  constexpr int kKinds = 10;
  // The two kinds of products equal as singles, as the argument has them.
  EXPECT_EQ((1.0f + 0x1p-11f) * 1.0f, (1.0f + 0x1p-12f) * (1.0f + 0x1p-12f));
  EXPECT_LT((1.0 + 0x1p-11) * 1.0, (1.0 + 0x1p-12) * (1.0 + 0x1p-12));
  std::mt19937_64 random(24);
  int models = 0, onBoundary = 0;
  for (int n = 1; n <= 17; ++n) {
    long patterns = 1;
    for (int i = 0; i < n && patterns <= 700; ++i) patterns *= kKinds;
    const long tried = std::min<long>(patterns, 700 / kRoundsDivisor);
    for (long t = 0; t < tried; ++t) {
      // Every pattern where there are no more than are tried; random ones where there are.
      long pattern = t;
      std::vector<std::array<Vec3, 3>> faces;
      std::string kinds;
      bool boundary = false;
      for (int f = 1; f <= n; ++f, pattern /= kKinds) {
        const int kind = static_cast<int>(tried == patterns ? pattern % kKinds : random() % kKinds);
        faces.push_back(kindOf(kind, f));
        kinds += static_cast<char>('0' + kind);
        boundary |= kind == 2 || kind == 8 || kind == 9;
      }
      SCOPED_TRACE("faces of kinds " + kinds);
      const viewer::Model model = FacesOf(faces);
      for (const Form form : FastStageForms()) {
        SCOPED_TRACE(display::FormName(form));
        Pair p(model);
        p.fast->stageForm = form;
        ASSERT_TRUE(viewer::CoordinatesInTheUsualRange(*p.fast));
        for (int f = 1; f <= n; ++f) {
          p.fast->DrawFaces[f] = 9999;
          p.fast->DepthKeys[f] = -9999;
          p.fast->FaceNormals[f] = Vec3{7.0f, 7.0f, 7.0f};
        }
        p.Split(form);
        const auto [fastFaults, exactFaults] = RunBoth(p, viewer::CullFaces);
        EXPECT_EQ(fastFaults, exactFaults);
        ExpectSameFaceTables(*p.fast, *p.exact, "pairs, fours and eights");
      }
      ++models;
      onBoundary += boundary;
    }
  }
  EXPECT_GT(onBoundary, models / 2);
}

// Whether a + b is a double exactly (the error of the rounded sum, by Knuth's two-sum).
bool SumIsExact(double a, double b) {
  const double s = a + b, bb = s - a;
  return (a - (s - bb)) + (b - bb) == 0.0;
}

// What the keys need of the range (docs/stage-bounds.md, section 2): the three-term sums
// exact in doubles while the largest coordinate is below 2^29 times the least (2^13 with
// 2^-16, one binade above the range); at 2^13 a sum can lose the finest coordinate's last
// bit, and from 2^14 (2^30 times the least) the double's key can be wrong, the face of
// CullingKeysNeedTheUsualRange among them. A face of such keys is left to the exact form.
TEST(StageForms, CullingKeysNeedTheRangesWidth) {
  const float fine = 0x1.000002p-16f;  // the least magnitude with the finest grid, 2^-39
  const float belowNeed = std::nextafter(0x1p13f, 0.0f);
  // Just inside what the sums need: both partial sums exact.
  EXPECT_TRUE(SumIsExact(belowNeed, fine));
  EXPECT_TRUE(SumIsExact(double{belowNeed} + fine, belowNeed));
  EXPECT_TRUE(SumIsExact(double{belowNeed} + belowNeed, fine));
  // Just outside: 2^13 + 2^13 + the fine one needs 54 bits.
  EXPECT_FALSE(SumIsExact(double{0x1p13f} + 0x1p13f, fine));
  struct Case {
    const char* what;
    float za, zb, zc;
    int16_t key;  // the exact mean, rounded
  };
  const Case cases[] = {
      // 2^30 times the least: the least magnitude's last bit lost where it meets the largest.
      {"2^14 and 2^-16", -0x1.0b72bcp+14f, 0x1.cdc002p-16f, 0x1.77f192p-3f, -5705},
      // The range widened to [2^-30, 2^26): the small one lost wholly against 2^25.
      {"2^25 and 2^-30", 0x1p25f, -0x1p-30f, 2.5f, static_cast<int16_t>(11184811 & 0xffff)},
  };
  for (const Case& k : cases) {
    const viewer::Model model = OneFace({0.0f, 1.0f, k.za}, {0.0f, 0.0f, k.zb}, {1.0f, 0.0f, k.zc});
    for (const Form form : FastStageForms()) {
      Pair p(model);
      p.fast->stageForm = form;
      EXPECT_FALSE(viewer::CoordinatesInTheUsualRange(*p.fast)) << k.what;
      p.Split(form);
      RunBoth(p, viewer::CullFaces);
      ExpectSameFaceTables(*p.fast, *p.exact, k.what);
      ASSERT_EQ(p.exact->VisibleCount, 1) << k.what;
      EXPECT_EQ(p.exact->DepthKeys[1], k.key) << k.what;
    }
    const double inDoubles = ((double{k.za} + k.zb) + k.zc) / 3.0;
    EXPECT_NE(numbers::Low16(static_cast<int32_t>(std::nearbyint(inDoubles))), k.key) << k.what;
  }
}

// The means at the singles' overflow: two faces' normals about vertex 1 whose sum is the
// largest single (decided in the fast form, no fault), or the tie just above it (an
// infinity in the fast form, which hands the stage to the exact one: the overflow, in both).
TEST(StageForms, VertexNormalsAtTheOverflowOfTheSum) {
  for (const Form form : FastStageForms()) {
    SCOPED_TRACE(NameOf(form));
    viewer::Model model{};
    model.Resize(4, 2);
    model.ModelVertices[1] = {0.0f, 1.0f, 0.0f};
    model.ModelVertices[2] = {0.0f, 0.0f, 0.0f};
    model.ModelVertices[3] = {1.0f, 0.0f, 0.0f};
    model.ModelVertices[4] = {1.0f, 1.0f, 0.0f};
    model.ModelFaces[1] = {};
    model.ModelFaces[1][1] = 1, model.ModelFaces[1][2] = 2, model.ModelFaces[1][3] = 3;
    model.ModelFaces[2][1] = 1, model.ModelFaces[2][2] = 3, model.ModelFaces[2][3] = 4;
    const struct {
      float second;
      bool overflows;
    } cases[] = {
        {0x1p127f - 0x1p104f, false},  // 2^127 + that = the largest single
        {0x1p127f - 0x1p103f, true},   // half a unit more: rounds to 2^128
        {-0x1p127f - 0x1p103f, false},
    };
    for (const auto& c : cases) {
      for (const float sign : {1.0f, -1.0f}) {
        SCOPED_TRACE(std::to_string(c.second) + ", sign " + std::to_string(sign));
        Pair p(model);
        ASSERT_EQ(p.fast->AdjCount[1], 2);
        p.fast->FaceNormals[1] = {sign * 0x1p127f, 0.0f, 1.0f};
        p.fast->FaceNormals[2] = {sign * c.second, 0.0f, 1.0f};
        p.Split(form);
        const auto [fastFaults, exactFaults] = RunBoth(p, viewer::ComputeVertexNormals);
        EXPECT_EQ(fastFaults, exactFaults);
        EXPECT_EQ(exactFaults != 0, c.overflows);
        EXPECT_EQ(std::memcmp(&p.fast->VertexNormals[1], &p.exact->VertexNormals[1], sizeof(Vec3)),
                  0);
        EXPECT_EQ(std::isfinite(p.exact->VertexNormals[1].x), !c.overflows);
      }
    }
  }
}

// The projection converts a normal once per vertex only where a 6-byte real holds it
// exactly: 0, or a magnitude from 2^-128 (the format's least) to below 2^127 (its largest
// is just under). Each limit just inside and just outside: outside, the face converts it in
// the per-face form's order (to 0 below, with the overflow above), and the pixels and
// faults are the exact form's.
TEST(StageForms, ProjectionConvertsNormalsOnlyWithinTheFormat) {
  const struct {
    float value;
    bool converted;
  } cases[] = {
      {0x1p-128f, true},
      {-0x1p-128f, true},
      {std::nextafter(0x1p-128f, 0.0f), false},
      {std::nextafter(0x1p127f, 0.0f), true},
      {-std::nextafter(0x1p127f, 0.0f), true},
      {0x1p127f, false},
      {0.0f, true},
  };
  const viewer::Model model = OneFace({0.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f});
  for (const auto& c : cases) {
    for (int component = 0; component < 3; ++component) {
      SCOPED_TRACE(std::to_string(c.value) + " in component " + std::to_string(component));
      Pair p(model);
      for (int v = 1; v <= 3; ++v) {
        p.fast->VertexNormals[v] = {0.0f, 0.0f, -1.0f};
        reinterpret_cast<float*>(&p.fast->VertexNormals[v])[component] = c.value;
      }
      p.fast->VisibleCount = 1;
      p.fast->DrawFaces[1] = 1;
      p.Split();
      std::vector<uint8_t> fastPixels(machine::kVideoBytes), exactPixels(machine::kVideoBytes);
      display::DisplayState fastDisplay{nullptr, fastPixels.data(), display::BestForm()};
      display::DisplayState exactDisplay{nullptr, exactPixels.data(), display::BestForm()};
      const auto [fastFaults, exactFaults] = RunBoth(p, [&](ViewerState& s) {
        viewer::DrawVisibleFaces(s, &s == p.fast.get() ? fastDisplay : exactDisplay);
      });
      EXPECT_EQ((p.fast->vertexReady[1] & viewer::kNormalReady) != 0, c.converted);
      EXPECT_EQ(fastFaults, exactFaults);
      EXPECT_EQ(fastPixels, exactPixels);
    }
  }
}

// The turn: every vertex's bits and the faults, after a turn by each form.
struct Turn {
  int16_t key;
  float cosStep, sinStep;
};
void ExpectSameTurn(Pair& p, const Turn& turn, const std::string& what) {
  for (ViewerState* s : {p.fast.get(), p.exact.get()}) {
    s->LastKey = turn.key;
    s->CosYaw = s->CosPitch = turn.cosStep;
    s->SinYaw = s->SinPitch = turn.sinStep;
  }
  const auto [fastFaults, exactFaults] = RunBoth(p, viewer::RotateVertices);
  EXPECT_EQ(fastFaults, exactFaults) << what;
  for (int v = 1; v <= p.fast->model->vertexCount; ++v) {
    ASSERT_EQ(std::memcmp(&p.fast->Vertices[v], &p.exact->Vertices[v], sizeof(Vec3)), 0)
        << what << ", vertex " << v;
  }
}

// The turn's places: 17 vertices are two eights (four fours) and one more.
constexpr int kTurnPlaces = 17;

// kTurnPlaces vertices, vertex `at` (0 to kTurnPlaces - 1) `chosen`, the others ordinary.
viewer::Model PlacedVertices(int at, Vec3 chosen) {
  viewer::Model model{};
  model.Resize(kTurnPlaces, 1);
  for (int v = 1; v <= kTurnPlaces; ++v) {
    const float k = static_cast<float>(v);
    model.ModelVertices[v] = v == at + 1 ? chosen : Vec3{0.75f * k, -1.5f + k, 2.25f / k};
  }
  model.ModelFaces[1][1] = 1;
  model.ModelFaces[1][2] = 2;
  model.ModelFaces[1][3] = 3;
  return model;
}

const float kCosSixDegrees = static_cast<float>(std::cos(std::acos(-1.0) / 30));
const float kSinSixDegrees = static_cast<float>(std::sin(std::acos(-1.0) / 30));

// Random coordinates of every size, turned five times by each arrow's step, and by steps at
// and beyond the limits of the fast form's (a NaN and an infinity among them).
TEST(StageForms, TurnOfRandomVerticesWritesTheSameVertices) {
  for (const Form form : FastStageForms()) {
    SCOPED_TRACE(NameOf(form));
    std::mt19937_64 random(29);
    const viewer::Model& model = viewer::BuiltInModel();
    const float steps[] = {kCosSixDegrees,
                           kSinSixDegrees,
                           -kSinSixDegrees,
                           0.0f,
                           -0.0f,
                           1.0f,
                           -1.0f,
                           std::nextafter(1.0f, 2.0f),
                           0x1p-37f,
                           0x1.fffffep-38f,
                           0.5f,
                           std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity()};
    const int16_t keys[] = {viewer::KeyRight, viewer::KeyLeft, viewer::KeyUp, viewer::KeyDown};
    for (int trial = 0; trial < 60 / kRoundsDivisor; ++trial) {
      Pair p(model);
      for (int v = 1; v <= model.vertexCount; ++v) {
        Vec3& c = p.fast->Vertices[v];
        // Most trials keep to ordinary sizes, so that the fast form does the work.
        for (float* x : {&c.x, &c.y, &c.z}) {
          *x = trial % 3 != 0 ? std::uniform_real_distribution<float>(-30.0f, 30.0f)(random)
                              : Coordinate(random);
        }
      }
      p.Split(form);
      for (int t = 0; t < 5; ++t) {
        Turn turn{keys[random() % 4], kCosSixDegrees, kSinSixDegrees};
        if (trial % 4 == 3) {
          turn.cosStep = steps[random() % std::size(steps)];
          turn.sinStep = steps[random() % std::size(steps)];
        } else if (random() % 2 == 0) {
          turn.sinStep = -turn.sinStep;
        }
        ExpectSameTurn(p, turn, "trial " + std::to_string(trial) + ", turn " + std::to_string(t));
      }
    }
  }
}

// Turns whose exact sum t lies just beyond a midpoint m of the singles, 2^-61 away, where a
// double rounds t to m itself, which ties to the even single below: the extended sum keeps
// the 2^-61 and stores the single above. m is (1 + 2^-12) (0.5 + 2^-13) = 0.5 + 2^-12 +
// 2^-25, the 2^-61 the other product, 2^-30 x 2^-31; each turned coordinate of each axis
// in turn, the vertex at every place of two eights (four fours) and the one after. Without its test
// of the boundaries the fast form would store the double's rounding.
TEST(StageForms, TurnTakesTheExactFormOnABoundaryOfTheSingles) {
  for (const Form form : FastStageForms()) {
    SCOPED_TRACE(NameOf(form));
    const float one = 1.0f + 0x1p-12f, tail = 0x1p-30f, c = 0.5f + 0x1p-13f;
    const struct {
      const char* what;
      Vec3 vertex;
      Turn turn;
      int coordinate;  // the one on the boundary: 0 x, 1 y, 2 z
    } cases[] = {
        {"yaw, x", {one, 3.0f, tail}, {viewer::KeyRight, c, 0x1p-31f}, 0},
        {"yaw, z", {tail, 3.0f, one}, {viewer::KeyLeft, c, -0x1p-31f}, 2},
        {"pitch, y", {3.0f, one, tail}, {viewer::KeyUp, c, -0x1p-31f}, 1},
        {"pitch, z", {3.0f, tail, one}, {viewer::KeyDown, c, 0x1p-31f}, 2},
    };
    for (const auto& k : cases) {
      for (int at = 0; at < kTurnPlaces; ++at) {
        const std::string what = std::string(k.what) + " at " + std::to_string(at);
        const viewer::Model model = PlacedVertices(at, k.vertex);
        Pair p(model);
        p.Split(form);
        ExpectSameTurn(p, k.turn, what);
        const float stored = (&p.exact->Vertices[at + 1].x)[k.coordinate];
        EXPECT_EQ(stored, 0.5f + 0x1p-12f + 0x1p-24f) << what;
        const double inDoubles = double{one} * c + double{tail} * std::fabs(k.turn.sinStep);
        EXPECT_EQ(static_cast<float>(inDoubles), 0.5f + 0x1p-12f) << what;
      }
    }
  }
}

// The fast turn's limits: every coordinate of a four below 2^126 in magnitude, the step's
// cosine and sine at most 1, every sum 0 or from 2^-126 up. Each coordinate just inside and
// just outside, zeros, subnormals, infinities and NaNs, at each coordinate of each place;
// and the turns the limits are there for. Two sums lie in [2^-127, 2^-126), 2^-185 beyond a
// midpoint of the subnormal singles, where a double rounds them to the midpoint and the
// boundary test of the normal range does not see it: from a small coordinate (x = (1 +
// 2^-11 + 2^-23) 2^-126, z = 2^-148, steps 0.5 and 2^-37) and from a small step (x = (1 +
// 2^-11 + 2^-23) 2^-40, z = 2^-40, steps 2^-87 and 2^-145). Beyond 2^126, or with a step
// beyond 1, a sum can overflow (x = z = the largest single, cosine and sine 1; x = z just
// below 2^126, cosine and sine 4), where only the exact form's store may fault: the doubles'
// narrowing gives the same infinity, and the processor's flag, which counts as the fault
// where the hardware's extended format is in use but not with ours (the soft extended build
// tells them apart).
TEST(StageForms, TurnRangeAtEachOfItsLimits) {
  for (const Form form : FastStageForms()) {
    SCOPED_TRACE(NameOf(form));
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f,
                            -0.0f,
                            0x1p-40f,
                            -0x1p-40f,
                            std::nextafter(0x1p-40f, 0.0f),
                            0x1p-149f,
                            std::nextafter(0x1p126f, 0.0f),
                            -std::nextafter(0x1p126f, 0.0f),
                            0x1p126f,
                            -0x1p126f,
                            std::numeric_limits<float>::max(),
                            inf,
                            -inf,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::signaling_NaN()};
    for (const float value : values) {
      for (int at = 0; at < kTurnPlaces; ++at) {
        for (int coordinate = 0; coordinate < 3; ++coordinate) {
          Vec3 vertex{1.0f, 0x1p125f, -0x1p-39f};
          (&vertex.x)[coordinate] = value;
          for (const Turn turn :
               {Turn{viewer::KeyRight, 1.0f, 0x1p-37f}, Turn{viewer::KeyDown, -0x1p-37f, -1.0f}}) {
            const viewer::Model model = PlacedVertices(at, vertex);
            Pair p(model);
            p.Split(form);
            ExpectSameTurn(p, turn,
                           std::to_string(value) + " at " + std::to_string(at) + ", coordinate " +
                               std::to_string(coordinate) + ", key " + std::to_string(turn.key));
          }
        }
      }
    }
    const float big = std::numeric_limits<float>::max();
    const float below126 = std::nextafter(0x1p126f, 0.0f);
    const struct {
      const char* what;
      Vec3 vertex;
      Turn turn;
      bool doublesDiffer;  // whether a double's rounding would store another single
    } limits[] = {
        {"a small coordinate",
         {0x1.002002p-126f, 1.0f, 0x1p-148f},
         {viewer::KeyRight, 0.5f, 0x1p-37f},
         true},
        {"a small step",
         {0x1.002002p-40f, 1.0f, 0x1p-40f},
         {viewer::KeyRight, 0x1p-87f, 0x1p-145f},
         true},
        {"overflow", {big, 1.0f, big}, {viewer::KeyRight, 1.0f, 1.0f}, false},
        {"step of 4", {below126, 1.0f, below126}, {viewer::KeyRight, 4.0f, 4.0f}, false},
    };
    for (const auto& k : limits) {
      for (int at = 0; at < kTurnPlaces; ++at) {
        const std::string what = std::string(k.what) + " at " + std::to_string(at);
        const viewer::Model model = PlacedVertices(at, k.vertex);
        Pair p(model);
        p.Split(form);
        ExpectSameTurn(p, k.turn, what);
        const double inDoubles =
            double{k.vertex.x} * k.turn.cosStep + double{k.vertex.z} * k.turn.sinStep;
        EXPECT_EQ(static_cast<float>(inDoubles) != p.exact->Vertices[at + 1].x, k.doublesDiffer)
            << what;
      }
    }
  }
}

// The means eight vertices a round and the rest one by one: models of 1 to 26 vertices (every
// remainder of eight, 0 to 3 whole eights), as fans of faces around vertex 1, with every
// vertex a corner, or one vertex of no face (whose mean is left as it was) at each place in
// turn, and with one face's normal so large that its corners' means overflow, at each place.
// Each mean bit for bit and the faults against the exact form.
TEST(StageForms, VertexNormalsInEightsAndTheRestAtEveryPlace) {
  const Vec3 kept{-5.0f, std::numeric_limits<float>::quiet_NaN(), 0.25f};
  for (const Form form : FastStageForms()) {
    for (int vertices = 3; vertices <= 26; ++vertices) {
      for (int lonely = 0; lonely <= vertices; ++lonely) {    // 1..vertices: that one of no face
        for (int large = 0; large < vertices - 1; ++large) {  // the face made large, or none
          SCOPED_TRACE(NameOf(form) + ", " + std::to_string(vertices) + " vertices, vertex " +
                       std::to_string(lonely) + " of no face, face " + std::to_string(large) +
                       " large");
          viewer::Model model{};
          std::vector<int> others;
          for (int v = 2; v <= vertices; ++v) {
            if (v != lonely) others.push_back(v);
          }
          const int faces = static_cast<int>(others.size()) - 1;
          if (faces < 1 || large > faces) continue;
          model.Resize(vertices, faces);
          for (int f = 1; f <= faces; ++f) {
            model.ModelFaces[f][1] = static_cast<uint16_t>(lonely == 1 ? others[0] : 1);
            model.ModelFaces[f][2] = static_cast<uint16_t>(others[f - 1]);
            model.ModelFaces[f][3] = static_cast<uint16_t>(others[f]);
          }
          Pair p(model);
          for (int f = 1; f <= faces; ++f) {
            const float k = static_cast<float>(f);
            p.fast->FaceNormals[f] =
                f == large ? Vec3{3.0e38f, -1.0f, 3.0e38f} : Vec3{0.5f * k, -k, 3.0f / k};
          }
          if (large == 0) p.fast->FaceNormals[faces] = Vec3{};  // culled
          for (int v = 1; v <= vertices; ++v) p.fast->VertexNormals[v] = kept;
          p.Split(form);
          const auto [fastFaults, exactFaults] = RunBoth(p, viewer::ComputeVertexNormals);
          EXPECT_EQ(fastFaults, exactFaults);
          ASSERT_EQ(FirstDifferentVertexNormal(p), 0);
          if (lonely >= 1) {
            EXPECT_EQ(std::memcmp(&p.fast->VertexNormals[lonely], &kept, sizeof(Vec3)), 0);
          }
        }
      }
    }
  }
}

}  // namespace
