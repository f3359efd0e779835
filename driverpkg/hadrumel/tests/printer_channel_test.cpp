// The printer channel and its documents, loaded by name and bound by ordinal:
// where a document's bytes land, and the failures and short writes the store
// asks for.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "channel_store.h"
#include "job_store.h"
#include "hadrumel.h"
#include "platform/testing.h"

namespace {

constexpr char kPrinter[] = "Channel\\Printer";

// True only when all the bytes were written. An existing file is replaced, and an empty string
// makes an empty file, which the id test uses to mark ids as taken.
bool WriteBytes(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
  CloseHandle(file);
  return ok && done == bytes.size();
}

// An ordinal the module does not export comes back as null and is caught at the end of SetUp.
template <class Proc>
Proc Bind(HMODULE m, WORD ordinal) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(m, MAKEINTRESOURCEA(ordinal))));
}

class PrinterChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.InstallModule("Hadrumel.so");
    // The documents' files go below the test's root, so ids start from 1 in each test.
    ASSERT_EQ(hadrumel::SetQueueFolder(root_.host_root() + "/queue"), ERROR_SUCCESS);
    // An installed printer: only such a printer opens.
    ASSERT_EQ(hadrumel::SetQueuePrinter(kPrinter, hadrumel::QueuePrinter{}), ERROR_SUCCESS);
    module_ = LoadLibraryA(kSpoolChannelLibrary);
    ASSERT_NE(module_, nullptr);
    namespace o = hadrumel_ordinal;
    open_ = Bind<OpenPrinterChannelProc>(module_, o::kOpenPrinterChannel);
    close_ = Bind<ClosePrinterChannelProc>(module_, o::kClosePrinterChannel);
    start_ = Bind<StartChannelDocProc>(module_, o::kStartChannelDoc);
    end_ = Bind<EndChannelDocProc>(module_, o::kEndChannelDoc);
    write_ = Bind<WriteChannelProc>(module_, o::kWriteChannel);
    ASSERT_TRUE(open_ && close_ && start_ && end_ && write_);
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }

  // Uses EXPECT because ASSERT needs a function without a result. If the open fails, the caller
  // gets null, which the other calls refuse.
  HANDLE Open() {
    HANDLE h = nullptr;
    const uint32_t mode[2] = {1, 2};
    EXPECT_TRUE(open_(kPrinter, &h, nullptr, mode));
    return h;
  }

  platform::testing::ScopedWindowsRoot root_;
  HMODULE module_ = nullptr;
  OpenPrinterChannelProc open_ = nullptr;
  ClosePrinterChannelProc close_ = nullptr;
  StartChannelDocProc start_ = nullptr;
  EndChannelDocProc end_ = nullptr;
  WriteChannelProc write_ = nullptr;
};

