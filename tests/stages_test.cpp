// The pipeline stages one at a time, on small hand-made meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <random>
#include <vector>

#include "platform/headless_machine.h"
#include "platform/pc_keys.h"
#include "test_support.h"
#include "viewer/adjacency.h"
#include "viewer/cull.h"
#include "viewer/normals.h"
#include "viewer/order.h"
#include "viewer/project.h"
#include "viewer/startup.h"
#include "viewer/turn.h"

namespace {

using viewer::Vec3;
using viewer::ViewerState;

// The angles that occur here and their cosines and sines as singles: each worked out from
// the exact value (pi / 30 for the step) in extended and rounded once to single, with exact
// rationals rather than this code.
constexpr float kStep = 0x1.aceeap-4f;
constexpr float kCosStep = 0x1.fd31fap-1f, kSinStep = 0x1.ac260ap-4f;
constexpr float kCosHalf = 0x1.c1528p-1f, kSinHalf = 0x1.eaee88p-2f;  // of 0.5

// A mesh given in working coordinates: the vertices go straight into Vertices.
struct Scene {
  viewer::Model model{};
  std::unique_ptr<ViewerState> state = std::make_unique<ViewerState>();

  Scene(std::initializer_list<Vec3> vertices,
        std::initializer_list<std::array<uint16_t, 3>> faces) {
    model.Resize(static_cast<int>(vertices.size()), static_cast<int>(faces.size()));
    int vertex = 0, faceNumber = 0;
    for (const Vec3& v : vertices) model.ModelVertices[++vertex] = v;
    for (const auto& f : faces) {
      viewer::Face& face = model.ModelFaces[++faceNumber];
      face[1] = f[0];
      face[2] = f[1];
      face[3] = f[2];
    }
    state->Use(model);
    for (int i = 1; i <= model.vertexCount; ++i) state->Vertices[i] = model.ModelVertices[i];
  }
};

TEST(CullFaces, FacingNormalAndKeyOfSingleFaces) {
  struct Case {
    const char* what;
    Vec3 a, b, c;
    bool visible;
    Vec3 normal;
    int16_t key;
  };
  const Case cases[] = {
      {"clockwise on screen", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, true, {0, 0, -1}, 0},
      {"counter-clockwise", {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, false, {0, 0, 0}, 0},
      {"tilted", {0, 0, 0}, {1, 0, 0}, {0, 1, 1}, true, {0, 1, -1}, 0},
      {"edge-on", {0, 0, 0}, {1, 0, 0}, {2, 0, 5}, false, {0, 0, 0}, 0},
      {"mean 1.5 rounds to 2", {0, 0, 1}, {1, 0, 1.5f}, {0, 1, 2}, true, {0.5f, 1, -1}, 2},
      {"mean 2.5 rounds to 2", {0, 0, 2}, {1, 0, 2.5f}, {0, 1, 3}, true, {0.5f, 1, -1}, 2},
      {"mean -1.5 rounds to -2", {0, 0, -1}, {1, 0, -1.5f}, {0, 1, -2}, true, {-0.5f, -1, -1}, -2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Scene scene({k.a, k.b, k.c}, {{1, 2, 3}});
    viewer::CullFaces(*scene.state);
    EXPECT_EQ(scene.state->VisibleCount, k.visible ? 1 : 0);
    EXPECT_EQ(scene.state->FaceNormals[1], k.normal);
    if (k.visible) {
      EXPECT_EQ(scene.state->DrawFaces[1], 1);
      EXPECT_EQ(scene.state->DepthKeys[1], k.key);
      // The normal is at right angles to both edges.
      const Vec3 n = k.normal;
      EXPECT_EQ(n.x * (k.a.x - k.b.x) + n.y * (k.a.y - k.b.y) + n.z * (k.a.z - k.b.z), 0.0f);
      EXPECT_EQ(n.x * (k.c.x - k.b.x) + n.y * (k.c.y - k.b.y) + n.z * (k.c.z - k.b.z), 0.0f);
    }
  }
}

TEST(CullFaces, ListsVisibleFacesInFaceOrderAndLeavesOldEntriesAbove) {
  // Faces 1 and 3 face the eye, 2 and 4 are turned away.
  Scene scene({{0, 0, 5}, {1, 0, 5}, {0, 1, 5}, {0, 0, -7}, {1, 0, -7}, {0, 1, -7}},
              {{1, 2, 3}, {1, 3, 2}, {4, 5, 6}, {4, 6, 5}});
  ViewerState& s = *scene.state;
  s.DrawFaces[3] = 77;
  s.DepthKeys[3] = 99;
  s.FaceNormals[2] = Vec3{9, 9, 9};
  viewer::CullFaces(s);
  ASSERT_EQ(s.VisibleCount, 2);
  EXPECT_EQ(s.DrawFaces[1], 1);
  EXPECT_EQ(s.DepthKeys[1], 5);
  EXPECT_EQ(s.DrawFaces[2], 3);
  EXPECT_EQ(s.DepthKeys[2], -7);
  EXPECT_EQ(s.DrawFaces[3], 77);
  EXPECT_EQ(s.DepthKeys[3], 99);
  EXPECT_EQ(s.FaceNormals[2], Vec3{});
  EXPECT_EQ(s.FaceNormals[4], Vec3{});
  // Mirrored in x, every face turns its other side to the eye: now faces 2 and 4 are listed.
  for (int v = 1; v <= 6; ++v) s.Vertices[v].x = -s.Vertices[v].x;
  viewer::CullFaces(s);
  EXPECT_EQ(s.VisibleCount, 2);
  EXPECT_EQ(s.DrawFaces[1], 2);
  EXPECT_EQ(s.DrawFaces[2], 4);
  // Flattened onto y = 0, every face is edge-on and culled: the list is empty, and the
  // entries of the last pass stay as they were.
  for (int v = 1; v <= 6; ++v) s.Vertices[v].y = 0.0f;
  viewer::CullFaces(s);
  EXPECT_EQ(s.VisibleCount, 0);
  EXPECT_EQ(s.DrawFaces[1], 2);
}

TEST(ComputeVertexNormals, MeanOverAllFacesCulledOnesIncluded) {
  // Vertex 1 is a corner of four faces; the test sets the face normals directly.
  Scene scene({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 2, 0}},
              {{1, 2, 3}, {1, 3, 4}, {1, 4, 5}, {5, 1, 2}, {2, 3, 4}});
  ViewerState& s = *scene.state;
  viewer::BuildAdjacency(s);
  ASSERT_EQ(s.AdjCount[1], 4);
  const Vec3 n1{1.5f, -2, -3}, n2{0.25f, 4, -1};
  s.FaceNormals[1] = n1;
  s.FaceNormals[2] = Vec3{};
  s.FaceNormals[3] = n2;
  s.FaceNormals[4] = Vec3{};
  s.FaceNormals[5] = Vec3{};
  viewer::ComputeVertexNormals(s);
  EXPECT_EQ(s.VertexNormals[1], (Vec3{1.75f / 4, 2.0f / 4, -4.0f / 4}));
  // Vertex 3: faces 1, 2, 5, one of them visible: N / 3, each quotient in extended rounded
  // once to single (-2 / 3 to -0x1.555556p-1, worked out from the exact value).
  EXPECT_EQ(s.VertexNormals[3], (Vec3{0.5f, -0x1.555556p-1f, -1.0f}));
  // Vertex 5: faces 3 and 4.
  EXPECT_EQ(s.VertexNormals[5], (Vec3{0.125f, 2, -0.5f}));
  EXPECT_EQ(s.NormalSum, Vec3{});
  // All faces culled: zero normals.
  for (int f = 1; f <= 5; ++f) s.FaceNormals[f] = Vec3{};
  viewer::ComputeVertexNormals(s);
  for (int v = 1; v <= 5; ++v) EXPECT_EQ(s.VertexNormals[v], Vec3{});
}

TEST(ComputeVertexNormals, SumIsRoundedAfterEveryFace) {
  Scene scene({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 0}},
              {{1, 2, 3}, {1, 4, 5}, {1, 6, 7}});
  ViewerState& s = *scene.state;
  viewer::BuildAdjacency(s);
  s.FaceNormals[1] = Vec3{1.0f, 0, -1};
  s.FaceNormals[2] = Vec3{0x1p-24f, 0, -1};
  s.FaceNormals[3] = Vec3{0x1p-24f, 0, -1};
  viewer::ComputeVertexNormals(s);
  EXPECT_EQ(s.VertexNormals[1].x, 0.3333333432674408f);
  EXPECT_NE(s.VertexNormals[1].x, 0.33333337306976318f);
  // A vertex with one face gets exactly that face's normal.
  EXPECT_EQ(s.VertexNormals[2], (Vec3{1.0f, 0, -1}));
}

// The ordering that drawing needs, written as an exchange sort of neighbours with a fixed
// number of passes: the slow reference for the real one.
void ExchangeSort(ViewerState& s) {
  const int n = s.VisibleCount;
  for (int pass = 1; pass <= n; ++pass) {
    for (int i = 1; i <= n - 1; ++i) {
      if (s.DepthKeys[i + 1] < s.DepthKeys[i]) {
        std::swap(s.DepthKeys[i], s.DepthKeys[i + 1]);
        std::swap(s.DrawFaces[i], s.DrawFaces[i + 1]);
      }
    }
  }
}

void SetList(ViewerState& s, std::vector<int16_t> keys, std::vector<uint16_t> faces) {
  s.VisibleCount = static_cast<int16_t>(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    s.DepthKeys[static_cast<int>(i) + 1] = keys[i];
    s.DrawFaces[static_cast<int>(i) + 1] = faces[i];
  }
}

TEST(SortVisibleFaces, AscendingKeysEqualKeysKeepTheirOrder) {
  struct Case {
    std::vector<int16_t> keys;
    std::vector<uint16_t> faces;
    std::vector<int16_t> wantKeys;
    std::vector<uint16_t> wantFaces;
  };
  const Case cases[] = {
      {{}, {}, {}, {}},
      {{4}, {9}, {4}, {9}},
      {{3, 1, 2}, {10, 20, 30}, {1, 2, 3}, {20, 30, 10}},
      {{5, 5, 2}, {4, 9, 11}, {2, 5, 5}, {11, 4, 9}},
      {{-3, 2, 0}, {1, 2, 3}, {-3, 0, 2}, {1, 3, 2}},
      {{1, 2, 3, 3}, {1, 2, 3, 4}, {1, 2, 3, 3}, {1, 2, 3, 4}},
      {{5, 4, 3, 2, 1}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}},
      {{-32768, 32767, 0, -32768}, {1, 2, 3, 4}, {-32768, -32768, 0, 32767}, {1, 4, 3, 2}},
  };
  for (const Case& k : cases) {
    auto s = std::make_unique<ViewerState>();
    s->Use(viewer::BuiltInModel());  // tables of the built-in sizes
    SetList(*s, k.keys, k.faces);
    s->DepthKeys[static_cast<int>(k.keys.size()) + 1] = 1234;  // above the count: untouched
    viewer::SortVisibleFaces(*s);
    for (size_t i = 0; i < k.keys.size(); ++i) {
      EXPECT_EQ(s->DepthKeys[static_cast<int>(i) + 1], k.wantKeys[i]) << i;
      EXPECT_EQ(s->DrawFaces[static_cast<int>(i) + 1], k.wantFaces[i]) << i;
    }
    EXPECT_EQ(s->DepthKeys[static_cast<int>(k.keys.size()) + 1], 1234);
  }
}

