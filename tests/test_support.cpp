#include "test_support.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace testing_support {

std::string DataPath(const std::string& relative) {
  return std::string(VIEWER_TEST_DATA) + "/" + relative;
}

std::vector<unsigned char> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::string ReadFileText(const std::string& path) {
  const std::vector<unsigned char> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

namespace {

float ParseFloat(const std::string& text) {
  float value = 0.0f;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc()) throw std::runtime_error("bad number " + text);
  return value;
}

viewer::Model LoadFixture() {
  viewer::Model model{};
  std::istringstream in(ReadFileText(DataPath("golden/fixture.obj")));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "v") {
      std::string x, y, z;
      fields >> x >> y >> z;
      model.ModelVertices[++model.vertexCount] = {ParseFloat(x), ParseFloat(y), ParseFloat(z)};
    } else if (kind == "f") {
      viewer::Face& face = model.ModelFaces[++model.faceCount];
      fields >> face[1] >> face[2] >> face[3];
    }
  }
  return model;
}

}  // namespace

const viewer::Model& FixtureModel() {
  static const viewer::Model model = LoadFixture();
  return model;
}

}  // namespace testing_support