TEST_F(PrinterChannelTest, QueueDocumentsTakeTheNextIdAndKeepTheirBytes) {
  HANDLE h = Open();
  ChannelDocInfo info{"Sheet 1", nullptr, "RAW", 2, 0};
  // The first document of an empty queue gets id 1; a result of 0 would mean failure.
  EXPECT_EQ(start_(h, 2, &info), 1u);
  DWORD written = 99;
  EXPECT_TRUE(write_(h, "abc", 3, &written));
  EXPECT_EQ(written, 3u);
  EXPECT_TRUE(write_(h, "defg", 4, &written));
  // Still open: described, not ended.
  auto docs = hadrumel::ReadChannelDocuments(kPrinter);
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_FALSE(docs[0].ended);
  EXPECT_TRUE(end_(h));
  // A port as output goes to the queue as well.
  ChannelDocInfo port{"Sheet 2", "LPT1:", nullptr, 0, 0};
  // The second document on the same channel: the first was ended, so a new one may start.
  EXPECT_EQ(start_(h, 1, &port), 2u);
  EXPECT_TRUE(write_(h, "x", 1, &written));
  EXPECT_TRUE(close_(h));  // ends the open document

  // Read again, because the first result shows the state before the documents ended.
  docs = hadrumel::ReadChannelDocuments(kPrinter);
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].id, 1u);
  EXPECT_EQ(docs[0].name, "Sheet 1");
  EXPECT_EQ(docs[0].datatype, "RAW");
  EXPECT_EQ(docs[0].mode, 2u);
  EXPECT_TRUE(docs[0].ended);
  // The count covers both writes, 3 + 4 bytes.
  EXPECT_EQ(docs[0].bytes, 7u);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(hadrumel::ReadDocumentBytes(docs[0], &bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcdefg");
  EXPECT_EQ(docs[1].output, "LPT1:");
  EXPECT_EQ(docs[1].mode, 0u) << "level 1 carries no mode";
  EXPECT_TRUE(docs[1].ended);
  ASSERT_TRUE(hadrumel::ReadDocumentBytes(docs[1], &bytes));
  // The vector still held the first document's bytes, so "x" alone shows that the read replaces
  // what was there.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "x");
}

// A reader of the channel's documents holds each description for the
// moment of its read; documents started and ended meanwhile still start and
// end (Win32 replaces no file another handle has open: the description's
// replacement waits for the reader).
TEST_F(PrinterChannelTest, DocumentsStartAndEndWhileTheirDescriptionsAreRead) {
  // Both are shared with the reader thread, so they have to be atomic.
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!done.load()) {
      // The result is dropped: the reader is here just to keep the description files open at
      // changing moments.
      hadrumel::ReadChannelDocuments(kPrinter);
      reads.fetch_add(1);
    }
  });
  HANDLE h = Open();
  // Failures are counted and checked after the join. A fatal assertion inside the loop would leave
  // the test with the thread still running, and destroying such a std::thread ends the program.
  int failed_starts = 0, failed_ends = 0;
  DWORD error = 0;
  for (int round = 0; round < 300; ++round) {
    ChannelDocInfo info{"Sheet", nullptr, "RAW", 2, 0};
    if (start_(h, 2, &info) == 0) {
      // The error is taken at once, before another call can overwrite it.
      ++failed_starts, error = GetLastError();
      // With no document started there is nothing to write to or end in this round.
      continue;
    }
    DWORD written = 0;
    EXPECT_TRUE(write_(h, "ab", 2, &written));
    if (!end_(h)) ++failed_ends, error = GetLastError();
  }
  // Has to be set before the join, or the reader would loop on and the join would never return.
  done = true;
  reader.join();
  EXPECT_TRUE(close_(h));
  EXPECT_EQ(failed_starts, 0) << "last error " << error;
  EXPECT_EQ(failed_ends, 0) << "last error " << error;
  // Without a single read the rounds would have met no reader and proved nothing.
  EXPECT_GT(reads.load(), 0);
  // Every document whole and ended.
  const auto docs = hadrumel::ReadChannelDocuments(kPrinter);
  // One document for each of the 300 rounds, so no id was used twice and no description was lost.
  EXPECT_EQ(docs.size(), 300u);
  for (const auto& d : docs) EXPECT_TRUE(d.ended) << d.id;
}

