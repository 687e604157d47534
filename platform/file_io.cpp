#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "platform/system.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string Reason(int number) {
  return SystemReason(number);
}

// The directory a path names a file in: "." for a bare file name.
std::string DirectoryOf(const std::string& path) {
  const std::string parent = fs::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

#if defined(__EMSCRIPTEN__)
// The program runs inside its host's process (viewer-cli.js): the host's id is the one that
// tells its files apart, and the host's system answers whether a process is alive.
// clang-format off
EM_JS(int, viewer_host_process_id, (), { return process.pid; });
EM_JS(int, viewer_host_process_alive, (int pid), {
  try {
    process.kill(pid, 0);
    return 1;
  } catch (e) {
    return e.code === 'EPERM' ? 1 : 0;
  }
});
// The streams the host found closed when it started (viewer-cli.js) are closed here too,
// so that writing to them fails as natively.
EM_JS(void, viewer_host_close_streams, (), {
  var closed = Module.viewerClosedStreams;
  if (!closed) return;
  for (var i = 0; i < closed.length; ++i) FS.closeStream(closed[i]);
});
// The host's file system takes every file it opens for one that can seek, and reads at the
// position it keeps: a pipe or FIFO is read in turn instead.
EM_JS(void, viewer_host_read_in_turn, (int fd), {
  var stream = FS.streams[fd];
  if (stream && stream.nfd !== undefined && !require('fs').fstatSync(stream.nfd).isFile()) {
    stream.seekable = false;
  }
});
// The names in a folder, '/' between them, from the host's own listing: the runtime's
// readdir looks each entry up as it reads it, and an entry another run removes meanwhile
// ends its listing early without an error (which hid a busy run's lock). The bytes needed,
// or -1 when the folder cannot be listed.
EM_JS(int, viewer_host_list_names, (const char* dir, char* buffer, int size), {
  var text;
  try {
    text = require('fs').readdirSync(UTF8ToString(dir)).join('/');
  } catch (e) {
    return -1;
  }
  var need = lengthBytesUTF8(text) + 1;
  if (need <= size) stringToUTF8(text, buffer, size);
  return need;
});
// clang-format on
long ProcessId() {
  return viewer_host_process_id();
}
bool ProcessAlive(long pid) {
  return viewer_host_process_alive(static_cast<int>(pid)) != 0;
}
#else
long ProcessId() {
  return os::ProcessId();
}
bool ProcessAlive(long pid) {
  return os::ProcessAlive(pid);
}
#endif

// Files named by this process are told apart by a count.
std::string TemporaryName(const std::string& dir) {
  static unsigned long count = 0;
  return (fs::path(dir) /
          (kTemporaryPrefix + std::to_string(ProcessId()) + "-" + std::to_string(++count)))
      .string();
}

// Creates a new file under a temporary name in `dir`; -1 with errno set when it cannot.
int CreateTemporary(const std::string& dir, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = TemporaryName(dir);
    const int fd = os::CreateNewFile(name);
    if (fd >= 0 || errno != EEXIST) return fd;  // EEXIST: an earlier process with our id
  }
  errno = EEXIST;
  return -1;
}

// An unnamed file in `dir`; -1 with errno set when it cannot be made, errno 0 when the
// system or the file system cannot make one at all.
int CreateUnnamed(const std::string& dir) {
#if defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)
  const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) return fd;
  // A kernel without O_TMPFILE sees O_DIRECTORY and answers EISDIR; a file system without
  // it answers EOPNOTSUPP.
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOSYS) errno = 0;
  return -1;
#else
  (void)dir;
  errno = 0;
  return -1;
#endif
}

// Whether a file can be made in `dir`, found by making one that is never seen (or gone at
// once); 0, or the errno of the failure.
int ProbeDirectory(const std::string& dir) {
  int fd = CreateUnnamed(dir);
  if (fd >= 0) {
    close(fd);
    return 0;
  }
  if (errno != 0) return errno;
  std::string name;
  fd = CreateTemporary(dir, name);
  if (fd < 0) return errno;
  close(fd);
  unlink(name.c_str());
  return 0;
}

void RemoveLeftoversOnce(const std::string& dir) {
  static std::set<std::string> cleaned;
  if (cleaned.insert(dir).second) RemoveLeftovers(dir);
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
  // Tried, not judged from the permissions: root may write where the bits say no, and no
  // one where the file system refuses (/proc, a read-only mount, another host's rules).
  if (const int number = ProbeDirectory(dir); number != 0) {
    error = what + ": directory " + dir + " is not writable: " + Reason(number);
    return false;
  }
  return true;
}

}  // namespace

