// The 16-bit-style file calls and OpenFile.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "platform/win32.h"
#include "test_folder.h"
#include "wine_quirks.h"

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class File16Test : public TestFolderFixture {};

TEST_F(File16Test, CreateWriteSeekRead) {
  HFILE f = _lcreat(P("legacy.dat"), 0);
  ASSERT_NE(f, HFILE_ERROR);
  EXPECT_EQ(_lwrite(f, "0123456789", 10), 10u);
  EXPECT_EQ(_llseek(f, 0, FILE_END), 10);
  // 10 - 4 = 6, so the next read gets the four bytes "6789" although it asks for 16. The zeroed
  // buffer supplies the terminator for the string comparison.
  EXPECT_EQ(_llseek(f, -4, FILE_CURRENT), 6);
  char buf[16] = {};
  EXPECT_EQ(_lread(f, buf, sizeof(buf)), 4u);
  EXPECT_STREQ(buf, "6789");
  EXPECT_EQ(_lread(f, buf, sizeof(buf)), 0u) << "end of file";
  SetLastError(0);
  // A target before the start of the file fails with an error of its own instead of stopping at 0.
  EXPECT_EQ(_llseek(f, -20, FILE_BEGIN), HFILE_ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  EXPECT_EQ(_lclose(f), 0);
  EXPECT_EQ(_lclose(f), HFILE_ERROR) << "already closed";

  // _lcreat truncates an existing file.
  f = _lcreat(P("legacy.dat"), 0);
  ASSERT_NE(f, HFILE_ERROR);
  EXPECT_EQ(_llseek(f, 0, FILE_END), 0);
  _lclose(f);

  f = _lopen(P("legacy.dat"), OF_WRITE);
  ASSERT_NE(f, HFILE_ERROR);
  // _lread returns an unsigned count, so its failure value is HFILE_ERROR converted to UINT.
  EXPECT_EQ(_lread(f, buf, 1), static_cast<UINT>(HFILE_ERROR)) << "opened for writing only";
  _lclose(f);

  SetLastError(0);
  EXPECT_EQ(_lopen(P("missing.dat"), OF_READ), HFILE_ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(File16Test, ReadOnlyCreation) {
  // Attribute 1 asks for a read-only file. It binds later opens, not the handle that creates the
  // file.
  HFILE f = _lcreat(P("ro.dat"), 1);
  ASSERT_NE(f, HFILE_ERROR);
  EXPECT_EQ(_lwrite(f, "abc", 3), 3u) << "the creating handle writes";
  _lclose(f);
  EXPECT_TRUE(GetFileAttributesA(P("ro.dat")) & FILE_ATTRIBUTE_READONLY);
  if (RunningUnderWine()) {
    // Under Wine the test first tries whether read-only is enforced at all. If the open succeeds,
    // the handle is closed and the attribute cleared before skipping.
    HFILE probe = _lopen(P("ro.dat"), OF_READWRITE);
    if (probe != HFILE_ERROR) {
      _lclose(probe);
      SetFileAttributesA(P("ro.dat"), FILE_ATTRIBUTE_NORMAL);
      GTEST_SKIP() << "Wine keeps read-only as host permissions, which the root user ignores";
    }
  }
  EXPECT_EQ(_lopen(P("ro.dat"), OF_READWRITE), HFILE_ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// Both directions count: the second open's access must be allowed by the first's share mode, and
// its own share mode must allow the access the first already has. In the row "deny-write over a
// writer" the first open denies nothing, yet the second is refused because it would deny the
// writing already going on.
TEST_F(File16Test, ShareModes) {
  struct Case {
    int first;
    int second;
    bool second_opens;
    const char* why;
  };
  const Case cases[] = {
      {OF_READ | OF_SHARE_DENY_WRITE, OF_READ | OF_SHARE_DENY_WRITE, true, "readers denying writes"},
      {OF_READ | OF_SHARE_DENY_WRITE, OF_WRITE | OF_SHARE_DENY_NONE, false, "writer after deny-write"},
      {OF_READ | OF_SHARE_EXCLUSIVE, OF_READ | OF_SHARE_DENY_NONE, false, "exclusive"},
      {OF_READ | OF_SHARE_DENY_NONE, OF_READ | OF_SHARE_DENY_NONE, true, "deny none"},
      {OF_WRITE | OF_SHARE_DENY_NONE, OF_READ | OF_SHARE_DENY_WRITE, false, "deny-write over a writer"},
      {OF_READWRITE | OF_SHARE_DENY_READ, OF_READ | OF_SHARE_DENY_NONE, false, "reader after deny-read"},
      {OF_READWRITE | OF_SHARE_DENY_READ, OF_WRITE | OF_SHARE_DENY_NONE, true, "writer after deny-read"},
  };
  // _lopen does not create files, so the file is made and closed before the table runs.
  HFILE make = _lcreat(P("share16.dat"), 0);
  ASSERT_NE(make, HFILE_ERROR);
  _lclose(make);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    HFILE first = _lopen(P("share16.dat"), c.first);
    ASSERT_NE(first, HFILE_ERROR);
    SetLastError(0);
    HFILE second = _lopen(P("share16.dat"), c.second);
    if (c.second_opens) {
      EXPECT_NE(second, HFILE_ERROR);
    } else {
      EXPECT_EQ(second, HFILE_ERROR);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    // Even an open that should have been refused is closed, so one wrong row does not upset the
    // rows after it.
    if (second != HFILE_ERROR) _lclose(second);
    _lclose(first);
  }
}

TEST_F(File16Test, OpenFileStyles) {
  OFSTRUCT of;
  // The zeroed structure shows that cBytes and nErrCode are filled in by the call, even when it
  // fails.
  std::memset(&of, 0, sizeof(of));
  EXPECT_EQ(OpenFile(P("nothing.ini"), &of, OF_EXIST), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(of.cBytes, sizeof(OFSTRUCT));

  HFILE created = OpenFile(P("settings.ini"), &of, OF_CREATE | OF_WRITE);
  ASSERT_NE(created, HFILE_ERROR);
  EXPECT_EQ(_lwrite(created, "[x]\n", 4), 4u);
  _lclose(created);
  EXPECT_TRUE(Upper(of.szPathName).find("SETTINGS.INI") != std::string::npos) << of.szPathName;

#ifndef _WIN32
  // "NUL" is the null device in every folder that exists, in any case (Wine
  // does not open it this way, so this is the layer's answer only).
  EXPECT_NE(OpenFile(P("NUL"), &of, OF_EXIST), HFILE_ERROR);
  EXPECT_NE(OpenFile(P("nul"), &of, OF_EXIST), HFILE_ERROR);
  // Windows itself may map any "...\NUL" to the device, folder or not.
  EXPECT_EQ(OpenFile(P("nothing\\NUL"), &of, OF_EXIST), HFILE_ERROR);
#endif

  // OF_EXIST opens and closes again: nothing stays open.
  EXPECT_NE(OpenFile(P("settings.ini"), &of, OF_EXIST), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, 0);
  // An exclusive open is refused while another handle has the file, so its success proves that
  // OF_EXIST left none behind.
  HFILE exclusive = _lopen(P("settings.ini"), OF_READWRITE | OF_SHARE_EXCLUSIVE);
  EXPECT_NE(exclusive, HFILE_ERROR);
  _lclose(exclusive);

  // A deny-write open keeps writers out until closed.
  HFILE reader = OpenFile(P("settings.ini"), &of, OF_READ | OF_SHARE_DENY_WRITE);
  ASSERT_NE(reader, HFILE_ERROR);
  char buf[8] = {};
  EXPECT_EQ(_lread(reader, buf, 4), 4u);
  EXPECT_EQ(_lopen(P("settings.ini"), OF_WRITE), HFILE_ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // A second structure takes the failing call's result, so that "of" keeps the path that OF_REOPEN
  // needs further down.
  OFSTRUCT other;
  EXPECT_EQ(OpenFile(P("settings.ini"), &other, OF_WRITE), HFILE_ERROR);
  EXPECT_EQ(other.nErrCode, ERROR_SHARING_VIOLATION);
  _lclose(reader);

  // OF_REOPEN takes the name from the structure.
  HFILE again = OpenFile(nullptr, &of, OF_REOPEN | OF_READ);
  EXPECT_NE(again, HFILE_ERROR);
  _lclose(again);

  // OF_DELETE succeeds without leaving a handle to close; the attribute query then shows that the
  // name is gone.
  EXPECT_NE(OpenFile(P("settings.ini"), &of, OF_DELETE), HFILE_ERROR);
  EXPECT_EQ(GetFileAttributesA(P("settings.ini")), INVALID_FILE_ATTRIBUTES);
}

// The file is made by its full path and then looked for by its bare name in lower case. szPathName
// must give the full path that was found, compared in upper case because the spelling may differ.
TEST_F(File16Test, OpenFileSearchesTheWindowsDirectory) {
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, sizeof(windows));
  const std::string name = std::string(windows) + "\\FILE16T.INI";
  HFILE f = _lcreat(name.c_str(), 0);
  ASSERT_NE(f, HFILE_ERROR);
  _lclose(f);
  OFSTRUCT of;
  EXPECT_NE(OpenFile("file16t.ini", &of, OF_EXIST), HFILE_ERROR);
  EXPECT_EQ(Upper(of.szPathName), Upper(name));
}

}  // namespace