TEST(SortVisibleFaces, SameOrderAsTheExchangeSortOnRealAndRandomLists) {
  std::mt19937 random(1);
  // Real visible lists: the fixture mesh, turned pass after pass.
  ViewerState real{};
  real.Use(testing_support::FixtureModel());
  viewer::ScaleModel(real);
  real.LastKey = viewer::KeyRight;
  real.CosYaw = kCosStep;
  real.SinYaw = kSinStep;
  for (int pass = 0; pass < 120; ++pass) {
    if (pass == 60) {
      real.LastKey = viewer::KeyUp;
      real.CosPitch = real.CosYaw;
      real.SinPitch = real.SinYaw;
    }
    viewer::RotateVertices(real);
    viewer::CullFaces(real);
    auto a = std::make_unique<ViewerState>(real);
    auto b = std::make_unique<ViewerState>(real);
    viewer::SortVisibleFaces(*a);
    ExchangeSort(*b);
    ASSERT_EQ(a->DepthKeys, b->DepthKeys) << "pass " << pass;
    ASSERT_EQ(a->DrawFaces, b->DrawFaces) << "pass " << pass;
  }
  // Random lists of every length up to the full table, keys from narrow to wide ranges.
  for (int trial = 0; trial < 60; ++trial) {
    const int n = trial == 0 ? viewer::FaceCount : static_cast<int>(random() % viewer::FaceCount);
    const int range = 1 + static_cast<int>(random() % (trial % 3 == 0 ? 5 : 40000));
    auto a = std::make_unique<ViewerState>();
    a->Use(viewer::BuiltInModel());
    a->VisibleCount = static_cast<int16_t>(n);
    for (int i = 1; i <= n; ++i) {
      a->DepthKeys[i] = static_cast<int16_t>(static_cast<int>(random() % range) - range / 2);
      a->DrawFaces[i] = static_cast<uint16_t>(i);
    }
    auto b = std::make_unique<ViewerState>(*a);
    viewer::SortVisibleFaces(*a);
    ExchangeSort(*b);
    ASSERT_EQ(a->DepthKeys, b->DepthKeys) << "trial " << trial;
    ASSERT_EQ(a->DrawFaces, b->DrawFaces) << "trial " << trial;
  }
}