namespace {

// The names in `dir`; false when it cannot be listed. A listing that fails part-way, as one
// can while another run's files come and go, is read again.
bool NamesIn(const std::string& dir, std::vector<std::string>& names) {
#if defined(__EMSCRIPTEN__)
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const int need =
        viewer_host_list_names(dir.c_str(), buffer.data(), static_cast<int>(buffer.size()));
    if (need < 0) return false;
    if (static_cast<size_t>(need) <= buffer.size()) break;
    buffer.resize(static_cast<size_t>(need));
  }
  names.clear();
  std::string_view rest(buffer.data());
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    names.emplace_back(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return true;
#else
  for (int attempt = 0; attempt < 100; ++attempt) {
    names.clear();
    std::error_code failure;
    fs::directory_iterator it(dir, failure), end;
    for (; !failure && it != end; it.increment(failure)) {
      names.push_back(it->path().filename().string());
    }
    if (!failure) return true;
  }
  return false;
#endif
}

}  // namespace

void RemoveLeftovers(const std::string& dir) {
  const std::string prefix = kTemporaryPrefix;
  std::vector<std::string> names;
  NamesIn(dir, names);
  for (const std::string& name : names) {
    if (!name.starts_with(prefix)) continue;
    const size_t digits = name.find('-', prefix.size());
    if (digits == std::string::npos || digits == prefix.size()) continue;
    const std::string id = name.substr(prefix.size(), digits - prefix.size());
    if (!std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        id.size() > 9) {
      continue;
    }
    const long pid = std::strtol(id.c_str(), nullptr, 10);
    if (pid != ProcessId() && !ProcessAlive(pid)) unlink((fs::path(dir) / name).string().c_str());
  }
}

bool PendingFile::Open(const std::string& path, std::string& error) {
  Discard();
  if (fs::path(path).filename().empty()) {
    error = "cannot write " + path + ": no file name";
    return false;
  }
  const std::string dir = DirectoryOf(path);
  RemoveLeftoversOnce(dir);
  int fd = CreateUnnamed(dir);
  if (fd < 0 && errno == 0) fd = CreateTemporary(dir, tempPath_);
  if (fd < 0) {
    const int number = errno;
    tempPath_.clear();
    error = "cannot write " + path + ": " + Reason(number);
    return false;
  }
  path_ = path;
  writeError_ = 0;
  complete_ = false;
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int number = errno;
    close(fd);
    Discard();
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

// Everything written reaches the file: a full disk can show itself only when the buffered
// tail is written.
bool PendingFile::Complete(std::string& error) {
  if (file_ == nullptr) {
    error = "cannot write " + path_ + ": the file was not opened";
    return false;
  }
  if (complete_) return true;
  if (writeError_ != 0) return Fail(error, writeError_);
  if (std::fflush(file_) != 0) return Fail(error, errno);
  complete_ = true;
  return true;
}

bool PendingFile::Link(const std::string& path, bool replace, int& number) {
  if (!tempPath_.empty()) {
    if (!os::PlaceFile(tempPath_, path, replace, number)) return false;
    tempPath_.clear();
    return true;
  }
#if defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)
  const std::string self = "/proc/self/fd/" + std::to_string(fileno(file_));
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  number = errno;
  if (number != EEXIST || !replace) return false;
  // An existing file is replaced at once, by a rename from a name of our own: a reader sees
  // the old file or the new one, never none.
  std::string temporary;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = TemporaryName(DirectoryOf(path));
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      if (std::rename(temporary.c_str(), path.c_str()) == 0) return true;
      number = errno;
      unlink(temporary.c_str());
      return false;
    }
    number = errno;
    if (number != EEXIST) return false;
  }
  return false;
#else
  number = EINVAL;  // no unnamed files here (CreateUnnamed)
  return false;
#endif
}

bool PendingFile::Commit(std::string& error) {
  if (!Complete(error)) return false;
  int number = 0;
  if (!Link(path_, /*replace=*/true, number)) return Fail(error, number);
  std::FILE* file = file_;
  file_ = nullptr;
  if (std::fclose(file) != 0) {
    number = errno;
    unlink(path_.c_str());
    return Fail(error, number);
  }
  return true;
}

bool PendingFile::CommitNewAs(const std::string& path, bool& exists, std::string& error) {
  exists = false;
  if (!Complete(error)) return false;
  path_ = path;
  int number = 0;
  if (!Link(path, /*replace=*/false, number)) {
    if (number == EEXIST) {
      exists = true;
      return false;
    }
    return Fail(error, number);
  }
  std::FILE* file = file_;
  file_ = nullptr;
  if (std::fclose(file) != 0) {
    number = errno;
    unlink(path.c_str());
    return Fail(error, number);
  }
  return true;
}

void PendingFile::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);  // an unnamed file goes with its last descriptor
    file_ = nullptr;
  }
  if (!tempPath_.empty()) {
    unlink(tempPath_.c_str());
    tempPath_.clear();
  }
  complete_ = false;
}

