// The built-in model: the properties the stages rely on, its telling rows, and how it is
// made up (pieces, edges, openings), so that a regenerated model that changes any of them is
// noticed.
#include "viewer/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "viewer/adjacency.h"
#include "viewer/cull.h"
#include "viewer/fit.h"
#include "viewer/startup.h"
#include "viewer/state.h"

namespace {

using viewer::Face;
using viewer::Model;
using viewer::Vec3;

const Model& M() {
  return viewer::BuiltInModel();
}

std::unique_ptr<viewer::ViewerState> StartedState() {
  auto state = std::make_unique<viewer::ViewerState>();
  state->Use(M());
  viewer::ScaleModel(*state);
  viewer::BuildAdjacency(*state);
  return state;
}

struct D3 {
  double x, y, z;
};
D3 Sub(const Vec3& a, const Vec3& b) {
  return {double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z};
}
D3 Cross(D3 a, D3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(D3 a, D3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

using Edge = std::pair<int, int>;  // directed, from corner k to corner k + 1
std::vector<Edge> FaceEdges(const Face& f) {
  return {{f[1], f[2]}, {f[2], f[3]}, {f[3], f[1]}};
}

// Faces that share an edge belong to the same piece.
std::vector<int> PieceOfFace() {
  std::vector<int> parent(static_cast<size_t>(M().faceCount) + 1);
  for (size_t i = 0; i < parent.size(); ++i) parent[i] = int(i);
  auto find = [&](int x) {
    while (parent[size_t(x)] != x) x = parent[size_t(x)] = parent[size_t(parent[size_t(x)])];
    return x;
  };
  std::map<Edge, int> firstFace;
  for (int f = 1; f <= M().faceCount; ++f) {
    for (auto [a, b] : FaceEdges(M().ModelFaces[f])) {
      const Edge key{std::min(a, b), std::max(a, b)};
      auto [it, fresh] = firstFace.emplace(key, f);
      if (!fresh) parent[size_t(find(f))] = find(it->second);
    }
  }
  std::vector<int> piece(parent.size());
  for (int f = 1; f <= M().faceCount; ++f) piece[size_t(f)] = find(f);
  return piece;
}

TEST(BuiltInModel, HasTheSizesAndTellingRows) {
  EXPECT_EQ(M().vertexCount, viewer::VertexCount);
  EXPECT_EQ(M().faceCount, viewer::FaceCount);
  const struct {
    int vertex;
    Vec3 stored;
  } vertices[] = {
      {1, {89.20434f, 6.623288f, 10.9639f}},
      {2, {88.56434f, 2.520903f, 7.963761f}},
      {488, {113.20434f, -9.021434f, -32.9205f}},
  };
  for (const auto& row : vertices) {
    EXPECT_EQ(M().ModelVertices[row.vertex], row.stored) << "vertex " << row.vertex;
  }
  const struct {
    int face;
    std::array<int, 3> corners;
  } faces[] = {{1, {3, 2, 1}}, {2, {4, 2, 3}}, {806, {469, 487, 488}}};
  for (const auto& row : faces) {
    const Face& f = M().ModelFaces[row.face];
    EXPECT_EQ((std::array<int, 3>{f[1], f[2], f[3]}), row.corners) << "face " << row.face;
  }
}

TEST(BuiltInModel, FillsItsBoxAndStaysNearTheOrigin) {
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  for (int v = 1; v <= M().vertexCount; ++v) {
    const Vec3& p = M().ModelVertices[v];
    const float c[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], c[k]);
      hi[k] = std::max(hi[k], c[k]);
    }
  }
  EXPECT_EQ(lo[0], 57.204346f);
  EXPECT_EQ(hi[0], 140.56433f);
  EXPECT_EQ(lo[1], -27.192703f);
  EXPECT_EQ(hi[1], 25.474562f);
  EXPECT_EQ(lo[2], -67.26749f);
  EXPECT_EQ(hi[2], 64.822495f);

  // After the start-up scaling every vertex lies within 21.08 of the origin, which keeps the
  // perspective divisor well away from zero however the model is turned.
  const auto state = StartedState();
  double farthest = 0;
  for (int v = 1; v <= M().vertexCount; ++v) {
    const Vec3& p = state->Vertices[v];
    farthest =
        std::max(farthest, std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z));
  }
  EXPECT_LE(farthest, 21.08);
}

