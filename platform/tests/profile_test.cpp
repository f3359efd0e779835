// Profile files as Win32 documents them: defaults, truncation, the returned
// length, enumeration, case, and writes that add, change and delete.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/testing.h"
#include "platform/win32.h"

namespace {

class ProfileTest : public ::testing::Test {
 protected:
  std::string WindowsDir() const {
#ifdef _WIN32
    char dir[MAX_PATH];
    GetWindowsDirectoryA(dir, sizeof dir);
    return dir;
#else
    return root_.host_root() + "/c/WINDOWS";
#endif
  }
  void WriteFile(const std::string& host_path, const std::string& text) const {
    std::ofstream(host_path, std::ios::binary) << text;
  }
  // The file's exact layout is our own layer's; real Win32 lays it out its way.
  void ExpectFile(const std::string& host_path, const std::string& text) const {
#ifndef _WIN32
    EXPECT_EQ(ReadFile(host_path), text);
#else
    (void)host_path;
    (void)text;
#endif
  }
  std::string ReadFile(const std::string& host_path) const {
    std::ifstream in(host_path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  platform::testing::ScopedWindowsRoot root_;
};

const char kIni[] =
    "; a comment\r\n"
    "[ModelInfo]\r\n"
    "NoBidComm = 1\r\n"
    "Name=abcdef\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Mixed=\"x'\r\n"
    "Number=12abc\r\n"
    "Negative=-5\r\n"
    "Empty=\r\n"
    "Word=abc\r\n"
    "\r\n"
    "[Region Setting]\n"  // LF alone ends a line too
    "ProjectCVer1=3\n"
    "[modelinfo]\n"
    "Name=second section loses\n";

TEST_F(ProfileTest, StringLookupDefaultsAndTruncation) {
  WriteFile(WindowsDir() + "/OV.VIF", kIni);
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    DWORD size;
    const char* expected;
    DWORD length;
  };
  const Case cases[] = {
      {"ModelInfo", "Name", "d", 64, "abcdef", 6},
      {"MODELINFO", "name", "d", 7, "abcdef", 6},  // exactly fits
      {"ModelInfo", "Name", "d", 6, "abcde", 5},   // cut to nSize - 1
      {"ModelInfo", "Name", "d", 1, "", 0},
      {"ModelInfo", "NoBidComm", "", 64, "1", 1},
      {"ModelInfo", "Quoted", "", 64, "  spaced  ", 10},  // quotes go, blanks inside stay
      {"ModelInfo", "Single", "", 64, "x", 1},
      {"ModelInfo", "Mixed", "", 64, "\"x'", 3},
      {"ModelInfo", "Empty", "d", 64, "", 0},  // present but empty: not the default
      {"ModelInfo", "Missing", "dflt   ", 64, "dflt", 4},  // trailing blanks of the default go
      {"ModelInfo", "Missing", "  dflt", 64, "  dflt", 6},
      {"ModelInfo", "Missing", nullptr, 64, "", 0},
      {"ModelInfo", "Missing", "abcdef", 4, "abc", 3},
      {"No Section", "Name", "0", 3, "0", 1},
      {"region setting", "PROJECTCVER1", "", 64, "3", 1},
      {" ModelInfo\t", "\tName ", "d", 64, "abcdef", 6},  // blanks around an asked name are not part of it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.section << "/" << c.key << " size " << c.size);
    char buf[64];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(GetPrivateProfileStringA(c.section, c.key, c.def, buf, c.size, "OV.VIF"), c.length);
    EXPECT_STREQ(buf, c.expected);
  }
  char buf[8];
  EXPECT_EQ(GetPrivateProfileStringA("ModelInfo", "Name", "dflt", buf, sizeof buf, "missing.ini"), 4u);
  EXPECT_STREQ(buf, "dflt");
}

TEST_F(ProfileTest, EnumerationListsAndTheirTruncation) {
  WriteFile(WindowsDir() + "/list.ini", "[one]\r\na=1\r\nbb=2\r\n[two]\r\n[three]\r\n");
  // Edge rows follow the documentation (an exact fit is no truncation; a cut
  // list ends in two NULs; an empty section lists nothing); Wine differs in
  // them, so they are checked in our own layer only.
  struct Case {
    const char* section;
    DWORD size;
    std::string expected;  // including the two terminating NULs
    DWORD length;
    bool edge;
  };
  const Case cases[] = {
      {nullptr, 64, std::string("one\0two\0three\0\0", 15), 14, false},
      {nullptr, 15, std::string("one\0two\0three\0\0", 15), 14, true},
      {nullptr, 14, std::string("one\0two\0thre\0\0", 14), 12, true},  // nSize - 2
      {nullptr, 6, std::string("one\0\0\0", 6), 4, true},
      {nullptr, 2, std::string("\0\0", 2), 0, true},
      {"ONE", 64, std::string("a\0bb\0\0", 6), 5, false},
      {"one", 5, std::string("a\0b\0\0", 5), 3, true},
      {"two", 64, std::string("\0\0", 2), 0, true},
      {"nowhere", 64, std::string("\0\0", 2), 0, true},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    if (c.edge) continue;
#endif
    SCOPED_TRACE(testing::Message() << (c.section ? c.section : "(sections)") << " size " << c.size);
    char buf[64];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(GetPrivateProfileStringA(c.section, nullptr, "ignored", buf, c.size, "list.ini"), c.length);
    EXPECT_EQ(std::string(buf, c.expected.size()), c.expected);
  }
}

TEST_F(ProfileTest, IntegerValues) {
  WriteFile(WindowsDir() + "/OV.VIF", kIni);
  struct Case {
    const char* key;
    INT def;
    UINT expected;
  };
  const Case cases[] = {
      {"NoBidComm", 9, 1},  {"Number", 9, 12},  {"Negative", 9, static_cast<UINT>(-5)},
      {"Word", 9, 0},       {"Empty", 9, 9},    {"Missing", -1, static_cast<UINT>(-1)},
      {"Missing", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(GetPrivateProfileIntA("ModelInfo", c.key, c.def, "OV.VIF"), c.expected);
  }
  EXPECT_EQ(GetPrivateProfileIntA("Region Setting", "ProjectCVer1", 0, "C:\\WINDOWS\\ov.vif"), 3u);
  // A "0x" prefix makes the digits hexadecimal, of either case; a leading 0
  // alone does not make them octal.
  WriteFile(WindowsDir() + "/HEX.INI",
            "[Flags]\r\nUpper=0x1F\r\nLower=0x1f\r\nTail=0x10g\r\nOctal=010\r\nBig=0xFFFFFFFF\r\n");
  const Case hex[] = {{"Upper", 9, 31}, {"Lower", 9, 31}, {"Tail", 9, 16}, {"Octal", 9, 10}, {"Big", 9, 0xFFFFFFFFu}};
  for (const Case& c : hex) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(GetPrivateProfileIntA("Flags", c.key, c.def, "HEX.INI"), c.expected);
  }
}

TEST_F(ProfileTest, WinIniIsTheProfile) {
#ifdef _WIN32
  GTEST_SKIP() << "would overwrite the machine's WIN.INI";
#endif
  WriteFile(WindowsDir() + "/win.ini", "[intl]\r\niMeasure=1\r\niMask=0x20\r\n");
  char buf[3];
  EXPECT_EQ(GetProfileStringA("intl", "iMeasure", "0", buf, sizeof buf), 1u);
  EXPECT_STREQ(buf, "1");
  EXPECT_EQ(GetProfileIntA("Intl", "IMEASURE", 0), 1u);
  EXPECT_EQ(GetProfileIntA("intl", "iCountry", 44), 44u);
  EXPECT_EQ(GetProfileIntA("intl", "iMask", 0), 32u) << "hexadecimal after 0x";
}

TEST_F(ProfileTest, WritesAddChangeAndDelete) {
  const std::string path = WindowsDir() + "/app.ini";
  EXPECT_TRUE(WritePrivateProfileStringA("First", "a", "1", "app.ini"));  // creates the file
  EXPECT_TRUE(WritePrivateProfileStringA("Second", "b", "2", "app.ini"));
  EXPECT_TRUE(WritePrivateProfileStringA("first", "c", "3", "app.ini"));  // joins [First]
  EXPECT_TRUE(WritePrivateProfileStringA("FIRST", "A", "one", "app.ini"));  // keeps the key's spelling
  ExpectFile(path, "[First]\r\na=one\r\nc=3\r\n\r\n[Second]\r\nb=2\r\n");

  char buf[16];
  EXPECT_EQ(GetPrivateProfileStringA("First", "a", "", buf, sizeof buf, "app.ini"), 3u);
  EXPECT_STREQ(buf, "one");

  EXPECT_TRUE(WritePrivateProfileStringA("First", "a", nullptr, "app.ini"));  // NULL value: delete the key
  EXPECT_TRUE(WritePrivateProfileStringA("First", "zz", nullptr, "app.ini"));  // nothing to delete
  ExpectFile(path, "[First]\r\nc=3\r\n\r\n[Second]\r\nb=2\r\n");
  EXPECT_TRUE(WritePrivateProfileStringA("first", nullptr, nullptr, "app.ini"));  // NULL key: delete the section
  ExpectFile(path, "[Second]\r\nb=2\r\n");
  EXPECT_EQ(GetPrivateProfileStringA("First", "c", "gone", buf, sizeof buf, "app.ini"), 4u);

  // A section and key named with blanks around them read back as written.
  EXPECT_TRUE(WritePrivateProfileStringA("Spaced ", " key", "v", "app.ini"));
  EXPECT_EQ(GetPrivateProfileStringA("Spaced ", " key", "", buf, sizeof buf, "app.ini"), 1u);
  EXPECT_STREQ(buf, "v");

  EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "k", "v", "app.ini"));
  EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "v", "C:\\NO\\SUCH\\DIR\\x.ini"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(ProfileTest, WriteKeepsOtherLines) {
  const std::string path = WindowsDir() + "/keep.ini";
  WriteFile(path, "; header\n[S]\nx=1\n; note\n\n[T]\ny=2\n");
  EXPECT_TRUE(WritePrivateProfileStringA("S", "z", "3", "keep.ini"));
  ExpectFile(path, "; header\r\n[S]\r\nx=1\r\n; note\r\nz=3\r\n\r\n[T]\r\ny=2\r\n");
}

}  // namespace