TEST(ProjectPoint, ColumnsAndRowsOfKnownCorners) {
  struct Case {
    Vec3 v;
    int16_t column, row;
  };
  const Case cases[] = {
      {{0, 0, 0}, 160, 100},
      {{10, 0, 0}, 188, 100},
      {{0, 10, 0}, 160, 128},
      {{-10, -10, 20}, 125, 65},
      {{0.625f, 0.375f, 30.75f}, 162, 102},
      {{-0.625f, -0.375f, 30.75f}, 158, 98},
  };
  for (const Case& k : cases) {
    const display::ScreenPoint p = viewer::ProjectPoint(k.v);
    EXPECT_EQ(p.x, k.column) << k.v.x << ", " << k.v.y << ", " << k.v.z;
    EXPECT_EQ(p.y, k.row) << k.v.x << ", " << k.v.y << ", " << k.v.z;
  }
}

// Captures the corner tables of every call of the fill by drawing each face on its own.
TEST(DrawVisibleFaces, ClosesTheOutlineAndHandsOverExactNormals) {
  Scene scene({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {-10, -10, 20}}, {{1, 2, 3}, {4, 2, 1}});
  ViewerState& s = *scene.state;
  viewer::BuildAdjacency(s);
  viewer::CullFaces(s);
  ASSERT_EQ(s.VisibleCount, 2);
  viewer::ComputeVertexNormals(s);
  s.LightLength = 50.0f;
  std::vector<uint8_t> pixels(machine::kVideoBytes);
  display::DisplayState display{nullptr, pixels.data()};
  s.VisibleCount = 1;
  s.DrawFaces[1] = 2;
  viewer::DrawVisibleFaces(s, display);
  EXPECT_EQ(s.PolyPoints[1], (display::ScreenPoint{125, 65}));
  EXPECT_EQ(s.PolyPoints[2], (display::ScreenPoint{188, 100}));
  EXPECT_EQ(s.PolyPoints[3], (display::ScreenPoint{160, 100}));
  EXPECT_EQ(s.PolyPoints[4], s.PolyPoints[1]);
  EXPECT_EQ(s.PolyNormals[4], s.PolyNormals[1]);
  const int corners[] = {4, 2, 1};
  for (int i = 0; i < 3; ++i) {
    const Vec3& n = s.VertexNormals[corners[i]];
    EXPECT_EQ(s.PolyNormals[i + 1].x.ToExtended(), numbers::WidenSingle(n.x));
    EXPECT_EQ(s.PolyNormals[i + 1].y.ToExtended(), numbers::WidenSingle(n.y));
    EXPECT_EQ(s.PolyNormals[i + 1].z.ToExtended(), numbers::WidenSingle(n.z));
    EXPECT_LT(n.z, 0.0f);
  }
  for (int i = 5; i <= 10; ++i) {
    EXPECT_EQ(s.PolyPoints[i], display::ScreenPoint{});
    EXPECT_EQ(s.PolyNormals[i], display::NormalRow{});
  }
  int lit = 0;
  for (uint8_t p : pixels) lit += p != 0;
  EXPECT_GT(lit, 0);
  // With nothing listed, nothing is drawn.
  std::fill(pixels.begin(), pixels.end(), 0);
  s.VisibleCount = 0;
  viewer::DrawVisibleFaces(s, display);
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), machine::kVideoBytes);
}

