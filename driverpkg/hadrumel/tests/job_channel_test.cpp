// The spooler's job control and the job and printer queries as a caller of
// the library sees them: the two-call size protocol with error 122, the
// status words the store holds, and the commands that change them.
#include <gtest/gtest.h>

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

// The backslash would split a registry key or a folder path if the name were used there as it
// stands, so these tests cover such a name too.
constexpr char kPrinter[] = "Queue\\Printer";

// A null result, for an ordinal that is not exported, is caught by the assertion in SetUp before
// the channel is opened.
template <class Proc>
Proc Bind(HMODULE m, WORD ordinal) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(m, MAKEINTRESOURCEA(ordinal))));
}

class JobChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.InstallModule("Hadrumel.so");
    // The queue's files go below the test's own root and vanish from the other tests' view.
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
    // The channel is closed before the module is unloaded, because close_ points into the module.
    if (channel_) close_(channel_);
    if (module_) FreeLibrary(module_);
  }

  // The job record through both calls; false when either fails.
  bool QueryJob(DWORD id, std::vector<BYTE>* buffer, ChannelJobRecord* out) {
    DWORD needed = 0;
    SetLastError(0);
    // Success without a buffer would break the size protocol, so it counts as a failure of the
    // query.
    if (get_job_(channel_, id, 2, nullptr, 0, &needed)) return false;
    if (GetLastError() != kErrorInsufficientBuffer) return false;
    buffer->assign(needed, 0);
    DWORD again = 0;
    // The filling call must report the size the first call told.
    if (!get_job_(channel_, id, 2, buffer->data(), needed, &again) || again != needed) return false;
    // The text pointers in the copied record still point into the buffer. That is why the caller
    // owns the buffer and must keep it, unchanged, as long as it reads the texts.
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
  // The texts take 14 + 1 + 4 + 9 = 28 bytes: sizeof a literal counts its terminator, and the lone
  // 1 is the terminator of the empty document name.
  EXPECT_EQ(needed, sizeof(ChannelJobRecord) + texts);

  // One byte short is still too small, and says the same size again.
  std::vector<BYTE> buffer(needed);
  DWORD again = 0;
  SetLastError(0);
  // The buffer really has all the bytes; it is the size passed in that decides.
  EXPECT_FALSE(get_job_(channel_, 7, 2, buffer.data(), needed - 1, &again));
  EXPECT_EQ(GetLastError(), kErrorInsufficientBuffer);
  EXPECT_EQ(again, needed);

  ASSERT_TRUE(get_job_(channel_, 7, 2, buffer.data(), needed, &again));
  ChannelJobRecord r;
  // Copied out instead of read through a cast pointer, since the buffer is only an array of bytes.
  std::memcpy(&r, buffer.data(), sizeof(r));
  EXPECT_EQ(r.job_id, 7u);
  EXPECT_EQ(r.status, kJobPaused);
  EXPECT_EQ(r.pages_printed, 3u);
  EXPECT_STREQ(r.printer_name, kPrinter);
  EXPECT_STREQ(r.datatype, "RAW");
  // The texts lie inside the caller's buffer, after the record.
  EXPECT_GE(reinterpret_cast<BYTE*>(r.printer_name), buffer.data() + sizeof(r));
  // Checks the end of the buffer against the start of the last text; the comparison above did the
  // same for the first text and the record.
  EXPECT_LT(reinterpret_cast<BYTE*>(r.print_processor), buffer.data() + needed);
}

