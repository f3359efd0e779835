// The monitor-information stand-in as the spool manager calls it: by name,
// once for the size and once with a buffer of that size.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "monitor_info.h"
#include "monitor_setup.h"
#include "platform/testing.h"

namespace {

// The backslashes make the name need MonitorKey's mapping, while the block must still return it
// unchanged.
constexpr char kPrinter[] = "\\\\server\\ORVIK Test";
constexpr char kProgram[] = "C:\\Program Files\\ORVIK\\OVSTMON.EXE";

class MonitorInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    root_.InstallModule("OVSMINFO.dll");
#else
    root_.InstallModule("OVSMINFO.so");
#endif
    module_ = LoadLibraryA("OVSMINFO.dll");
    ASSERT_NE(module_, nullptr);
    get_ = reinterpret_cast<OsmGetInfoProc>(reinterpret_cast<void (*)()>(GetProcAddress(module_, kMonitorInfoEntry)));
    ASSERT_NE(get_, nullptr);
  }
  void TearDown() override {
    // Removes the key so that the test expecting no monitor doesn't find one left by another test.
    // The result is ignored because the key may not exist.
    monitorinfo::RemoveMonitor(kPrinter);
    if (module_) FreeLibrary(module_);
  }

  platform::testing::ScopedWindowsRoot root_;
  HMODULE module_ = nullptr;
  OsmGetInfoProc get_ = nullptr;
};

TEST_F(MonitorInfoTest, BlockCarriesTheProgramAndTheMode) {
  ASSERT_EQ(monitorinfo::SetMonitor(kPrinter, 2, kProgram), ERROR_SUCCESS);
  DWORD needed = 0;
  EXPECT_FALSE(get_(kPrinter, nullptr, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The block is the fixed structure followed by both texts, each with its terminator.
  const size_t expected = sizeof(MonitorInfo) + std::strlen(kPrinter) + 1 + std::strlen(kProgram) + 1;
  ASSERT_EQ(needed, expected);
  // One byte short is still too small.
  std::vector<unsigned char> buffer(needed);
  // A second variable keeps the size from the first call for comparison: a failed call must report
  // the full size again.
  DWORD again = 0;
  EXPECT_FALSE(get_(kPrinter, nullptr, 2, buffer.data(), needed - 1, &again));
  EXPECT_EQ(again, needed);
  ASSERT_TRUE(get_(kPrinter, nullptr, 2, buffer.data(), needed, &again));
  // The structure is copied out of the byte buffer, but its text pointers still point into that
  // buffer, which must outlive their use.
  MonitorInfo info;
  std::memcpy(&info, buffer.data(), sizeof(info));
  EXPECT_EQ(info.size, needed);
  EXPECT_EQ(info.level, 2u);
  EXPECT_EQ(info.mode, 2u);
  EXPECT_STREQ(info.program, kProgram);
  EXPECT_STREQ(info.printer, kPrinter);
  // The texts lie inside the caller's block.
  EXPECT_GE(reinterpret_cast<unsigned char*>(info.program), buffer.data() + sizeof(MonitorInfo));
  EXPECT_LT(reinterpret_cast<unsigned char*>(info.program), buffer.data() + buffer.size());
}

TEST_F(MonitorInfoTest, NoMonitorAndOtherLevelsAnswerNothing) {
  // Starts at 5 so that the check for 0 below proves the failed call reset it.
  DWORD needed = 5;
  unsigned char buffer[256];
  EXPECT_FALSE(get_(kPrinter, nullptr, 2, buffer, sizeof(buffer), &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(needed, 0u);
  // With a monitor now set, the next failure can only come from the level, and the last call shows
  // that level 2 succeeds with the same buffer.
  ASSERT_EQ(monitorinfo::SetMonitor(kPrinter, 1, kProgram), ERROR_SUCCESS);
  EXPECT_FALSE(get_(kPrinter, nullptr, 1, buffer, sizeof(buffer), &needed));
  EXPECT_EQ(GetLastError(), 124u);
  EXPECT_TRUE(get_(kPrinter, nullptr, 2, buffer, sizeof(buffer), &needed));
}

}  // namespace
