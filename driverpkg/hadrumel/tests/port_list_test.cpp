// The system's ports (ordinal 14) at both record levels, the size protocol,
// and the failures the store asks for; and which printer names open.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hadrumel.h"
#include "job_store.h"
#include "platform/testing.h"
#include "port_store.h"
#include "records/channel_records.h"

namespace {

// SetUp stores neither ports nor printers, so each test begins with the default port list and with
// no printer installed by the fixture.
class PortListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.InstallModule("Hadrumel.so");
    module_ = LoadLibraryA(kSpoolChannelLibrary);
    ASSERT_NE(module_, nullptr);
    enum_ = reinterpret_cast<EnumChannelPortsProc>(reinterpret_cast<void (*)()>(
        GetProcAddress(module_, MAKEINTRESOURCEA(hadrumel_ordinal::kEnumChannelPorts))));
    open_ = reinterpret_cast<OpenPrinterChannelProc>(reinterpret_cast<void (*)()>(
        GetProcAddress(module_, MAKEINTRESOURCEA(hadrumel_ordinal::kOpenPrinterChannel))));
    close_ = reinterpret_cast<ClosePrinterChannelProc>(reinterpret_cast<void (*)()>(
        GetProcAddress(module_, MAKEINTRESOURCEA(hadrumel_ordinal::kClosePrinterChannel))));
    // Checked together, so a missing ordinal stops the test before its first call.
    ASSERT_TRUE(enum_ && open_ && close_);
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }

  // The ports at `level` through the two calls.
  std::vector<std::string> Ports(DWORD level) {
    // The count starts at 99 to show that the failed size query sets it to 0.
    DWORD needed = 0, count = 99;
    SetLastError(0);
    EXPECT_FALSE(enum_(nullptr, level, nullptr, 0, &needed, &count));
    EXPECT_EQ(GetLastError(), channel_record::kErrorInsufficientBuffer);
    EXPECT_EQ(count, 0u);
    std::vector<char> buffer(needed);
    // One byte short must fail and write the full size back to needed, because the next call
    // passes needed on. The helper wants at least one port: with none, needed is 0 and needed - 1
    // would wrap round to the largest DWORD.
    EXPECT_FALSE(enum_(nullptr, level, buffer.data(), needed - 1, &needed, &count));
    EXPECT_TRUE(enum_(nullptr, level, buffer.data(), needed, &needed, &count));
    std::vector<std::string> names;
    for (DWORD i = 0; i < count; ++i) {
      if (level == 1) {
        ChannelPortRecord1 r;
        // The records stand one after another at the front of the buffer, so record i begins at i
        // times the record's size.
        std::memcpy(&r, buffer.data() + i * sizeof(r), sizeof(r));
        // The name is copied into a string here, since the pointer leads into the buffer, which
        // ends with this function.
        names.push_back(r.port_name);
      } else {
        ChannelPortRecord2 r;
        std::memcpy(&r, buffer.data() + i * sizeof(r), sizeof(r));
        names.push_back(r.port_name);
        EXPECT_STREQ(r.monitor_name, "Local Port");
        EXPECT_EQ(r.port_type, channel_record::kPortWrite);
        // Texts lie inside the caller's buffer.
        EXPECT_GE(r.port_name, buffer.data());
        EXPECT_LT(r.description, buffer.data() + buffer.size());
      }
    }
    return names;
  }

  platform::testing::ScopedWindowsRoot root_;
  HMODULE module_ = nullptr;
  EnumChannelPortsProc enum_ = nullptr;
  OpenPrinterChannelProc open_ = nullptr;
  ClosePrinterChannelProc close_ = nullptr;
};

TEST_F(PortListTest, BothLevelsListThePortsInTheirOrder) {
  // The list the store answers with before any ports are set.
  const std::vector<std::string> fresh = {"LPT1:", "COM1:", "FILE:"};
  EXPECT_EQ(Ports(1), fresh);
  EXPECT_EQ(Ports(2), fresh);
  // The new list mixes a share and a file path with plain ports, and is in no sorted order, so the
  // comparison also checks that the order is kept.
  ASSERT_EQ(hadrumel::SetPorts({"LPT2:", "\\\\server\\share", "FILE:", "C:\\OUT\\FILE.PRN"}), ERROR_SUCCESS);
  const std::vector<std::string> set = {"LPT2:", "\\\\server\\share", "FILE:", "C:\\OUT\\FILE.PRN"};
  EXPECT_EQ(Ports(1), set);
  EXPECT_EQ(Ports(2), set);
  ASSERT_EQ(hadrumel::SetPorts({}), ERROR_SUCCESS);
  DWORD needed = 7, count = 7;
  // An empty list needs 0 bytes, so the very first call succeeds even with a null buffer. Ports()
  // expects that call to fail, which is why it is not used here.
  EXPECT_TRUE(enum_(nullptr, 2, nullptr, 0, &needed, &count));
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(count, 0u);
}

TEST_F(PortListTest, FailuresAndOtherLevels) {
  // The failure is stored for level 2 alone; level 1 still lists its ports below.
  ASSERT_EQ(hadrumel::SetPortFailure(2, static_cast<DWORD>(ERROR_ACCESS_DENIED)), ERROR_SUCCESS);
  DWORD needed = 0, count = 0;
  SetLastError(0);
  EXPECT_FALSE(enum_(nullptr, 2, nullptr, 0, &needed, &count));
  // The stored error takes the place of the size error that a null buffer would get.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Ports(1), (std::vector<std::string>{"LPT1:", "COM1:", "FILE:"}));
  SetLastError(0);
  EXPECT_FALSE(enum_(nullptr, 3, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), channel_record::kErrorInvalidLevel);
  // Without a place for the size the call is refused, even at a valid level.
  EXPECT_FALSE(enum_(nullptr, 1, nullptr, 0, nullptr, &count));
}

TEST_F(PortListTest, OnlyAnInstalledPrinterOpens) {
  HANDLE h = nullptr;
  SetLastError(0);
  // A port's name without its colon is no printer name.
  EXPECT_FALSE(open_("LPT1", &h, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), 1801u);  // ERROR_INVALID_PRINTER_NAME
  EXPECT_EQ(h, nullptr);
  // Known to the spooler's queue.
  ASSERT_EQ(hadrumel::SetQueuePrinter("Office\\Colour", hadrumel::QueuePrinter{}), ERROR_SUCCESS);
  ASSERT_TRUE(open_("Office\\Colour", &h, nullptr, nullptr));
  EXPECT_TRUE(close_(h));
  // Or with its driver installed.
  HKEY key = nullptr;
  // The key's presence is enough to make the printer open: no value is written into it.
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ORVIK\\DriverItems\\Desk", &key), ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_TRUE(open_("Desk", &h, nullptr, nullptr));
  EXPECT_TRUE(close_(h));
  // The name must match as a whole; sharing the beginning "Desk" with an installed driver does not
  // count.
  EXPECT_FALSE(open_("Desk2", &h, nullptr, nullptr));
}

}  // namespace