TEST(BuiltInModel, EveryVertexHasOneToTenFaces) {
  const auto state = StartedState();
  int total = 0;
  for (int v = 1; v <= M().vertexCount; ++v) {
    EXPECT_GE(state->AdjCount[v], 1) << "vertex " << v;
    EXPECT_LE(state->AdjCount[v], viewer::MaxAdjacent) << "vertex " << v;
    total += state->AdjCount[v];
  }
  EXPECT_EQ(total, 3 * viewer::FaceCount);
}

TEST(BuiltInModel, FacesAreProperTriangles) {
  const auto state = StartedState();
  for (int f = 1; f <= M().faceCount; ++f) {
    const Face& face = M().ModelFaces[f];
    for (int k = 1; k <= 3; ++k) {
      ASSERT_GE(face[k], 1) << "face " << f;
      ASSERT_LE(face[k], M().vertexCount) << "face " << f;
    }
    EXPECT_TRUE(face[1] != face[2] && face[2] != face[3] && face[3] != face[1]) << "face " << f;
    // Area both as stored and in working units, where the stages see it.
    using Vertices = decltype(M().ModelVertices);
    for (const Vertices* table : {&M().ModelVertices, &std::as_const(state->Vertices)}) {
      const auto& V = *table;
      const D3 n = Cross(Sub(V[face[2]], V[face[1]]), Sub(V[face[3]], V[face[1]]));
      EXPECT_GT(Dot(n, n), 0.0) << "face " << f;
    }
  }
}

TEST(BuiltInModel, WindingIsConsistent) {
  std::set<Edge> directed;
  std::map<Edge, int> uses;
  for (int f = 1; f <= M().faceCount; ++f) {
    for (auto [a, b] : FaceEdges(M().ModelFaces[f])) {
      // A second face running an edge the same way would be wound against the first.
      EXPECT_TRUE(directed.insert({a, b}).second) << "edge " << a << "-" << b << ", face " << f;
      ++uses[{std::min(a, b), std::max(a, b)}];
    }
  }
  for (const auto& [edge, n] : uses) {
    EXPECT_LE(n, 2) << "edge " << edge.first << "-" << edge.second;
  }
}

TEST(BuiltInModel, EveryPieceFacesOutwards) {
  // With consistent winding one sign holds for a whole piece; the volume its faces enclose,
  // seen from the piece's own centre, tells which.
  const std::vector<int> piece = PieceOfFace();
  std::map<int, std::set<int>> vertices;
  for (int f = 1; f <= M().faceCount; ++f) {
    for (int k = 1; k <= 3; ++k) vertices[piece[size_t(f)]].insert(M().ModelFaces[f][k]);
  }
  for (const auto& [root, members] : vertices) {
    D3 c{0, 0, 0};
    for (int v : members) {
      const Vec3& p = M().ModelVertices[v];
      c = {c.x + p.x, c.y + p.y, c.z + p.z};
    }
    const double n = double(members.size());
    const Vec3 centre{float(c.x / n), float(c.y / n), float(c.z / n)};
    double volume = 0;
    for (int f = 1; f <= M().faceCount; ++f) {
      if (piece[size_t(f)] != root) continue;
      const Face& face = M().ModelFaces[f];
      const auto& V = M().ModelVertices;
      volume +=
          Dot(Sub(V[face[1]], centre), Cross(Sub(V[face[2]], centre), Sub(V[face[3]], centre)));
    }
    EXPECT_GT(volume, 0.0) << "the piece of face " << root;
  }
}

