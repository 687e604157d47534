#include "platform/obj_mesh.h"

#include <charconv>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/decimal_float.h"
#include "platform/file_io.h"

namespace platform {
namespace {

void AppendFloat(std::string& out, float value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    if (end > i) fields.push_back(line.substr(i, end - i));
    i = end;
  }
  return fields;
}

bool ParseCoordinate(std::string_view text, float& value) {
  const char* end = text.data() + text.size();
  // The reader takes no leading '+', which OBJ writers do emit.
  const char* begin = text.data();
  if (begin != end && *begin == '+') ++begin;
  return ReadDecimalFloat(std::string_view(begin, static_cast<size_t>(end - begin)), value);
}

bool ParseCorner(std::string_view text, int& vertex) {
  const std::string_view number = text.substr(0, text.find('/'));
  const char* end = number.data() + number.size();
  const auto result = std::from_chars(number.data(), end, vertex);
  return result.ec == std::errc() && result.ptr == end && !number.empty();
}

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
  for (int i = 1; i <= model.faceCount; ++i) {
    const viewer::Face& f = model.ModelFaces[i];
    text += "f " + std::to_string(f[1]) + ' ' + std::to_string(f[2]) + ' ' + std::to_string(f[3]) +
            '\n';
  }
  return text;
}

bool WriteObjModel(const std::string& path, const viewer::Model& model, std::string& error) {
  PendingFile file;
  if (!file.Open(path, error)) return false;
  const std::string text = ObjText(model);
  file.Write(text.data(), text.size());
  return file.Commit(error);
}

bool LoadObjModel(const std::string& path, viewer::Model& model, std::string& error) {
  std::string text;
  if (!ReadWholeFile(path, text, error)) return false;
  std::istringstream content(text);
  viewer::Model loaded{};
  std::string line;
  int lineNumber = 0;
  int highestCorner = 0;
  int highestCornerLine = 0;
  auto fail = [&](const std::string& what) {
    error = path + ":" + std::to_string(lineNumber) + ": " + what;
    return false;
  };
  while (std::getline(content, line)) {
    ++lineNumber;
    const std::vector<std::string_view> fields = Fields(line);
    if (fields.empty() || fields[0].front() == '#') continue;
    const std::string_view kind = fields[0];
    if (kind == "v") {
      if (fields.size() != 4) return fail("a vertex needs exactly three coordinates");
      if (loaded.vertexCount == viewer::VertexCount) {
        return fail("more than " + std::to_string(viewer::VertexCount) + " vertices");
      }
      viewer::Vec3 v;
      if (!ParseCoordinate(fields[1], v.x) || !ParseCoordinate(fields[2], v.y) ||
          !ParseCoordinate(fields[3], v.z)) {
        return fail("a vertex coordinate is not a finite number");
      }
      loaded.ModelVertices[++loaded.vertexCount] = v;
    } else if (kind == "f") {
      if (fields.size() != 4) return fail("a face needs exactly three corners");
      if (loaded.faceCount == viewer::FaceCount) {
        return fail("more than " + std::to_string(viewer::FaceCount) + " faces");
      }
      viewer::Face face;
      for (int c = 1; c <= 3; ++c) {
        int vertex = 0;
        if (!ParseCorner(fields[static_cast<size_t>(c)], vertex) || vertex < 1 ||
            vertex > viewer::VertexCount) {
          return fail("a face corner is not a vertex number from 1 to " +
                      std::to_string(viewer::VertexCount));
        }
        face[c] = static_cast<uint16_t>(vertex);
        if (vertex > highestCorner) {
          highestCorner = vertex;
          highestCornerLine = lineNumber;
        }
      }
      loaded.ModelFaces[++loaded.faceCount] = face;
    } else if (kind != "o" && kind != "g" && kind != "s" && kind != "usemtl" && kind != "mtllib") {
      return fail("unsupported statement \"" + std::string(kind) + "\"");
    }
  }
  if (highestCorner > loaded.vertexCount) {
    lineNumber = highestCornerLine;
    return fail("a face names vertex " + std::to_string(highestCorner) + " of " +
                std::to_string(loaded.vertexCount));
  }
  model = loaded;
  return true;
}

}  // namespace platform
