// The spooler's job control and the job and printer queries as a caller of
// the library sees them: the two-call size protocol with error 122, the
// status words the store holds, and the commands that change them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "channel_store.h"
#include "hadrumel.h"
#include "job_store.h"
#include "platform/testing.h"
#include "records/channel_records.h"

namespace {

using namespace channel_record;

constexpr char kPrinter[] = "Queue\\Printer";

template <class Proc>
Proc Bind(HMODULE m, WORD ordinal) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(m, MAKEINTRESOURCEA(ordinal))));
}

class JobChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.InstallModule("Hadrumel.so");
    ASSERT_EQ(hadrumel::SetQueueFolder(root_.host_root() + "/queue"), ERROR_SUCCESS);
    // An installed printer: only such a printer opens.
    ASSERT_EQ(hadrumel::SetQueuePrinter(kPrinter, hadrumel::QueuePrinter{}), ERROR_SUCCESS);
    module_ = LoadLibraryA(kSpoolChannelLibrary);
    ASSERT_NE(module_, nullptr);
    namespace o = hadrumel_ordinal;
    open_ = Bind<OpenPrinterChannelProc>(module_, o::kOpenPrinterChannel);
    close_ = Bind<ClosePrinterChannelProc>(module_, o::kClosePrinterChannel);
    start_ = Bind<StartChannelDocProc>(module_, o::kStartChannelDoc);
    set_job_ = Bind<SetChannelJobProc>(module_, o::kSetChannelJob);
    get_job_ = Bind<GetChannelJobProc>(module_, o::kGetChannelJob);
    get_printer_ = Bind<GetChannelPrinterProc>(module_, o::kGetChannelPrinter);
    ASSERT_TRUE(open_ && close_ && start_ && set_job_ && get_job_ && get_printer_);
    const uint32_t mode[2] = {1, 1};
    ASSERT_TRUE(open_(kPrinter, &channel_, nullptr, mode));
  }
  void TearDown() override {
    if (channel_) close_(channel_);
    if (module_) FreeLibrary(module_);
  }

  // The job record through both calls; false when either fails.
  bool QueryJob(DWORD id, std::vector<BYTE>* buffer, ChannelJobRecord* out) {
    DWORD needed = 0;
    SetLastError(0);
    if (get_job_(channel_, id, 2, nullptr, 0, &needed)) return false;
    if (GetLastError() != kErrorInsufficientBuffer) return false;
    buffer->assign(needed, 0);
    DWORD again = 0;
    if (!get_job_(channel_, id, 2, buffer->data(), needed, &again) || again != needed) return false;
    std::memcpy(out, buffer->data(), sizeof(*out));
    return true;
  }

  platform::testing::ScopedWindowsRoot root_;
  HMODULE module_ = nullptr;
  HANDLE channel_ = nullptr;
  OpenPrinterChannelProc open_ = nullptr;
  ClosePrinterChannelProc close_ = nullptr;
  StartChannelDocProc start_ = nullptr;
  SetChannelJobProc set_job_ = nullptr;
  GetChannelJobProc get_job_ = nullptr;
  GetChannelPrinterProc get_printer_ = nullptr;
};

