// Per-thread status, the exception family and the export boundary.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "boundary.h"
#include "byte_buffer.h"
#include "fail_new.h"
#include "platform/win32.h"
#include "replay_exception.h"
#include "status.h"

namespace tessaril {
namespace {

namespace RX = ReplayException;

// Runs f on a thread of its own and hands back its result. The join comes before the result is
// read, so the two threads never touch it together. The result type must be default constructible,
// and f must not throw, as an exception leaving a thread ends the process.
template <class F>
auto OnNewThread(F f) {
  decltype(f()) result{};
  std::thread t([&] { result = f(); });
  t.join();
  return result;
}

TEST(ThreadStatus, AFreshThreadReadsZero) {
  EXPECT_EQ(OnNewThread([] { return GetThreadStatus(); }), kStatusOk);
}

TEST(ThreadStatus, EachThreadKeepsItsOwn) {
  // The two threads use different statuses, 5 here and 100 there, so a shared one would show in
  // either check.
  SetThreadStatus(kStatusInvalidArg);
  const ReplayStatus other = OnNewThread([] {
    SetThreadStatus(kStatusInvalidHandle);
    return GetThreadStatus();
  });
  EXPECT_EQ(other, kStatusInvalidHandle);
  EXPECT_EQ(GetThreadStatus(), kStatusInvalidArg);
  EXPECT_EQ(GetThreadStatus(), kStatusInvalidArg) << "reading never changes it";
  // Tests run one after another on this same thread, so a status left behind would be seen by the
  // next one.
  SetThreadStatus(kStatusOk);
}

TEST(ThreadStatus, ScratchBufferIsPerThread) {
  ByteBuffer& mine = ThreadScratchBuffer();
  EXPECT_GE(mine.capacity(), kScratchBufferSize);
  EXPECT_EQ(&mine, &ThreadScratchBuffer());
  // The other thread has ended by now and its buffer may be gone, so the pointer is compared and
  // never read through. This thread's buffer exists all along, so its address cannot have been
  // handed out again.
  const uint8_t* theirs = OnNewThread([] { return ThreadScratchBuffer().data(); });
  EXPECT_NE(theirs, mine.data());
}

TEST(ThreadStatus, DeletedRecordIsMadeAgainOnUse) {
  SetThreadStatus(kStatusFailed);
  DeleteThreadRecord();
  // Reading makes a new record, which starts at 0; the failed status went away with the old one.
  EXPECT_EQ(GetThreadStatus(), kStatusOk);
  EXPECT_TRUE(MakeThreadRecord());
}

TEST(ThreadStatus, RecordThatCannotBeMadeDropsTheStatusAndReads404) {
  const ReplayStatus read = OnNewThread([] {
    DeleteThreadRecord();  // the thread's own bookkeeping (some runtimes allocate it) comes first
    // One allocation fails and the next succeeds. Setting the status uses up the failure, so the
    // status has nowhere to go; the read that follows makes the record and finds 0.
    testing::ScopedFailNew fail(1);  // the record itself
    SetThreadStatus(kStatusInvalidArg);
    return GetThreadStatus();
  });
  // The record of the second call was made: the first status was dropped.
  EXPECT_EQ(read, kStatusOk);
  const ReplayStatus unmade = OnNewThread([] {
    DeleteThreadRecord();
    testing::ScopedFailNew fail(1);
    // Here the read itself meets the failed allocation. With no record to read from, it reports
    // failure instead of 0.
    return GetThreadStatus();
  });
  EXPECT_EQ(unmade, kStatusFailed);
}

// Threads that come and go in numbers, each making its record, using it,
// some deleting and making it again, and ending with it in place: every
// record ends with its thread (a fault in that clean-up shows as a crash or,
// under the sanitizers, a leak or a use after free; on Windows the library's
// entry point frees it at the thread's detach, which the thread does itself
// here), and no thread sees another's status or scratch bytes.
TEST(ThreadStatus, ManyThreadsMakeUseAndEndTheirRecords) {
  constexpr int kRounds = 40, kThreads = 12;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> threads;
    // Starts at -1 so that a thread that never reported is not taken for a good one. Each thread
    // writes its own element, which needs no lock.
    std::vector<int> faults(kThreads, -1);
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([i, round, &faults] {
        // One bit for each check, so several faults can be told apart: 6 means that the remade
        // record did not read 0 (2) and that the status was wrong later on (4).
        int fault = 0;
        if (GetThreadStatus() != kStatusOk) fault |= 1;  // fresh: reads 0
        // Different for each thread of the whole test and never 0: round 2, thread 5 uses 1000 +
        // 200 + 5 = 1205. The step of 100 leaves room for the 12 threads of a round.
        const ReplayStatus mine = 1000 + 100 * round + i;
        SetThreadStatus(mine);
        ByteBuffer& scratch = ThreadScratchBuffer();
        std::memset(scratch.data(), i, kScratchBufferSize);
        // Four of the twelve threads in each round, and different ones from one round to the next.
        if ((i + round) % 3 == 0) {
          DeleteThreadRecord();
          if (GetThreadStatus() != kStatusOk) fault |= 2;  // made again
          // The new record starts empty of both, so status and scratch bytes are set again for the
          // checks below.
          SetThreadStatus(mine);
          std::memset(ThreadScratchBuffer().data(), i, kScratchBufferSize);
        }
        // Gives the other threads a chance to run between the writing and the checking.
        std::this_thread::yield();
        if (GetThreadStatus() != mine) fault |= 4;
        // Fetched anew, because the reference taken above belongs to a record that may have been
        // deleted since.
        const uint8_t* bytes = ThreadScratchBuffer().data();
        for (uint32_t k = 0; k < kScratchBufferSize; ++k)
          if (bytes[k] != static_cast<uint8_t>(i)) fault |= 8;
        faults[i] = fault;
#ifdef _WIN32
        DeleteThreadRecord();  // the library's entry point does this as the thread leaves
#endif
      });
    }
    for (std::thread& t : threads) t.join();
    // Checked after all joins and on the test's own thread, as a fatal assertion returns from the
    // function it stands in and must not leave threads unjoined.
    for (int i = 0; i < kThreads; ++i) ASSERT_EQ(faults[i], 0) << "round " << round << ", thread " << i;
  }
}

