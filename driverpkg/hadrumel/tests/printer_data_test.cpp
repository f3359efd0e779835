// A printer's printer data through the channel (ordinals 12 and 13), as the
// spooler's printer-data calls answer: error codes as results, the size
// query with ERROR_MORE_DATA, and one store with the spooler's own
// SetPrinterData.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hadrumel.h"
#include "job_store.h"
#include "platform/testing.h"

namespace {

constexpr char kPrinter[] = "Data\\Printer";

// Looks an export up by its number: MAKEINTRESOURCEA packs the ordinal into the name argument of
// GetProcAddress. The step through void (*)() keeps compilers from warning about a cast between
// unlike function types. A missing ordinal gives a null pointer, which SetUp checks before
// anything is called.
template <class Proc>
Proc Bind(HMODULE m, WORD ordinal) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(m, MAKEINTRESOURCEA(ordinal))));
}

class PrinterDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.InstallModule("Hadrumel.so");
    // Both queues are set up before a test opens a channel on them; the second exists so that one
    // test can close a handle while channel_ stays open.
    ASSERT_EQ(hadrumel::SetQueuePrinter(kPrinter, hadrumel::QueuePrinter{}), ERROR_SUCCESS);
    ASSERT_EQ(hadrumel::SetQueuePrinter("Other Printer", hadrumel::QueuePrinter{}), ERROR_SUCCESS);
    module_ = LoadLibraryA(kSpoolChannelLibrary);
    ASSERT_NE(module_, nullptr);
    namespace o = hadrumel_ordinal;
    open_ = Bind<OpenPrinterChannelProc>(module_, o::kOpenPrinterChannel);
    close_ = Bind<ClosePrinterChannelProc>(module_, o::kClosePrinterChannel);
    set_ = Bind<SetChannelPrinterDataProc>(module_, o::kSetChannelPrinterData);
    get_ = Bind<GetChannelPrinterDataProc>(module_, o::kGetChannelPrinterData);
    ASSERT_TRUE(open_ && close_ && set_ && get_);
    const uint32_t mode[2] = {1, 1};
    ASSERT_TRUE(open_(kPrinter, &channel_, nullptr, mode));
  }
  // googletest runs this even when an ASSERT in SetUp failed, hence the null checks. The channel
  // is closed before the library is freed because close_ points into the module.
  void TearDown() override {
    if (channel_) close_(channel_);
    if (module_) FreeLibrary(module_);
  }

  platform::testing::ScopedWindowsRoot root_;
  HMODULE module_ = nullptr;
  HANDLE channel_ = nullptr;
  OpenPrinterChannelProc open_ = nullptr;
  ClosePrinterChannelProc close_ = nullptr;
  SetChannelPrinterDataProc set_ = nullptr;
  GetChannelPrinterDataProc get_ = nullptr;
};

TEST_F(PrinterDataTest, AValueReadsBackWithItsTypeAndSize) {
  BYTE record[100];
  // The product is cut to a byte, so byte 86 holds 258 - 256 = 2. Byte 5 holds 15, which lets the
  // zero check on small[5] below show that nothing was copied.
  for (int i = 0; i < 100; ++i) record[i] = static_cast<BYTE>(i * 3);
  ASSERT_EQ(set_(channel_, "REPLAY COORDINATES", REG_BINARY, record, sizeof record), 0u);

  DWORD type = 0, needed = 0;
  // One byte less than the value, the tightest size that must still be refused.
  BYTE small[99] = {};
  EXPECT_EQ(get_(channel_, "REPLAY COORDINATES", &type, small, sizeof small, &needed),
            static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(needed, 100u);
  EXPECT_EQ(small[5], 0) << "a short buffer is left as it was";

  BYTE back[120] = {};
  // Cleared so that the 100 checked below must come from this second call.
  needed = 0;
  ASSERT_EQ(get_(channel_, "REPLAY COORDINATES", &type, back, sizeof back, &needed), 0u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(needed, 100u);
  EXPECT_EQ(std::memcmp(back, record, 100), 0);
  EXPECT_EQ(back[100], 0);
}

TEST_F(PrinterDataTest, AMissingValueOrHandleIsAnError) {
  // needed starts at 5 so that the zero expected below has to be written by the call.
  DWORD type = 0, needed = 5, value = 0;
  EXPECT_EQ(get_(channel_, "NBPrint", &type, &value, 4, &needed), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(needed, 0u);
  HANDLE other = nullptr;
  const uint32_t mode[2] = {1, 1};
  ASSERT_TRUE(open_("Other Printer", &other, nullptr, mode));
  ASSERT_TRUE(close_(other));
  // The closed handle is still a non-null pointer value, so this checks that the channel tells
  // closed handles from open ones.
  EXPECT_EQ(set_(other, "NBPrint", REG_DWORD, &value, 4), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(get_(other, "NBPrint", &type, &value, 4, &needed), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The spooler's SetPrinterData and the channel keep one store: the value
// the spool manager resets at its end is the one the channel reads.
TEST_F(PrinterDataTest, TheSpoolersPrinterDataIsTheSameStore) {
  // The channel stores 1 and the spooler then stores 0, so a final 0 can be read only if the
  // spooler's write reached the channel's store.
  const DWORD one = 1;
  ASSERT_EQ(set_(channel_, "NBPrint", REG_DWORD, &one, 4), 0u);
  HANDLE printer = nullptr;
  std::string name = kPrinter;
  if (!OpenPrinterA(name.data(), &printer, nullptr)) {
#ifdef _WIN32
    GTEST_SKIP() << "the real spooler keeps printers of its own: the channel's store is its stand-in's";
#else
    FAIL() << "a printer with printer data is installed; OpenPrinterA failed with " << GetLastError();
#endif
  }
  DWORD zero = 0;
  std::string value = "NBPrint";
  EXPECT_EQ(SetPrinterDataA(printer, value.data(), REG_DWORD, reinterpret_cast<BYTE*>(&zero), 4),
            static_cast<DWORD>(ERROR_SUCCESS));
  ClosePrinter(printer);
  // read starts at 7, a value neither side wrote, so a call that leaves it untouched fails the
  // test.
  DWORD type = 0, needed = 0, read = 7;
  ASSERT_EQ(get_(channel_, "NBPrint", &type, &read, 4, &needed), 0u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(read, 0u);
}

}  // namespace