// A machine that hands out the bytes of the given keys.
platform::HeadlessMachine KeysMachine(std::initializer_list<platform::KeyStroke> keys) {
  platform::HeadlessMachine::Options options;
  for (const platform::KeyStroke& k : keys) options.keys.push_back({1, false, k});
  options.console = nullptr;
  platform::HeadlessMachine machine(options);
  machine.PassBegins(1);  // the keys arrive as pass 1 begins
  return machine;
}

TEST(HandleKey, AnglesCosinesAndSinesOfEachKind) {
  struct Case {
    platform::KeyStroke key;
    int16_t code;
    float yaw, pitch;
    float cosYaw, sinYaw, cosPitch, sinPitch;
  };
  // Each run starts from angles of 0.5: an arrow leaves the other axis's angle as it was.
  const Case cases[] = {
      {platform::ExtendedKey(platform::scan::kRight), -77, kStep, 0.5f, kCosStep, kSinStep,
       kCosHalf, kSinHalf},
      {platform::ExtendedKey(platform::scan::kLeft), -75, -kStep, 0.5f, kCosStep, -kSinStep,
       kCosHalf, kSinHalf},
      {platform::ExtendedKey(platform::scan::kDown), -80, 0.5f, -kStep, kCosHalf, kSinHalf,
       kCosStep, -kSinStep},
      {platform::ExtendedKey(platform::scan::kUp), -72, 0.5f, kStep, kCosHalf, kSinHalf, kCosStep,
       kSinStep},
      {*platform::KeyForName("Esc"), 27, 0, 0, 1, 0, 1, 0},
      {*platform::KeyForCharacter('a'), 97, 0, 0, 1, 0, 1, 0},
      {*platform::KeyForName("Space"), 32, 0, 0, 1, 0, 1, 0},
      {platform::ExtendedKey(platform::scan::kF1), -59, 0, 0, 1, 0, 1, 0},
      {platform::ExtendedKey(platform::scan::kPgUp), -73, 0, 0, 1, 0, 1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code);
    auto machine = KeysMachine({k.key});
    ViewerState s{};
    s.YawStep = 0.5f;
    s.PitchStep = 0.5f;
    viewer::HandleKey(s, machine);
    EXPECT_EQ(s.LastKey, k.code);
    EXPECT_EQ(s.YawStep, k.yaw);
    EXPECT_EQ(s.PitchStep, k.pitch);
    EXPECT_FALSE(machine.KeyWaiting()) << "an extended key is read whole";
    EXPECT_EQ(s.CosYaw, k.cosYaw);
    EXPECT_EQ(s.SinYaw, k.sinYaw);
    EXPECT_EQ(s.CosPitch, k.cosPitch);
    EXPECT_EQ(s.SinPitch, k.sinPitch);
  }
  // From the start, where both angles are 0, an arrow turns one axis alone.
  auto machine = KeysMachine({platform::ExtendedKey(platform::scan::kRight)});
  ViewerState s{};
  viewer::HandleKey(s, machine);
  EXPECT_EQ(s.CosYaw, kCosStep);
  EXPECT_EQ(s.SinYaw, kSinStep);
  EXPECT_EQ(s.CosPitch, 1.0f);
  EXPECT_EQ(s.SinPitch, 0.0f);
}