TEST_F(PrinterChannelTest, AnOutputFileGetsTheBytes) {
  const std::string file = root_.host_root() + "/sheet.dat";
  HANDLE h = Open();
  ChannelDocInfo info{"Sheet", file.c_str(), "RAW", 0, 0};
  ASSERT_NE(start_(h, 2, &info), 0u);
  DWORD written = 0;
  EXPECT_TRUE(write_(h, "printer data", 12, &written));
  // Readable while the document is still open, as the output side reads it.
  auto docs = hadrumel::ReadChannelDocuments(kPrinter);
  ASSERT_EQ(docs.size(), 1u);
  // The bytes go straight to the file the caller named, and the description points there.
  EXPECT_EQ(docs[0].data, file);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(hadrumel::ReadDocumentBytes(docs[0], &bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "printer data");
  EXPECT_TRUE(end_(h));
  EXPECT_TRUE(close_(h));
}

TEST_F(PrinterChannelTest, ShortWritesTakeAtMostTheLimit) {
  // Set before the channel is opened, and the second limit is likewise followed by a new channel.
  ASSERT_EQ(hadrumel::SetWriteLimit(kPrinter, 2), ERROR_SUCCESS);
  HANDLE h = Open();
  ChannelDocInfo info{"Sheet", nullptr, nullptr, 0, 0};
  ASSERT_NE(start_(h, 2, &info), 0u);
  DWORD written = 0;
  EXPECT_TRUE(write_(h, "abcde", 5, &written));
  // Two of five bytes are taken and the call still succeeds, so a caller has to look at the count
  // and send the rest itself.
  EXPECT_EQ(written, 2u);
  EXPECT_TRUE(close_(h));
  // A limit of 0 takes nothing and still answers success.
  ASSERT_EQ(hadrumel::SetWriteLimit(kPrinter, 0), ERROR_SUCCESS);
  h = Open();
  ASSERT_NE(start_(h, 2, &info), 0u);
  // Starts above 0, so the 0 below must come from the call.
  written = 7;
  EXPECT_TRUE(write_(h, "abcde", 5, &written));
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(close_(h));
  auto docs = hadrumel::ReadChannelDocuments(kPrinter);
  ASSERT_EQ(docs.size(), 2u);
  // The description counts the bytes taken, not the bytes offered.
  EXPECT_EQ(docs[0].bytes, 2u);
  EXPECT_EQ(docs[1].bytes, 0u);
}

TEST_F(PrinterChannelTest, EachCallFailsWhenTheStoreSaysSo) {
  // The calls by number are 1 for open, 2 for close, 3 for start, 4 for end and 7 for write; after
  // is how many of those calls succeed before one fails.
  struct Case {
    int call;
    DWORD after;
  } cases[] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {7, 0}, {7, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "call " << k.call << " after " << k.after);
    // Each case starts without the settings of the one before, so only its own failure is in
    // force.
    hadrumel::RemoveChannelPrinter(kPrinter);
    ASSERT_EQ(hadrumel::SetChannelFailure(kPrinter, k.call, ERROR_WRITE_FAULT, k.after), ERROR_SUCCESS);
    HANDLE h = nullptr;
    const BOOL opened = open_(kPrinter, &h, nullptr, nullptr);
    if (k.call == 1) {
      EXPECT_FALSE(opened);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
      EXPECT_EQ(h, nullptr);
      // The failed open gave no handle, so there is nothing to close.
      continue;
    }
    ASSERT_TRUE(opened);
    ChannelDocInfo info{"Sheet", nullptr, nullptr, 0, 0};
    const DWORD id = start_(h, 2, &info);
    // Every case but the one for call 3 gets a document.
    EXPECT_EQ(id != 0, k.call != 3);
    DWORD written = 0;
    BOOL ok = TRUE;
    DWORD calls = 0;
    // At most four writes, stopping at the first failure, which is counted too. With after at 2,
    // two writes succeed, the third fails and calls ends at 3, that is after + 1.
    for (; calls < 4 && ok; ++calls) ok = write_(h, "ab", 2, &written);
    if (k.call == 7) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(calls, k.after + 1) << "the failing write is the one after the successes";
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
    } else if (id != 0) {
      // Without a document the writes are refused anyway, so their result is checked only when the
      // start worked.
      EXPECT_TRUE(ok);
    }
    if (id != 0) {
      // A document whose write failed can still be ended.
      EXPECT_EQ(end_(h) != FALSE, k.call != 4);
    }
    // In the case for call 4 the close succeeds although the end before it failed.
    EXPECT_EQ(close_(h) != FALSE, k.call != 2);
  }
}

// The bytes of a file, or "(none)" when it cannot be read.
std::string FileText(const std::string& path) {
  std::string bytes;
  // A file that is there but empty gives "", so the callers can tell it from a missing one.
  return platform::testing::ReadWindowsFile(path, &bytes) ? bytes : "(none)";
}

// How many files of the printer's queue folder match the pattern.
int CountFiles(const std::string& printer, const char* pattern) {
  return static_cast<int>(
      platform::testing::FindWindowsFiles(hadrumel::PrinterFolder(printer) + "\\" + pattern).size());
}

