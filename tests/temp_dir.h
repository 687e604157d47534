// A scratch directory for one test, removed with everything in it when the test ends.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

class TempDir {
 public:
  TempDir() {
#if defined(_WIN32)
    // No mkdtemp: a new name under the user's temporary folder, made or tried again.
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    static unsigned count = 0;
    for (int attempt = 0; attempt < 1000 && path_.empty(); ++attempt) {
      const std::filesystem::path name =
          base / ("viewer-test-" + std::to_string(std::rand()) + "-" + std::to_string(++count));
      std::error_code failure;
      if (std::filesystem::create_directory(name, failure)) path_ = name.generic_string();
    }
    if (path_.empty()) throw std::runtime_error("cannot make a temporary folder");
#else
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/viewer-test-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
#endif
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const {
    return path_;
  }
  std::string operator/(const std::string& name) const {
    return path_ + "/" + name;
  }

  // Every entry below the directory, hidden ones included, as sorted relative paths.
  std::vector<std::string> Entries() const {
    return EntriesOf(path_);
  }

  static std::vector<std::string> EntriesOf(const std::string& dir) {
    std::vector<std::string> entries;
    // Lexically: a running program's temporary file can be renamed away between the
    // listing and a look at the disk, which std::filesystem::relative would take.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      entries.push_back(entry.path().lexically_relative(dir).generic_string());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  void WriteFile(const std::string& name, const std::string& content) const {
    std::ofstream out(*this / name, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + name);
  }

 private:
  std::string path_;
};

}  // namespace testing_support