TEST(RotateVertices, TurnsAboutTheAxisOfTheLastKeyOnly) {
  Scene scene({{3, 2, 1}, {-4, 5, 6}}, {{1, 2, 1}});
  ViewerState& s = *scene.state;
  viewer::ResetRotation(s);
  s.CosYaw = s.CosPitch = kCosStep;
  s.SinYaw = s.SinPitch = kSinStep;
  // The singles of the turned vertices, from their exact values: each product and each sum
  // or difference rounded to 64 significant bits, as the coprocessor rounds them, and the
  // result once to single; worked out with exact rationals rather than this code.
  s.LastKey = viewer::KeyRight;
  viewer::RotateVertices(s);
  EXPECT_EQ(s.Vertices[1], (Vec3{0x1.8b46acp+1f, 2, 0x1.5ca3b6p-1f}));
  EXPECT_EQ(s.Vertices[2], (Vec3{-0x1.acead8p+1f, 5, 0x1.98a7dcp+2f}));
  s.LastKey = viewer::KeyDown;
  viewer::RotateVertices(s);
  EXPECT_EQ(s.Vertices[1], (Vec3{0x1.8b46acp+1f, 0x1.eaf94ep+0f, 0x1.c5c44ap-1f}));
  EXPECT_EQ(s.Vertices[2], (Vec3{-0x1.acead8p+1f, 0x1.1387e6p+2f, 0x1.b7ddbcp+2f}));
  const Vec3 still = s.Vertices[2];
  for (int16_t key : {int16_t{0}, int16_t{27}, int16_t{-73}, int16_t{97}}) {
    s.LastKey = key;
    viewer::RotateVertices(s);
    EXPECT_EQ(s.Vertices[2], still) << key;
  }
}

