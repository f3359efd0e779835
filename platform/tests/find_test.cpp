// FindFirstFileA/FindNextFileA: wildcards, case, "." and "..", and what each
// entry tells.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "platform/win32.h"
#include "test_folder.h"

namespace {

// Runs wildcard searches over a folder of known content, made before each test: five files of 0 to
// 5 bytes and a subfolder. Where entries are expected, FindAll walks the whole search and gives a
// map from stored name to entry data, with the last error that ended it; the tests then compare
// names, sizes and attributes. Searches that must fail call FindFirstFileA directly. The file
// names differ in case and in their number of dots, and the patterns depend on that.
class FindTest : public TestFolderFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateDirectoryA(P("Jobs"), nullptr));
    ASSERT_TRUE(CreateDirectoryA(P("Jobs\\sub"), nullptr));
    for (auto& [name, size] : std::map<std::string, DWORD>{
             {"Alpha.TXT", 5}, {"beta.txt", 0}, {"gamma.dat", 3}, {"README", 1}, {"a.b.c", 2}}) {
      HANDLE h = CreateFileA((P("Jobs\\") + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      DWORD n = 0;
      WriteFile(h, "12345", size, &n, nullptr);
      CloseHandle(h);
    }
  }

  // Every name the pattern finds, with the data of each.
  static std::map<std::string, WIN32_FIND_DATAA> FindAll(const std::string& pattern, DWORD* error) {
    std::map<std::string, WIN32_FIND_DATAA> out;
    WIN32_FIND_DATAA d;
    // Cleared so that an error left by earlier calls cannot pass for the search's own.
    SetLastError(0);
    HANDLE h = FindFirstFileA(pattern.c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) {
      *error = GetLastError();
      return out;
    }
    do {
      out[d.cFileName] = d;
    } while (FindNextFileA(h, &d));
    *error = GetLastError();
    // The closing comes after the error was stored, as it could set another.
    EXPECT_TRUE(FindClose(h));
    return out;
  }
};

TEST_F(FindTest, Patterns) {
  const std::set<std::string> all = {".", "..", "Alpha.TXT", "beta.txt", "gamma.dat", "README", "a.b.c", "sub"};
  struct Case {
    const char* pattern;
    std::set<std::string> names;
  };
  // Case is ignored, so "A*" finds both Alpha.TXT and a.b.c. "*a*a*" needs the letter twice:
  // gamma.dat has it, beta.txt does not.
  const Case cases[] = {
      {"*", all},
      {"*.*", all},  // also the names without a dot
      {"*.txt", {"Alpha.TXT", "beta.txt"}},
      {"*.TXT", {"Alpha.TXT", "beta.txt"}},
      {"?eta.txt", {"beta.txt"}},
      {"A*", {"Alpha.TXT", "a.b.c"}},
      {"readme.*", {"README"}},
      {"*.c", {"a.b.c"}},
      {"g?mma.*", {"gamma.dat"}},
      {"ALPHA.txt", {"Alpha.TXT"}},  // the name as stored
      {"sub", {"sub"}},
      {"*a*a*", {"Alpha.TXT", "gamma.dat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    DWORD error = 0;
    auto found = FindAll(std::string(P("Jobs\\")) + c.pattern, &error);
    std::set<std::string> names;
    for (auto& [name, data] : found) names.insert(name);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_MORE_FILES));
  }
}

TEST_F(FindTest, EntriesTellSizeAndKind) {
  DWORD error = 0;
  auto found = FindAll(P("jobs\\*"), &error);
  // Checked first because operator[] inserts a zeroed entry for a missing name, which would pass
  // the checks for a high size of 0 and for not being a directory.
  ASSERT_EQ(found.count("Alpha.TXT"), 1u);
  EXPECT_EQ(found["Alpha.TXT"].nFileSizeLow, 5u);
  EXPECT_EQ(found["Alpha.TXT"].nFileSizeHigh, 0u);
  EXPECT_FALSE(found["Alpha.TXT"].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  // The high word counts steps of 2^32 * 100 ns, about 430 seconds, from 1601, so a present-day
  // time cannot have 0 there.
  EXPECT_NE(found["Alpha.TXT"].ftLastWriteTime.dwHighDateTime, 0u);
  EXPECT_EQ(found["gamma.dat"].nFileSizeLow, 3u);
  ASSERT_EQ(found.count("sub"), 1u);
  EXPECT_TRUE(found["sub"].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(found["."].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(found[".."].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FindTest, Failures) {
  struct Case {
    const char* pattern;
    DWORD error;
  };
  // A folder that exists but holds no match gives a different error from a folder that is missing.
  const Case cases[] = {
      {P("Jobs\\*.none"), ERROR_FILE_NOT_FOUND},
      {P("Jobs\\missing"), ERROR_FILE_NOT_FOUND},
      {P("NoSuchFolder\\*"), ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    WIN32_FIND_DATAA d;
    SetLastError(0);
    EXPECT_EQ(FindFirstFileA(c.pattern, &d), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetLastError(0);
  EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FindTest, TheTopOfADriveHasNoDotEntries) {
  DWORD error = 0;
  auto found = FindAll("C:\\*", &error);
  EXPECT_EQ(found.count("."), 0u);
  EXPECT_EQ(found.count(".."), 0u);
#ifndef _WIN32
  EXPECT_EQ(found.count("Jobs"), 1u);
#endif
}

}  // namespace
