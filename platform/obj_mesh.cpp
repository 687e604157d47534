/*
 * Converts between OBJ text and the model's 1-based arrays of vertices and triangles. Writing
 * builds the whole text and commits it through a pending file. Reading goes line by line through a
 * Reader, which collects vertices, splits polygons into triangles, and stops at the first error,
 * recorded with its line number. Vertex numbers above those read so far are let through and
 * settled once all lines are in, because a face may precede its vertices. The caller's model is
 * replaced only after the text has passed every check.
 */
#include "platform/obj_mesh.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/decimal_float.h"
#include "platform/file_io.h"
#include "platform/quoting.h"
#include "viewer/fit.h"

namespace platform {
namespace {

// With no precision given, to_chars writes the shortest text that still identifies the exact
// float, whatever the locale: 0.1f becomes 0.1. The longest such text is well under 32 characters.
void AppendFloat(std::string& out, float value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

// Fields separated by blanks; a CR before the line's end counts as one.
void SplitFields(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    if (end > i) fields.push_back(line.substr(i, end - i));
    i = end;
  }
}

// The same reader on every standard library (not all have a float std::from_chars), given
// the number without the leading '+' that OBJ writers emit.
bool ParseCoordinate(std::string_view text, float& value) {
  const char* end = text.data() + text.size();
  const char* begin = text.data();
  if (begin != end && *begin == '+') ++begin;
  return ReadDecimalFloat(std::string_view(begin, static_cast<size_t>(end - begin)), value);
}

// Takes a leading minus but no plus. The end test refuses trailing characters, as in "3x", and a
// number too large for long comes back as an error code.
bool ParseIndex(std::string_view text, long& value) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// Bytes no OBJ text holds: the control characters other than tab, CR and LF (a NUL most
// often, in a binary file).
bool IsBinary(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f;
}

struct Reader {
  const std::string& name;
  std::vector<viewer::Vec3> vertices;
  std::vector<viewer::Face> faces;
  std::vector<long> corners;  // the face being read, as vertex numbers from 1
  int line = 0;
  std::string error;

  bool Fail(const std::string& what) {
    error = name + ":" + std::to_string(line) + ": " + what;
    return false;
  }

  bool Vertex(const std::vector<std::string_view>& fields) {
    if (fields.size() < 4) return Fail("a vertex needs three coordinates (v x y z)");
    // The keyword is field 0, so 4 fields are x y z, 5 add a weight and 7 a colour. The extra
    // numbers are parsed below as well, so a malformed one is an error, and then dropped.
    if (fields.size() != 4 && fields.size() != 5 && fields.size() != 7) {
      return Fail("a vertex has three coordinates, a weight and a colour at the most");
    }
    float xyz[3];
    for (size_t i = 1; i < fields.size(); ++i) {
      float ignored = 0.0f;
      if (!ParseCoordinate(fields[i], i <= 3 ? xyz[i - 1] : ignored)) {
        return Fail("the vertex coordinate " + QuotedInput(fields[i]) +
                    " is not a finite number a single can hold");
      }
    }
    if (vertices.size() == viewer::MaxModelVertices) {
      return Fail("more than " + std::to_string(viewer::MaxModelVertices) +
                  " vertices, the most a face's 16-bit vertex numbers can name");
    }
    vertices.push_back(viewer::Vec3{xyz[0], xyz[1], xyz[2]});
    return true;
  }

  // A corner v, v/vt, v//vn or v/vt/vn, as the number of its vertex counted from 1.
  bool Corner(std::string_view field, long& vertex) {
    const size_t slash = field.find('/');
    const std::string_view number = field.substr(0, slash);
    // For "7//9" number is 7, rest is "/9" and second is 0, so the texture is empty, which is
    // allowed only when a second slash follows: "7/" is refused. Texture and normal numbers need
    // only be well formed; their values are dropped.
    bool formed = ParseIndex(number, vertex);
    if (formed && slash != std::string_view::npos) {
      const std::string_view rest = field.substr(slash + 1);
      const size_t second = rest.find('/');
      long other = 0;
      const std::string_view texture = rest.substr(0, second);
      formed = second == std::string_view::npos ? ParseIndex(texture, other)
                                                : (texture.empty() || ParseIndex(texture, other)) &&
                                                      ParseIndex(rest.substr(second + 1), other);
    }
    if (!formed)
      return Fail("the corner " + QuotedInput(field) + " is not v, v/vt, v//vn or v/vt/vn");
    const long count = static_cast<long>(vertices.size());
    // Resolved now, since the count grows with later vertices. With 8 read, -8 becomes 1, while -9
    // becomes 0 and is refused below.
    if (vertex < 0) vertex += count + 1;  // -1 is the last vertex read so far
    // A positive number beyond the count passes, as its vertex may still come; ParseObjModel
    // checks it at the end. The upper limit keeps the number within the 16 bits a face stores.
    if (vertex < 1 || vertex > viewer::MaxModelVertices) {
      return Fail("the corner " + QuotedInput(field) + " names no vertex (there are " +
                  std::to_string(count) + " so far)");
    }
    return true;
  }

  bool Polygon(const std::vector<std::string_view>& fields) {
    if (fields.size() < 4) return Fail("a face needs at least three corners");
    corners.clear();
    for (size_t i = 1; i < fields.size(); ++i) {
      long vertex = 0;
      if (!Corner(fields[i], vertex)) return false;
      corners.push_back(vertex);
    }
    // At least three corners are in, so this cannot wrap. The limit is checked for the whole
    // polygon before any of its triangles is stored.
    const size_t triangles = corners.size() - 2;
    if (faces.size() + triangles > viewer::MaxModelFaces) {
      return Fail("more than " + std::to_string(viewer::MaxModelFaces) +
                  " triangles, the most the program's 16-bit count of faces holds");
    }
    // A fan around the first corner, in the order given, so the winding stays: corners 5 6 7 8
    // become 5 6 7 and 5 7 8.
    for (size_t k = 2; k < corners.size(); ++k) {
      viewer::Face face;
      face[1] = static_cast<uint16_t>(corners[0]);
      face[2] = static_cast<uint16_t>(corners[k - 1]);
      face[3] = static_cast<uint16_t>(corners[k]);
      faces.push_back(face);
    }
    return true;
  }

