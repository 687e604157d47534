// What the platform code needs of the system beyond standard C++, where POSIX and Windows
// differ: one source file per system (system_posix.cpp, system_windows.cpp) gives these.
// Failures set errno, in POSIX's numbers on every system.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace platform::os {

// This process's id, and whether the process `pid` still exists (another user's counts).
long ProcessId();
bool ProcessAlive(long pid);

// Creates the file `path` for writing, never over an existing one; the descriptor is not
// inherited by programs the process starts, and the file may be renamed while open. -1,
// with errno set, when it cannot.
int CreateNewFile(const std::string& path);

// Opens `path` for writing, not inherited: emptied when `replace`, else only a new file. -1
// with errno set (EEXIST for an existing file without `replace`).
int OpenForWriting(const std::string& path, bool replace);

// Puts the closed or open file `from` in place at `to`: over whatever `to` named when
// `replace`, else never over an existing file (EEXIST then). False, `number` the errno, when
// it cannot.
bool PlaceFile(const std::string& from, const std::string& to, bool replace, int& number);

// Creates the directory `path` with the permissions any new directory of the user gets.
bool MakeDirectory(const std::string& path);

// Whether `dir`/`name` (`path`) could be removed now; 0, or the errno of why not. A file
// that does not exist is 0.
int WhyNotRemovable(const std::string& dir, const std::string& path);

// The longest file name the file system of `dir` takes.
size_t LongestName(const std::string& dir);

// Opens a closed standard descriptor on the null device, and sets the standard streams to
// pass bytes unchanged (see KeepStandardDescriptors).
void KeepStandardDescriptors();

// Takes the lock of `dir` that one process at a time may hold, dropped by the system when
// the process ends however it ends; `fd` holds it, closed to release it. 0, EWOULDBLOCK
// while another process holds it, or another errno; `opened` says whether the failure came
// after `dir` was opened.
int LockDirectory(const std::string& dir, int& fd, bool& opened);

// Whether `stream` is a terminal that the progress line's control sequences work on.
bool IsTerminal(std::FILE* stream);

// A shared library loaded by its file name, and one of its functions. Null on failure,
// with `reason` saying the system's words when it has any.
void* OpenSharedLibrary(const char* name, std::string& reason);
void* SharedLibraryFunction(void* library, const char* name);

}  // namespace platform::os