TEST(RotateVertices, SixtyStepsComeBackToTheStartUpToRounding) {
  ViewerState s{};
  s.Use(testing_support::FixtureModel());
  viewer::ScaleModel(s);
  const ViewerState start = s;
  s.LastKey = viewer::KeyLeft;
  s.CosYaw = kCosStep;
  s.SinYaw = -kSinStep;
  for (int i = 0; i < 60; ++i) viewer::RotateVertices(s);
  for (int v = 1; v <= s.model->vertexCount; ++v) {
    EXPECT_NEAR(s.Vertices[v].x, start.Vertices[v].x, 1e-4);
    EXPECT_NEAR(s.Vertices[v].z, start.Vertices[v].z, 1e-4);
    EXPECT_EQ(s.Vertices[v].y, start.Vertices[v].y);
  }
}

TEST(BuildAdjacency, RowsInFaceOrderOneEntryPerCorner) {
  Scene scene({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{3, 2, 1}, {4, 2, 3}, {1, 4, 2}});
  ViewerState& s = *scene.state;
  viewer::BuildAdjacency(s);
  const std::vector<std::vector<uint16_t>> want = {{1, 3}, {1, 2, 3}, {1, 2}, {2, 3}};
  for (int v = 1; v <= 4; ++v) {
    ASSERT_EQ(s.AdjCount[v], want[static_cast<size_t>(v - 1)].size());
    for (int j = 1; j <= viewer::MaxAdjacent; ++j) {
      const uint16_t expected =
          j <= s.AdjCount[v] ? want[static_cast<size_t>(v - 1)][static_cast<size_t>(j - 1)] : 0;
      EXPECT_EQ(s.AdjFaces[v][j], expected) << v << ", " << j;
    }
  }
}

// The rows as their definition gives them, by a scan of the whole face table for each vertex,
// held against the stage on the built-in model.
TEST(BuildAdjacency, TheBuiltInModelsRowsAreThoseOfAScanPerVertex) {
  auto s = std::make_unique<ViewerState>();
  s->Use(viewer::BuiltInModel());
  viewer::BuildAdjacency(*s);
  const viewer::Model& m = *s->model;
  for (int v = 1; v <= m.vertexCount; ++v) {
    std::vector<uint16_t> want;
    for (int j = 1; j <= m.faceCount; ++j) {
      for (int k = 1; k <= 3; ++k) {
        if (m.ModelFaces[j][k] == v) want.push_back(static_cast<uint16_t>(j));
      }
    }
    ASSERT_EQ(s->AdjCount[v], want.size()) << "vertex " << v;
    for (int j = 1; j <= viewer::MaxAdjacent; ++j) {
      const uint16_t expected = j <= s->AdjCount[v] ? want[static_cast<size_t>(j - 1)] : 0;
      EXPECT_EQ(s->AdjFaces[v][j], expected) << v << ", " << j;
    }
  }
}

}  // namespace
