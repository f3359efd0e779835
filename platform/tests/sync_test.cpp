// Events and waits, as Win32 documents them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/testing.h"
#include "platform/win32.h"

namespace {

// A zero timeout makes each wait a plain look at the state. Two successes in a row show that a
// wait does not use up a manual-reset signal; it takes ResetEvent to bring the timeout back.
TEST(Event, ManualResetStaysSignalledUntilReset) {
  HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(ev));
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(ev));
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(ev));
}

TEST(Event, AutoResetReleasesOneWait) {
  // Created already signalled, so the first wait takes the signal and the second finds none.
  HANDLE ev = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);
  CloseHandle(ev);
}

TEST(Event, WakesAWaiterOnAnotherThread) {
  HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // The starting value is no wait result, so it cannot pass for WAIT_OBJECT_0 if the waiter stores
  // nothing.
  std::atomic<DWORD> result{0xDEAD};
  std::thread waiter([&] { result = WaitForSingleObject(ev, 5000); });
  // Makes it likely, not certain, that the waiter is blocked before the event is set. If SetEvent
  // wins the race, the signal stays until the wait takes it, so the result is the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  SetEvent(ev);
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  CloseHandle(ev);
}

TEST(Wait, TimeoutElapses) {
  HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(ev, 50), WAIT_TIMEOUT);
  // There is a lower bound only, so a slow machine cannot fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  CloseHandle(ev);
}

TEST(Wait, MultipleAnyReturnsLowestSignalledIndex) {
  // Events 1 and 2 start signalled and event 0 does not: wait-any answers index 1, and wait-all
  // times out until event 0 is set. Being manual-reset, they keep their state from one wait to the
  // next.
  HANDLE evs[3] = {CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, TRUE, nullptr),
                   CreateEventA(nullptr, TRUE, TRUE, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(3, evs, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, evs, TRUE, 0), WAIT_TIMEOUT);
  SetEvent(evs[0]);
  EXPECT_EQ(WaitForMultipleObjects(3, evs, TRUE, 0), WAIT_OBJECT_0);
  for (HANDLE h : evs) CloseHandle(h);
}

TEST(Wait, WaitAllTakesAutoResetSignalsOnlyWhenAllAreSet) {
  HANDLE evs[2] = {CreateEventA(nullptr, FALSE, TRUE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(2, evs, TRUE, 0), WAIT_TIMEOUT);
  // The first event's signal was not consumed by the failed wait.
  EXPECT_EQ(WaitForSingleObject(evs[0], 0), WAIT_OBJECT_0);
  for (HANDLE h : evs) CloseHandle(h);
}

TEST(Handles, ClosedOrBogusHandlesFail) {
  HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(ev));
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(ev));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetEvent(ev));
}

TEST(LastError, IsPerThread) {
  std::atomic<bool> other_set{false};
  std::atomic<DWORD> other_initial{0xDEAD};
  std::thread other([&] {
    // Must come before SetLastError, to catch the value a new thread starts with.
    other_initial = GetLastError();
    SetLastError(99);
    other_set = true;
  });
  SetLastError(1234);
  // Spin without calling Win32, which may itself change the last error.
  while (!other_set) {
  }
  EXPECT_EQ(GetLastError(), 1234u);
  other.join();
  EXPECT_EQ(other_initial.load(), 0u);
}

TEST(FaultInjection, FailsTheNamedCallAfterSuccesses) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "real Win32 has no fault injection";
  // With one success allowed, the first create works, the second fails with the given error, and
  // the third works again because the failure applies once.
  platform::testing::FailCall("CreateEventA", ERROR_NOT_ENOUGH_MEMORY, /*after=*/1);
  HANDLE first = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  HANDLE third = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_NE(third, nullptr);
  CloseHandle(first);
  CloseHandle(third);
  // The checks above are EXPECTs, so a failed one still reaches this line and no injected failure
  // is left for later tests.
  platform::testing::ClearFailures();
}

}  // namespace
