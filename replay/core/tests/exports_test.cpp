// The exports: argument checks, the boundary rule, job creation and its
// failures, parents closed before their children, documents held by the job,
// and statuses on two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine_fixture.h"
#include "fail_new.h"
#include "output_port.h"
#include "replay_exception.h"
#include "sorvenic_store.h"
#include "status.h"

namespace tessaril::testing {
namespace {

namespace RX = ReplayException;

// One row of the null-handle table. The call's result is widened to intptr_t, so exports that
// return a handle and exports that return an int share a single comparison with 0.
struct NullCase {
  const char* name;
  std::function<intptr_t()> call;
};

// GoogleTest finds this by argument lookup and prints the row's name in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const NullCase& c, std::ostream* os) { *os << c.name; }

class NullHandle : public ::testing::TestWithParam<NullCase> {};

// Every export taking a handle refuses a null one with status 5.
TEST_P(NullHandle, FailsWithInvalidArgument) {
  // Starting from a clean status means a 5 left behind by an earlier test on this thread cannot
  // satisfy the check below.
  SetThreadStatus(kStatusOk);
  EXPECT_EQ(GetParam().call(), 0);
  EXPECT_EQ(ReplayGetLastStatus(nullptr), kStatusInvalidArg);
  EXPECT_EQ(ReplayGetLastStatus(nullptr), kStatusInvalidArg) << "reading the status leaves it";
  SetThreadStatus(kStatusOk);
}

// ReplayRelease is absent because it reports failure with a nonzero value, so the shared
// comparison with 0 would not fit it; the Release tests cover it. The last argument turns each
// row's name into the test name, which must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Exports, NullHandle,
    ::testing::Values(
        NullCase{"ReplayInitialize", [] { return reinterpret_cast<intptr_t>(ReplayInitialize(nullptr)); }},
        NullCase{"ReplayCreateJob",
                 [] { return reinterpret_cast<intptr_t>(ReplayCreateJob(nullptr, "P", nullptr)); }},
        NullCase{"ReplayCloseJob", [] { return intptr_t{ReplayCloseJob(nullptr)}; }},
        NullCase{"ReplaySetJob", [] { return intptr_t{ReplaySetJob(nullptr, 0)}; }},
        NullCase{"ReplayOpenJournal", [] { return reinterpret_cast<intptr_t>(ReplayOpenJournal(nullptr, nullptr)); }},
        NullCase{"ReplayCloseJournal", [] { return intptr_t{ReplayCloseJournal(nullptr)}; }},
        NullCase{"ReplayCreateDoc", [] { return intptr_t{ReplayCreateDoc(nullptr, nullptr, 1, nullptr, nullptr)}; }},
        NullCase{"ReplayCloseDoc", [] { return intptr_t{ReplayCloseDoc(nullptr)}; }},
        NullCase{"ReplayResetDoc", [] { return intptr_t{ReplayResetDoc(nullptr, nullptr)}; }},
        NullCase{"ReplayPreDrawSheet", [] { return intptr_t{ReplayPreDrawSheet(nullptr, nullptr, 0, nullptr)}; }},
        NullCase{"ReplayPostDrawSheet", [] { return intptr_t{ReplayPostDrawSheet(nullptr)}; }},
        NullCase{"ReplayDrawSheet", [] { return intptr_t{ReplayDrawSheet(nullptr, nullptr, nullptr)}; }},
        NullCase{"ReplaySpoolOutCallback", [] { return intptr_t{ReplaySpoolOutCallback(nullptr, "x", 1)}; }}),
    [](const auto& info) { return std::string(info.param.name); });

// ReplayRelease answers with an error code where 0 means success. With a null engine it returns
// the thread's last error if there is one, and otherwise the status, so a caller that compares
// with 0 sees a failure either way.
TEST(Release, NullEngineNeverReadsAsSuccess) {
  // The last error is per thread and may be left over from any earlier system call, so it is
  // cleared to reach the branch that falls back to the status.
  SetLastError(0);
  EXPECT_EQ(ReplayRelease(nullptr), static_cast<DWORD>(kStatusInvalidArg)) << "no last error: the status";
  EXPECT_EQ(ReplayGetLastStatus(nullptr), kStatusInvalidArg);
  SetLastError(ERROR_INVALID_HANDLE);
  EXPECT_EQ(ReplayRelease(nullptr), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "the system's last error";
  SetThreadStatus(kStatusOk);
}

// An engine can be made and released with a null caller module; no job is created here, so the
// module is not needed.
TEST(Release, SucceedsWithZero) {
  const ReplayInitBlock block{8, nullptr};
  HREPLAYENGINE engine = ReplayInitialize(&block);
  ASSERT_NE(engine, nullptr);
  // Leaves a failure on the thread, so the OK read below has to come from the release itself.
  SetThreadStatus(kStatusFailed);
  EXPECT_EQ(ReplayRelease(engine), 0u);
  EXPECT_EQ(ReplayGetLastStatus(nullptr), kStatusOk);
}

// Makes the first allocation after the guard fail. Checking fired() matters: without it, a null
// engine refused for some other reason would look like the expected result.
TEST(Initialize, FailedAllocationIsStatus2) {
  const ReplayInitBlock block{8, nullptr};
  ScopedFailNew fail(1);
  EXPECT_EQ(ReplayInitialize(&block), nullptr);
  EXPECT_TRUE(fail.fired());
  EXPECT_EQ(ReplayGetLastStatus(nullptr), kStatusNoMemory);
  SetThreadStatus(kStatusOk);
}

using Jobs = EngineFixture;

TEST_F(Jobs, CreateSetAndClose) {
  HREPLAYJOB job = CreateJob();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusOk);
  // The handle is the job object's own address, so tests can cast it back and look at state that
  // the exports do not show.
  auto* j = static_cast<ReplayJob*>(job);
  EXPECT_EQ(j->printer(), kPrinter);
  EXPECT_EQ(j->output_mode().mode, 2u);
  // The job's drawing-object reader is open on the fixture's file: the pen
  // written there reads back with its 10 bytes.
  DWORD size = 0;
  // With a null buffer of length 0 the call copies nothing out and only reports the object's size,
  // which is enough to prove the right file is open.
  EXPECT_EQ(j->objects().FetchObject(pen_, nullptr, 0, &size), 4u);
  EXPECT_EQ(size, 10u);
  // Changes the caller's record after the job was made. A job that had kept the pointer from the
  // parameters would now report 4 instead of 2.
  mode_.mode = 4;
  EXPECT_EQ(j->output_mode().mode, 2u) << "the job keeps its own copy";
  EXPECT_FALSE(j->property_binder().loaded()) << "the properties library loads at first use";
  EXPECT_EQ(state_.progress.calls, 0);
  EXPECT_EQ(ReplaySetJob(job, kReplayJobStop), 1);
  EXPECT_EQ(j->control().state(), kJobStopped);
  EXPECT_EQ(ReplayCloseJob(job), 1);
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusOk);
}

