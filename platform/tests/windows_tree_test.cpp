// How Windows paths resolve below the root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/testing.h"

namespace {

namespace fs = std::filesystem;

// Checks how Windows paths become host paths below a root made for the test. Each drive is a
// lower-case directory there, and existing names are matched without regard to case. A path that
// starts with one backslash belongs to drive C, while POSIX paths pass through unchanged.
TEST(WindowsTree, ResolvesDrivePathsCaseInsensitively) {
  platform::testing::ScopedWindowsRoot root;
  const std::string r = root.host_root();
  fs::create_directories(r + "/c/Spool/Jobs");
  // The temporary stream closes at the end of the statement, so the mixed-case file exists before
  // the first lookup.
  std::ofstream(r + "/c/Spool/Jobs/Job1.SJH") << "x";

  struct Case {
    const char* windows;
    std::string host;
  } cases[] = {
      {"C:\\spool\\jobs\\job1.sjh", r + "/c/Spool/Jobs/Job1.SJH"},
      {"c:/SPOOL/Jobs/JOB1.SJH", r + "/c/Spool/Jobs/Job1.SJH"},
      {"C:\\Spool\\.\\Jobs\\..\\Jobs\\job1.sjh", r + "/c/Spool/Jobs/Job1.SJH"},
      {"C:\\windows\\system32", r + "/c/WINDOWS/SYSTEM32"},
      {"C:\\Spool\\New\\File.txt", r + "/c/Spool/New/File.txt"},  // missing parts keep their spelling
      {"C:\\..\\..\\escape", r + "/c/escape"},                       // ".." stops at the drive
      {"D:\\data", r + "/d/data"},
      {"\\Spool\\Jobs", r + "/c/Spool/Jobs"},
      {"/tmp/plain/posix", "/tmp/plain/posix"},
      {"relative/posix", "relative/posix"},
      {"sub\\file.txt", "sub/file.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windows);
    EXPECT_EQ(platform::ToHostPath(c.windows), c.host);
  }
}

TEST(WindowsTree, RootComesFromTheEnvironment) {
  platform::testing::ScopedWindowsRoot root;
  // The answer must follow the root object alive now, not one remembered from an earlier test.
  EXPECT_EQ(platform::WindowsRoot(), root.host_root());
}

}  // namespace