TEST_F(PrinterChannelTest, AnEndWhoseDescriptionCannotBeWrittenFails) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "needs fault injection";
  // Each of the three file calls is made to fail once through the end call and once through the
  // close, since both end a document.
  for (const char* call : {"CreateFileA", "WriteFile", "MoveFileExA"}) {
    for (const bool by_close : {false, true}) {
      SCOPED_TRACE(testing::Message() << call << (by_close ? " at close" : " at end"));
      // A printer of its own for each case: its folder is empty, so the id is 1 and exactly one
      // document is found.
      const std::string printer = std::string(kPrinter) + " " + call + (by_close ? " close" : " end");
      ASSERT_EQ(hadrumel::SetQueuePrinter(printer, hadrumel::QueuePrinter{}), ERROR_SUCCESS);
      HANDLE h = nullptr;
      ASSERT_TRUE(open_(printer.c_str(), &h, nullptr, nullptr));
      ChannelDocInfo info{"Sheet", nullptr, "RAW", 0, 0};
      ASSERT_EQ(start_(h, 2, &info), 1u);
      DWORD written = 0;
      ASSERT_TRUE(write_(h, "ab", 2, &written));
      // Set after the start and the write have succeeded, so only the ending meets the failure.
      platform::testing::FailCall(call, ERROR_DISK_FULL);
      const BOOL ok = by_close ? close_(h) : end_(h);
      // Taken before the failures are cleared, as later calls may change the last error. The
      // clearing in turn must come before the checks, which open files themselves.
      const DWORD error = GetLastError();
      platform::testing::ClearFailures();
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_DISK_FULL));
      // The description written at the start is still whole, and still says
      // the document has not ended.
      auto docs = hadrumel::ReadChannelDocuments(printer);
      ASSERT_EQ(docs.size(), 1u);
      EXPECT_EQ(docs[0].name, "Sheet");
      EXPECT_FALSE(docs[0].ended);
      // The unfinished replacement of the description must not stay in the folder.
      EXPECT_EQ(CountFiles(printer, "*.NEW"), 0);
      if (!by_close) {
        // A failed end is final: it cannot be repeated, but the channel is free again and closes
        // without an error.
        EXPECT_FALSE(end_(h)) << "the document is over";
        EXPECT_TRUE(close_(h));
      }
    }
  }
}

TEST_F(PrinterChannelTest, AFailedStartLeavesTheOutputFileAsItWas) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "needs fault injection";
  const std::string file = root_.host_root() + "/sheet.dat";
  int failed = 0;
  for (const char* call : {"CreateFileA", "WriteFile", "MoveFileExA"}) {
    // Lets 0 to 3 calls through before the failure, which moves it step by step through the work
    // of a start.
    for (unsigned after = 0; after < 4; ++after) {
      SCOPED_TRACE(testing::Message() << call << " after " << after);
      const std::string printer = std::string(kPrinter) + " " + call + " " + std::to_string(after);
      ASSERT_EQ(hadrumel::SetQueuePrinter(printer, hadrumel::QueuePrinter{}), ERROR_SUCCESS);
      // Written anew for each case, because a start that succeeds empties the file.
      ASSERT_TRUE(WriteBytes(file, "the caller's bytes"));
      HANDLE h = nullptr;
      ASSERT_TRUE(open_(printer.c_str(), &h, nullptr, nullptr));
      ChannelDocInfo info{"Sheet", file.c_str(), "RAW", 0, 0};
      // Set after the channel is open, so the failure falls into the start and not into the open.
      platform::testing::FailCall(call, ERROR_DISK_FULL, after);
      const DWORD id = start_(h, 2, &info);
      platform::testing::ClearFailures();
      // A start that makes fewer such calls than after allows never meets the failure, so both
      // outcomes are accepted and each has its own checks.
      if (id == 0) {
        ++failed;
        // The caller's file may be emptied only once nothing in the start can fail any more.
        EXPECT_EQ(FileText(file), "the caller's bytes");
        EXPECT_TRUE(hadrumel::ReadChannelDocuments(printer).empty()) << "no description is left";
        EXPECT_EQ(CountFiles(printer, "*.NEW") + CountFiles(printer, "*.JOB"), 0);
      } else {
        EXPECT_EQ(FileText(file), "") << "a started document's output begins empty";
        EXPECT_TRUE(end_(h));
      }
      EXPECT_TRUE(close_(h));
    }
  }
  // Makes sure that the branch for failed starts was really taken.
  EXPECT_GT(failed, 0);
}

