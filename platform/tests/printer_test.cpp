// Printer handles and printer data as the spooler documents them: a printer
// opens by its name only when it is installed, SetPrinterData keeps a value
// under the printer's "PrinterDriverData" key and answers an error code
// itself, and a closed handle is refused.
#include <gtest/gtest.h>

#include <string>

#include "platform/testing.h"
#include "platform/win32.h"
#include "wine_quirks.h"

namespace {

// Creates a printer's registry key, opens the printer through the spooler calls and checks the
// results, the last error and the values stored. InstallPrinter writes the key and OpenInstalled
// builds on it to hand out an open handle, which the test then has to close. Where Wine does not
// open a printer installed this way, the tests that need a handle are skipped; elsewhere a failed
// open is a test failure.
constexpr char kPrinter[] = "Platform Test Printer";
// Shared by the fixture, which creates this key, and by the test that reads the stored values back
// from below it.
const std::string kPrinterKey = std::string("System\\CurrentControlSet\\Control\\Print\\Printers\\") + kPrinter;

class PrinterTest : public ::testing::Test {
 protected:
  void InstallPrinter() {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPrinterKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // The test's printer, installed and opened; null when it does not open.
  HANDLE OpenInstalled() {
    InstallPrinter();
    HANDLE printer = nullptr;
    std::string name = kPrinter;
    // OpenPrinterA takes a non-const string, so the name is passed from a modifiable std::string
    // and not as the constant itself.
    return OpenPrinterA(name.data(), &printer, nullptr) ? printer : nullptr;
  }

  platform::testing::ScopedWindowsRoot root_;
};

TEST_F(PrinterTest, OnlyAnInstalledPrinterOpens) {
  HANDLE printer = reinterpret_cast<HANDLE>(1);
  std::string name = "No Such Printer 7";
  EXPECT_FALSE(OpenPrinterA(name.data(), &printer, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
}

TEST_F(PrinterTest, SetPrinterDataKeepsTheValueUnderPrinterDriverData) {
  HANDLE printer = OpenInstalled();
  if (!printer && RunningUnderWine()) GTEST_SKIP() << "Wine's spooler lists only the printers of its print system";
  ASSERT_NE(printer, nullptr) << "OpenPrinterA failed with " << GetLastError();
  std::string value = "NBPrint";
  DWORD zero = 0;
  EXPECT_EQ(SetPrinterDataA(printer, value.data(), REG_DWORD, reinterpret_cast<BYTE*>(&zero), 4),
            static_cast<DWORD>(ERROR_SUCCESS));
  BYTE blob[3] = {1, 2, 3};
  std::string binary = "Layout";
  EXPECT_EQ(SetPrinterDataA(printer, binary.data(), REG_BINARY, blob, 3), static_cast<DWORD>(ERROR_SUCCESS));
  // The handle is closed before the registry is read, so the values must have outlasted it.
  EXPECT_TRUE(ClosePrinter(printer));

  HKEY data = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kPrinterKey + "\\PrinterDriverData").c_str(), 0, KEY_READ, &data),
            ERROR_SUCCESS);
  // read starts at 7 because the stored value is 0; only a real read can make the check below
  // succeed.
  DWORD type = 0, read = 7, size = sizeof read;
  EXPECT_EQ(RegQueryValueExA(data, "NBPrint", nullptr, &type, reinterpret_cast<BYTE*>(&read), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(read, 0u);
  BYTE back[8] = {};
  // size is capacity on the way in and length on the way out: 8 is offered and 3 comes back.
  size = sizeof back;
  EXPECT_EQ(RegQueryValueExA(data, "Layout", nullptr, &type, back, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  ASSERT_EQ(size, 3u);
  EXPECT_EQ(back[2], 3);
  RegCloseKey(data);
}

// The spooler's calls that succeed leave the last error as it was.
TEST_F(PrinterTest, CallsThatSucceedLeaveTheLastError) {
  InstallPrinter();
  HANDLE printer = nullptr;
  std::string name = kPrinter;
  // An arbitrary marker that must survive all three successful calls, which are checked one by one
  // so that a failure names its call.
  SetLastError(0x2BAD);
  // The result is kept in a variable because both the skip and the assertion need it, and opening
  // again would disturb the test.
  const bool opened = OpenPrinterA(name.data(), &printer, nullptr) != 0;
  if (!opened && RunningUnderWine()) GTEST_SKIP() << "Wine's spooler lists only the printers of its print system";
  ASSERT_TRUE(opened) << GetLastError();
  EXPECT_EQ(GetLastError(), 0x2BADu) << "OpenPrinterA";
  std::string value = "NBPrint";
  DWORD zero = 0;
  EXPECT_EQ(SetPrinterDataA(printer, value.data(), REG_DWORD, reinterpret_cast<BYTE*>(&zero), 4),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(GetLastError(), 0x2BADu) << "SetPrinterDataA";
  EXPECT_TRUE(ClosePrinter(printer));
  EXPECT_EQ(GetLastError(), 0x2BADu) << "ClosePrinter";
}

TEST_F(PrinterTest, AClosedHandleIsRefused) {
  HANDLE printer = OpenInstalled();
  if (!printer && RunningUnderWine()) GTEST_SKIP() << "Wine's spooler lists only the printers of its print system";
  ASSERT_NE(printer, nullptr) << "OpenPrinterA failed with " << GetLastError();
  ASSERT_TRUE(ClosePrinter(printer));
  std::string value = "NBPrint";
  DWORD zero = 0;
  // The error is the return value here, whereas ClosePrinter below reports failure with FALSE.
  EXPECT_EQ(SetPrinterDataA(printer, value.data(), REG_DWORD, reinterpret_cast<BYTE*>(&zero), 4),
            static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(ClosePrinter(printer));
}

}  // namespace