// One way for job creation to fail. The printer and parameter pointers are passed to arrange by
// reference, so a row can replace the pointers themselves, or go through the fixture to change
// what they point at. The status is the one expected after the failed call.
struct CreateCase {
  const char* name;
  std::function<void(EngineFixture&, const char*&, ReplayJobParams*&)> arrange;
  ReplayStatus status;
};

void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.name; }

// Test class of the creation table. The rows receive an EngineFixture because CreateCase is
// defined before this class, and they cast it down to JobCreation. The cast is valid since each
// test of this suite derives from this class.
class JobCreation : public EngineFixture, public ::testing::WithParamInterface<CreateCase> {
 public:
  // Exposes the fixture's members to the table's lambdas.
  OutputModeRecord& mode() { return mode_; }
  ReplayJobParams& params() { return params_; }
  TempFolder& folder() { return *folder_; }
  std::string& other_path() { return other_path_; }

 private:
  // Owns the path that a row puts into the parameters. They hold only a char pointer, so a string
  // local to the row's lambda would be gone by the time ReplayCreateJob reads it.
  std::string other_path_;
};

TEST_P(JobCreation, FailsWithTheStatusOfTheFirstMemberThatCannotBeMade) {
  // Checked by name before anything is arranged, because this row needs a system call that fails
  // on request, which only the project's own platform layer can offer.
  if (std::string(GetParam().name) == "EventCannotBeMade" && !platform::testing::kFaultInjection) {
    GTEST_SKIP() << "real Win32 has no fault injection";
  }
  const char* printer = kPrinter;
  ReplayJobParams* params = &params_;
  GetParam().arrange(*this, printer, params);
  // GTEST_SKIP inside a row's lambda returns from the lambda alone, so the test body has to look
  // for the skip and leave by itself.
  if (IsSkipped()) return;
  EXPECT_EQ(ReplayCreateJob(engine_, printer, params), nullptr);
  EXPECT_EQ(ReplayGetLastStatus(engine_), GetParam().status);
  // Drops any failure a row asked for, so that it cannot hit a system call in a later test.
  platform::testing::ClearFailures();
}

INSTANTIATE_TEST_SUITE_P(
    Table, JobCreation,
    ::testing::Values(
        CreateCase{"NullPrinter", [](EngineFixture&, const char*& p, ReplayJobParams*&) { p = nullptr; },
                   kStatusInvalidArg},
        CreateCase{"NullParams", [](EngineFixture&, const char*&, ReplayJobParams*& p) { p = nullptr; },
                   kStatusInvalidArg},
        CreateCase{"NullOutputMode",
                   [](EngineFixture& f, const char*&, ReplayJobParams*&) {
                     static_cast<JobCreation&>(f).params().output_mode = nullptr;
                   },
                   kStatusInvalidArg},
        CreateCase{"OutputModeVersion2",
                   [](EngineFixture& f, const char*&, ReplayJobParams*&) {
                     static_cast<JobCreation&>(f).mode().version = 2;
                   },
                   kStatusInvalidArg},
        CreateCase{"PrinterWithoutDriverItems",
                   [](EngineFixture&, const char*& p, ReplayJobParams*&) { p = "Unknown printer"; }, kStatusFailed},
        CreateCase{"DriverItemsComeBeforeTheOutputMode",
                   [](EngineFixture& f, const char*& p, ReplayJobParams*&) {
                     // Two things are wrong at once and the status tells which was found first.
                     // Bad driver items give kStatusFailed, while output mode version 2 alone
                     // gives kStatusInvalidArg, as the rows above show. Getting kStatusFailed
                     // therefore fixes the order of the two checks.
                     p = "Unknown printer";
                     static_cast<JobCreation&>(f).mode().version = 2;
                   },
                   kStatusFailed},
        CreateCase{"NullObjectPath",
                   [](EngineFixture& f, const char*&, ReplayJobParams*&) {
                     static_cast<JobCreation&>(f).params().object_path = nullptr;
                   },
                   kStatusInvalidArg},
        CreateCase{"MissingObjectFile",
                   [](EngineFixture& f, const char*&, ReplayJobParams*&) {
                     auto& c = static_cast<JobCreation&>(f);
                     // The string is stored before its c_str() is taken; assigning to it
                     // afterwards could invalidate the pointer.
                     c.other_path() = c.folder().PathOf("missing.dof");
                     c.params().object_path = c.other_path().c_str();
                   },
                   kStatusInvalidHandle},
        CreateCase{"DrawingCommandFileAsObjects",
                   [](EngineFixture& f, const char*&, ReplayJobParams*&) {
                     // A blank sheet's drawing-command file: the header alone.
                     auto& c = static_cast<JobCreation&>(f);
                     // This file exists and opens, unlike the missing one in the row above, but
                     // its content is of the wrong kind. The status is therefore kStatusFailed and
                     // not kStatusInvalidHandle.
                     c.other_path() = c.folder().Write(
                         "sheet.do", {'D', 'O', 12, 0, 0x10, 0x03, 0x00, 0x05, 0, 0, 0, 0});
                     c.params().object_path = c.other_path().c_str();
                   },
                   kStatusFailed},
        CreateCase{"EventCannotBeMade",
                   [](EngineFixture&, const char*&, ReplayJobParams*&) {
                     if (!platform::testing::kFaultInjection) GTEST_SKIP() << "calls fail on demand only in our own layer";
                     // Only event creation is made to fail. The status is still
                     // kStatusInvalidHandle and not kStatusNoMemory, although the injected system
                     // error speaks of memory.
                     platform::testing::FailCall("CreateEventA", ERROR_NOT_ENOUGH_MEMORY);
                   },
                   kStatusInvalidHandle}),
    [](const auto& info) { return std::string(info.param.name); });

