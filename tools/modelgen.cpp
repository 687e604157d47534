// Generates viewer/model_data.cpp, the built-in model: a small helicopter.
//
// The shape is designed in working units (the units the viewer turns and draws in: x to the
// right, y down the screen, z towards the eye, nose towards +z) and written out in the stored
// units of the model tables, x' = x / 0.3 + 100, y' = y / 0.3, z' = z / 0.3.
//
// Pieces, in the order they are numbered:
//   1. the body: cabin, engine cowling, tail boom, mast, skid legs and tail surfaces, lofted
//      as one surface of rings along z; the windows are left open, so they show dark;
//   2. the two rotor blades and the two skids, each a slender cone of eight triangles;
//   3. the engine exhaust, a flared pipe of three rings (9, 14 and 19 corners).
//
//   modelgen [--out FILE] [--stats]
// Without --out the source goes to standard output. --stats prints figures of the mesh to
// standard error. The output depends on nothing but this file.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace {

struct P3 {
  double x = 0, y = 0, z = 0;
};
P3 operator+(P3 a, P3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
P3 operator-(P3 a, P3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
P3 operator*(double s, P3 a) {
  return {s * a.x, s * a.y, s * a.z};
}
double Dot(P3 a, P3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
P3 Cross(P3 a, P3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
P3 Unit(P3 a) {
  return (1.0 / std::sqrt(Dot(a, a))) * a;
}

constexpr double kPi = std::numbers::pi;
double Rad(double degrees) {
  return degrees * kPi / 180.0;
}

// Stored <-> working units. The anchors below are given as the singles they must come out as.
constexpr double kScale = 0.3;
double WorkX(float stored) {
  return (double(stored) - 100.0) * kScale;
}
double Work(float stored) {
  return double(stored) * kScale;
}
P3 Work(float x, float y, float z) {
  return {WorkX(x), Work(y), Work(z)};
}

// The box the model fills, and three vertices whose positions are fixed in advance: two on the
// underside of the cabin where it sweeps up into the boom, one on the lip of the exhaust.
const double kLeft = WorkX(57.204346f), kRight = WorkX(140.56433f);
const double kTop = Work(-27.192703f), kBottom = Work(25.474562f);
const double kBack = Work(-67.26749f), kFront = Work(64.822495f);
const double kMid = 0.5 * (kLeft + kRight);  // the plane of symmetry
const P3 kBellyFront = Work(89.20434f, 6.623288f, 10.9639f);
const P3 kBellyBack = Work(88.56434f, 2.520903f, 7.963761f);
const P3 kExhaustLip = Work(113.20434f, -9.021434f, -32.9205f);

// ---------------------------------------------------------------------------------------
// The body's cross-sections: superellipses about the plane of symmetry, with a centre
// height, a half-width, a height above and a depth below the centre, and an exponent (2 is
// an ellipse, larger is squarer).
struct Section {
  double yc, a, top, bottom, e;
};

double Super(double u, double e) {
  return std::copysign(std::pow(std::fabs(u), 2.0 / e), u);
}

P3 SectionPoint(const Section& s, double theta, double z) {
  const double c = std::cos(theta), sn = std::sin(theta);
  const double h = sn > 0 ? s.bottom : s.top;  // y is down: sin > 0 is the lower half
  return {kMid + s.a * Super(c, s.e), s.yc + h * Super(sn, s.e), z};
}

// The body has 18 points round each ring. Column 0 is on the lower left, and the columns run
// down and round: bottom, right, top, left.
constexpr int kColumns = 18;
constexpr double kColumn0 = 130.0;  // degrees; y down, so 90 is the bottom, -90 the top
double ColumnAngle(int j) {
  return Rad(kColumn0 - 20.0 * j);
}
constexpr int kStrutLeft = 0, kBottomCol = 2, kStrutRight = 4, kStabRight = 6, kTopCol = 11,
              kStabLeft = 15;

// A fin, leg or mast grows out of one column; its two neighbours close in on it so that it
// stands on a narrow root.
struct Fin {
  int column;
  P3 tip;
  double root;           // half-angle of the root, degrees
  bool extended = true;  // false: only the root, on the rings either side of the fin
};

struct Ring {
  double z;
  Section s;
  std::vector<Fin> fins;
};

Section SolveThrough(P3 p, double yc, double top, double e) {
  // The section whose column 0 passes through p: half-width and depth follow from the point.
  const double theta = ColumnAngle(0);
  Section s{yc, 0, top, 0, e};
  s.a = (p.x - kMid) / Super(std::cos(theta), e);
  s.bottom = (p.y - yc) / Super(std::sin(theta), e);
  return s;
}

std::vector<Ring> BodyRings() {
  // Stations from the nose back: z, centre height, half-width, height above, depth below, exponent.
  struct Station {
    double z, yc, a, top, bottom, e;
  };
  const Section a = SolveThrough(kBellyFront, 0.3, 4.5, 3.0);
  const Section b = SolveThrough(kBellyBack, 0.1, 4.4, 4.0);
  const std::vector<Station> stations = {
      {kFront, 0.9, 0.06, 0.06, 0.06, 2.0},
      {18.9, 0.98, 2.2, 2.1, 2.0, 2.0},
      {17.6, 0.95, 3.4, 3.45, 3.1, 2.1},
      {15.8, 0.85, 4.2, 4.3, 3.8, 2.2},
      {13.7, 0.75, 4.65, 4.75, 4.15, 2.3},
      {11.5, 0.7, 4.8, 4.9, 4.25, 2.3},
      {10.8, 0.7, 4.8, 4.9, 4.25, 2.3},
      {10.1, 0.7, 4.8, 4.9, 4.25, 2.35},
      {7.4, 0.55, 4.6, 4.75, 3.85, 2.5},
      {4.8, 0.4, 4.15, 4.55, 2.95, 2.8},
      {4.1, 0.37, 4.05, 4.53, 2.6, 2.9},
      {kBellyFront.z, a.yc, a.a, a.top, a.bottom, a.e},
      {kBellyBack.z, b.yc, b.a, b.top, b.bottom, b.e},
      {-0.8, -0.45, 3.2, 4.0, 1.1, 3.5},
      {-1.6, -0.5, 3.05, 4.0, 1.1, 3.5},
      {-2.4, -0.5, 2.95, 3.95, 1.1, 3.4},
      {-3.2, -0.5, 2.85, 3.85, 1.1, 3.3},
      {-5.6, -0.5, 2.55, 3.4, 1.1, 3.1},
      {-8.2, -0.5, 2.0, 2.5, 1.15, 2.8},
      {-11.0, -0.42, 1.35, 1.5, 1.2, 2.2},
      {-14.4, -0.4, 1.05, 1.1, 1.05, 2.0},
      {-16.8, -0.4, 0.93, 0.93, 0.93, 2.0},
      {-18.6, -0.4, 0.85, 0.85, 0.85, 2.0},
      {kBack, -0.4, 0.75, 0.75, 0.75, 2.0},
  };

  std::vector<Ring> rings;
  for (const Station& st : stations) {
    rings.push_back({st.z, {st.yc, st.a, st.top, st.bottom, st.e}, {}});
  }
  for (Ring& r : rings) {
    const double z = r.z;
    // Skid legs, one pair at the front of the cabin and one at the back.
    if (z == 10.8 || z == 4.1) {
      r.fins.push_back({kStrutLeft, {kMid - 5.0, 7.15, z}, 4});
      r.fins.push_back({kStrutRight, {kMid + 5.0, 7.15, z}, 4});
    }
    // The rotor mast, its head the highest point of the model.
    if (z == -1.6 || z == -2.4) r.fins.push_back({kTopCol, {kMid, kTop, z}, 4});
    // Tail: a swept fin above, a small one below, and the tailplane.
    if (z == -16.8) r.fins.push_back({kTopCol, {kMid, -2.9, z}, 6});
    if (z == -18.6) r.fins.push_back({kTopCol, {kMid, -4.7, z}, 6});
    if (z == kBack) r.fins.push_back({kTopCol, {kMid, -5.6, z}, 6});
    if (z == -18.6 || z == kBack) r.fins.push_back({kBottomCol, {kMid, 2.3, z}, 8});
    if (z == -16.8 || z == -18.6) {
      r.fins.push_back({kStabLeft, {kMid - 3.7, -0.5, z}, 7});
      r.fins.push_back({kStabRight, {kMid + 3.7, -0.5, z}, 7});
    }
  }
  // The rings either side of a fin close in on its root as well, so that it stands on
  // the body as a thin plate rather than a wedge.
  std::vector<std::vector<Fin>> roots(rings.size());
  for (size_t i = 0; i < rings.size(); ++i) {
    for (const Fin& b : rings[i].fins) {
      for (size_t k : {i - 1, i + 1}) {
        if (k >= rings.size()) continue;
        const auto& there = rings[k].fins;
        if (std::none_of(there.begin(), there.end(),
                         [&](const Fin& o) { return o.column == b.column; })) {
          roots[k].push_back({b.column, {}, b.root, false});
        }
      }
    }
  }
  for (size_t i = 0; i < rings.size(); ++i) {
    for (const Fin& b : roots[i]) {
      auto& here = rings[i].fins;
      if (std::none_of(here.begin(), here.end(),
                       [&](const Fin& o) { return o.column == b.column; })) {
        here.push_back(b);
      }
    }
  }
  return rings;
}

std::vector<P3> RingPoints(const Ring& r) {
  std::vector<double> angle(kColumns);
  for (int j = 0; j < kColumns; ++j) angle[j] = ColumnAngle(j);
  for (const Fin& b : r.fins) {
    const double c = ColumnAngle(b.column);
    angle[(b.column + kColumns - 1) % kColumns] = c + Rad(b.root);
    angle[(b.column + 1) % kColumns] = c - Rad(b.root);
  }
  std::vector<P3> pts(kColumns);
  for (int j = 0; j < kColumns; ++j) pts[j] = SectionPoint(r.s, angle[j], r.z);
  for (const Fin& b : r.fins) {
    if (b.extended) pts[b.column] = b.tip;
  }
  return pts;
}

// ---------------------------------------------------------------------------------------
// Mesh assembly. Vertices get their numbers in the order the faces first use them, each face
// read from its last corner to its first, so that a band written as a strip is numbered as
// one: lower, upper, lower, upper.
using Tri = std::array<int, 3>;  // keys into a piece's point list

struct Piece {
  std::vector<P3> points;
  std::vector<Tri> faces;
};

struct Model {
  std::vector<P3> vertices;               // numbered from 1 in the output
  std::vector<std::array<int, 3>> faces;  // 1-based
  std::vector<int> pieceFirstFace;
};

void AddPiece(Model& m, const Piece& p, bool byFirstUse) {
  std::vector<int> number(p.points.size(), 0);
  m.pieceFirstFace.push_back(int(m.faces.size()) + 1);
  if (!byFirstUse) {
    for (size_t i = 0; i < p.points.size(); ++i) {
      m.vertices.push_back(p.points[i]);
      number[i] = int(m.vertices.size());
    }
  }
  for (const Tri& t : p.faces) {
    for (int k = 2; k >= 0; --k) {
      if (number[t[k]] == 0) {
        m.vertices.push_back(p.points[t[k]]);
        number[t[k]] = int(m.vertices.size());
      }
    }
    m.faces.push_back({number[t[0]], number[t[1]], number[t[2]]});
  }
}

// One band of quads between two rings of the same size, ring `front` ahead of ring `back`,
// as a strip; `skip` says which quads are left open.
void Band(Piece& p, int front, int back, int n, const std::set<int>& skip) {
  for (int j = 0; j < n; ++j) {
    if (skip.count(j)) continue;
    const int a0 = front + j, a1 = front + (j + 1) % n;
    const int b0 = back + j, b1 = back + (j + 1) % n;
    p.faces.push_back({a1, b0, a0});
    p.faces.push_back({b1, b0, a1});
  }
}

// The windows of the cabin, as the quads left open: band k lies between ring k and ring k+1
// counted from the nose, quad j between columns j and j+1.
std::map<int, std::set<int>> Windows() {
  std::map<int, std::set<int>> w;
  // Windscreen: two panes either side of a centre post, framed all round.
  for (int k = 1; k <= 2; ++k) w[k].insert({7, 8, 9, 12, 13, 14});
  // Chin windows below it, at the pilots' feet.
  for (int k = 2; k <= 3; ++k) w[k].insert({3, 4, 17, 0});
  // The doors, one each side, clear of the skid legs.
  for (int k = 4; k <= 8; ++k) w[k].insert({6, 7, 8, 13, 14, 15});
  return w;
}

Piece Body() {
  const std::vector<Ring> rings = BodyRings();
  Piece p;
  const int n = kColumns;
  for (const Ring& r : rings) {
    const std::vector<P3> pts = RingPoints(r);
    p.points.insert(p.points.end(), pts.begin(), pts.end());
  }
  // The ring through the first anchor is the seam: the body is written from there back to
  // the tail, then from there forward to the nose.
  int seam = 0;
  while (rings[seam].z != kBellyFront.z) ++seam;
  const auto windows = Windows();
  const std::set<int> none;
  for (int k = seam; k + 1 < int(rings.size()); ++k) {
    std::set<int> open;
    // The engine's air intake, at the front of the cowling on top.
    if (rings[k].z == kBellyBack.z) open = {10, 11};
    // Where the exhaust leaves the cowling, on the right.
    if (rings[k].z == -5.6) open = {7, 8, 9};
    Band(p, k * n, (k + 1) * n, n, open);
  }
  for (int k = seam - 1; k >= 0; --k) {
    auto it = windows.find(k);
    Band(p, k * n, (k + 1) * n, n, it == windows.end() ? none : it->second);
  }
  return p;
}

// A slender cone: apex and a ring of eight round a base, the base left open.
Piece Cone(P3 apex, P3 base, P3 u, P3 v) {
  Piece p;
  p.points.push_back(apex);
  for (int k = 1; k <= 8; ++k) {
    const double t = 2 * kPi * k / 8;
    p.points.push_back(base + std::cos(t) * u + std::sin(t) * v);
  }
  for (int k = 0; k < 8; ++k) p.faces.push_back({0, 1 + k, 1 + (k + 1) % 8});
  return p;
}

// Whether a piece's faces point out of it, judged by the volume they enclose seen from the
// piece's own centre.
bool FacesOutwards(const Piece& p) {
  P3 c;
  for (const P3& q : p.points) c = c + q;
  c = (1.0 / double(p.points.size())) * c;
  double vol = 0;
  for (const Tri& t : p.faces) {
    vol += Dot(p.points[t[0]] - c, Cross(p.points[t[1]] - c, p.points[t[2]] - c));
  }
  return vol > 0;
}

Piece RotorBlade(double tipX) {
  // From the mast head out to the tip, drooping a little, thin and broad.
  const double side = tipX < kMid ? -1 : 1;
  const P3 root{kMid + side * 0.6, -7.7, -2.0};
  const P3 tip{tipX, -7.45, -2.0};
  const double pitch = Rad(16);
  const P3 chord{0, -0.85 * std::sin(pitch), 0.85 * std::cos(pitch)};
  const P3 thick{0, 0.22 * std::cos(pitch), 0.22 * std::sin(pitch)};
  return Cone(tip, root, chord, -side * thick);
}

Piece Skid(double x) {
  // A runner from behind the cabin to an upturned point ahead of it, lying on the ground.
  const double r = 0.32;
  const P3 rear{x, kBottom - r, -3.2};
  const P3 nose{x, 6.1, 15.4};
  return Cone(nose, rear, {r, 0, 0}, {0, r, 0});
}

// Two rings of different sizes zipped together, the angle on each ring running from 1/n of a
// turn to a whole turn. Ring p is nearer the root.
void Zip(Piece& pc, int p, int np, int q, int nq) {
  int i = 0, j = 0;
  auto P = [&](int k) { return p + (k + np - 1) % np; };  // corner k = angle k / np
  auto Q = [&](int k) { return q + (k + nq - 1) % nq; };
  while (i < np || j < nq) {
    const bool advanceP = j == nq || (i < np && (i + 1) * nq <= (j + 1) * np);
    if (advanceP) {
      pc.faces.push_back({P(i), Q(j), P(i + 1)});
      ++i;
    } else {
      pc.faces.push_back({P(i), Q(j), Q(j + 1)});
      ++j;
    }
  }
}

Piece Exhaust() {
  // The pipe leaves the top of the cowling on the right and flares out backwards.
  const P3 root{kMid + 1.75, -2.35, -7.7};
  const P3 mid{kMid + 2.75, -2.6, -8.9};
  const P3 lipNominal{kMid + 3.55, -2.75, -10.3};
  const P3 axis = Unit(lipNominal - root);
  const P3 e1 = Unit(Cross(axis, {0, 1, 0}));
  const P3 e2 = Cross(e1, axis);
  const double rLip = 0.95;
  const P3 lip = kExhaustLip - rLip * e1;  // the lip passes through its anchor at angle 0
  const struct {
    P3 c;
    double r;
    int n;
  } rings[] = {{root, 0.5, 9}, {mid, 0.66, 14}, {lip, rLip, 19}};
  Piece p;
  int first[3];
  for (int k = 0; k < 3; ++k) {
    first[k] = int(p.points.size());
    for (int i = 1; i <= rings[k].n; ++i) {
      const double t = 2 * kPi * i / rings[k].n;
      p.points.push_back(rings[k].c + rings[k].r * std::cos(t) * e1 +
                         rings[k].r * std::sin(t) * e2);
    }
  }
  Zip(p, first[0], 9, first[1], 14);
  Zip(p, first[1], 14, first[2], 19);
  return p;
}

bool Build(Model& m) {
  const Piece body = Body();
  const std::vector<Piece> small = {RotorBlade(kLeft), RotorBlade(kRight), Skid(kMid - 5.0),
                                    Skid(kMid + 5.0), Exhaust()};
  bool ok = FacesOutwards(body);
  if (!ok) std::fprintf(stderr, "modelgen: piece 1 faces inwards\n");
  AddPiece(m, body, true);
  for (const Piece& p : small) {
    if (!FacesOutwards(p)) {
      std::fprintf(stderr, "modelgen: piece %zu faces inwards\n", m.pieceFirstFace.size() + 1);
      ok = false;
    }
    AddPiece(m, p, false);
  }
  return ok;
}

// ---------------------------------------------------------------------------------------
// Output.

float Stored(double work, bool isX) {
  return float(isX ? work / kScale + 100.0 : work / kScale);
}

std::string Literal(float f) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  std::string s(buf, r.ptr);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s + "f";
}

std::string Source(const Model& m) {
  std::string out;
  out +=
      "// The built-in model: a small helicopter. Generated by tools/modelgen.cpp; do not edit,\n"
      "// run the generator instead (the model_data_is_generated test compares the two).\n"
      "#include \"viewer/model.h\"\n"
      "\n"
      "namespace viewer {\n"
      "namespace {\n"
      "\n"
      "// The model's tables at their fixed sizes, as the program is built with them.\n"
      "struct BuiltInTables {\n"
      "  int vertexCount;\n"
      "  int faceCount;\n"
      "  Table<Vec3, VertexCount> ModelVertices;\n"
      "  Table<Face, FaceCount> ModelFaces;\n"
      "};\n"
      "\n"
      "// One row per vertex and per face, as written by the generator.\n"
      "// clang-format off\n"
      "constexpr BuiltInTables kBuiltIn = {\n";
  out += "    " + std::to_string(m.vertices.size()) + ",\n";
  out += "    " + std::to_string(m.faces.size()) + ",\n";
  out += "    {{{\n";
  for (const P3& v : m.vertices) {
    out += "        Vec3{" + Literal(Stored(v.x, true)) + ", " + Literal(Stored(v.y, false)) +
           ", " + Literal(Stored(v.z, false)) + "},\n";
  }
  out += "    }}},\n";
  out += "    {{{\n";
  for (const auto& f : m.faces) {
    out += "        Face{{{" + std::to_string(f[0]) + ", " + std::to_string(f[1]) + ", " +
           std::to_string(f[2]) + "}}},\n";
  }
  out += "    }}},\n";
  out +=
      "};\n"
      "// clang-format on\n"
      "\n"
      "// Every adjacency row of the built-in model keeps the MaxAdjacent slots the program\n"
      "// was built with: no vertex of it has more faces.\n"
      "constexpr bool FitsAdjacency(const BuiltInTables& model) {\n"
      "  std::array<int, VertexCount + 1> uses{};\n"
      "  for (int f = 1; f <= model.faceCount; ++f) {\n"
      "    for (int k = 1; k <= 3; ++k) {\n"
      "      const int v = model.ModelFaces[f][k];\n"
      "      if (v < 1 || v > model.vertexCount || ++uses[static_cast<size_t>(v)] > MaxAdjacent) "
      "{\n"
      "        return false;\n"
      "      }\n"
      "    }\n"
      "  }\n"
      "  return true;\n"
      "}\n"
      "static_assert(FitsAdjacency(kBuiltIn));\n"
      "\n"
      "}  // namespace\n"
      "\n"
      "// Copied once into tables of the model's size, on first use at start-up.\n"
      "const Model& BuiltInModel() {\n"
      "  static const Model model = [] {\n"
      "    Model m;\n"
      "    m.Resize(kBuiltIn.vertexCount, kBuiltIn.faceCount);\n"
      "    for (int i = 1; i <= m.vertexCount; ++i) m.ModelVertices[i] = "
      "kBuiltIn.ModelVertices[i];\n"
      "    for (int i = 1; i <= m.faceCount; ++i) m.ModelFaces[i] = kBuiltIn.ModelFaces[i];\n"
      "    return m;\n"
      "  }();\n"
      "  return model;\n"
      "}\n"
      "\n"
      "}  // namespace viewer\n";
  return out;
}

void Stats(const Model& m) {
  std::fprintf(stderr, "vertices %zu faces %zu\n", m.vertices.size(), m.faces.size());
  for (size_t i = 0; i < m.pieceFirstFace.size(); ++i) {
    std::fprintf(stderr, "piece %zu from face %d\n", i + 1, m.pieceFirstFace[i]);
  }
  std::map<int, int> uses;
  for (const auto& f : m.faces)
    for (int v : f) ++uses[v];
  std::map<int, int> dist;
  for (size_t v = 1; v <= m.vertices.size(); ++v) ++dist[uses[int(v)]];
  for (auto [k, n] : dist) std::fprintf(stderr, "  %d faces: %d vertices\n", k, n);
  std::map<std::pair<int, int>, int> edges;
  for (const auto& f : m.faces)
    for (int k = 0; k < 3; ++k) {
      int a = f[k], b = f[(k + 1) % 3];
      ++edges[{std::min(a, b), std::max(a, b)}];
    }
  int boundary = 0;
  for (auto& [e, n] : edges) boundary += n == 1;
  std::fprintf(stderr, "edges %zu boundary %d\n", edges.size(), boundary);
  double rmax = 0;
  for (const P3& v : m.vertices) {
    const double x = (double(Stored(v.x, true)) - 100) * 0.3, y = double(Stored(v.y, false)) * 0.3,
                 z = double(Stored(v.z, false)) * 0.3;
    rmax = std::max(rmax, std::sqrt(x * x + y * y + z * z));
  }
  std::fprintf(stderr, "farthest %.4f\n", rmax);
}

}  // namespace

int main(int argc, char** argv) {
  const char* outPath = nullptr;
  bool stats = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      outPath = argv[++i];
    } else if (std::strcmp(argv[i], "--stats") == 0) {
      stats = true;
    } else {
      std::fprintf(stderr, "usage: modelgen [--out FILE] [--stats]\n");
      return 2;
    }
  }
  Model m;
  const bool outwards = Build(m);
  if (stats) Stats(m);
  if (!outwards) {
    std::fprintf(stderr, "modelgen: a piece faces inwards\n");
    return 1;
  }
  const std::string text = Source(m);
  FILE* f = outPath ? std::fopen(outPath, "wb") : stdout;
  if (!f) {
    std::fprintf(stderr, "modelgen: cannot write %s\n", outPath);
    return 1;
  }
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (outPath) std::fclose(f);
  return ok ? 0 : 1;
}
