// The system's calls of the platform code on POSIX systems (system.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if !defined(__EMSCRIPTEN__)
#include <dlfcn.h>
#include <signal.h>
#include <sys/file.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/system.h"

namespace platform::os {

// Under node the host's process, lock and streams stand in for these (file_io.cpp).
#if !defined(__EMSCRIPTEN__)
long ProcessId() {
  return static_cast<long>(getpid());
}

bool ProcessAlive(long pid) {
  // Another user's process answers EPERM, and is alive.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}
#endif

int CreateNewFile(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int OpenForWriting(const std::string& path, bool replace) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL), 0666);
}

bool PlaceFile(const std::string& from, const std::string& to, bool replace, int& number) {
  // A file system without links can still rename; the check before it is then not atomic,
  // which only a file made at the same moment by another process could notice.
  bool placed = false;
  if (replace) {
    placed = std::rename(from.c_str(), to.c_str()) == 0;
  } else {
    placed = link(from.c_str(), to.c_str()) == 0;
    if (!placed && (errno == EPERM || errno == EOPNOTSUPP)) {
      if (access(to.c_str(), F_OK) == 0) {
        errno = EEXIST;
      } else if (errno == ENOENT) {
        placed = std::rename(from.c_str(), to.c_str()) == 0;
      }
    }
  }
  if (!placed) {
    number = errno;
    return false;
  }
  if (!replace) unlink(from.c_str());  // a no-op after the rename
  return true;
}

bool MakeDirectory(const std::string& path) {
  return mkdir(path.c_str(), 0777) == 0;
}

int WhyNotRemovable(const std::string& dir, const std::string& path) {
  struct stat file {};
  if (lstat(path.c_str(), &file) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(file.st_mode)) return EISDIR;
  struct stat folder {};
  if (stat(dir.c_str(), &folder) != 0) return errno;
  if (access(dir.c_str(), W_OK | X_OK) != 0) return errno;
  // In a sticky directory (/tmp) only the file's owner, the directory's owner or root may
  // remove a file.
  const uid_t user = geteuid();
  if ((folder.st_mode & S_ISVTX) != 0 && user != 0 && file.st_uid != user &&
      folder.st_uid != user) {
    return EPERM;
  }
  return 0;
}

size_t LongestName(const std::string& dir) {
  const long longest = pathconf(dir.c_str(), _PC_NAME_MAX);
  return static_cast<size_t>(longest > 0 ? longest : NAME_MAX);
}

#if !defined(__EMSCRIPTEN__)
void KeepStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) {  // only when a lower one was taken meanwhile
      dup2(opened, fd);
      close(opened);
    }
  }
}

int LockDirectory(const std::string& dir, int& fd, bool& opened) {
  // A lock on the directory itself: the system drops it with the process, killed or not,
  // and it leaves no file of its own.
  opened = false;
  fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  opened = true;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  const int number = errno;
  close(fd);
  fd = -1;
  return number;
}

#endif

bool IsTerminal(std::FILE* stream) {
  return isatty(fileno(stream)) != 0;
}

#if !defined(__EMSCRIPTEN__)
void* OpenSharedLibrary(const char* name, std::string& reason) {
  // Every symbol bound now: a library too old or broken fails here, not in the middle of a
  // run.
  void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    reason = why != nullptr ? why : "";
  }
  return library;
}

void* SharedLibraryFunction(void* library, const char* name) {
  return dlsym(library, name);
}
#endif

}  // namespace platform::os