// Making an engine with a module that lacks the export succeeds; the lack shows only when a job is
// created. The test uses its own engine, because the fixture's engine was given the progress host.
TEST_F(Jobs, CallerModuleWithoutTheProgressExportMakesNoJob) {
  HMODULE other = LoadLibraryA("TESTBROSTAIN.DLL");
  ASSERT_NE(other, nullptr);
  const ReplayInitBlock block{8, other};
  HREPLAYENGINE engine = ReplayInitialize(&block);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(ReplayCreateJob(engine, kPrinter, &params_), nullptr);
  EXPECT_EQ(ReplayGetLastStatus(engine), kStatusFailed);
  // The engine goes before the module it was given, in the same order as the fixture's teardown.
  ReplayRelease(engine);
  FreeLibrary(other);
}

// Walks through three exports that allocate, failing the first allocation in each. Each guard sits
// in its own block, so allocation works again before the next step, and the successful calls in
// between show that a failed one leaves the engine and the job usable.
TEST_F(Jobs, FailedAllocationIsStatus2) {
  {
    ScopedFailNew fail(1);
    EXPECT_EQ(CreateJob(), nullptr);
    EXPECT_TRUE(fail.fired());
  }
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusNoMemory);
  HREPLAYJOB job = CreateJob();
  ASSERT_NE(job, nullptr);
  {
    ScopedFailNew fail(1);
    EXPECT_EQ(ReplayOpenJournal(job, nullptr), nullptr);
  }
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusNoMemory);
  HREPLAYSOURCE source = ReplayOpenJournal(job, nullptr);
  ASSERT_NE(source, nullptr);
  {
    ScopedFailNew fail(1);
    // The job has no document, which by itself would give kStatusFailed. Reading kStatusNoMemory
    // below shows that the call allocates before it finds the document missing.
    EXPECT_EQ(ReplayPreDrawSheet(job, &source, 1, nullptr), 0);
  }
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusNoMemory);
  EXPECT_EQ(ReplayCloseJournal(source), 1);
  EXPECT_EQ(ReplayCloseJob(job), 1);
}

TEST_F(Jobs, UnknownStateFailsAndLeavesTheStateAlone) {
  HREPLAYJOB job = CreateJob();
  ASSERT_NE(job, nullptr);
  auto* j = static_cast<ReplayJob*>(job);
  // Pausing first makes the check meaningful: a call that wrongly reset the state to running would
  // be noticed, which it would not be on a job that was running anyway.
  ASSERT_EQ(ReplaySetJob(job, kReplayJobPause), 1);
  // Covers a value between the known states, values beyond them and a negative one. Each must fail
  // without disturbing the pause.
  for (int value : {2, 5, -1, 100}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(ReplaySetJob(job, value), 0);
    EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusFailed);
    EXPECT_EQ(j->control().state(), kJobPaused);
  }
  ReplayCloseJob(job);
}

TEST_F(Jobs, ReleasingTheEngineFirstLeavesJobsWithoutAParent) {
  HREPLAYJOB job = CreateJob();
  ASSERT_NE(job, nullptr);
  HREPLAYSOURCE source = ReplayOpenJournal(job, nullptr);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(ReplayRelease(engine_), 0u);
  // Keeps the fixture's teardown from releasing the same engine a second time.
  engine_ = nullptr;
  // Every call on the job reports the missing parent instead of reaching a
  // freed engine.
  EXPECT_EQ(ReplaySetJob(job, kReplayJobStop), 0);
  EXPECT_EQ(ReplayGetLastStatus(nullptr), kStatusFailed);
  EXPECT_EQ(ReplayOpenJournal(job, nullptr), nullptr);
  EXPECT_EQ(ReplayGetLastStatus(nullptr), kStatusFailed);
  // A source reaches its engine through its job, so the missing engine is noticed two levels down,
  // even though the job itself is still open.
  EXPECT_EQ(ReplayCloseJournal(source), 0) << "its job has no engine";
  EXPECT_EQ(ReplayGetLastStatus(nullptr), kStatusFailed);
  // Closing still frees the job (the sanitizer build shows no leak).
  EXPECT_EQ(ReplayCloseJob(job), 0);
  EXPECT_EQ(ReplayGetLastStatus(nullptr), kStatusFailed);
}