TEST_F(JobChannelTest, JobsThatAreUnknownOrGoneAreNotFoundAndOtherLevelsAreRefused) {
  // Starts above 0, so the 0 below shows that a failed query clears the size.
  DWORD needed = 5;
  SetLastError(0);
  EXPECT_FALSE(get_job_(channel_, 9, 2, nullptr, 0, &needed));
  // An unknown job gives the invalid parameter error and not the size error, so a caller can tell
  // the two apart on the first call.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(needed, 0u);

  // The job has to exist before level 1 is tried, or the refusal might come from the missing job.
  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 9, 0), ERROR_SUCCESS);
  SetLastError(0);
  EXPECT_FALSE(get_job_(channel_, 9, 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), kErrorInvalidLevel);

  ASSERT_EQ(hadrumel::RemoveQueueJob(kPrinter, 9), ERROR_SUCCESS);
  SetLastError(0);
  EXPECT_FALSE(get_job_(channel_, 9, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A removed job takes no commands either.
  EXPECT_FALSE(set_job_(channel_, 9, 0, nullptr, kJobControlPause));

  // A job of the channel's printer is known while its document is.
  ChannelDocInfo info{"Report", nullptr, "RAW", 0, 0};
  // The result of the start is the job's id, with 0 for failure, and the job query takes that same
  // id.
  const DWORD id = start_(channel_, 2, &info);
  ASSERT_NE(id, 0u);
  std::vector<BYTE> buffer;
  ChannelJobRecord r;
  ASSERT_TRUE(QueryJob(id, &buffer, &r));
  EXPECT_STREQ(r.document, "Report");
  // A document just started has no status bits set.
  EXPECT_EQ(r.status, 0u);
}

TEST_F(JobChannelTest, CommandsPauseResumeAndCancelTheJob) {
  // The job starts with the printed bit so that the steps can show that commands leave it alone.
  ASSERT_EQ(hadrumel::SetQueueJob(kPrinter, 4, kJobPrinted), ERROR_SUCCESS);
  struct Step {
    DWORD command;
    DWORD status;  // afterwards
  };
  // Pausing adds its bit, and pausing again changes nothing. Resuming takes away just the paused
  // bit, and cancelling adds the deleting bit while the job stays in the store and can still be
  // queried.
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
    // The store also keeps the command itself, which tells a repeated pause from no command at all
    // only by the status word before it.
    EXPECT_EQ(hadrumel::ReadQueueJob(kPrinter, 4).last_command, s.command);
  }
  SetLastError(0);
  // Job 4 is still known after the cancel, so it is the command number 9 that is refused.
  EXPECT_FALSE(set_job_(channel_, 4, 0, nullptr, 9));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The last error is not cleared between these refusals; each expects another code than the one
  // before, so a stale value would not pass.
  EXPECT_FALSE(set_job_(channel_, 4, 1, nullptr, kJobControlPause));
  EXPECT_EQ(GetLastError(), kErrorInvalidLevel);
  EXPECT_FALSE(set_job_(nullptr, 4, 0, nullptr, kJobControlPause));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(JobChannelTest, PrinterQueryGivesAttributesAndStatusThroughTheSameTwoCalls) {
  hadrumel::QueuePrinter q;
  // The extra bit beside the named flag shows that the attribute word comes back whole.
  q.attributes = kPrinterDirect | 0x40;
  q.status = kPrinterPaused;
  q.port = "LPT1:";
  q.print_processor = "OrvikPP";
  ASSERT_EQ(hadrumel::SetQueuePrinter(kPrinter, q), ERROR_SUCCESS);
  DWORD needed = 0;
  SetLastError(0);
  EXPECT_FALSE(get_printer_(channel_, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), kErrorInsufficientBuffer);
  // The texts take 14 + 6 + 8 + 4 = 32 bytes. The datatype "RAW" is counted although this test
  // does not set one.
  EXPECT_EQ(needed, sizeof(ChannelPrinterRecord) + sizeof("Queue\\Printer") + sizeof("LPT1:") + sizeof("OrvikPP") +
                        sizeof("RAW"));
  std::vector<BYTE> buffer(needed);
  // needed serves as the size, passed by value, and as the place for the answer, so the call may
  // rewrite it without changing its own limit.
  ASSERT_TRUE(get_printer_(channel_, 2, buffer.data(), needed, &needed));
  ChannelPrinterRecord r;
  std::memcpy(&r, buffer.data(), sizeof(r));
  EXPECT_EQ(r.attributes, kPrinterDirect | 0x40);
  EXPECT_EQ(r.status, kPrinterPaused);
  EXPECT_STREQ(r.printer_name, kPrinter);
  EXPECT_STREQ(r.port_name, "LPT1:");
  EXPECT_STREQ(r.print_processor, "OrvikPP");
  SetLastError(0);
  // The buffer is large enough for the record, which leaves the level as the reason for the
  // refusal.
  EXPECT_FALSE(get_printer_(channel_, 1, buffer.data(), needed, &needed));
  EXPECT_EQ(GetLastError(), kErrorInvalidLevel);
}

}  // namespace