TEST_F(JobChannelTest, JobQueryTellsTheSizeFirstThenFillsTheRecordAndItsTexts) {
  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 7, kJobPaused, 3), ERROR_SUCCESS);
  DWORD needed = 0;
  SetLastError(0);
  EXPECT_FALSE(get_job_(channel_, 7, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), kErrorInsufficientBuffer);
  // The record, then "Queue\Printer", "", "RAW" and "WinPrint", each terminated.
  const size_t texts = sizeof("Queue\\Printer") + 1 + sizeof("RAW") + sizeof("WinPrint");
  EXPECT_EQ(needed, sizeof(ChannelJobRecord) + texts);

  // One byte short is still too small, and says the same size again.
  std::vector<BYTE> buffer(needed);
  DWORD again = 0;
  SetLastError(0);
  EXPECT_FALSE(get_job_(channel_, 7, 2, buffer.data(), needed - 1, &again));
  EXPECT_EQ(GetLastError(), kErrorInsufficientBuffer);
  EXPECT_EQ(again, needed);

  ASSERT_TRUE(get_job_(channel_, 7, 2, buffer.data(), needed, &again));
  ChannelJobRecord r;
  std::memcpy(&r, buffer.data(), sizeof(r));
  EXPECT_EQ(r.job_id, 7u);
  EXPECT_EQ(r.status, kJobPaused);
  EXPECT_EQ(r.pages_printed, 3u);
  EXPECT_STREQ(r.printer_name, kPrinter);
  EXPECT_STREQ(r.datatype, "RAW");
  // The texts lie inside the caller's buffer, after the record.
  EXPECT_GE(reinterpret_cast<BYTE*>(r.printer_name), buffer.data() + sizeof(r));
  EXPECT_LT(reinterpret_cast<BYTE*>(r.print_processor), buffer.data() + needed);
}

TEST_F(JobChannelTest, JobsThatAreUnknownOrGoneAreNotFoundAndOtherLevelsAreRefused) {
  DWORD needed = 5;
  SetLastError(0);
  EXPECT_FALSE(get_job_(channel_, 9, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(needed, 0u);

  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 9, 0), ERROR_SUCCESS);
  SetLastError(0);
  EXPECT_FALSE(get_job_(channel_, 9, 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), kErrorInvalidLevel);

  ASSERT_EQ(hadrumel::RemoveQueueJob(kPrinter, 9), ERROR_SUCCESS);
  SetLastError(0);
  EXPECT_FALSE(get_job_(channel_, 9, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(set_job_(channel_, 9, 0, nullptr, kJobControlPause));

  // A job of the channel's printer is known while its document is.
  ChannelDocInfo info{"Report", nullptr, "RAW", 0, 0};
  const DWORD id = start_(channel_, 2, &info);
  ASSERT_NE(id, 0u);
  std::vector<BYTE> buffer;
  ChannelJobRecord r;
  ASSERT_TRUE(QueryJob(id, &buffer, &r));
  EXPECT_STREQ(r.document, "Report");
  EXPECT_EQ(r.status, 0u);
}

TEST_F(JobChannelTest, CommandsPauseResumeAndCancelTheJob) {
  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 4, kJobPrinted), ERROR_SUCCESS);
  struct Step {
    DWORD command;
    DWORD status;  // afterwards
  };
  const Step steps[] = {{kJobControlPause, kJobPrinted | kJobPaused},
                        {kJobControlPause, kJobPrinted | kJobPaused},
                        {kJobControlResume, kJobPrinted},
                        {kJobControlCancel, kJobPrinted | kJobDeleting}};
  for (const Step& s : steps) {
    ASSERT_TRUE(set_job_(channel_, 4, 0, nullptr, s.command)) << s.command;
    std::vector<BYTE> buffer;
    ChannelJobRecord r;
    ASSERT_TRUE(QueryJob(4, &buffer, &r));
    EXPECT_EQ(r.status, s.status) << s.command;
    EXPECT_EQ(hadrumel::ReadQueueJob(kPrinter, 4).last_command, s.command);
  }
  SetLastError(0);
  EXPECT_FALSE(set_job_(channel_, 4, 0, nullptr, 9));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(set_job_(channel_, 4, 1, nullptr, kJobControlPause));
  EXPECT_EQ(GetLastError(), kErrorInvalidLevel);
  EXPECT_FALSE(set_job_(nullptr, 4, 0, nullptr, kJobControlPause));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(JobChannelTest, PrinterQueryGivesAttributesAndStatusThroughTheSameTwoCalls) {
  hadrumel::QueuePrinter q;
  q.attributes = kPrinterDirect | 0x40;
  q.status = kPrinterPaused;
  q.port = "LPT1:";
  q.print_processor = "OrvikPP";
  ASSERT_EQ(hadrumel::SetQueuePrinter(kPrinter, q), ERROR_SUCCESS);
  DWORD needed = 0;
  SetLastError(0);
  EXPECT_FALSE(get_printer_(channel_, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), kErrorInsufficientBuffer);
  EXPECT_EQ(needed, sizeof(ChannelPrinterRecord) + sizeof("Queue\\Printer") + sizeof("LPT1:") + sizeof("OrvikPP") +
                        sizeof("RAW"));
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(get_printer_(channel_, 2, buffer.data(), needed, &needed));
  ChannelPrinterRecord r;
  std::memcpy(&r, buffer.data(), sizeof(r));
  EXPECT_EQ(r.attributes, kPrinterDirect | 0x40);
  EXPECT_EQ(r.status, kPrinterPaused);
  EXPECT_STREQ(r.printer_name, kPrinter);
  EXPECT_STREQ(r.port_name, "LPT1:");
  EXPECT_STREQ(r.print_processor, "OrvikPP");
  SetLastError(0);
  EXPECT_FALSE(get_printer_(channel_, 1, buffer.data(), needed, &needed));
  EXPECT_EQ(GetLastError(), kErrorInvalidLevel);
}

TEST_F(JobChannelTest, AJobsProgressIsTheBytesOfItsDocumentUnlessTheStoreSetsIt) {
  auto write = Bind<WriteChannelProc>(module_, hadrumel_ordinal::kWriteChannel);
  ASSERT_NE(write, nullptr);
  ChannelDocInfo info{"Report", "LPT1:", "RAW", 0, 0};
  const DWORD id = start_(channel_, 2, &info);
  ASSERT_NE(id, 0u);
  std::vector<BYTE> buffer;
  ChannelJobRecord r;
  ASSERT_TRUE(QueryJob(id, &buffer, &r));
  EXPECT_EQ(r.pages_printed, 0u);
  const std::string bytes(70000, 'x');
  DWORD written = 0;
  ASSERT_TRUE(write(channel_, bytes.data(), 70000, &written));
  ASSERT_TRUE(write(channel_, bytes.data(), 123, &written));
  ASSERT_TRUE(QueryJob(id, &buffer, &r));
  EXPECT_EQ(r.pages_printed, 70123u);
  // A queue that holds the job back: the store's count stays whatever is written.
  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, id, 0, 4096), ERROR_SUCCESS);
  ASSERT_TRUE(write(channel_, bytes.data(), 10, &written));
  ASSERT_TRUE(QueryJob(id, &buffer, &r));
  EXPECT_EQ(r.pages_printed, 4096u);
}