// Two sources of the same job, one closed before it and one after. The first succeeds and the
// second reports a missing parent, so the order of closing alone makes the difference. The engine
// stays alive throughout, which is why the status can be read through it.
TEST_F(Jobs, ClosingTheJobFirstLeavesSourcesWithoutAParent) {
  HREPLAYJOB job = CreateJob();
  ASSERT_NE(job, nullptr);
  HREPLAYSOURCE first = ReplayOpenJournal(job, nullptr);
  HREPLAYSOURCE second = ReplayOpenJournal(job, nullptr);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(ReplayCloseJournal(first), 1);
  EXPECT_EQ(ReplayCloseJob(job), 1);
  EXPECT_EQ(ReplayCloseJournal(second), 0);
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusFailed);
}

TEST_F(Jobs, JournalWithAPathOpensTheDrawingCommandFile) {
  HREPLAYJOB job = CreateJob();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(ReplayOpenJournal(job, "C:\\SPOOL\\SHEET1.DO"), nullptr);
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusInvalidHandle) << "a missing file";
  // A blank sheet: the header alone ("DO", 12, 0x0310, 0x0500, flag, count).
  const uint8_t blank[12] = {'D', 'O', 12, 0, 0x10, 0x03, 0x00, 0x05, 0, 0, 0, 0};
  HANDLE file = CreateFileA("C:\\BLANK.DO", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, blank, sizeof blank, &written, nullptr));
  // The file was opened with share mode 0, so it has to be closed before ReplayOpenJournal can
  // open it by path.
  CloseHandle(file);
  HREPLAYSOURCE source = ReplayOpenJournal(job, "C:\\BLANK.DO");
  // A file holding nothing but a header is accepted as a source; it does not need any drawing
  // commands.
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusOk);
  EXPECT_EQ(ReplayCloseJournal(source), 1);
  ReplayCloseJob(job);
}

// One combination of document type and record sizes. The sizes go into the records' own size
// fields and are not the sizes of real buffers, so a row can claim a wrong size without any memory
// being short.
struct DocCase {
  const char* name;
  int type;
  uint32_t record1_size;  // 0: null record 1
  uint32_t record2_size;  // 0: null record 2
  ReplayStatus status;
};

void PrintTo(const DocCase& c, std::ostream* os) { *os << c.name; }

class DocumentRecords : public EngineFixture, public ::testing::WithParamInterface<DocCase> {};

// The records are checked before a document is made. Valid records still
// make no document here: the fixture's properties library serves no band
// type (the properties library's failure, 404).
TEST_P(DocumentRecords, AreCheckedAndLeaveNoDocument) {
  const DocCase& c = GetParam();
  HREPLAYJOB job = CreateJob();
  ASSERT_NE(job, nullptr);
  // Both forms of record 1 are filled from the same row value and the type picks which one is
  // passed. Type 3 falls to the bitmap form along with type 2.
  ReplayDocInfo info{c.record1_size, "doc", nullptr, "RAW", 0};
  BitmapDocSize size{c.record1_size, 0, 150};
  BitmapDocTarget target{};
  // For BitmapTargetSize23 this claims 23 bytes while record 1 has its accepted size of 8. Record
  // 2 is then the only thing wrong, one byte short of the 24 that the valid rows use.
  target.size = c.record2_size;
  const void* record1 = c.record1_size == 0 ? nullptr : c.type == 1 ? static_cast<const void*>(&info) : &size;
  void* record2 = c.record2_size == 0 ? nullptr : &target;
  int properties = 0;
  EXPECT_EQ(ReplayCreateDoc(job, &properties, c.type, record1, record2), 0);
  EXPECT_EQ(ReplayGetLastStatus(engine_), c.status);
  EXPECT_EQ(static_cast<ReplayJob*>(job)->document(), nullptr);
  ReplayCloseJob(job);
}

// The last two rows pass the record checks and fail later, with kStatusFailed instead of
// kStatusInvalidArg. That difference proves the earlier rows were refused for their records or
// type, and not for the missing band type.
INSTANTIATE_TEST_SUITE_P(Table, DocumentRecords,
                         // Type 3 with the records a bitmap document takes:
                         // only the type can refuse it.
                         ::testing::Values(DocCase{"Type3", 3, 8, 24, kStatusInvalidArg},
                                           DocCase{"BitmapSizeNull", 2, 0, 24, kStatusInvalidArg},
                                           DocCase{"DocInfoSize21", 1, 21, 0, kStatusInvalidArg},
                                           DocCase{"DocInfoNull", 1, 0, 0, kStatusInvalidArg},
                                           DocCase{"BitmapSize12", 2, 12, 24, kStatusInvalidArg},
                                           DocCase{"BitmapTargetSize23", 2, 8, 23, kStatusInvalidArg},
                                           DocCase{"BitmapTargetNull", 2, 8, 0, kStatusInvalidArg},
                                           DocCase{"PrintWithoutBandType", 1, sizeof(ReplayDocInfo), 0, kStatusFailed},
                                           DocCase{"BitmapWithoutBandType", 2, 8, 24, kStatusFailed}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Jobs, SheetCallsNeedADocument) {
  HREPLAYJOB job = CreateJob();
  ASSERT_NE(job, nullptr);
  HREPLAYSOURCE source = ReplayOpenJournal(job, nullptr);
  const SheetSelect select{12, 0, 0};
  // The calls sit in a table so that one loop can hold them all to the same rule. They get valid
  // arguments where they take a source or a selection, which leaves the missing document as the
  // reason for failure.
  const std::pair<const char*, std::function<int()>> calls[] = {
      {"ResetDoc", [&] { return ReplayResetDoc(job, nullptr); }},
      {"PreDrawSheet", [&] { return ReplayPreDrawSheet(job, &source, 1, &select); }},
      {"PostDrawSheet", [&] { return ReplayPostDrawSheet(job); }},
      {"DrawSheet", [&] { return ReplayDrawSheet(job, nullptr, nullptr); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusFailed);
  }
  EXPECT_EQ(ReplayCloseDoc(job), 1) << "closing without a document is no failure";
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusOk);
  // There is still no document, yet the status is now kStatusInvalidArg. The arguments are thus
  // checked before the document is looked for, and this holds for a missing array, a negative
  // count and a null entry inside the array.
  EXPECT_EQ(ReplayPreDrawSheet(job, nullptr, 1, &select), 0) << "sources missing";
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusInvalidArg);
  EXPECT_EQ(ReplayPreDrawSheet(job, &source, -1, &select), 0);
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusInvalidArg);
  HREPLAYSOURCE none = nullptr;
  EXPECT_EQ(ReplayPreDrawSheet(job, &none, 1, &select), 0);
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusInvalidArg);
  ReplayCloseJournal(source);
  ReplayCloseJob(job);
}

