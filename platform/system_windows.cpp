// The system's calls of the platform code on Windows (system.h). Paths are in the system's
// code page, as the C runtime's own calls and the command line take them.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/system.h"

namespace platform::os {
namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// POSIX's number for a system error.
int ErrorNumber(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EIO;
  }
}

int Failed() {
  errno = ErrorNumber(GetLastError());
  return -1;
}

// A descriptor of the C runtime for a new handle, which the runtime then owns.
int Descriptor(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE) return Failed();
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
  if (fd < 0) {
    CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

// Write access, shared with readers and with a rename or removal while open (a file written
// under a temporary name is renamed into place before it is closed). Handles are not
// inherited by default.
HANDLE CreateForWriting(const std::string& path, DWORD disposition, DWORD flags) {
  return CreateFileW(Wide(path).c_str(), GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                     flags, nullptr);
}

}  // namespace

long ProcessId() {
  return static_cast<long>(GetCurrentProcessId());
}

bool ProcessAlive(long pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool alive = GetExitCodeProcess(process, &code) != 0 && code == STILL_ACTIVE;
  CloseHandle(process);
  return alive;
}

int CreateNewFile(const std::string& path) {
  return Descriptor(CreateForWriting(path, CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
}

int OpenForWriting(const std::string& path, bool replace) {
  return Descriptor(
      CreateForWriting(path, replace ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
}

bool PlaceFile(const std::string& from, const std::string& to, bool replace, int& number) {
  // The C runtime's rename never replaces a file; the system's does, at once.
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0) !=
      0) {
    return true;
  }
  number = ErrorNumber(GetLastError());
  return false;
}

bool MakeDirectory(const std::string& path) {
  if (CreateDirectoryW(Wide(path).c_str(), nullptr) != 0) return true;
  errno = ErrorNumber(GetLastError());
  return false;
}

int WhyNotRemovable(const std::string&, const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const int number = ErrorNumber(GetLastError());
    return number == ENOENT ? 0 : number;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
  // A read-only file cannot be removed.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
  return 0;
}

size_t LongestName(const std::string&) {
  return 255;
}

void KeepStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) == -1) {
      const int opened = _open("NUL", fd == 0 ? _O_WRONLY : _O_RDONLY);
      if (opened >= 0 && opened != fd) {
        _dup2(opened, fd);
        _close(opened);
      }
    }
    // Text mode would turn every line break of the trace and the console into CR LF.
    _setmode(fd, _O_BINARY);
  }
}

int LockDirectory(const std::string& dir, int& fd, bool& opened) {
  // Directories cannot be locked: a file in it held open unshared stands for the lock, and
  // goes when the process ends however it ends (the system closes its handles).
  opened = false;
  const DWORD attributes = GetFileAttributesW(Wide(dir).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ErrorNumber(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
  opened = true;
  HANDLE handle =
      CreateFileW(Wide(dir + "\\.viewer-part-lock").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION ? EWOULDBLOCK : ErrorNumber(error);
  }
  fd = Descriptor(handle);
  return fd >= 0 ? 0 : errno;
}

bool IsTerminal(std::FILE* stream) {
  // A console, and one that follows the control sequences of the line (Windows 10 and later).
  const intptr_t handle = _get_osfhandle(fileno(stream));
  DWORD mode = 0;
  if (handle == -1 || GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) == 0) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(reinterpret_cast<HANDLE>(handle),
                        mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void* OpenSharedLibrary(const char* name, std::string& reason) {
  HMODULE library = LoadLibraryW(Wide(name).c_str());
  if (library == nullptr) {
    const DWORD error = GetLastError();
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, text, sizeof text, nullptr);
    reason.assign(text, length);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.')) {
      reason.pop_back();
    }
    if (reason.empty()) reason = "system error " + std::to_string(error);
  }
  return reinterpret_cast<void*>(library);
}

void* SharedLibraryFunction(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace platform::os
