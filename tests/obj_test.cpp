// The model as OBJ: the export's exact text, the reader, and the round trip between them.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/decimal_float.h"
#include "platform/obj_mesh.h"
#include "run_process.h"
#include "temp_dir.h"
#include "test_support.h"
#include "viewer/model.h"

namespace {

using testing_support::TempDir;

// Bit for bit, so that -0 and 0, or two NaNs, cannot pass for each other.
void ExpectSameModel(const viewer::Model& got, const viewer::Model& want) {
  EXPECT_EQ(got.vertexCount, want.vertexCount);
  EXPECT_EQ(got.faceCount, want.faceCount);
  // A size mismatch has to stop here, because the byte comparisons below take their length from
  // `got` and read as much from `want`. ASSERT leaves this helper only; the calling test carries
  // on.
  ASSERT_EQ(got.ModelVertices.size(), want.ModelVertices.size());
  ASSERT_EQ(got.ModelFaces.size(), want.ModelFaces.size());
  EXPECT_EQ(std::memcmp(got.ModelVertices.items.data(), want.ModelVertices.items.data(),
                        got.ModelVertices.items.size() * sizeof(viewer::Vec3)),
            0);
  EXPECT_EQ(std::memcmp(got.ModelFaces.items.data(), want.ModelFaces.items.data(),
                        got.ModelFaces.items.size() * sizeof(viewer::Face)),
            0);
}

// Hands back the model whether or not the load succeeded, so a caller has to check `ok` before
// using its contents. `error` holds the reader's message for the failure output.
std::unique_ptr<viewer::Model> Load(const std::string& path, std::string& error, bool& ok) {
  auto model = std::make_unique<viewer::Model>();
  ok = platform::LoadObjModel(path, *model, error);
  return model;
}

using testing_support::Lines;

// The fewest significant digits with which `value` reads back, found by trying them all.
int ShortestDigits(float value) {
  // Nine significant digits are enough to tell any two finite singles apart, so the search can end
  // there. 0.1f stops at one digit; 16777216 needs eight, since seven print 1.677722e+07, which
  // reads back as 16777220. Widening to double is exact and does not change the digits printed.
  for (int digits = 1; digits <= 9; ++digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
    if (std::strtof(text, nullptr) == value) return digits;
  }
  // Reached for a NaN, which compares unequal to itself at each precision.
  return 9;
}

// Counts the mantissa's digits once sign, point, exponent and leading zeros are dropped:
// "-1.5e-07" gives 2 and "0.025" gives 2. Zeros after a point do count, so a padded "0.0250" gives
// 3 and fails against ShortestDigits, which finds 2.
int SignificantDigits(const std::string& number) {
  std::string mantissa = number.substr(0, number.find_first_of("eE"));
  std::string digits;
  for (const char c : mantissa) {
    if (c >= '0' && c <= '9') digits += c;
  }
  const size_t first = digits.find_first_not_of('0');
  // Zero is all leading zeros. It counts as one digit to agree with ShortestDigits, which accepts
  // "0" or "-0" at its first try.
  if (first == std::string::npos) return 1;
  digits = digits.substr(first);
  // Trailing zeros of an integer part ("1200") are not significant in the shortest form.
  while (digits.size() > 1 && digits.back() == '0' && mantissa.find('.') == std::string::npos) {
    digits.pop_back();
  }
  return static_cast<int>(digits.size());
}

TEST(ObjReader, ReadsTheFixtureAsTheTestsOwnLoaderDoes) {
  std::string error;
  bool ok = false;
  const auto model = Load(testing_support::DataPath("golden/fixture.obj"), error, ok);
  ASSERT_TRUE(ok) << error;
  // The counts are fixed numbers as well, so the test does not rest solely on two loaders agreeing
  // with each other.
  EXPECT_EQ(model->vertexCount, 162);
  EXPECT_EQ(model->faceCount, 320);
  ExpectSameModel(*model, testing_support::FixtureModel());
}

TEST(ObjExport, WritesOneLinePerVertexThenOnePerFaceAndNothingElse) {
  const viewer::Model& model = viewer::BuiltInModel();
  const std::vector<std::string> lines = Lines(platform::ObjText(model));
  // Must hold before the loops index `lines`. The tables count from 1 and the lines from 0, so
  // vertex i is on line i - 1 and face i on line vertexCount + i - 1.
  ASSERT_EQ(lines.size(), static_cast<size_t>(model.vertexCount + model.faceCount));
  for (int i = 1; i <= model.vertexCount; ++i) {
    const std::string& line = lines[static_cast<size_t>(i - 1)];
    SCOPED_TRACE(line);
    std::istringstream fields(line);
    std::string kind, x, y, z, extra;
    fields >> kind >> x >> y >> z;
    EXPECT_EQ(kind, "v");
    EXPECT_FALSE(fields >> extra);
    // Stream extraction skips any run of white space, so the line is rebuilt from its fields to
    // pin single spaces and no trailing blank.
    EXPECT_EQ(line, "v " + x + " " + y + " " + z);
    const viewer::Vec3& v = model.ModelVertices[i];
    // The pairs refer to the strings x, y and z instead of copying them, so those must outlive
    // this array.
    const std::pair<const std::string&, float> coordinates[] = {{x, v.x}, {y, v.y}, {z, v.z}};
    for (const auto& [text, stored] : coordinates) {
      float back = 0;
      ASSERT_TRUE(platform::ReadDecimalFloat(text, back)) << text;
      EXPECT_EQ(std::memcmp(&back, &stored, sizeof back), 0) << text;
      // Reading back exactly is not enough: a number with more digits than it needs would pass the
      // check above but fail here.
      EXPECT_EQ(SignificantDigits(text), ShortestDigits(stored)) << text;
    }
  }
  for (int i = 1; i <= model.faceCount; ++i) {
    const viewer::Face& f = model.ModelFaces[i];
    EXPECT_EQ(
        lines[static_cast<size_t>(model.vertexCount + i - 1)],
        "f " + std::to_string(f[1]) + " " + std::to_string(f[2]) + " " + std::to_string(f[3]));
  }
}

TEST(ObjExport, RoundTripsTheBuiltInModelAndTheFixtureExactly) {
  const TempDir dir;
  const viewer::Model* models[] = {&viewer::BuiltInModel(), &testing_support::FixtureModel()};
  for (const viewer::Model* original : models) {
    std::string error;
    ASSERT_TRUE(platform::WriteObjModel(dir / "model.obj", *original, error)) << error;
    // Both models go to the same name, so the second pass also shows that an existing file is
    // replaced. The listing would reveal a temporary file left beside it.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"model.obj"});
    EXPECT_EQ(testing_support::ReadFileText(dir / "model.obj"), platform::ObjText(*original));
    bool ok = false;
    const auto loaded = Load(dir / "model.obj", error, ok);
    ASSERT_TRUE(ok) << error;
    ExpectSameModel(*loaded, *original);
  }
}

TEST(ObjExport, RoundTripsTheAwkwardSingles) {
  // Negative zero, the smallest subnormal, the largest single, and values whose shortest
  // form needs all nine digits or an exponent.
  auto model = std::make_unique<viewer::Model>();
  model->Resize(3, 1);
  model->ModelVertices[1] = {-0.0f, 1.4e-45f, 3.4028235e38f};
  // The literal 16777217 has no single of its own and is already 16777216 when stored; 123456789
  // likewise becomes 123456792. The comparison at the end is with these stored values, not with
  // the digits written here.
  model->ModelVertices[2] = {0.1f, 16777217.0f, -1.17549435e-38f};
  model->ModelVertices[3] = {1e-10f, 123456789.0f, 0.33333334f};
  // The corners start at 3 so that a writer or reader that sorted or rotated them would be
  // noticed.
  model->ModelFaces[1][1] = 3;
  model->ModelFaces[1][2] = 1;
  model->ModelFaces[1][3] = 2;
  const TempDir dir;
  std::string error;
  ASSERT_TRUE(platform::WriteObjModel(dir / "m.obj", *model, error)) << error;
  bool ok = false;
  const auto loaded = Load(dir / "m.obj", error, ok);
  ASSERT_TRUE(ok) << error;
  ExpectSameModel(*loaded, *model);
}

TEST(ObjExport, FailsWithOneLineAndLeavesNothingInAMissingDirectory) {
  const TempDir dir;
  std::string error;
  // The failed write must not create the missing folder, and its message must name the path asked
  // for.
  EXPECT_FALSE(platform::WriteObjModel(dir / "missing/model.obj", viewer::BuiltInModel(), error));
  EXPECT_NE(error.find("missing/model.obj"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(ObjReader, AcceptsCommentsBlankLinesCrLfGroupsAndCornerSuffixes) {
  const TempDir dir;
  // Line endings change from CRLF to LF partway through, and fields are split by a tab and by two
  // spaces. The reader takes "+1.5" although ReadDecimalFloat refuses a leading plus. The corner
  // suffixes name texture and normal entries that the file does not define, and that is accepted.
  dir.WriteFile("m.obj",
                "# a comment\r\n"
                "\r\n"
                "o thing\r\n"
                "v 1 2 3\r\n"
                "v\t+1.5  -2e1 0.25\r\n"
                "g part\r\n"
                "s off\r\n"
                "v 0 0 0\n"
                "f 1/1/1 2//2 3/3\n"
                "f 3 2 1\n");
  std::string error;
  bool ok = false;
  const auto model = Load(dir / "m.obj", error, ok);
  ASSERT_TRUE(ok) << error;
  ASSERT_EQ(model->vertexCount, 3);
  ASSERT_EQ(model->faceCount, 2);
  EXPECT_EQ(model->ModelVertices[1], (viewer::Vec3{1, 2, 3}));
  EXPECT_EQ(model->ModelVertices[2], (viewer::Vec3{1.5f, -20.0f, 0.25f}));
  EXPECT_EQ(model->ModelFaces[1], (viewer::Face{{1, 2, 3}}));
  EXPECT_EQ(model->ModelFaces[2], (viewer::Face{{3, 2, 1}}));
  // The tables are of the model's size.
  EXPECT_EQ(model->ModelVertices.size(), 3);
  EXPECT_EQ(model->ModelFaces.size(), 2);
}

// Polygons as fans in their written order, every corner form, relative corners, the
// statements passed over, a byte order mark and CRLF, each against the tables it must give.
TEST(ObjReader, ReadsPolygonsAsFansAndEveryCornerForm) {
  struct Case {
    const char* name;
    std::string content;
    int vertices;
    std::vector<viewer::Face> faces;
  };
  // Four vertices, to which the hexagon adds two. The faces' corner numbers follow from this
  // count, including the negative ones.
  const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
  const std::string hexagon = square + "v -1 1 0\nv -1 0 0\n";
  // A polygon of n corners gives n - 2 triangles, all sharing its first written corner: "6 1 2 3 4
  // 5" gives four that start at 6. A negative corner counts back from the vertices read so far:
  // with four read, -4 is 4 - 4 + 1 = 1, and with seven, -1 is 7. A positive corner may name a
  // vertex that comes later, so its existence cannot be settled on the face's own line.
  const Case cases[] = {
      {"a quad", square + "f 1 2 3 4\n", 4, {{{1, 2, 3}}, {{1, 3, 4}}}},
      {"a hexagon",
       hexagon + "f 6 1 2 3 4 5\n",
       6,
       {{{6, 1, 2}}, {{6, 2, 3}}, {{6, 3, 4}}, {{6, 4, 5}}}},
      {"v/vt", square + "vt 0 0\nf 1/1 2/1 3/1\n", 4, {{{1, 2, 3}}}},
      {"v//vn", square + "vn 0 0 1\nf 4//1 1//1 2//1\n", 4, {{{4, 1, 2}}}},
      {"v/vt/vn", square + "f 3/7/9 4/8/9 1/1/1\n", 4, {{{3, 4, 1}}}},
      {"relative corners", square + "f -4 -3 -2 -1\n", 4, {{{1, 2, 3}}, {{1, 3, 4}}}},
      {"relative to the vertices so far",
       "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n" + square + "f -1 -2 -3/2/1\n",
       7,
       {{{1, 2, 3}}, {{7, 6, 5}}}},
      {"statements passed over",
       "mtllib m.mtl\no a\ng b c\ns 1\nusemtl x\nvp 0.5\n" + square +
           "l 1 2\nvt 1 1 0\nvn 1 0 0\n# f 9 9 9\nf 1 2 3\n",
       4,
       {{{1, 2, 3}}}},
      {"a byte order mark and CRLF",
       "\xEF\xBB\xBFv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n",
       3,
       {{{1, 2, 3}}}},
      {"a weight and a colour", "v 0 0 0 1\nv 1 0 0 1 0.5 0.5\nv 0 1 0\nf 1 2 3", 3, {{{1, 2, 3}}}},
      {"a vertex named before it comes", "f 1 2 3\n" + square, 4, {{{1, 2, 3}}}},
  };
  const TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.WriteFile("m.obj", c.content);
    std::string error;
    bool ok = false;
    const auto model = Load(dir / "m.obj", error, ok);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(model->vertexCount, c.vertices);
    // Stops on a wrong count, since the loop below indexes `c.faces` by the model's own number of
    // faces.
    ASSERT_EQ(model->faceCount, static_cast<int>(c.faces.size()));
    for (int f = 1; f <= model->faceCount; ++f) {
      EXPECT_EQ(model->ModelFaces[f], c.faces[static_cast<size_t>(f - 1)]) << "face " << f;
    }
  }
}

// The largest model the 16-bit fields hold is read; one vertex or one triangle more is not.
TEST(ObjReader, TakesTheLargestSizesAndNoMore) {
  std::string vertices;
  for (int i = 0; i < viewer::MaxModelVertices; ++i) vertices += "v 0 0 0\n";
  std::string faces;
  // Each face names 65535, so the highest vertex number has to survive storage as well as the
  // highest count.
  for (int i = 0; i < viewer::MaxModelFaces; ++i) faces += "f 1 2 65535\n";
  const TempDir dir;
  dir.WriteFile("m.obj", vertices + faces);
  std::string error;
  bool ok = false;
  auto model = Load(dir / "m.obj", error, ok);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(model->vertexCount, 65535);
  EXPECT_EQ(model->faceCount, 32767);
  struct Case {
    const char* name;
    std::string content;
    int line;
  };
  // The line "f 1 2 65535" is 12 bytes with its newline, so `substr(12)` drops one face and leaves
  // 32766. The quad then adds two triangles, 32768 in all, and overflows although the file has no
  // more face lines than the limit. The error is expected on the quad's line, 65535 + 32767.
  const Case cases[] = {
      {"a vertex more", vertices + "v 0 0 0\n" + faces, viewer::MaxModelVertices + 1},
      {"a triangle more", vertices + faces + "f 1 2 3\n",
       viewer::MaxModelVertices + viewer::MaxModelFaces + 1},
      {"a quad over the limit", vertices + faces.substr(12) + "f 1 2 3 4\n",
       viewer::MaxModelVertices + viewer::MaxModelFaces},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.WriteFile("m.obj", c.content);
    model = Load(dir / "m.obj", error, ok);
    EXPECT_FALSE(ok);
    // Position 0 means the message must begin with path, line number and reason, not merely
    // contain them.
    EXPECT_EQ(error.find(dir / ("m.obj:" + std::to_string(c.line) + ": more than ")), 0u) << error;
  }
}

TEST(ObjReader, RejectsMalformedMeshesNamingTheLine) {
  const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  struct Case {
    const char* name;
    std::string content;
    std::string where;  // the line the message must name
  };
  // With three vertices read, -4 resolves to 3 - 4 + 1 = 0 and is refused, while -1 and -2 are
  // good. The strings holding NULs carry an explicit length, 10 and 9, because the constructor
  // would otherwise stop at the first NUL. "\x7f" stands apart from "ELF" because E is a
  // hexadecimal digit and would be read into the escape.
  const Case cases[] = {
      {"an empty file", "", ":1: the file is empty"},
      {"no faces", triangle + "# nothing more\n", ":4: the file ends without a face"},
      {"only comments", "# a\n\n# b\n", ":3: the file ends without a face"},
      {"two coordinates", "v 1 2\n", ":1: a vertex needs three"},
      {"five numbers", "v 1 2 3 1 0\n", ":1: a vertex has three"},
      {"not a number", "v 0 0 0\nv 1 x 0\n", ":2: the vertex coordinate \"x\""},
      {"trailing junk in a number", "v 1 2 3q\n", ":1: the vertex coordinate \"3q\""},
      {"not finite", "v nan 0 0\n", ":1: the vertex coordinate \"nan\""},
      {"infinite", "v 0 -inf 0\n", ":1: the vertex coordinate \"-inf\""},
      {"out of the singles' range", "v 1e39 0 0\n", ":1: the vertex coordinate"},
      {"a weight not a number", "v 1 2 3 w\n", ":1: the vertex coordinate \"w\""},
      {"two corners", triangle + "f 1 2\n", ":4: a face needs at least three corners"},
      {"no corners", triangle + "f\n", ":4: a face needs at least three corners"},
      {"corner zero", triangle + "f 0 1 2\n", ":4: the corner \"0\" names no vertex"},
      {"relative before the first vertex", triangle + "f -1 -2 -4\n",
       ":4: the corner \"-4\" names no vertex"},
      {"beyond the vertex numbers", triangle + "f 1 2 65536\n", ":4: the corner \"65536\""},
      {"corner not a number", triangle + "f 1 2 c\n", ":4: the corner \"c\" is not"},
      {"three slashes", triangle + "f 1 2 3/1/1/1\n", ":4: the corner \"3/1/1/1\""},
      {"an empty vertex part", triangle + "f 1 2 /1/1\n", ":4: the corner \"/1/1\""},
      {"a texture part not a number", triangle + "f 1 2 3/x\n", ":4: the corner \"3/x\""},
      {"missing vertex", triangle + "f 1 2 3\nf 1 2 4\n", ":5: a corner names vertex 4"},
      {"an unknown statement", triangle + "curv 0 1 1 2\nf 1 2 3\n", ":4: the statement \"curv\""},
      {"a long statement, quoted short", triangle + std::string(300, 'x') + "\n",
       ":4: the statement \"" + std::string(60, 'x') + "…\""},
      {"binary junk",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0",
                   10),
       ":1: binary data"},
      {"a NUL in a later line", triangle + std::string("f 1 2 3\0\n", 9), ":4: binary data"},
  };
  const TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.WriteFile("bad.obj", c.content);
    auto model = std::make_unique<viewer::Model>();
    model->vertexCount = 7;  // must survive a failed load
    std::string error;
    // Called directly instead of through Load, which makes its own model and could not show that
    // the count set above is left alone.
    EXPECT_FALSE(platform::LoadObjModel(dir / "bad.obj", *model, error));
    EXPECT_EQ(error.find(dir / ("bad.obj" + c.where)), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_LT(error.size(), 200u) << error;
    EXPECT_EQ(model->vertexCount, 7);
  }
}

// Every float is compared bit for bit, so -0 and 0 differ.
TEST(DecimalFloat, ReadsTheNearestSingleSubnormalsIncludedAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool read;
    float value;
  };
  // This is 2^-149, about 1.4013e-45, and half of it is about 7.006e-46. So 8e-46 rounds up to it,
  // while 7e-46 would round to zero and is refused.
  const float smallest = std::nextafter(0.0f, 1.0f);
  // 16777217 and 16777219 both lie half-way between two singles; ties go to the even mantissa, so
  // the first rounds down and the second up. "0e-999" is accepted because its digits are zero,
  // whereas 1e-50 is a nonzero number that would be lost.
  const Case cases[] = {
      {"0", true, 0.0f},
      {"-0", true, -0.0f},
      {"1.5", true, 1.5f},
      {"1.", true, 1.0f},
      {".25", true, 0.25f},
      {"-2E+1", true, -20.0f},
      {"0.1", true, 0.1f},
      {"16777217", true, 16777216.0f},  // half-way: to the even neighbour
      {"16777219", true, 16777220.0f},
      {"3.4028235e38", true, FLT_MAX},
      {"1.17549435e-38", true, FLT_MIN},
      // Subnormals, down to the smallest and what rounds to it.
      {"1.1754942e-38", true, std::nextafter(FLT_MIN, 0.0f)},
      {"1.4e-45", true, smallest},
      {"-1.4e-45", true, -smallest},
      {"8e-46", true, smallest},
      {"0e-999", true, 0.0f},
      // Out of range: too large, or not zero but reads as zero.
      {"3.5e38", false, 0.0f},
      {"-1e39", false, 0.0f},
      {"1e-50", false, 0.0f},
      {"7e-46", false, 0.0f},  // under half the smallest subnormal
      // Not a decimal number of this form.
      {"", false, 0.0f},
      {"-", false, 0.0f},
      {".", false, 0.0f},
      {"+1", false, 0.0f},
      {" 1", false, 0.0f},
      {"1 ", false, 0.0f},
      {"1e", false, 0.0f},
      {"1e+", false, 0.0f},
      {"--1", false, 0.0f},
      {"1,5", false, 0.0f},
      {"0x1p3", false, 0.0f},
      {"inf", false, 0.0f},
      {"nan", false, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A value that no case expects, so that a refused text can be shown to leave the output as it
    // was.
    float value = 42.0f;
    EXPECT_EQ(platform::ReadDecimalFloat(c.text, value), c.read);
    const float want = c.read ? c.value : 42.0f;
    EXPECT_EQ(std::memcmp(&value, &want, sizeof value), 0) << value;
  }
}

TEST(ObjReader, RejectsAMissingFileOrADirectory) {
  const TempDir dir;
  // On POSIX systems a directory can be opened for reading and fails only when read, so the two
  // paths may be refused at different steps. Either way the message must name the path.
  for (const std::string& path : {dir / "none.obj", dir.Path()}) {
    SCOPED_TRACE(path);
    auto model = std::make_unique<viewer::Model>();
    std::string error;
    EXPECT_FALSE(platform::LoadObjModel(path, *model, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
}

}  // namespace