// A job whose documents are fakes: the forwarding and the boundary rule of
// every sheet call.
class WithDocument : public WithFakeDocument {
 protected:
  // A fatal assertion in the base SetUp returns from that function only, so the failure is checked
  // here before doc_ is used; it could still be null.
  void SetUp() override {
    WithFakeDocument::SetUp();
    if (HasFatalFailure()) return;
    // Shares ownership of the document's deletion counter. The count can then still be read after
    // the document is gone, which is exactly when the tests need it.
    deleted_ = doc_->deleted;
  }

  std::shared_ptr<int> deleted_;
};

// One thing for the document to throw and the status it must turn into. An empty raise stands for
// the successful row.
struct RaiseCase {
  const char* name;
  std::function<void()> raise;
  ReplayStatus status;
};

void PrintTo(const RaiseCase& c, std::ostream* os) { *os << c.name; }

class SheetBoundary : public WithDocument, public ::testing::WithParamInterface<RaiseCase> {};

// The document throws inside each sheet call, and no exception may get out of the export. Each one
// becomes a result of 0 and a status on the calling thread.
TEST_P(SheetBoundary, EverySheetCallMapsWhatItsDocumentThrows) {
  doc_->raise = GetParam().raise;
  HREPLAYSOURCE source = ReplayOpenJournal(job_, nullptr);
  const SheetSelect select{12, 0, 0};
  // An empty std::function converts to false, so this is false for the Success row alone.
  const bool fails = static_cast<bool>(GetParam().raise);
  const std::pair<const char*, std::function<int()>> calls[] = {
      {"ResetDoc", [&] { return ReplayResetDoc(job_, &properties_); }},
      {"PreDrawSheet", [&] { return ReplayPreDrawSheet(job_, &source, 1, &select); }},
      {"PostDrawSheet", [&] { return ReplayPostDrawSheet(job_); }},
      {"DrawSheet", [&] { return ReplayDrawSheet(job_, nullptr, nullptr); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    // A value that no row expects. Success must overwrite it with 0 as well, so a call that left
    // the status alone would be caught.
    SetThreadStatus(77);
    EXPECT_EQ(call(), fails ? 0 : 1);
    EXPECT_EQ(ReplayGetLastStatus(engine_), GetParam().status);
  }
  if (!fails) {
    // The fake notes the source count only after its throw point, so 1 shows that PreDrawSheet got
    // through to the document with the array's length.
    EXPECT_EQ(doc_->sources, 1);
  }
  ReplayCloseJournal(source);
}

// The rows cover exceptions from ReplayException, the standard allocation failure, an unrelated
// standard exception and a thrown int. The int has no std::exception base, so a handler for that
// type alone would let it escape.
INSTANTIATE_TEST_SUITE_P(
    Table, SheetBoundary,
    ::testing::Values(RaiseCase{"Success", nullptr, kStatusOk},
                      RaiseCase{"FamilyKeepsItsStatus", [] { throw RX::InvalidHandle(); }, kStatusInvalidHandle},
                      RaiseCase{"LibraryFailure", [] { throw RX::TolkaError(); }, kStatusFailed},
                      RaiseCase{"AllocationFailure", [] { throw std::bad_alloc(); }, kStatusNoMemory},
                      RaiseCase{"ForeignException", [] { throw std::logic_error("x"); }, kStatusFailed},
                      RaiseCase{"ForeignValue", [] { throw 42; }, kStatusFailed}),
    [](const auto& info) { return std::string(info.param.name); });

// A stop belongs to the sheet being drawn. DrawSheet puts the control back to running when it
// starts, so an earlier stop does not cancel it: all three bands are drawn and the state
// afterwards is running.
TEST_F(WithDocument, DrawSheetRunsEvenAfterAStopSetBeforeIt) {
  ASSERT_EQ(ReplaySetJob(job_, kReplayJobStop), 1);
  EXPECT_EQ(ReplayDrawSheet(job_, nullptr, nullptr), 1);
  EXPECT_EQ(doc_->bands_drawn, doc_->bands);
  EXPECT_EQ(job_->control().state(), kJobRunning);
}

// Band 0 is drawn, then the hook stops the job ahead of band 1. The wait that follows reports the
// stop and the loop returns 0 with one band counted. The status is OK, and this is how a caller
// tells a stopped sheet from a failed one, since both give 0.
TEST_F(WithDocument, StopDuringTheSheetEndsItWithResultZeroAndStatusZero) {
  doc_->before_band = [this](int band) {
    if (band == 1) ReplaySetJob(job_, kReplayJobStop);
  };
  SetThreadStatus(77);
  EXPECT_EQ(ReplayDrawSheet(job_, nullptr, nullptr), 0);
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusOk);
  EXPECT_EQ(doc_->bands_drawn, 1);
}

// Drawing opens the job's drawing-object file again, so an object the spool
// manager added after the job was made reads from then on.
TEST_F(WithDocument, DrawingReadsObjectsAddedSinceTheLastSheet) {
  const uint32_t added = objects_.AddBrush(0, 0x00654321);
  // Saves to the path the job already has open. The job's reader does not notice, as the throw
  // below shows, until drawing opens the file again.
  SaveObjects();
  DWORD size = 0;
  EXPECT_THROW(job_->objects().FetchObject(added, nullptr, 0, &size), RX::FileReadError)
      << "the size of the file was fixed when it was opened";
  ASSERT_EQ(ReplayDrawSheet(job_, nullptr, nullptr), 1);
  EXPECT_EQ(job_->objects().FetchObject(added, nullptr, 0, &size), 4u);
  EXPECT_EQ(size, 12u);  // u16 style, u32 colour, i16 hatch, u32 background
}

// A fake document that records what its ResetDoc is handed.
class ResetRecordingDocument : public FakeDocument {
 public:
  using FakeDocument::FakeDocument;
  // Notes the arguments before handing over to the base version, which may throw, so a call that
  // fails is still counted. The reader's address is kept for comparison only.
  void ResetDoc(HGLOBAL properties, DrawObjectReader& objects) override {
    ++resets;
    properties_given = properties;
    objects_given = &objects;
    FakeDocument::ResetDoc(properties, objects);
  }
  int resets = 0;
  HGLOBAL properties_given = nullptr;
  const DrawObjectReader* objects_given = nullptr;
};

class ResetRecordingJob : public FakeDocumentJob {
 public:
  using FakeDocumentJob::FakeDocumentJob;
  // Makes the same record check as the plain fake job, so that bad records are refused here too.
  // Both pointers name the same object, and neither owns it: the job deletes the document.
  ReplayDocument* CreateDocument(HGLOBAL, int type, const void* record1, void* record2) override {
    CheckDocumentRecords(type, record1, record2);
    recording = new ResetRecordingDocument(*this);
    last = recording;
    return recording;
  }
  ResetRecordingDocument* recording = nullptr;
};

// ReplayResetDoc hands the new properties and the job's drawing-object
// reader to the document, and answers 1 whatever state the document and
// its job are in: fresh, with a sheet set up, after its sheet was drawn or
// stopped, after a failed call, with the job paused (the call does not
// wait) or stopped, and with another status left on the thread (it becomes
// 0). Only a document that throws makes it 0 (SheetBoundary).
TEST_F(Jobs, ResetDocReachesTheDocumentAndAnswersOneWhateverItsState) {
  // Built directly and not through ReplayCreateJob, which would make a plain ReplayJob that could
  // not create the recording document. It is used and closed through the exports like any other
  // job.
  auto* job = new ResetRecordingJob(static_cast<ReplayEngine*>(engine_), kPrinter, &params_);
  int first_properties = 0, second_properties = 0;
  const ReplayDocInfo info{sizeof(ReplayDocInfo), "doc", nullptr, nullptr, 0};
  ASSERT_EQ(ReplayCreateDoc(job, &first_properties, kReplayPrintDocument, &info, nullptr), 1);
  ResetRecordingDocument* doc = job->recording;
  ASSERT_NE(doc, nullptr);
  HREPLAYSOURCE source = ReplayOpenJournal(job, nullptr);
  const SheetSelect select{12, 0, 0};
  struct State {
    const char* name;
    std::function<void()> arrange;
  };
  // The states are run in this order on one job and one document, and later ones build on earlier
  // ones. The sheet must be set up before it is drawn, and the pause comes last because it would
  // hold up a drawing call.
  const State states[] = {
      {"a fresh document", [] {}},
      {"a sheet set up", [&] { ASSERT_EQ(ReplayPreDrawSheet(job, &source, 1, &select), 1); }},
      {"its sheet drawn", [&] { ASSERT_EQ(ReplayDrawSheet(job, nullptr, nullptr), 1); }},
      {"its sheet ended", [&] { ASSERT_EQ(ReplayPostDrawSheet(job), 1); }},
      {"its sheet stopped at the second band", [&] {
         doc->before_band = [&](int band) {
           if (band == 1) ReplaySetJob(job, kReplayJobStop);
         };
         ASSERT_EQ(ReplayDrawSheet(job, nullptr, nullptr), 0);
         // The hook is cleared so that it cannot stop a later drawing call. The raise below is
         // cleared for the same reason, or the reset under test would throw.
         doc->before_band = nullptr;
         ASSERT_EQ(job->control().state(), kJobStopped);
       }},
      {"after a call that failed", [&] {
         doc->raise = [] { throw RX::TolkaError(); };
         ASSERT_EQ(ReplayPostDrawSheet(job), 0);
         doc->raise = nullptr;
       }},
      {"the job paused", [&] {
         ASSERT_EQ(ReplaySetJob(job, kReplayJobRun), 1);  // a stopped job stays stopped
         ASSERT_EQ(ReplaySetJob(job, kReplayJobPause), 1);
         ASSERT_EQ(job->control().state(), kJobPaused);
       }},
  };
  int resets = 0;
  for (const State& state : states) {
    SCOPED_TRACE(state.name);
    state.arrange();
    SetThreadStatus(77);
    // On a thread of its own, so that a call that waited on the paused job
    // would fail the test instead of holding it.
    std::atomic<int> answer{-1};
    std::thread call([&] {
      // The status is read on the thread that made the call, since each thread has its own.
      answer = ReplayResetDoc(job, &second_properties);
      EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusOk);
    });
    // Polls up to 5000 times with a sleep of at least a millisecond, so a blocked call is given
    // roughly five seconds before it counts as held.
    for (int waited = 0; answer == -1 && waited < 5000; ++waited) Sleep(1);
    const bool held = answer == -1;
    // Resuming lets a stuck call finish, so the join below returns and the failure is reported
    // instead of hanging the run.
    if (held) ReplaySetJob(job, kReplayJobResume);
    call.join();
    EXPECT_FALSE(held) << "the call waited for the job to go on";
    EXPECT_EQ(answer, 1);
    // The expected count grows by one for each state, which catches a reset that is skipped as
    // well as one delivered twice.
    EXPECT_EQ(doc->resets, ++resets) << "the call reached the document";
    EXPECT_EQ(doc->properties_given, &second_properties);
    EXPECT_EQ(doc->objects_given, &job->objects()) << "with the job's drawing-object reader";
    EXPECT_EQ(job->document(), doc) << "the same document";
  }
  // The last state in the table left the job paused.
  ReplaySetJob(job, kReplayJobResume);
  ReplayCloseJournal(source);
  EXPECT_EQ(ReplayCloseJob(job), 1);
}

