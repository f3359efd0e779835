// WNetGetConnectionA: which network printer or share a local device is
// redirected to, with the size protocol of the answer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/testing.h"
#include "platform/win32.h"

namespace {

// Writes connections and errors into the current user's registry and checks what
// WNetGetConnectionA makes of them. Connect gives one device a remote name, while Fail stores an
// error for a device or, without one, for the whole network. Both write below the "Network" key,
// so they must run before the query they are meant to influence. On Windows each test is skipped
// in SetUp, before its body runs.
class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "a real system's connections come from its network, not from this layer's registry table";
#endif
  }
  static void Connect(const char* device, const char* remote) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, (std::string("Network\\") + device).c_str(), &key), ERROR_SUCCESS);
    // A REG_SZ value is stored with its terminating null, hence the + 1.
    ASSERT_EQ(RegSetValueExA(key, "RemotePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(remote),
                             static_cast<DWORD>(std::strlen(remote) + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  static void Fail(const char* device, DWORD error) {
    HKEY key = nullptr;
    // A null device selects the "Network" key itself, where the error applies to every device.
    const std::string path = device ? std::string("Network\\") + device : std::string("Network");
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, path.c_str(), &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "Error", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&error), sizeof(error)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  platform::testing::ScopedWindowsRoot root_;
};

TEST_F(NetworkTest, ARedirectedPortGivesItsRemoteNameWithTheSizeProtocol) {
  Connect("LPT1", "\\\\print-server\\colour");
  const std::string remote = "\\\\print-server\\colour";
  for (const char* name : {"LPT1", "LPT1:", "lpt1:"}) {
    SCOPED_TRACE(name);
    DWORD size = 0;
    EXPECT_EQ(WNetGetConnectionA(name, nullptr, &size), static_cast<DWORD>(ERROR_MORE_DATA));
    // The size needed counts the null: 21 characters and 1 make 22.
    EXPECT_EQ(size, remote.size() + 1);
    char small[8];
    // The call has overwritten size with 22, so it is set again before each use. Eight bytes are
    // still too few.
    size = sizeof(small);
    EXPECT_EQ(WNetGetConnectionA(name, small, &size), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(size, remote.size() + 1);
    char buffer[64];
    size = sizeof(buffer);
    ASSERT_EQ(WNetGetConnectionA(name, buffer, &size), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(std::string(buffer), remote);
  }
}

TEST_F(NetworkTest, EveryOtherAnswer) {
  Fail("COM2", ERROR_CONNECTION_UNAVAIL);
  struct Case {
    const char* name;
    DWORD answer;
  } cases[] = {
      {"LPT2:", ERROR_NOT_CONNECTED},   // a port nobody redirected
      {"Z:", ERROR_NOT_CONNECTED},      // a drive
      {"COM2:", ERROR_CONNECTION_UNAVAIL},
      {"FILE:", ERROR_BAD_DEVICE},      // not a device name
      {"\\\\server\\queue", ERROR_BAD_DEVICE},
      {"LPT10", ERROR_BAD_DEVICE},
  };
  for (const Case& c : cases) {
    char buffer[64];
    DWORD size = sizeof(buffer);
    EXPECT_EQ(WNetGetConnectionA(c.name, buffer, &size), c.answer) << c.name;
  }
  DWORD size = 0;
  EXPECT_EQ(WNetGetConnectionA(nullptr, nullptr, &size), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Without a network every device answers so.
  Connect("LPT1", "\\\\print-server\\colour");
  // LPT1 has a valid remote name at this point, so the answer below shows that the network's error
  // comes before a device's connection.
  Fail(nullptr, ERROR_NO_NETWORK);
  char buffer[64];
  size = sizeof(buffer);
  EXPECT_EQ(WNetGetConnectionA("LPT1:", buffer, &size), static_cast<DWORD>(ERROR_NO_NETWORK));
}

}  // namespace