TEST(BuiltInModel, IsMadeOfSixPieces) {
  // Body, two rotor blades, two skids and the exhaust, each over its own run of faces and
  // vertices.
  const struct {
    int firstFace, lastFace, firstVertex, lastVertex;
  } pieces[] = {
      {1, 718, 1, 410},     {719, 726, 411, 419}, {727, 734, 420, 428},
      {735, 742, 429, 437}, {743, 750, 438, 446}, {751, 806, 447, 488},
  };
  const std::vector<int> piece = PieceOfFace();
  std::set<int> roots;
  for (const auto& p : pieces) {
    const int root = piece[size_t(p.firstFace)];
    EXPECT_TRUE(roots.insert(root).second) << "faces from " << p.firstFace;
    for (int f = p.firstFace; f <= p.lastFace; ++f) {
      EXPECT_EQ(piece[size_t(f)], root) << "face " << f;
      for (int k = 1; k <= 3; ++k) {
        EXPECT_GE(M().ModelFaces[f][k], p.firstVertex) << "face " << f;
        EXPECT_LE(M().ModelFaces[f][k], p.lastVertex) << "face " << f;
      }
    }
  }
}

TEST(BuiltInModel, EdgesOpeningsAndSeams) {
  std::map<Edge, int> uses;
  for (int f = 1; f <= M().faceCount; ++f) {
    for (auto [a, b] : FaceEdges(M().ModelFaces[f])) ++uses[{std::min(a, b), std::max(a, b)}];
  }
  // Boundary edges, joined into loops through the vertices they share.
  std::map<int, std::vector<int>> next;
  int boundary = 0;
  for (const auto& [edge, n] : uses) {
    if (n != 1) continue;
    ++boundary;
    next[edge.first].push_back(edge.second);
    next[edge.second].push_back(edge.first);
  }
  for (const auto& [v, around] : next) ASSERT_EQ(around.size(), 2u) << "vertex " << v;
  int loops = 0;
  std::set<int> seen;
  for (const auto& [start, around] : next) {
    if (!seen.insert(start).second) continue;
    ++loops;
    for (int prev = start, at = around[0]; seen.insert(at).second;) {
      const int step = next[at][0] == prev ? next[at][1] : next[at][0];
      prev = at;
      at = step;
    }
  }
  EXPECT_EQ(uses.size(), 1298u);
  EXPECT_EQ(boundary, 178);
  // The body's openings: nose, tail, two windscreen panes, two chin windows, two doors,
  // the engine's intake and the exhaust port; one round each blade and skid; two at the
  // exhaust pipe.
  EXPECT_EQ(loops, 16);

  // No two vertices share a position: the pieces touch without seams.
  std::set<std::tuple<float, float, float>> positions;
  for (int v = 1; v <= M().vertexCount; ++v) {
    const Vec3& p = M().ModelVertices[v];
    EXPECT_TRUE(positions.insert({p.x, p.y, p.z}).second) << "vertex " << v;
  }
}

TEST(BuiltInModel, StartPoseShowsTheFacesTurnedToTheEye) {
  auto state = StartedState();
  viewer::CullFaces(*state);
  // The same decision and key worked out here from the definitions: visible when the
  // corners run clockwise on the screen, keyed by the rounded mean depth.
  std::vector<std::pair<int, int>> expected;
  for (int f = 1; f <= M().faceCount; ++f) {
    const Face& face = M().ModelFaces[f];
    const Vec3 &A = state->Vertices[face[1]], &B = state->Vertices[face[2]],
               &C = state->Vertices[face[3]];
    const float ux = A.x - B.x, uy = A.y - B.y, wx = C.x - B.x, wy = C.y - B.y;
    const long double t = (long double)ux * wy - (long double)wx * uy;
    if (t < 0) {
      const long double mean = ((long double)A.z + B.z + C.z) / 3;
      expected.push_back({f, int(std::nearbyint(mean))});
    }
  }
  ASSERT_EQ(state->VisibleCount, int(expected.size()));
  int lo = INT16_MAX, hi = INT16_MIN;
  for (int i = 1; i <= state->VisibleCount; ++i) {
    EXPECT_EQ(state->DrawFaces[i], expected[size_t(i - 1)].first);
    EXPECT_EQ(state->DepthKeys[i], expected[size_t(i - 1)].second);
    lo = std::min(lo, int(state->DepthKeys[i]));
    hi = std::max(hi, int(state->DepthKeys[i]));
  }
  // The cabin's front and the near side of everything behind it.
  EXPECT_EQ(state->VisibleCount, 266);
  EXPECT_EQ(lo, -20);
  EXPECT_EQ(hi, 19);
}

}  // namespace