TEST_F(WithDocument, TheJobHoldsOneDocumentAndClosingDeletesIt) {
  const ReplayDocInfo info{sizeof(ReplayDocInfo), "second", nullptr, nullptr, 0};
  // Creating a document while the job already holds one succeeds and replaces it; the caller does
  // not have to close the first.
  ASSERT_EQ(ReplayCreateDoc(job_, &properties_, kReplayPrintDocument, &info, nullptr), 1);
  EXPECT_EQ(*deleted_, 1) << "the first document went first";
  // The counter of the second document, taken while that document is alive. Each document has its
  // own counter, so the 1 checked above cannot be mistaken for this one.
  std::shared_ptr<int> second = job_->last->deleted;
  EXPECT_EQ(ReplayCloseDoc(job_), 1);
  EXPECT_EQ(*second, 1);
  EXPECT_EQ(job_->document(), nullptr);
  const BitmapDocSize size{8, 0, 150};
  BitmapDocTarget target{};
  target.size = 24;
  ASSERT_EQ(ReplayCreateDoc(job_, &properties_, kReplayBitmapDocument, &size, &target), 1);
  std::shared_ptr<int> third = job_->last->deleted;
  EXPECT_EQ(ReplayCloseJob(job_), 1);
  // The job is gone, so the fixture's teardown must not close it again.
  job_ = nullptr;
  EXPECT_EQ(*third, 1) << "closing the job deletes its document";
}