// The record's lookup is invisible to the caller's last error: a failed
// system call's code set before a status is recorded (as a failure's
// exception records it) is still there afterwards.
TEST(ThreadStatus, LookingUpTheRecordKeepsTheLastError) {
  const DWORD kCode = 1234;
  // Tries the three calls that look up the record. The code is set again before each one and read
  // straight after it, so a change is pinned to a single call.
  auto touch = [kCode] {
    DWORD after[3];
    SetLastError(kCode);
    SetThreadStatus(kStatusInvalidArg);
    after[0] = GetLastError();
    SetLastError(kCode);
    (void)GetThreadStatus();
    after[1] = GetLastError();
    SetLastError(kCode);
    (void)ThreadScratchBuffer();
    after[2] = GetLastError();
    SetThreadStatus(kStatusOk);
    return after[0] == kCode && after[1] == kCode && after[2] == kCode;
  };
  EXPECT_TRUE(OnNewThread([&] {
    // Done before touch sets the code, so whatever deleting does to the last error does not count.
    DeleteThreadRecord();
    return touch();  // the record made on first use
  }));
  EXPECT_TRUE(touch());  // the record already there
}

// One exception type and what it must carry. The two flags say whether it has to be catchable as
// the I/O or the library branch of the family.
struct FamilyCase {
  const char* name;
  std::function<void()> raise;
  const char* message;
  ReplayStatus status;
  bool io;
  bool lib;
};

// Found by the test framework when it prints a parameter; without it a failure would show the raw
// bytes of the case.
void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }

class ExceptionFamily : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(ExceptionFamily, CarriesItsMessageAndStatusAndRecordsItWhenMade) {
  const FamilyCase& c = GetParam();
  // Cleared first, so the status checked in the handler can come from nothing but the making of
  // the exception.
  SetThreadStatus(kStatusOk);
  try {
    c.raise();
    FAIL() << "nothing thrown";
  } catch (const RX::RepExp& e) {
    EXPECT_STREQ(e.Message(), c.message);
    EXPECT_EQ(e.Status(), c.status);
    EXPECT_EQ(GetThreadStatus(), c.status);
    EXPECT_EQ(dynamic_cast<const RX::IoError*>(&e) != nullptr, c.io);
    EXPECT_EQ(dynamic_cast<const RX::LibError*>(&e) != nullptr, c.lib);
  }
  SetThreadStatus(kStatusOk);
}

// Throws exactly E, so the handler sees the derived type even though all cases share one function
// type.
template <class E>
std::function<void()> Raise() {
  return [] { throw E(); };
}