namespace {

viewer::Model Tetrahedron(float scale, viewer::Vec3 offset) {
  viewer::Model m;
  m.Resize(5, 4);
  const viewer::Vec3 corners[] = {{1, 2, 3}, {5, 2, 3}, {1, 10, 3}, {1, 2, 4}, {-900, 0, 0}};
  for (int i = 1; i <= 5; ++i) {
    const viewer::Vec3& c = corners[i - 1];
    m.ModelVertices[i] = {c.x * scale + offset.x, c.y * scale + offset.y, c.z * scale + offset.z};
  }
  const uint16_t faces[4][3] = {{1, 3, 2}, {1, 2, 4}, {1, 4, 3}, {2, 3, 4}};
  for (int f = 1; f <= 4; ++f) {
    for (int k = 1; k <= 3; ++k) m.ModelFaces[f][k] = faces[f - 1][k - 1];
  }
  return m;
}

std::array<float, 6> BoxOfFaces(const viewer::Model& m) {
  std::array<float, 6> box = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
  for (int f = 1; f <= m.faceCount; ++f) {
    for (int k = 1; k <= 3; ++k) {
      const viewer::Vec3& v = m.ModelVertices[m.ModelFaces[f][k]];
      const float c[3] = {v.x, v.y, v.z};
      for (int a = 0; a < 3; ++a) {
        box[a] = std::min(box[a], c[a]);
        box[a + 3] = std::max(box[a + 3], c[a]);
      }
    }
  }
  return box;
}

}  // namespace

// The fitted box is centred where the start-up scaling takes the origin, its largest extent
// the built-in model's; a vertex no face uses does not count towards the box.
TEST(FitModel, CentresTheBoxAndGivesItTheBuiltInModelsExtent) {
  viewer::Model m = Tetrahedron(1.0f, {0, 0, 0});
  ASSERT_TRUE(viewer::FitModel(m));
  const std::array<float, 6> box = BoxOfFaces(m);
  const std::array<float, 6> builtIn = BoxOfFaces(viewer::BuiltInModel());
  const double want = double{builtIn[5]} - double{builtIn[2]};  // z is its largest extent
  EXPECT_NEAR(double{box[4]} - double{box[1]}, want, 1e-4);     // y is the tetrahedron's
  EXPECT_NEAR((double{box[0]} + double{box[3]}) / 2, 100.0, 1e-4);
  EXPECT_NEAR((double{box[1]} + double{box[4]}) / 2, 0.0, 1e-5);
  EXPECT_NEAR((double{box[2]} + double{box[5]}) / 2, 0.0, 1e-5);
  EXPECT_LT(m.ModelVertices[5].x, -1000.0f) << "the unused vertex is moved with the others";
}

// Moved by whole numbers and scaled by powers of two (both exact in singles), a model fits
// to the same singles: only its shape decides where it goes.
TEST(FitModel, AMovedAndScaledCopyFitsToTheSameSingles) {
  viewer::Model first = Tetrahedron(1.0f, {0, 0, 0});
  ASSERT_TRUE(viewer::FitModel(first));
  for (const auto& [scale, offset] :
       {std::pair{0.25f, viewer::Vec3{7, -3, 1}}, std::pair{64.0f, viewer::Vec3{-100, 0, 5}},
        std::pair{1024.0f, viewer::Vec3{0, 0, 0}}}) {
    viewer::Model copy = Tetrahedron(scale, offset);
    ASSERT_TRUE(viewer::FitModel(copy));
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(copy.ModelVertices[i], first.ModelVertices[i]) << i;
  }
}

TEST(FitModel, RefusesAModelOfOnePoint) {
  viewer::Model m = Tetrahedron(0.0f, {3, 3, 3});
  const viewer::Model before = m;
  EXPECT_FALSE(viewer::FitModel(m));
  EXPECT_EQ(m.ModelVertices, before.ModelVertices);
}