void KeepStandardDescriptors() {
#if defined(__EMSCRIPTEN__)
  viewer_host_close_streams();
#else
  os::KeepStandardDescriptors();
#endif
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) close(fd_);
  if (!lockFile_.empty()) unlink(lockFile_.c_str());
}

namespace {

std::string HeldBy(const std::string& what, const std::string& dir) {
  return what + ": " + dir +
         " is being written by another run of the viewer; wait for it to end, or choose "
         "another folder";
}

#if defined(__EMSCRIPTEN__)
// Whether a process other than this one holds `dir` by its lock file; a folder that cannot
// be listed counts as held, so that two runs never both go on.
bool OtherHolder(const std::string& dir) {
  const std::string prefix = kTemporaryPrefix;
  std::vector<std::string> names;
  if (!NamesIn(dir, names)) return true;
  for (const std::string& name : names) {
    if (!name.starts_with(prefix) || !name.ends_with("-lock")) continue;
    const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    if (pid != ProcessId() && ProcessAlive(pid)) return true;
  }
  return false;
}
#endif

}  // namespace

bool DirectoryLock::Lock(const std::string& what, const std::string& dir, std::string& error) {
#if defined(__EMSCRIPTEN__)
  // Made, then looked for others: of two runs that start together each may see the other and
  // both give way, but never may both go on.
  RemoveLeftovers(dir);
  if (OtherHolder(dir)) {
    error = HeldBy(what, dir);
    return false;
  }
  const std::string name =
      (fs::path(dir) / (kTemporaryPrefix + std::to_string(ProcessId()) + "-lock")).string();
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = what + ": cannot lock " + dir + ": " + Reason(errno);
    return false;
  }
  close(fd);
  lockFile_ = name;
  if (OtherHolder(dir)) {
    unlink(lockFile_.c_str());
    lockFile_.clear();
    error = HeldBy(what, dir);
    return false;
  }
  return true;
#else
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  bool opened = false;
  const int number = os::LockDirectory(dir, fd_, opened);
  if (number == 0) return true;
  if (!opened) {
    error = what + ": " + dir + ": " + Reason(number);
    return false;
  }
  error = number == EWOULDBLOCK ? HeldBy(what, dir)
                                : what + ": cannot lock " + dir + ": " + Reason(number);
  return false;
#endif
}

bool CheckRemovable(const std::string& what, const std::string& dir, const std::string& name,
                    std::string& error) {
  const std::string path = dir + "/" + name;
  auto refuse = [&](int number) {
    error = what + ": cannot remove " + path + ": " + Reason(number) + " (nothing was removed)";
    return false;
  };
  const int number = os::WhyNotRemovable(dir, path);
  return number == 0 || refuse(number);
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
  const std::string name = fs::path(path).filename().string();
  if (name.empty()) {
    error = what + ": " + path + " names a directory, not a file";
    return false;
  }
  const std::string dir = DirectoryOf(path);
  if (name.size() > os::LongestName(dir)) {
    error = what + ": " + path + ": " + Reason(ENAMETOOLONG);
    return false;
  }
  return CheckWritableDirectory(what, dir, error);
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
    error = "cannot list " + dir + ": " + Reason(failure.value());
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
#if defined(__EMSCRIPTEN__)
  viewer_host_read_in_turn(fileno(file));
#endif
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

std::string SystemReason(int number) {
#if defined(__EMSCRIPTEN__) || defined(_WIN32)
  // The WebAssembly libc and Windows' C runtime word their errors their own way; the command
  // line under node and on Windows says what the program says on Linux.
  static const std::pair<int, const char*> kReasons[] = {
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {ENXIO, "No such device or address"},
    {EBADF, "Bad file descriptor"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ENOMEM, "Cannot allocate memory"},
    {EACCES, "Permission denied"},
    {EBUSY, "Device or resource busy"},
    {EEXIST, "File exists"},
    {EXDEV, "Invalid cross-device link"},
    {ENODEV, "No such device"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {ENFILE, "Too many open files in system"},
    {EMFILE, "Too many open files"},
    {ETXTBSY, "Text file busy"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {ESPIPE, "Illegal seek"},
    {EROFS, "Read-only file system"},
    {EMLINK, "Too many links"},
    {EPIPE, "Broken pipe"},
    {ENAMETOOLONG, "File name too long"},
    {ENOTEMPTY, "Directory not empty"},
    {ELOOP, "Too many levels of symbolic links"},
    {EOPNOTSUPP, "Operation not supported"},
#if defined(EDQUOT)
    {EDQUOT, "Disk quota exceeded"},
#endif
#if defined(ESTALE)
    {ESTALE, "Stale file handle"},
#endif
  };
  for (const auto& [code, text] : kReasons) {
    if (code == number) return text;
  }
#endif
  return std::strerror(number);
}

}  // namespace platform
