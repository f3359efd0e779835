// The registry as Win32 documents it: typed values, the size query,
// enumeration, deletion rules, persistence and two writers at once.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstring>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/win32.h"

namespace {

using Bytes = std::vector<BYTE>;

// Forgets what the layer read, so the next call reads the file: a reload.
void Reload() {
#ifndef _WIN32
  platform::testing::DropRegistryCache();
#endif
}

// Works from the bottom up, because RegDeleteKeyA refuses a key that still has a subkey. An open
// that fails, as it does for a key that is not there, ends the call quietly, so SetUp can run it
// on a registry that never held the test key.
void DeleteTree(HKEY parent, const std::string& path) {
  HKEY key;
  if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  // A registry key name has at most 255 characters, which leaves one byte for the terminator. The
  // loop below keeps asking for index 0: the recursive call has just removed that subkey, so the
  // next one has moved to the front. Counting upwards would skip subkeys.
  char name[256];
  while (RegEnumKeyA(key, 0, name, sizeof name) == ERROR_SUCCESS) DeleteTree(key, name);
  RegCloseKey(key);
  RegDeleteKeyA(parent, path.c_str());
}

// Hands a test an empty, writable key in key_. A test that replaces registry.reg closes key_
// itself and sets it to nullptr, so that TearDown does not close the same handle twice.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cache goes first, so that the cleanup sees the registry of this test's root and not what
    // an earlier test left in memory. On Windows Reload does nothing, and DeleteTree alone clears
    // what an interrupted run left behind.
    Reload();
    DeleteTree(HKEY_CURRENT_USER, "Software\\PlatformTest");
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\PlatformTest", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key_, nullptr),
              ERROR_SUCCESS);
  }
  // Runs while root_ still exists, as members are destroyed only after TearDown. The last Reload
  // keeps cached keys of this test out of the next one.
  void TearDown() override {
    if (key_ != nullptr) RegCloseKey(key_);
    DeleteTree(HKEY_CURRENT_USER, "Software\\PlatformTest");
    Reload();
  }
