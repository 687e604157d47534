// Files of the command line: output files that appear whole or not at all, the checks that
// let a run refuse an output path before it has written anything, and whole-file reads.
#pragma once

#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// Thrown out of a run when an output cannot be written: the run stops there. `number` is
// the errno of the failure, 0 when the failure was not the system's.
struct OutputFailure : std::runtime_error {
  explicit OutputFailure(const std::string& what, int number = 0)
      : std::runtime_error(what), number(number) {}
  int number;
};

// Every output file of the program is made, kept and discarded here. A file is written
// unnamed (O_TMPFILE, where the system and the file system have it) and linked into place
// when whole, so that a reader never sees a partial file and a run that is killed, or a
// machine that loses power, leaves nothing behind. Elsewhere it is written under a hidden
// name that says whose it is, .viewer-part-PID-N, and renamed into place; a later run that
// writes into the same directory removes such names of processes that no longer exist.
// A PendingFile that is dropped or fails leaves nothing behind.
class PendingFile {
 public:
  PendingFile() = default;
  ~PendingFile() { Discard(); }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Creates the file for `path`, with the permissions any new file of the user gets. On
  // failure sets `error` to one line.
  bool Open(const std::string& path, std::string& error);

  // Appends bytes. The first failure is kept and reported by Commit; later writes are
  // refused, so a writer can stop at the first false.
  bool Write(const void* data, size_t size);

  // Completes the file and puts it in place of whatever `path` named. On failure sets
  // `error` to one line and drops the file.
  bool Commit(std::string& error);

  // The same, but never over an existing file: when `path` exists (perhaps made a moment
  // ago by another process) sets `exists` and keeps the file for another CommitNewAs.
  bool CommitNewAs(const std::string& path, bool& exists, std::string& error);

  // Drops the file, if any.
  void Discard();

  bool WriteFailed() const { return writeError_ != 0; }
  const std::string& Path() const { return path_; }

 private:
  bool Fail(std::string& error, int number);
  bool Complete(std::string& error);
  bool Link(const std::string& path, bool replace, int& number);

  std::string path_;
  std::string tempPath_;  // empty for an unnamed file
  std::FILE* file_ = nullptr;
  int writeError_ = 0;  // errno of the first failed write
  bool complete_ = false;
};

// The name of this process's temporary files begin with this, then the process id.
inline constexpr const char* kTemporaryPrefix = ".viewer-part-";

// Removes from `dir` the temporary files of processes that no longer exist (see
// PendingFile). Done once per directory by the first PendingFile::Open there.
void RemoveLeftovers(const std::string& dir);

// A standard descriptor (0, 1 or 2) that is closed at start is opened on /dev/null, so that
// no file the program opens takes its number and receives what was meant for the stream.
// Opened for the other direction than the stream's, so that the stream still fails as a
// closed one does (EBADF), and the program reports it. Under node, whose host has done the
// same, the streams the host found closed are closed for the program.
void KeepStandardDescriptors();

// A hold on a directory that one run at a time may have, released when the process ends
// however it ends: natively a lock on the directory itself, which the system drops with the
// process; under node, which has none, a file .viewer-part-PID-lock in it, removed at the
// end and, after a kill, by the next run there (RemoveLeftovers).
class DirectoryLock {
 public:
  DirectoryLock() = default;
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // Fails, setting `error` to one line, while another process holds `dir`. `what` names the
  // option in the message.
  bool Lock(const std::string& what, const std::string& dir, std::string& error);

 private:
  int fd_ = -1;
  std::string lockFile_;  // under node
};

// Whether `dir`/`name` could be unlinked now: a regular file or a link (never a directory),
// in a directory the process may change, and not kept by a sticky directory for its owner.
// Sets `error` to one line naming the file when not.
bool CheckRemovable(const std::string& what, const std::string& dir, const std::string& name,
                    std::string& error);

// The system's description of an error number: the same words on every build.
std::string SystemReason(int number);

// Checks that `path` could be created or replaced as a regular file: it is not a directory,
// its name is within the system's limit, and a file can be made in its directory (tried:
// an unnamed one, or one removed at once). Leaves nothing. `what` names the option in the
// message, e.g. "--gif".
bool CheckOutputFile(const std::string& what, const std::string& path, std::string& error);

// Checks that `path` is a directory a file can be made in, or could be created as one (a
// directory can be made in its parent). Leaves nothing. Sets `exists` to whether the directory is
// already there.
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
