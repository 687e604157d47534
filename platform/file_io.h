// Files of the command line: output files that appear whole or not at all, the checks that
// let a run refuse an output path before it has written anything, and whole-file reads.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// A file that is written under a hidden temporary name in the directory of its destination
// and renamed onto the destination by Commit. A reader never sees a partial file, and a
// PendingFile that is dropped or fails leaves nothing behind.
class PendingFile {
 public:
  PendingFile() = default;
  ~PendingFile() { Discard(); }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Creates the temporary file for `path`. On failure sets `error` to one line.
  bool Open(const std::string& path, std::string& error);

  // Appends bytes. The first failure is kept and reported by Commit; later writes are
  // refused, so a writer can stop at the first false.
  bool Write(const void* data, size_t size);

  // Completes the file and renames it into place. On failure sets `error` to one line and
  // removes the temporary file.
  bool Commit(std::string& error);

  // Removes the temporary file, if any.
  void Discard();

  bool WriteFailed() const { return writeError_ != 0; }
  const std::string& Path() const { return path_; }

 private:
  bool Fail(std::string& error, int number);

  std::string path_;
  std::string tempPath_;
  std::FILE* file_ = nullptr;
  int writeError_ = 0;  // errno of the first failed write
};

// Checks that `path` could be created or replaced as a regular file: it is not a directory
// and its directory exists and is writable. Creates nothing. `what` names the option in the
// message, e.g. "--gif".
bool CheckOutputFile(const std::string& what, const std::string& path, std::string& error);

// Checks that `path` is a writable directory or could be created as one (its parent exists
// and is writable). Creates nothing. Sets `exists` to whether the directory is already there.
bool CheckOutputDirectory(const std::string& what, const std::string& path, bool& exists,
                          std::string& error);

// The names in `dir` that match `prefix`*`suffix` (hidden temporary files do not), sorted.
// On failure sets `error` to one line.
bool NamesLike(const std::string& dir, const std::string& prefix, const std::string& suffix,
               std::vector<std::string>& names, std::string& error);

// Files read whole are small (key scripts, meshes): a larger one, or an endless stream such
// as a device, is refused rather than read until memory runs out.
inline constexpr size_t kMaxReadBytes = size_t{16} << 20;

// Reads the whole file at `path` into `text`, at most kMaxReadBytes. On failure sets `error`
// to one line naming the file and the reason.
bool ReadWholeFile(const std::string& path, std::string& text, std::string& error);

// A message as one line of standard error: the line breaks of a quoted argument or path
// become spaces, and any other control character a '?'.
std::string OneLine(std::string text);

}  // namespace platform
