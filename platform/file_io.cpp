#include "platform/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string Reason(int number) {
  return std::strerror(number);
}

// The directory a path names a file in: "." for a bare file name.
std::string DirectoryOf(const std::string& path) {
  const std::string parent = fs::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

// mkstemp creates files readable by the owner only; the finished file should carry the
// permissions any other new file of the user gets.
mode_t NewFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// Whether `dir` can take new entries. An error names the directory and why not.
bool CheckWritableDirectory(const std::string& what, const std::string& dir, std::string& error) {
  struct stat info {};
  if (stat(dir.c_str(), &info) != 0) {
    error =
        what + ": directory " + dir + (errno == ENOENT ? " does not exist" : ": " + Reason(errno));
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    error = what + ": " + dir + " is not a directory";
    return false;
  }
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    error = what + ": directory " + dir + " is not writable: " + Reason(errno);
    return false;
  }
  return true;
}

}  // namespace

bool PendingFile::Open(const std::string& path, std::string& error) {
  Discard();
  const fs::path target(path);
  if (target.filename().empty()) {
    error = "cannot write " + path + ": no file name";
    return false;
  }
  // Hidden, and unique, so that a directory being watched or listed shows only whole files.
  std::string pattern =
      (fs::path(DirectoryOf(path)) / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    error = "cannot write " + path + ": " + Reason(errno);
    return false;
  }
  tempPath_.assign(name.data());
  path_ = path;
  writeError_ = 0;
  if (fchmod(fd, NewFileMode()) != 0 || (file_ = fdopen(fd, "wb")) == nullptr) {
    const int number = errno;
    close(fd);
    unlink(tempPath_.c_str());
    tempPath_.clear();
    error = "cannot write " + path + ": " + Reason(number);
    return false;
  }
  return true;
}

bool PendingFile::Write(const void* data, size_t size) {
  if (file_ == nullptr || writeError_ != 0) return false;
  if (size == 0) return true;
  if (std::fwrite(data, 1, size, file_) != size) {
    writeError_ = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

bool PendingFile::Fail(std::string& error, int number) {
  error = "cannot write " + path_ + ": " + Reason(number);
  Discard();
  return false;
}

bool PendingFile::Commit(std::string& error) {
  if (file_ == nullptr) {
    error = "cannot write " + path_ + ": the file was not opened";
    return false;
  }
  if (writeError_ != 0) return Fail(error, writeError_);
  // A full disk can show itself only when the buffered tail is written, or at close.
  if (std::fflush(file_) != 0) return Fail(error, errno);
  std::FILE* file = file_;
  file_ = nullptr;
  if (std::fclose(file) != 0) return Fail(error, errno);
  if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) return Fail(error, errno);
  tempPath_.clear();
  return true;
}

void PendingFile::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!tempPath_.empty()) {
    unlink(tempPath_.c_str());
    tempPath_.clear();
  }
}

bool CheckOutputFile(const std::string& what, const std::string& path, std::string& error) {
  if (path.empty()) {
    error = what + ": the path is empty";
    return false;
  }
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      error = what + ": " + path + " is a directory";
      return false;
    }
    if (!S_ISREG(info.st_mode)) {
      error = what + ": " + path + " is not a regular file";
      return false;
    }
  } else if (errno != ENOENT) {
    error = what + ": " + path + ": " + Reason(errno);
    return false;
  }
  if (fs::path(path).filename().empty()) {
    error = what + ": " + path + " names a directory, not a file";
    return false;
  }
  return CheckWritableDirectory(what, DirectoryOf(path), error);
}

bool CheckOutputDirectory(const std::string& what, const std::string& path, bool& exists,
                          std::string& error) {
  exists = false;
  if (path.empty()) {
    error = what + ": the path is empty";
    return false;
  }
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) {
      error = what + ": " + path + " exists and is not a directory";
      return false;
    }
    exists = true;
    return CheckWritableDirectory(what, path, error);
  }
  if (errno != ENOENT) {
    error = what + ": " + path + ": " + Reason(errno);
    return false;
  }
  // Only the last level is created: a mistyped parent should not grow a tree of directories.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::string parent = fs::path(trimmed).parent_path().string();
  if (parent.empty()) parent = ".";
  return CheckWritableDirectory(what, parent, error);
}

bool NamesLike(const std::string& dir, const std::string& prefix, const std::string& suffix,
               std::vector<std::string>& names, std::string& error) {
  names.clear();
  std::error_code failure;
  for (fs::directory_iterator it(dir, failure), end; !failure && it != end; it.increment(failure)) {
    const std::string name = it->path().filename().string();
    if (name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) &&
        name.ends_with(suffix)) {
      names.push_back(name);
    }
  }
  if (failure) {
    error = "cannot list " + dir + ": " + failure.message();
    names.clear();
    return false;
  }
  std::sort(names.begin(), names.end());
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& text, std::string& error) {
  text.clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot read " + path + ": " + Reason(errno);
    return false;
  }
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    if (text.size() + got > kMaxReadBytes) {
      std::fclose(file);
      text.clear();
      error =
          "cannot read " + path + ": larger than " + std::to_string(kMaxReadBytes >> 20) + " MiB";
      return false;
    }
    text.append(buffer, got);
  }
  // A directory opens for reading and fails at the first read.
  const bool failed = std::ferror(file) != 0;
  const int number = errno;
  std::fclose(file);
  if (failed) {
    text.clear();
    error = "cannot read " + path + ": " + Reason(number);
    return false;
  }
  return true;
}

std::string OneLine(std::string text) {
  for (char& c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Line breaks become spaces; other control characters, which a terminal might act on,
    // are shown as '?'.
    if (c == '\n' || c == '\r') {
      c = ' ';
    } else if (u < 0x20 || u == 0x7f) {
      c = '?';
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace platform