// Most types share status 404, so a caller who has just the status cannot tell them apart; the
// message and the branch do that. The names become part of the test names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    All, ExceptionFamily,
    ::testing::Values(FamilyCase{"BadAlloc", Raise<RX::BadAlloc>(), "Bad allocation.", 2, false, false},
                      FamilyCase{"InvalidHandle", Raise<RX::InvalidHandle>(), "Invalid handle.", 100, false, false},
                      FamilyCase{"InvalidPtr", Raise<RX::InvalidPtr>(), "Invalid pointer.", 404, false, false},
                      FamilyCase{"InvalidArg", Raise<RX::InvalidArg>(), "Invalid argument.", 5, false, false},
                      FamilyCase{"OutOfRange", Raise<RX::OutOfRange>(), "Out of range.", 404, false, false},
                      FamilyCase{"IoError", Raise<RX::IoError>(), "I/O error.", 404, true, false},
                      FamilyCase{"FileReadError", Raise<RX::FileReadError>(), "File read error.", 404, true, false},
                      FamilyCase{"FileSeekError", Raise<RX::FileSeekError>(), "File seek error.", 404, true, false},
                      FamilyCase{"TolkaError", Raise<RX::TolkaError>(), "Rix error.", 404, false, true},
                      FamilyCase{"DocPropError", Raise<RX::DocPropError>(), "Docprop error.", 404, false, true},
                      FamilyCase{"PmpError", Raise<RX::PmpError>(), "Pmp error.", 404, false, true},
                      FamilyCase{"KepError", Raise<RX::KepError>(), "Kep error.", 404, false, true},
                      FamilyCase{"ZulError", Raise<RX::ZulError>(), "Zul error.", 404, false, true},
                      FamilyCase{"KfeError", Raise<RX::KfeError>(), "Kfe error.", 404, false, true},
                      FamilyCase{"DovError", Raise<RX::DovError>(), "Dov error.", 404, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExceptionFamily, CopyingLeavesTheStatusAlone) {
  RX::InvalidArg original;
  // Making the original recorded its status. It is cleared here so that a copy which recorded
  // again would be noticed.
  SetThreadStatus(kStatusOk);
  RX::RepExp copy = original;
  EXPECT_STREQ(copy.Message(), "Invalid argument.");
  EXPECT_EQ(GetThreadStatus(), kStatusOk);
}

TEST(ExceptionFamily, IsNotAStandardException) {
  // A handler for std::exception does not catch the family, so code that must stop everything
  // needs a handler for each.
  EXPECT_FALSE((std::is_base_of_v<std::exception, RX::RepExp>));
}

// One export-shaped call per way out of the boundary.
struct BoundaryCase {
  const char* name;
  // Runs inside the boundary. If it throws, the boundary returns the failure value it was given, 0
  // in this test, and records a status.
  std::function<int()> work;
  int result;
  ReplayStatus status;
};

void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << c.name; }

class Boundary : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(Boundary, MapsWhatEscapesToAStatus) {
  const BoundaryCase& c = GetParam();
  // No case expects 77, so the boundary has to set the status itself on success as well as on
  // failure.
  SetThreadStatus(77);
  EXPECT_EQ(ExportBoundary(0, c.work), c.result);
  EXPECT_EQ(GetThreadStatus(), c.status);
  EXPECT_EQ(GetThreadStatus(), c.status) << "a second read gives the same status";
}

INSTANTIATE_TEST_SUITE_P(
    All, Boundary,
    ::testing::Values(
        BoundaryCase{"Success", [] { return 1; }, 1, kStatusOk},
        BoundaryCase{"FamilyKeepsItsStatus", []() -> int { throw RX::InvalidHandle(); }, 0, kStatusInvalidHandle},
        BoundaryCase{"BadAllocOfTheFamily", []() -> int { throw RX::BadAlloc(); }, 0, kStatusNoMemory},
        BoundaryCase{"StandardBadAlloc", []() -> int { throw std::bad_alloc(); }, 0, kStatusNoMemory},
        BoundaryCase{"FailedNew",
                     [] {
                       // A string of 100 characters is too long to be held inside the object, so
                       // it has to allocate, and that allocation is the one that fails.
                       testing::ScopedFailNew fail(1);
                       return static_cast<int>(std::string(100, 'x').size());
                     },
                     0, kStatusNoMemory},
        BoundaryCase{"ForeignException", []() -> int { throw std::runtime_error("x"); }, 0, kStatusFailed},
        BoundaryCase{"ForeignValue", []() -> int { throw 7; }, 0, kStatusFailed},
        BoundaryCase{"SwallowedInsideThenCompleted",
                     [] {
                       // Making the exception records 404 even though it is handled on the spot.
                       // The export still completes, and the boundary then puts the status back to
                       // 0, so a recovered failure is not reported to the caller.
                       try {
                         throw RX::OutOfRange();
                       } catch (const RX::RepExp&) {
                       }
                       EXPECT_EQ(GetThreadStatus(), kStatusFailed) << "until the export completes";
                       return 3;
                     },
                     3, kStatusOk}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike ExportBoundary, which clears the status on success, RunCaught leaves it as it was. It
// tells success by its return value and delivers the work's result through the second argument.
TEST(Boundary, CaughtFormLeavesTheStatusOnSuccess) {
  SetThreadStatus(kStatusInvalidArg);
  int result = 0;
  EXPECT_TRUE(RunCaught([] { return 1; }, result));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(GetThreadStatus(), kStatusInvalidArg);
  SetThreadStatus(kStatusOk);
}

}  // namespace
}  // namespace tessaril
