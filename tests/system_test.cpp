// The system's calls of the platform layer (platform/system.h), held to the same answers on
// POSIX and on Windows: files that never replace one already there unless asked, a file
// put in place while still open, the one-run-at-a-time hold of a folder, removability.
#include "platform/system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "temp_dir.h"
#include "test_support.h"

namespace {

using testing_support::ReadFileText;
using testing_support::TempDir;

// Returns the number of bytes written, or -1 on failure. A short write is not retried, so callers
// compare the result with the length they expect.
int WriteText(int fd, const std::string& text) {
  return static_cast<int>(write(fd, text.data(), static_cast<unsigned>(text.size())));
}

TEST(System, NewFilesNeverReplaceAnExistingOneUnlessAsked) {
  const TempDir dir;
  dir.WriteFile("there", "old");
  struct Case {
    const char* what;
    int (*open)(const std::string&);
    bool replaces;
  };
  // The lambdas capture nothing, which is what lets them convert to the plain function pointer in
  // Case.
  const Case cases[] = {
      {"CreateNewFile", [](const std::string& p) { return platform::os::CreateNewFile(p); }, false},
      {"OpenForWriting, new only",
       [](const std::string& p) { return platform::os::OpenForWriting(p, false); }, false},
      {"OpenForWriting, replacing",
       [](const std::string& p) { return platform::os::OpenForWriting(p, true); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Restores the old text in each round, so the cases do not depend on their order after one has
    // replaced the file.
    dir.WriteFile("there", "old");
    // Cleared so that the EEXIST checked below cannot be left over from an earlier call.
    errno = 0;
    const int fd = c.open(dir / "there");
    if (c.replaces) {
      ASSERT_GE(fd, 0) << errno;
      EXPECT_EQ(WriteText(fd, "new"), 3);
      close(fd);
      EXPECT_EQ(ReadFileText(dir / "there"), "new");
    } else {
      EXPECT_LT(fd, 0);
      EXPECT_EQ(errno, EEXIST);
      EXPECT_EQ(ReadFileText(dir / "there"), "old");
    }
    // The case's index in the table makes the name, fresh-0 to fresh-2. With a shared name the
    // second case would meet the first one's file and be refused.
    const int fresh = c.open(dir / (std::string("fresh-") + std::to_string(&c - cases)));
    ASSERT_GE(fresh, 0) << errno;
    close(fresh);
  }
}

// Written under a temporary name and put in place before it is closed, as PendingFile does.
TEST(System, AnOpenFileIsPutInPlaceOverAnotherOnlyWhenReplacing) {
  for (const bool replace : {true, false}) {
    SCOPED_TRACE(replace ? "replacing" : "new only");
    const TempDir dir;
    dir.WriteFile("target", "old");
    const int fd = platform::os::CreateNewFile(dir / "part");
    ASSERT_GE(fd, 0) << errno;
    ASSERT_EQ(WriteText(fd, "new"), 3);
    int number = 0;
    // The descriptor is still open here and is closed only afterwards; closing first would leave
    // the open-file case untested.
    const bool placed = platform::os::PlaceFile(dir / "part", dir / "target", replace, number);
    close(fd);
    EXPECT_EQ(placed, replace);
    if (replace) {
      EXPECT_EQ(ReadFileText(dir / "target"), "new");
      // The listing shows a move and not a copy: "part" is gone.
      EXPECT_EQ(dir.Entries(), std::vector<std::string>{"target"});
    } else {
      // A refusal reports its reason through number and leaves both files as they were.
      EXPECT_EQ(number, EEXIST);
      EXPECT_EQ(ReadFileText(dir / "target"), "old");
      EXPECT_EQ(ReadFileText(dir / "part"), "new");
    }
    int unused = 0;
    // Nothing is called "moved" yet, so even the non-replacing form succeeds, in both rounds.
    EXPECT_TRUE(platform::os::PlaceFile(dir / "target", dir / "moved", false, unused)) << unused;
    EXPECT_FALSE(std::filesystem::exists(dir / "target"));
  }
}

TEST(System, AFolderIsHeldByOneHolderAtATimeAndLeftAsItWas) {
  const TempDir dir;
  int first = -1;
  bool opened = false;
  ASSERT_EQ(platform::os::LockDirectory(dir.Path(), first, opened), 0);
  EXPECT_GE(first, 0);
  int second = -1;
  // The same process asks again and is still refused, so the hold belongs to the open descriptor,
  // not to the process. That opened is true tells a busy folder from one that could not be opened.
  EXPECT_EQ(platform::os::LockDirectory(dir.Path(), second, opened), EWOULDBLOCK);
  EXPECT_TRUE(opened);
  EXPECT_LT(second, 0);
  // Closing the descriptor is all it takes to release the hold; the next call succeeds.
  close(first);
  ASSERT_EQ(platform::os::LockDirectory(dir.Path(), second, opened), 0);
  close(second);
  EXPECT_TRUE(dir.Entries().empty());  // no lock file stays behind
  int none = -1;
  EXPECT_NE(platform::os::LockDirectory(dir / "missing", none, opened), 0);
  EXPECT_FALSE(opened);
}

TEST(System, RemovabilityAndFolders) {
  const TempDir dir;
  dir.WriteFile("file", "x");
  ASSERT_TRUE(platform::os::MakeDirectory(dir / "folder"));
  errno = 0;
  EXPECT_FALSE(platform::os::MakeDirectory(dir / "folder"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(platform::os::WhyNotRemovable(dir.Path(), dir / "file"), 0);
  // A name that does not exist counts as no obstacle, just like an ordinary file; a folder gives
  // EISDIR.
  EXPECT_EQ(platform::os::WhyNotRemovable(dir.Path(), dir / "missing"), 0);
  EXPECT_EQ(platform::os::WhyNotRemovable(dir.Path(), dir / "folder"), EISDIR);
  EXPECT_GE(platform::os::LongestName(dir.Path()), 255u);
  EXPECT_TRUE(platform::os::ProcessAlive(platform::os::ProcessId()));
}

}  // namespace