// An output port that collects its bytes in a string, or throws on request. The raise hook runs
// first, so a failing write leaves nothing behind in the string.
class RecordingPort : public OutputPort {
 public:
  void Write(const void* buffer, uint32_t length) override {
    if (raise) raise();
    if (!buffer) throw RX::InvalidArg();
    written.append(static_cast<const char*>(buffer), length);
  }
  std::function<void()> raise;
  std::string written;
};

// Unlike the sheet calls, this callback leaves the status alone when it succeeds, and 77 survives.
// Writing OK would wipe out the status of the export it runs inside. On failure it does set the
// status, like the others.
TEST(SpoolOutCallback, SucceedsWithoutTouchingTheStatusAndFailsWithIt) {
  RecordingPort port;
  SetThreadStatus(77);
  EXPECT_EQ(ReplaySpoolOutCallback(&port, "abc", 3), 1);
  EXPECT_EQ(port.written, "abc");
  EXPECT_EQ(ReplayGetLastStatus(nullptr), 77) << "it runs inside another export";
  const std::pair<std::function<void()>, ReplayStatus> failures[] = {
      {[] { throw RX::KepError(); }, kStatusFailed},
      {[] { throw std::bad_alloc(); }, kStatusNoMemory},
      {[] { throw std::runtime_error("x"); }, kStatusFailed},
  };
  for (const auto& [raise, status] : failures) {
    // Set anew for each pair, after the one successful write, so that the same port serves both
    // halves of the test.
    port.raise = raise;
    SetThreadStatus(kStatusOk);
    EXPECT_EQ(ReplaySpoolOutCallback(&port, "abc", 3), 0);
    EXPECT_EQ(ReplayGetLastStatus(nullptr), status);
  }
  SetThreadStatus(kStatusOk);
}

// The spool manager makes jobs on one thread and draws on another: each
// reads the status of its own calls.
TEST_F(Jobs, EachThreadReadsTheStatusOfItsOwnCalls) {
  HREPLAYJOB job = CreateJob();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(ReplayCreateJob(engine_, nullptr, &params_), nullptr);
  // Starts at -1, so a worker that did not store its readings would fail both checks. They are
  // read after the join, which makes them visible to this thread.
  ReplayStatus worker_before = -1, worker_after = -1;
  std::thread worker([&] {
    worker_before = ReplayGetLastStatus(engine_);
    ReplaySetJob(job, 2);
    worker_after = ReplayGetLastStatus(engine_);
  });
  worker.join();
  EXPECT_EQ(worker_before, kStatusOk) << "a thread that never called reads 0";
  EXPECT_EQ(worker_after, kStatusFailed);
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusInvalidArg);
  ReplayCloseJob(job);
}

