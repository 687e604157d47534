// A lowered file size limit, so that writes fail in a test as they do on a full disk.
#pragma once

#if defined(_WIN32)
#include <gtest/gtest.h>

#include <cstdint>

// Windows has no file size limit: a test of a full disk is skipped there, before it makes one.
#define VIEWER_NEEDS_FILE_SIZE_LIMIT() \
  GTEST_SKIP() << "Windows has no file size limit to stand for a full disk"

namespace testing_support {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t) { ADD_FAILURE() << "no file size limit on Windows"; }
};

}  // namespace testing_support
#else
#include <signal.h>
#include <sys/resource.h>

#define VIEWER_NEEDS_FILE_SIZE_LIMIT() static_cast<void>(0)

namespace testing_support {

// For the life of the object no file of the process grows past `bytes`. The signal that
// would end the process is ignored, so the write that passes the limit fails with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

}  // namespace testing_support
#endif