TEST_F(PrinterChannelTest, TheFirstFreeIdIsFoundFromOneLookAtTheFolder) {
  HANDLE h = Open();
  ChannelDocInfo info{"Sheet", nullptr, "RAW", 0, 0};
  ASSERT_EQ(start_(h, 2, &info), 1u);
  ASSERT_TRUE(end_(h));
  // Ids 2 to 300 are taken, and 302: the next is 301, then 303.
  for (DWORD n = 2; n <= 300; ++n) ASSERT_TRUE(WriteBytes(hadrumel::DescriptionPath(kPrinter, n), ""));
  // An empty file is enough to take an id: it is the name that counts. The gap at 301 shows that
  // the first free id is used, not the highest plus one.
  ASSERT_TRUE(WriteBytes(hadrumel::DescriptionPath(kPrinter, 302), ""));
  // Ten opens succeed and later ones fail, so a start that opened a file for each taken id would
  // return 0. Without fault injection only the ids are checked.
  if (platform::testing::kFaultInjection) {
    // A few file opens are all a start may make: trying every taken id
    // from 1 would need hundreds.
    platform::testing::FailCall("CreateFileA", ERROR_TOO_MANY_OPEN_FILES, 10);
  }
  EXPECT_EQ(start_(h, 2, &info), 301u);
  // Cleared before the end, which has files of its own to write.
  platform::testing::ClearFailures();
  ASSERT_TRUE(end_(h));
  // With 301 now used and 302 taken from before, the search goes on to 303.
  EXPECT_EQ(start_(h, 2, &info), 303u);
  EXPECT_TRUE(close_(h));
}

TEST_F(PrinterChannelTest, MisuseIsRefused) {
  HANDLE h = nullptr;
  EXPECT_FALSE(open_(nullptr, &h, nullptr, nullptr));
  EXPECT_FALSE(open_("", &h, nullptr, nullptr));
  EXPECT_FALSE(open_(kPrinter, nullptr, nullptr, nullptr));
  h = Open();
  DWORD written = 5;
  // The count was 5 before the call; a refused write sets it to 0.
  EXPECT_FALSE(write_(h, "a", 1, &written)) << "no document started";
  EXPECT_EQ(written, 0u);
  EXPECT_FALSE(end_(h));
  ChannelDocInfo info{"Sheet", nullptr, nullptr, 0, 0};
  // Neither the unknown level nor the missing info leaves a document behind, since the proper
  // start after them succeeds.
  EXPECT_EQ(start_(h, 3, &info), 0u);
  EXPECT_EQ(start_(h, 2, nullptr), 0u);
  ASSERT_NE(start_(h, 2, &info), 0u);
  EXPECT_EQ(start_(h, 2, &info), 0u) << "one document at a time";
  // A document is open at this point, so the null arguments are what these two writes are refused
  // for.
  EXPECT_FALSE(write_(h, nullptr, 1, &written));
  EXPECT_FALSE(write_(h, "a", 1, nullptr));
  EXPECT_TRUE(close_(h));
  // A readable address that never was a channel: handles are checked for being open channels, not
  // just for null.
  int not_a_channel = 0;
  EXPECT_FALSE(close_(&not_a_channel));
  EXPECT_FALSE(write_(nullptr, "a", 1, &written));
  // A closed handle is refused, not read: a second close frees nothing.
  SetLastError(0);
  EXPECT_FALSE(close_(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(write_(h, "a", 1, &written));
  // A start on the closed handle gives 0, like the other failed starts.
  EXPECT_EQ(start_(h, 2, &info), 0u);
}

}  // namespace

namespace {

TEST_F(PrinterChannelTest, APortThatRefusesModeTwoTakesTheOtherModes) {
  // The refusal shows at the start of a document; the channel itself opens as usual.
  ASSERT_EQ(hadrumel::SetModeTwoRefused(kPrinter, true), ERROR_SUCCESS);
  HANDLE h = Open();
  ChannelDocInfo info{"Sheet 1", "LPT1:", "RAW", 2, 0};
  SetLastError(0);
  EXPECT_EQ(start_(h, 2, &info), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  // The refused start leaves no description, so the next document still gets id 1.
  EXPECT_TRUE(hadrumel::ReadChannelDocuments(kPrinter).empty());
  // Level 1 carries no mode; mode 0 at level 2 is taken.
  EXPECT_EQ(start_(h, 1, &info), 1u);
  // The info still says mode 2, but at level 1 that field is not looked at.
  EXPECT_TRUE(end_(h));
  info.mode = 0;
  EXPECT_EQ(start_(h, 2, &info), 2u);
  EXPECT_TRUE(end_(h));
  ASSERT_EQ(hadrumel::SetModeTwoRefused(kPrinter, false), ERROR_SUCCESS);
  // The setting is changed back first and a new channel opened after it, so the last start runs
  // wholly under the new setting.
  close_(h);
  h = Open();
  info.mode = 2;
  // The same mode and port as in the refused start, now accepted with the next id.
  EXPECT_EQ(start_(h, 2, &info), 3u);
  EXPECT_TRUE(close_(h));
}

}  // namespace