// A job closed while another thread draws a sheet with it stays alive
// until that drawing call ends (its document included), and goes then;
// calls made after the close fail as calls with an invalid handle.
TEST_F(WithDocument, JobClosedDuringADrawingCallGoesWhenTheCallEnds) {
  std::atomic<bool> drawing{false};
  // Eight bands with a pause of 5 milliseconds before each make the sheet last at least 40, which
  // leaves time for the close to land while it is being drawn.
  doc_->bands = 8;
  doc_->before_band = [&](int) {
    // Set from inside the band loop, so once the main thread sees it, the drawing call is certain
    // to be under way and holding the job.
    drawing = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  int result = -1;
  std::thread drawer([&] { result = ReplayDrawSheet(job_, nullptr, nullptr); });
  while (!drawing.load()) std::this_thread::yield();
  EXPECT_EQ(ReplayCloseJob(job_), 1);
  EXPECT_EQ(*deleted_, 0) << "the drawing call still holds the job";
  // The closed handle is refused, so this stop does not reach the job. That is why the sheet can
  // still finish with result 1 below.
  EXPECT_EQ(ReplaySetJob(job_, kReplayJobStop), 0);
  EXPECT_EQ(ReplayGetLastStatus(engine_), kStatusInvalidArg);
  drawer.join();
  EXPECT_EQ(result, 1) << "the sheet was drawn whole";
  // Read after the join, when the drawing call has returned and let go of the job.
  EXPECT_EQ(*deleted_, 1) << "the job and its document went with the call";
  // The handle was closed above, so teardown must skip it.
  job_ = nullptr;
}

// ReplaySetJob may come from any thread. A job closed, or an engine
// released, while another thread calls on it must not be reached after it
// is freed (the sanitizer build shows any such read); the late call fails
// with the status of a handle that is no longer valid.
TEST_F(Jobs, HandlesReleasedWhileAnotherThreadCalls) {
  // The outcome depends on how the two threads happen to interleave. Many short rounds, each with
  // its own engine and job, give the close or release many chances to fall in the middle of a
  // call.
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    const ReplayInitBlock block{8, host_};
    HREPLAYENGINE engine = ReplayInitialize(&block);
    ASSERT_NE(engine, nullptr);
    HREPLAYJOB job = ReplayCreateJob(engine, kPrinter, &params_);
    ASSERT_NE(job, nullptr);
    std::atomic<bool> go{false};
    std::atomic<int> unexpected{0};
    // The caller thread waits for the flag, so that its calls and the release below start at
    // nearly the same moment instead of one after the other.
    std::thread caller([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 40; ++i) {
        const int state = i % 2 ? kReplayJobPause : kReplayJobResume;
        // Success is fine too, as the call may come before the close. Only a failure is looked at,
        // and it must carry one of the two statuses that a vanished handle can give.
        if (ReplaySetJob(job, state) == 0) {
          // Closed: an invalid handle; engine released: a missing parent.
          const ReplayStatus s = ReplayGetLastStatus(engine);
          if (s != kStatusInvalidArg && s != kStatusFailed) ++unexpected;
        }
        // No document: 404, or 5 once the job is gone.
        if (ReplayDrawSheet(job, nullptr, nullptr) != 0) ++unexpected;
        const ReplayStatus s = ReplayGetLastStatus(engine);
        if (s != kStatusInvalidArg && s != kStatusFailed) ++unexpected;
      }
    });
    // Lets the caller go just before this thread pulls away the engine or the job.
    go = true;
    // Odd rounds release the engine under the calls, even ones close the job.
    if (round % 2) {
      EXPECT_EQ(ReplayRelease(engine), 0u);
    } else {
      EXPECT_EQ(ReplayCloseJob(job), 1);
    }
    caller.join();
    // Failures are counted on the caller thread and checked here after the join, so one round
    // gives one report however many calls went wrong.
    EXPECT_EQ(unexpected.load(), 0);
    if (round % 2) {
      // The job handle itself is still valid in odd rounds, and only its engine is missing. The
      // status is therefore kStatusFailed, while the released engine handle gives
      // kStatusInvalidArg.
      EXPECT_EQ(ReplaySetJob(job, kReplayJobStop), 0);
      EXPECT_EQ(ReplayGetLastStatus(nullptr), kStatusFailed) << "the job's engine is gone";
      EXPECT_EQ(ReplayCreateJob(engine, kPrinter, &params_), nullptr);
      EXPECT_EQ(ReplayGetLastStatus(nullptr), kStatusInvalidArg) << "a released engine";
      // Without this, a last error left by some earlier call could be returned in place of the
      // status.
      SetLastError(0);
      EXPECT_EQ(ReplayRelease(engine), static_cast<DWORD>(kStatusInvalidArg)) << "released twice";
      // Answers 0 for the missing engine, but it is still the close that this job needs.
      EXPECT_EQ(ReplayCloseJob(job), 0);
    } else {
      EXPECT_EQ(ReplaySetJob(job, kReplayJobStop), 0);
      EXPECT_EQ(ReplayGetLastStatus(nullptr), kStatusInvalidArg) << "a closed job";
      EXPECT_EQ(ReplayCloseJob(job), 0) << "closed twice";
      // Even rounds closed only the job, so their engine is still whole and has to be released
      // here.
      EXPECT_EQ(ReplayRelease(engine), 0u);
    }
    // Clears the status left by the expected failures, so the next round starts from OK.
    SetThreadStatus(kStatusOk);
  }
}

}  // namespace
}  // namespace tessaril::testing