// EnumChannelPrinters(flags, name, 2, ...): the printer records of a server
// or of this machine, laid end to end, with their texts after them.
class PrinterListTest : public JobChannelTest {
 protected:
  void SetUp() override {
    JobChannelTest::SetUp();
    enum_ = Bind<EnumChannelPrintersProc>(module_, hadrumel_ordinal::kEnumChannelPrinters);
    ASSERT_NE(enum_, nullptr);
    auto add = [](const std::string& name, const std::string& server, const std::string& share,
                  const std::string& processor, DWORD attributes) {
      hadrumel::QueuePrinter q;
      q.server = server;
      q.share = share;
      q.print_processor = processor;
      q.attributes = attributes;
      q.port = "LPT1:";
      ASSERT_EQ(hadrumel::SetQueuePrinter(name, q), ERROR_SUCCESS);
    };
    add("\\\\SRV\\Laser", "\\\\SRV", "LASER", "OV650PP", 0x8);
    add("\\\\SRV\\Ink", "\\\\SRV", "INK", "WinPrint", 0x8 | kPrinterDirect);
    add("\\\\SRV\\Hidden", "\\\\srv", "", "WinPrint", 0);
    add("\\\\OTHER\\Laser", "\\\\OTHER", "LASER", "OV650PP", 0x8);
    add("Local One", "", "", "WinPrint", 0);
  }
  // Both calls; the names of the printers listed, in order. The records'
  // texts stay in buffer_ until the next call.
  std::vector<std::string> List(DWORD flags, const char* name, std::vector<ChannelPrinterRecord>* records = nullptr) {
    DWORD needed = 0, count = 7;
    SetLastError(0);
    const BOOL sized = enum_(flags, name, 2, nullptr, 0, &needed, &count);
    std::vector<std::string> names;
    if (sized) {
      EXPECT_EQ(needed, 0u);
      EXPECT_EQ(count, 0u);
      return names;
    }
    EXPECT_EQ(GetLastError(), kErrorInsufficientBuffer);
    EXPECT_EQ(count, 0u);
    std::vector<BYTE>& buffer = buffer_;
    buffer.assign(needed, 0);
    EXPECT_TRUE(enum_(flags, name, 2, buffer.data(), needed, &needed, &count));
    for (DWORD i = 0; i < count; ++i) {
      ChannelPrinterRecord r;
      std::memcpy(&r, buffer.data() + i * sizeof(r), sizeof(r));
      names.push_back(r.printer_name);
      // Every text lies in the buffer, after the records.
      EXPECT_GE(reinterpret_cast<BYTE*>(r.printer_name), buffer.data() + count * sizeof(r));
      EXPECT_LT(reinterpret_cast<BYTE*>(r.datatype), buffer.data() + needed);
      if (records) records->push_back(r);
    }
    return names;
  }
  EnumChannelPrintersProc enum_ = nullptr;
  std::vector<BYTE> buffer_;
};