#ifndef _WIN32
  // Returns the file byte for byte, so tests can check its line endings and compare it with text
  // they wrote themselves.
  std::string RegistryText() const {
    std::ifstream in(root_.host_root() + "/registry.reg", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The temporary stream closes at the end of its statement, so the text is on disk before the
  // cache is dropped and the next registry call reads it.
  void WriteRegistryText(const std::string& text) const {
    std::ofstream(root_.host_root() + "/registry.reg", std::ios::binary) << text;
    platform::testing::DropRegistryCache();
  }
#endif

  platform::testing::ScopedWindowsRoot root_;
  HKEY key_ = nullptr;
};

// Asks for the size, then for the data. A failure gives the single byte 0xEE, which no test here
// expects as a value, so a failed read shows up as a mismatch in the caller's comparison.
Bytes Query(HKEY key, const char* name, DWORD* type) {
  DWORD size = 0;
  if (RegQueryValueExA(key, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS) return {0xEE};
  // For a value without bytes the vector is empty and data() may be null. The second call is then
  // one more size query, and the result stays empty.
  Bytes data(size);
  if (RegQueryValueExA(key, name, nullptr, type, data.data(), &size) != ERROR_SUCCESS) return {0xEE};
  data.resize(size);
  return data;
}

// String data as the registry takes it, terminator included: "LPT1:" becomes six bytes, and ""
// becomes one zero byte, which is not the same as a value with no bytes.
Bytes Text(const std::string& s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

TEST_F(RegistryTest, EachTypeRoundTripsAndSurvivesAReload) {
  struct Case {
    const char* name;
    DWORD type;
    Bytes data;
  };
  // The bytes must come back as given, whatever the type suggests: "Unterminated" gains no NUL and
  // "ShortDword" stays two bytes long. Quotes, backslashes and the line break are there because
  // the registry is kept as text and has to escape them.
  const Case cases[] = {
      {"PrnSpoolPath", REG_SZ, Text("C:\\WINDOWS\\SPOOL")},
      {"Quoted \"name\" \\", REG_SZ, Text("say \"hi\" \\ back\\")},
      {"Lines", REG_SZ, Text("two\r\nlines")},
      {"Empty", REG_SZ, Text("")},
      {"Unterminated", REG_SZ, {'a', 'b'}},
      {"HVOK", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
      {"OVCNF3Data", REG_BINARY, Bytes(112, 0xA5)},
      {"ECB", REG_BINARY, {0, 1, 2, 3, 0, 0xFF, 7, 8, 9, 10, 11, 12}},
      {"NoBytes", REG_BINARY, {}},
      {"Multi", REG_MULTI_SZ, {'a', 0, 'b', 0, 0}},
      {"ShortDword", REG_DWORD, {1, 2}},
      {"", REG_SZ, Text("default value")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RegSetValueExA(key_, c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
              ERROR_SUCCESS);
  }
  // key_ stays open across Reload, so the second pass also checks that a handle outlives the
  // dropped cache. On Windows both passes ask the same live registry.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " pass " << pass);
      // Starts at a type no case uses, so a query that leaves it unset fails the check below.
      DWORD type = 0xFFFF;
      EXPECT_EQ(Query(key_, c.name, &type), c.data);
      EXPECT_EQ(type, c.type);
    }
    Reload();  // the second pass reads the file
  }
  DWORD type;
  EXPECT_EQ(Query(key_, nullptr, &type), Text("default value"));  // NULL names the default value too
}

TEST_F(RegistryTest, SizeQueryAndTooSmallBuffer) {
  const char text[] = "abcdef";
  ASSERT_EQ(RegSetValueExA(key_, "S", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExA(key_, "S", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 7u);  // the terminator counts
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));

  // Four bytes cannot hold the seven of "abcdef" and its NUL. The call must fail and still replace
  // the 4 in size with the 7 that are needed, so that a caller can allocate and try again.
  BYTE small[4] = {9, 9, 9, 9};
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(key_, "S", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 7u);
  BYTE exact[7];
  size = sizeof exact;
  EXPECT_EQ(RegQueryValueExA(key_, "S", nullptr, nullptr, exact, &size), ERROR_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(exact), "abcdef");

  // A buffer without a size is refused, as the call could not know how much to write.
  EXPECT_EQ(RegQueryValueExA(key_, "S", nullptr, nullptr, exact, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExA(key_, "missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExA(key_, "", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);  // no default yet
#ifndef _WIN32  // NT's kernel catches the bad pointer; Wine faults
  EXPECT_EQ(RegSetValueExA(key_, "S", 0, REG_SZ, nullptr, 4), ERROR_NOACCESS);
#endif
}

TEST_F(RegistryTest, KeyNamesIgnoreCaseAndKeepTheirSpelling) {
  HKEY a, b;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(key_, "Printers\\My Printer", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &a, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  // Differs from the first path only in case, so it must open the same key and not create a second
  // one. The value set through a below is then read through b, under a name in another case.
  ASSERT_EQ(RegCreateKeyExA(key_, "PRINTERS\\my printer", 0, nullptr, 0, 0x2001F, nullptr, &b, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  DWORD one = 1;
  ASSERT_EQ(RegSetValueExA(a, "UIDAT_FLAG", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
  DWORD type;
  EXPECT_EQ(Query(b, "uidat_flag", &type), (Bytes{1, 0, 0, 0}));

  char name[64];
  // The spelling of the first creation stays, although the key was opened as "PRINTERS"
  // afterwards.
  EXPECT_EQ(RegEnumKeyA(key_, 0, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Printers");
  HKEY printers;
  ASSERT_EQ(RegOpenKeyA(key_, "printers", &printers), ERROR_SUCCESS);
  EXPECT_EQ(RegEnumKeyA(printers, 0, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "My Printer");
  for (HKEY h : {a, b, printers}) EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
  // The loop has closed a already, so its handle must no longer be accepted.
  EXPECT_EQ(RegCloseKey(a), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, EnumerationOrderAndEnd) {
  for (const char* k : {"beta", "Alpha", "gamma", "Delta"}) {
    HKEY h;
    ASSERT_EQ(RegCreateKeyA(key_, k, &h), ERROR_SUCCESS);
    RegCloseKey(h);
  }
  for (const char* v : {"zeta", "Eta", "theta"}) {
    ASSERT_EQ(RegSetValueExA(key_, v, 0, REG_BINARY, reinterpret_cast<const BYTE*>(v), 2), ERROR_SUCCESS);
  }
  Reload();  // the order survives the file

  // Both by name without case. (Win32 leaves value order open; NT keeps the
  // order of creation, Wine sorts: the layer sorts as for subkeys.)
  std::vector<std::string> keys, values;
  char name[32];
  DWORD i = 0;
  // The loop leaves i at the first index past the end, 4 here, and the next line asks for it again
  // to check the error code.
  for (LONG s; (s = RegEnumKeyA(key_, i, name, sizeof name)) == ERROR_SUCCESS; ++i) keys.push_back(name);
  EXPECT_EQ(RegEnumKeyA(key_, i, name, sizeof name), ERROR_NO_MORE_ITEMS);
  // Sorting by byte value would put "Delta" before "beta", since capitals come first; the expected
  // order ignores case.
  EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "beta", "Delta", "gamma"}));
  for (i = 0;; ++i) {
    // The call overwrites cch with the length of the name, so it has to be set back to the full
    // buffer size in each round.
    DWORD cch = sizeof name, type = 0, size = 0;
    LONG s = RegEnumValueA(key_, i, name, &cch, nullptr, &type, nullptr, &size);
    if (s != ERROR_SUCCESS) {
      EXPECT_EQ(s, ERROR_NO_MORE_ITEMS);
      break;
    }
    EXPECT_EQ(cch, std::strlen(name));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(size, 2u);
    values.push_back(name);
  }
#ifndef _WIN32
  EXPECT_EQ(values, (std::vector<std::string>{"Eta", "theta", "zeta"}));
#else
  EXPECT_EQ(values.size(), 3u);
#endif

  // Buffers one short of the name and its terminator.
  EXPECT_EQ(RegEnumKeyA(key_, 0, name, 5), ERROR_MORE_DATA);
  // "Alpha" needs six bytes with its terminator. With 5 the call fails; with 6 it succeeds and
  // sets cch to 5, because the returned length leaves the terminator out.
  DWORD cch = 5;
  EXPECT_EQ(RegEnumKeyExA(key_, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  cch = 6;
  FILETIME ft{};
  EXPECT_EQ(RegEnumKeyExA(key_, 0, name, &cch, nullptr, nullptr, nullptr, &ft), ERROR_SUCCESS);
  EXPECT_EQ(cch, 5u);
  EXPECT_STREQ(name, "Alpha");
  BYTE data[1];
  DWORD size = sizeof data;
  cch = sizeof name;
  EXPECT_EQ(RegEnumValueA(key_, 0, name, &cch, nullptr, nullptr, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 2u);
}

TEST_F(RegistryTest, OpenDeleteAndAccessErrors) {
  HKEY h;
  EXPECT_EQ(RegOpenKeyExA(key_, "Nope", 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
  // h was never initialised, so this holds only if the failed open itself cleared it.
  EXPECT_EQ(h, nullptr);
#ifndef _WIN32  // HKEY_DYN_DATA is a 9x root
  EXPECT_EQ(RegOpenKeyExA(HKEY_DYN_DATA, "Config Manager\\Enum", 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
#endif

  HKEY parent, child;
  ASSERT_EQ(RegCreateKeyA(key_, "Parent\\Child", &child), ERROR_SUCCESS);
  // This handle may read values and nothing more, so both setting a value and listing subkeys
  // through it are denied.
  ASSERT_EQ(RegOpenKeyExA(key_, "Parent", 0, KEY_QUERY_VALUE, &parent), ERROR_SUCCESS);
  DWORD v = 5;
  EXPECT_EQ(RegSetValueExA(parent, "x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_ACCESS_DENIED);
  char name[16];
  EXPECT_EQ(RegEnumKeyA(parent, 0, name, sizeof name), ERROR_ACCESS_DENIED);

  EXPECT_EQ(RegDeleteKeyA(key_, "Parent"), ERROR_ACCESS_DENIED);  // it has a subkey
  EXPECT_EQ(RegDeleteValueA(child, "none"), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegSetValueExA(child, "x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(child, "X"), ERROR_SUCCESS);
  // With neither buffer nor size the query only asks whether the value exists. It was deleted as
  // "X", so the case of the name did not matter.
  EXPECT_EQ(RegQueryValueExA(child, "x", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyA(key_, "parent\\child"), ERROR_SUCCESS);
  // The handle is still open although its key is gone: the error names the deleted key and not a
  // bad handle. RegCloseKey is therefore still due at the end.
  EXPECT_EQ(RegSetValueExA(child, "x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_KEY_DELETED);
  EXPECT_EQ(RegDeleteKeyA(key_, "Parent"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(key_, "Parent"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExA(key_, "\\Leading", 0, KEY_READ, &h), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegQueryValueExA(reinterpret_cast<HKEY>(0x1234), "x", nullptr, nullptr, nullptr, nullptr),
            ERROR_INVALID_HANDLE);
  RegCloseKey(parent);
  RegCloseKey(child);
}

#ifndef _WIN32
// HKEY_DYN_DATA exists on 9x only, and HKEY_LOCAL_MACHINE needs an
// administrator on NT: our own layer only.
TEST_F(RegistryTest, EveryRootHoldsKeys) {
  // The key is deleted with its value still in it; only subkeys stand in the way of RegDeleteKeyA.
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS, HKEY_DYN_DATA}) {
    HKEY h;
    ASSERT_EQ(RegCreateKeyA(root, "PlatformTestRoot", &h), ERROR_SUCCESS);
    DWORD v = 7;
    EXPECT_EQ(RegSetValueExA(h, "v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
    RegCloseKey(h);
    EXPECT_EQ(RegDeleteKeyA(root, "PlatformTestRoot"), ERROR_SUCCESS);
  }
}

// Fault injection reaches the registry through its real entry points.
TEST_F(RegistryTest, InjectedFailureIsReturned) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "real Win32 cannot be made to fail";
  // The failed call must also have no effect, so the query after it finds no value. ClearFailures
  // comes last to keep the failure from reaching later calls.
  platform::testing::FailCall("RegSetValueExA", ERROR_CANTWRITE);
  DWORD v = 1;
  EXPECT_EQ(RegSetValueExA(key_, "v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_CANTWRITE);
  EXPECT_EQ(RegQueryValueExA(key_, "v", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  platform::testing::ClearFailures();
}

TEST_F(RegistryTest, FileIsRegedit4Text) {
  DWORD v = 10;
  ASSERT_EQ(RegSetValueExA(key_, "Dw", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
  const char s[] = "a\"b\\c";
  ASSERT_EQ(RegSetValueExA(key_, "Str", 0, REG_SZ, reinterpret_cast<const BYTE*>(s), sizeof s), ERROR_SUCCESS);
  // Read without closing the key or any other call in between: a change is in the file by the time
  // RegSetValueExA returns.
  std::string text = RegistryText();
  EXPECT_EQ(text.rfind("REGEDIT4\r\n", 0), 0u);
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\PlatformTest]\r\n"), std::string::npos);
  // A dword is written as eight lower-case hex digits, 10 as 0000000a. In strings a backslash goes
  // before each quote and backslash.
  EXPECT_NE(text.find("\"Dw\"=dword:0000000a\r\n"), std::string::npos);
  EXPECT_NE(text.find("\"Str\"=\"a\\\"b\\\\c\"\r\n"), std::string::npos);
}

TEST_F(RegistryTest, ReadsAHandWrittenFile) {
  // The file is about to be replaced by one that lacks this key.
  RegCloseKey(key_);
  key_ = nullptr;
  // Looser than what the layer writes: bare LF, a comment, blanks around the equals sign, capital
  // hex digits and a hex list continued over a line. Plain hex gives REG_BINARY, while hex(5)
  // carries its type number in the brackets.
  WriteRegistryText(
      "REGEDIT4\n\n; a comment\n"
      "[HKEY_LOCAL_MACHINE\\Enum\\Root\\Printer\\0000]\n"
      "\"PortName\"=\"LPT1:\"\n"
      "@=\"dflt\"\n"
      "\"Long\"=hex:00,01,02,\\\n  03,04\n"
      "\"Odd\"=hex(5):01,02\n"
      "\"ECB\" = dword:FFFFFFFF\n");
  HKEY h;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "enum\\root\\printer\\0000", 0, KEY_READ, &h), ERROR_SUCCESS);
  DWORD type;
  EXPECT_EQ(Query(h, "PortName", &type), Text("LPT1:"));
  EXPECT_EQ(Query(h, nullptr, &type), Text("dflt"));
  EXPECT_EQ(Query(h, "Long", &type), (Bytes{0, 1, 2, 3, 4}));
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(Query(h, "Odd", &type), (Bytes{1, 2}));
  EXPECT_EQ(type, 5u);
  EXPECT_EQ(Query(h, "ECB", &type), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  RegCloseKey(h);
}

TEST_F(RegistryTest, MalformedFileIsReportedAndLeftAlone) {
  RegCloseKey(key_);
  key_ = nullptr;
  const std::vector<std::string> bad = {
      "not a registry\n",
      "REGEDIT4\n\"v\"=dword:1\n",                    // a value before any key
      "REGEDIT4\n[HKEY_NOWHERE\\x]\n",                // unknown root
      "REGEDIT4\n[HKEY_USERS\\x]\n\"v\"=dword:xyz\n",  // bad number
      "REGEDIT4\n[HKEY_USERS\\x]\n\"v\"=hex:1,2,300\n",
      "REGEDIT4\n[HKEY_USERS\\x]\n\"v=\"a\"\n",  // unterminated name
      "REGEDIT4\n[HKEY_USERS\\\\x]\n",           // empty component
  };
  // Creating a key must fail just as opening one does. If it went ahead, the next save would
  // replace text the layer could not read, so the file is compared at the end.
  for (const auto& text : bad) {
    SCOPED_TRACE(text);
    WriteRegistryText(text);
    // Capture has to end in each round, which GetCapturedStderr does, before the next one can
    // start.
    testing::internal::CaptureStderr();
    HKEY h;
    EXPECT_EQ(RegCreateKeyA(HKEY_USERS, "y", &h), ERROR_BADDB);
    EXPECT_EQ(RegOpenKeyExA(HKEY_USERS, "x", 0, KEY_READ, &h), ERROR_BADDB);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("registry file"), std::string::npos);
    EXPECT_EQ(RegistryText(), text);
  }
}

// Two processes add values to one key at the same time; none is lost.
TEST_F(RegistryTest, TwoProcessesWritingOneKeyLoseNothing) {
  constexpr int kPerProcess = 40;
  // Reports by return value and not by assertion, because a failure recorded by gtest in the child
  // would never reach the parent. The prefixes keep the names apart, 80 in all.
  auto writer = [&](const char* prefix) {
    HKEY h;
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Shared", &h) != ERROR_SUCCESS) return false;
    for (int i = 0; i < kPerProcess; ++i) {
      std::string name = prefix + std::to_string(i);
      DWORD v = static_cast<DWORD>(i);
      if (RegSetValueExA(h, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4) != ERROR_SUCCESS)
        return false;
    }
    RegCloseKey(h);
    return true;
  };
  // Both processes start with the same registry state in memory. One that saved its own copy
  // without taking in the other's changes would wipe them out.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit skips the destructors and gtest's own shutdown, so the child cannot clean up the root
  // that the parent still uses.
  if (child == 0) ::_exit(writer("child") ? 0 : 1);
  EXPECT_TRUE(writer("parent"));
  int status = 0;
  // Waiting first makes sure that the child has written its last value before the check begins.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  HKEY h;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Shared", 0, KEY_READ, &h), ERROR_SUCCESS);
  for (const char* prefix : {"child", "parent"}) {
    for (int i = 0; i < kPerProcess; ++i) {
      std::string name = prefix + std::to_string(i);
      SCOPED_TRACE(name);
      DWORD type;
      // The value is the loop index as a little-endian dword, so 39 is stored as 39, 0, 0, 0.
      EXPECT_EQ(Query(h, name.c_str(), &type), (Bytes{static_cast<BYTE>(i), 0, 0, 0}));
    }
  }
  RegCloseKey(h);
}

#endif  // our own layer: its file, a second process

}  // namespace