  bool Line(std::string_view text, std::vector<std::string_view>& fields) {
    SplitFields(text, fields);
    if (fields.empty() || fields[0].front() == '#') return true;
    const std::string_view kind = fields[0];
    if (kind == "v") return Vertex(fields);
    if (kind == "f") return Polygon(fields);
    // Recognised but carrying nothing the model keeps, so their fields are not looked at; a
    // statement outside this list stops the read instead of being lost silently.
    for (const std::string_view passed :
         {"vt", "vn", "vp", "l", "o", "g", "s", "usemtl", "mtllib"}) {
      if (kind == passed) return true;
    }
    return Fail("the statement " + QuotedInput(kind) + " is not one of a polygon mesh (v, f)");
  }
};

}  // namespace

std::string ObjText(const viewer::Model& model) {
  std::string text;
  text.reserve(static_cast<size_t>(model.vertexCount) * 40 +
               static_cast<size_t>(model.faceCount) * 20);
  for (int i = 1; i <= model.vertexCount; ++i) {
    const viewer::Vec3& v = model.ModelVertices[i];
    text += "v ";
    AppendFloat(text, v.x);
    text += ' ';
    AppendFloat(text, v.y);
    text += ' ';
    AppendFloat(text, v.z);
    text += '\n';
  }
  // The model's slots count from 1, as OBJ does, so the vertex numbers go out unchanged.
  for (int i = 1; i <= model.faceCount; ++i) {
    const viewer::Face& f = model.ModelFaces[i];
    text += "f " + std::to_string(f[1]) + ' ' + std::to_string(f[2]) + ' ' + std::to_string(f[3]) +
            '\n';
  }
  return text;
}

// A path that cannot be opened fails before the text is built. The write's own outcome is not
// looked at here: success is what Commit reports.
bool WriteObjModel(const std::string& path, const viewer::Model& model, std::string& error) {
  PendingFile file;
  if (!file.Open(path, error)) return false;
  const std::string text = ObjText(model);
  file.Write(text.data(), text.size());
  return file.Commit(error);
}

bool ParseObjModel(std::string_view text, const std::string& name, viewer::Model& model,
                   std::string& error) {
  Reader reader{name, {}, {}, {}, 0, {}};
  if (text.empty()) {
    error = name + ":1: the file is empty, not an OBJ mesh";
    return false;
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // A binary file is named as such, whatever its first bytes happen to look like.
  const auto binary = std::find_if(text.begin(), text.end(),
                                   [](char c) { return IsBinary(static_cast<unsigned char>(c)); });
  if (binary != text.end()) {
    const auto line = 1 + std::count(text.begin(), binary, '\n');
    error = name + ":" + std::to_string(line) + ": binary data (a control character), not OBJ text";
    return false;
  }
  std::vector<std::string_view> fields;
  // The corner of the highest vertex number, for a face naming a vertex that never comes.
  long highest = 0;
  int highestLine = 0;
  while (!text.empty()) {
    ++reader.line;
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Only the triangles this line added are examined, so their corners can be tied to its number
    // without going over earlier faces again.
    const size_t before = reader.faces.size();
    if (!reader.Line(line, fields)) {
      error = reader.error;
      return false;
    }
    for (size_t f = before; f < reader.faces.size(); ++f) {
      for (int k = 1; k <= 3; ++k) {
        if (reader.faces[f][k] > highest) {
          highest = reader.faces[f][k];
          highestLine = reader.line;
        }
      }
    }
  }
  if (highest > static_cast<long>(reader.vertices.size())) {
    error = name + ":" + std::to_string(highestLine) + ": a corner names vertex " +
            std::to_string(highest) + ", but the file has " +
            std::to_string(reader.vertices.size()) + " vertices";
    return false;
  }
  if (reader.faces.empty()) {
    error = name + ":" + std::to_string(reader.line) + ": the file ends without a face (f line)";
    return false;
  }
  viewer::Model loaded;
  loaded.Resize(static_cast<int>(reader.vertices.size()), static_cast<int>(reader.faces.size()));
  for (int i = 1; i <= loaded.vertexCount; ++i) {
    loaded.ModelVertices[i] = reader.vertices[static_cast<size_t>(i - 1)];
  }
  for (int i = 1; i <= loaded.faceCount; ++i) {
    loaded.ModelFaces[i] = reader.faces[static_cast<size_t>(i - 1)];
  }
  model = std::move(loaded);
  return true;
}

bool LoadObjModel(const std::string& path, viewer::Model& model, std::string& error) {
  std::string text;
  if (!ReadWholeFile(path, text, error)) return false;
  return ParseObjModel(text, path, model, error);
}

bool ModelForRun(const std::string& path, bool fit, viewer::Model& model, std::string& error) {
  if (path.empty()) {
    model = viewer::BuiltInModel();
  } else if (!LoadObjModel(path, model, error)) {
    return false;
  }
  // The model has already been replaced when the fit fails, so the caller must go by the result,
  // not by the model. Without fit the vertices stay as loaded.
  if (fit && !viewer::FitModel(model)) {
    error = "--fit: " + (path.empty() ? std::string("the model") : path) +
            " has no extent: all the vertices its faces use are one point";
    return false;
  }
  return true;
}

}  // namespace platform