TEST_F(PrinterListTest, AServersSharedPrintersAreListedWithTheirShareAndPrintProcessor) {
  std::vector<ChannelPrinterRecord> records;
  // The store lists its printers in key order (names compared without case).
  const std::vector<std::string> names = List(0x28, "\\\\srv", &records);
  ASSERT_EQ(names, (std::vector<std::string>{"\\\\SRV\\Ink", "\\\\SRV\\Laser"}));
  EXPECT_STREQ(records[1].server_name, "\\\\SRV");
  EXPECT_STREQ(records[1].share_name, "LASER");
  EXPECT_STREQ(records[1].print_processor, "OV650PP");
  EXPECT_EQ(records[1].attributes, 0x8u);
  EXPECT_EQ(records[0].attributes, 0x8u | kPrinterDirect);
  // Without the shared flag the unshared one comes too.
  EXPECT_EQ(List(0x8, "\\\\SRV").size(), 3u);
}

TEST_F(PrinterListTest, ThisMachinesPrintersServerlessOnesAndUnknownServers) {
  const std::vector<std::string> local = List(0x2, nullptr);
  EXPECT_NE(std::find(local.begin(), local.end(), "Local One"), local.end());
  for (const std::string& n : local) EXPECT_EQ(n.find("\\\\"), std::string::npos) << n;
  std::vector<ChannelPrinterRecord> records;
  ASSERT_EQ(List(0x8, "", &records), local);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].server_name, nullptr);
  EXPECT_EQ(records[0].share_name, nullptr);
  EXPECT_TRUE(List(0x28, "").empty());
  EXPECT_TRUE(List(0x28, "\\\\NOBODY").empty());
}

TEST_F(PrinterListTest, OtherLevelsAndFlagsAreRefused) {
  DWORD needed = 1, count = 1;
  SetLastError(0);
  EXPECT_FALSE(enum_(0x28, "\\\\SRV", 1, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), kErrorInvalidLevel);
  for (DWORD flags : {0x0u, 0x20u, 0x4u | 0x8u, 0x10000u | 0x8u}) {
    SetLastError(0);
    EXPECT_FALSE(enum_(flags, "\\\\SRV", 2, nullptr, 0, &needed, &count)) << flags;
    EXPECT_EQ(GetLastError(), 1004u) << flags;
  }
  EXPECT_FALSE(enum_(0x28, "\\\\SRV", 2, nullptr, 0, nullptr, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
