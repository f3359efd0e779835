// Threads, thread-local storage, critical sections, interlocked operations
// and time, as Win32 documents them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <vector>

#include "platform/win32.h"

namespace {

// The tests' own waits use this bound rather than INFINITE, so a thread that never signals fails
// its test instead of hanging it.
constexpr DWORD kPatience = 10000;  // ms; only ever reached when something is broken

// The parameter is the number itself, not an address: a thread started with 42 cast to a pointer
// exits with code 42.
DWORD WINAPI ReturnParameter(LPVOID parameter) { return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(parameter)); }

// Meeting point between a test and a thread running WaitAtGate. The events are manual-reset, so a
// signal set before the other side waits is not lost. The gate lives on the test's stack, so the
// thread must be done with it before the destructor closes the handles.
struct Gate {
  HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> ran{false};
  std::atomic<DWORD> thread_id{0};
  ~Gate() {
    CloseHandle(started);
    CloseHandle(release);
    CloseHandle(finished);
  }
};

// Reports in, then blocks until the test sets release. The id and the flag are stored before
// started is signalled, so a test that has waited for started can read both.
DWORD WINAPI WaitAtGate(LPVOID parameter) {
  auto* gate = static_cast<Gate*>(parameter);
  gate->thread_id = GetCurrentThreadId();
  gate->ran = true;
  SetEvent(gate->started);
  WaitForSingleObject(gate->release, INFINITE);
  // A test waiting on finished may destroy the gate as soon as this is set, so nothing after it
  // may touch the gate.
  SetEvent(gate->finished);  // the last use of the gate
  return 7;
}

TEST(Thread, ExitCodeIsTheStartRoutinesResult) {
  // The last value has its high bit set, which checks that all 32 bits survive the trip through
  // the pointer and back.
  for (DWORD code : {DWORD{0}, DWORD{42}, DWORD{0xFFFFFFFEu}}) {
    SCOPED_TRACE(code);
    HANDLE h = CreateThread(nullptr, 0, ReturnParameter, reinterpret_cast<LPVOID>(UINT_PTR{code}), 0, nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(WaitForSingleObject(h, kPatience), WAIT_OBJECT_0);
    DWORD exit_code = 0xDEAD;
    EXPECT_TRUE(GetExitCodeThread(h, &exit_code));
    EXPECT_EQ(exit_code, code);
    EXPECT_TRUE(CloseHandle(h));
  }
}

TEST(Thread, StillActiveUntilItEndsAndWaitsTimeOut) {
  Gate gate;
  DWORD id = 0;
  HANDLE h = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, &id);
  ASSERT_NE(h, nullptr);
  // Until started is set, thread_id may still be zero.
  ASSERT_EQ(WaitForSingleObject(gate.started, kPatience), WAIT_OBJECT_0);
  EXPECT_EQ(gate.thread_id.load(), id) << "the id given back is the thread's own";
  EXPECT_NE(id, GetCurrentThreadId());
  DWORD exit_code = 0;
  EXPECT_TRUE(GetExitCodeThread(h, &exit_code));
  EXPECT_EQ(exit_code, static_cast<DWORD>(STILL_ACTIVE));
  // The thread is blocked on release, so this wait has to run out.
  EXPECT_EQ(WaitForSingleObject(h, 30), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(gate.release);
  EXPECT_EQ(WaitForSingleObject(h, kPatience), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(h, &exit_code));
  EXPECT_EQ(exit_code, 7u);
  CloseHandle(h);
}

TEST(Thread, CreateSuspendedRunsOnlyAfterResume) {
  Gate gate;
  HANDLE h = CreateThread(nullptr, 0, WaitAtGate, &gate, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(h, nullptr);
  // A suspended thread cannot signal started; the 50 ms give a thread that wrongly runs time to
  // show itself.
  EXPECT_EQ(WaitForSingleObject(gate.started, 50), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(gate.ran.load());
  // Resuming lowers the suspend count and returns what it was: 1 from CREATE_SUSPENDED, then 0 on
  // the second call. That call comes before release is set, so the thread is still alive.
  EXPECT_EQ(ResumeThread(h), 1u) << "the previous suspend count";
  ASSERT_EQ(WaitForSingleObject(gate.started, kPatience), WAIT_OBJECT_0);
  EXPECT_EQ(ResumeThread(h), 0u) << "a running thread was not suspended";
  SetEvent(gate.release);
  EXPECT_EQ(WaitForSingleObject(h, kPatience), WAIT_OBJECT_0);
  CloseHandle(h);
}

TEST(Thread, ClosingTheHandleDoesNotEndTheThread) {
  Gate gate;
  HANDLE h = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(WaitForSingleObject(gate.started, kPatience), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(h));
  SetEvent(gate.release);
  // With its handle closed the thread can no longer be waited on, so finished stands in for it.
  // The wait also keeps the gate alive until the thread's last use.
  EXPECT_EQ(WaitForSingleObject(gate.finished, kPatience), WAIT_OBJECT_0) << "the thread ran on";
  DWORD exit_code;
  SetLastError(0);
  EXPECT_FALSE(GetExitCodeThread(h, &exit_code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Thread, WaitAllOnSeveralThreads) {
  HANDLE threads[4];
  for (UINT_PTR i = 0; i < 4; ++i) {
    // Exit codes 10 to 13 differ, so a mix-up between handles would show.
    threads[i] = CreateThread(nullptr, 0, ReturnParameter, reinterpret_cast<LPVOID>(i + 10), 0, nullptr);
    ASSERT_NE(threads[i], nullptr);
  }
  ASSERT_EQ(WaitForMultipleObjects(4, threads, TRUE, kPatience), WAIT_OBJECT_0);
  for (UINT_PTR i = 0; i < 4; ++i) {
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(threads[i], &code));
    EXPECT_EQ(code, i + 10);
    CloseHandle(threads[i]);
  }
}

// Carries the index into ProbeTls and its findings back out. seen_first starts non-null, so a null
// afterwards must have come from TlsGetValue.
struct TlsProbe {
  DWORD index;
  LPVOID seen_first = reinterpret_cast<LPVOID>(1);
  LPVOID seen_after_set = nullptr;
  int theirs = 0;
};

DWORD WINAPI ProbeTls(LPVOID p) {
  auto* probe = static_cast<TlsProbe*>(p);
  // Read before the thread sets anything, to see the slot's initial value.
  probe->seen_first = TlsGetValue(probe->index);
  TlsSetValue(probe->index, &probe->theirs);
  probe->seen_after_set = TlsGetValue(probe->index);
  return 0;
}

TEST(Tls, ValuesArePerThreadAndStartAtZero) {
  DWORD index = TlsAlloc();
  ASSERT_NE(index, TLS_OUT_OF_INDEXES);
  // A non-zero error beforehand gives the successful TlsGetValue something to clear.
  SetLastError(1234);
  EXPECT_EQ(TlsGetValue(index), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "success clears the last error";
  int mine = 0;
  // Set before the other thread starts, so a slot shared between threads would show up there as
  // this address instead of null.
  ASSERT_TRUE(TlsSetValue(index, &mine));

  TlsProbe probe{index};
  HANDLE h = CreateThread(nullptr, 0, ProbeTls, &probe, 0, nullptr);
  // After this wait the thread is finished with probe, so its fields can be read without a lock.
  ASSERT_EQ(WaitForSingleObject(h, kPatience), WAIT_OBJECT_0);
  CloseHandle(h);
  EXPECT_EQ(probe.seen_first, nullptr);
  EXPECT_EQ(probe.seen_after_set, &probe.theirs);
  EXPECT_EQ(TlsGetValue(index), &mine) << "the other thread's value is its own";
  EXPECT_TRUE(TlsFree(index));
}

TEST(Tls, ReallocatedIndexReadsZero) {
  DWORD index = TlsAlloc();
  ASSERT_NE(index, TLS_OUT_OF_INDEXES);
  int value = 0;
  // Leaves a non-null value behind, so a stale one would be noticed if the same index comes back.
  TlsSetValue(index, &value);
  ASSERT_TRUE(TlsFree(index));
  // Whichever index comes back, it reads as zero.
  DWORD again = TlsAlloc();
  ASSERT_NE(again, TLS_OUT_OF_INDEXES);
  EXPECT_EQ(TlsGetValue(again), nullptr);
  TlsFree(again);
}

TEST(Tls, AtLeastSixtyFourIndexesThenOutOfIndexes) {
  std::vector<DWORD> taken;
  for (;;) {
    DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) break;
    taken.push_back(index);
    ASSERT_LT(taken.size(), 100000u) << "TlsAlloc never runs out";
  }
  EXPECT_GE(taken.size(), static_cast<size_t>(TLS_MINIMUM_AVAILABLE));
  // Everything taken is given back; otherwise later tests in this process would find no index
  // left.
  for (DWORD index : taken) EXPECT_TRUE(TlsFree(index));
  DWORD again = TlsAlloc();
  EXPECT_NE(again, TLS_OUT_OF_INDEXES) << "freed indexes are available again";
  TlsFree(again);
}

TEST(Tls, InvalidIndexesFail) {
  SetLastError(0);
  // Null is also what an empty slot reads as, so the last error is what marks this as a failure.
  EXPECT_EQ(TlsGetValue(100000), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(TlsSetValue(100000, nullptr));
  EXPECT_FALSE(TlsFree(100000));
  DWORD index = TlsAlloc();
  ASSERT_TRUE(TlsFree(index));
  EXPECT_FALSE(TlsFree(index)) << "freeing twice";
}

// Uses the non-blocking entry, since EnterCriticalSection would hang while the caller holds the
// section. On success it leaves at once, so the probe does not change who holds it.
DWORD WINAPI TryEnterAndLeave(LPVOID p) {
  auto* cs = static_cast<LPCRITICAL_SECTION>(p);
  if (!TryEnterCriticalSection(cs)) return 0;
  LeaveCriticalSection(cs);
  return 1;
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // A successful try counts as a full entry and needs its own leave.
  EXPECT_TRUE(TryEnterCriticalSection(&cs)) << "the owner enters again";
  EnterCriticalSection(&cs);

  // The other thread's answer is its exit code: 1 when it got in.
  auto try_from_other_thread = [&] {
    // Ownership belongs to a thread, so the probe needs a new one; the owner would simply get in
    // again.
    HANDLE h = CreateThread(nullptr, 0, TryEnterAndLeave, &cs, 0, nullptr);
    DWORD code = 0xDEAD;
    if (WaitForSingleObject(h, kPatience) == WAIT_OBJECT_0) GetExitCodeThread(h, &code);
    CloseHandle(h);
    return static_cast<int>(code);
  };
  // Held three times: two leaves still keep it.
  EXPECT_EQ(try_from_other_thread(), 0);
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  EXPECT_EQ(try_from_other_thread(), 0);
  // The third leave matches the third entry and frees the section.
  LeaveCriticalSection(&cs);
  EXPECT_EQ(try_from_other_thread(), 1);
  DeleteCriticalSection(&cs);
}

constexpr int kIncrements = 20000;

// The test must initialise cs before the threads start and delete it after they end; the struct
// does neither.
struct SharedCounter {
  CRITICAL_SECTION cs;
  long counter = 0;  // deliberately not atomic
};

DWORD WINAPI IncrementUnderLock(LPVOID p) {
  auto* s = static_cast<SharedCounter*>(p);
  for (int i = 0; i < kIncrements; ++i) {
    EnterCriticalSection(&s->cs);
    // Read and write are separate steps, so without the lock two threads could both read 5 and
    // both store 6, losing an increment.
    long v = s->counter;
    s->counter = v + 1;
    LeaveCriticalSection(&s->cs);
  }
  return 0;
}

TEST(CriticalSection, SerialisesUpdates) {
  SharedCounter shared;
  InitializeCriticalSection(&shared.cs);
  constexpr int kThreads = 4;
  HANDLE threads[kThreads];
  for (HANDLE& h : threads) {
    h = CreateThread(nullptr, 0, IncrementUnderLock, &shared, 0, nullptr);
    ASSERT_NE(h, nullptr);
  }
  // All threads must have ended before the counter is read and the section deleted.
  ASSERT_EQ(WaitForMultipleObjects(kThreads, threads, TRUE, kPatience * 3), WAIT_OBJECT_0);
  for (HANDLE h : threads) CloseHandle(h);
  EXPECT_EQ(shared.counter, long{kThreads} * kIncrements);
  DeleteCriticalSection(&shared.cs);
}

TEST(Interlocked, ReturnValues) {
  LONG volatile v = 5;
  // Increment and decrement return the new value, while the exchanges return the old one.
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 11), 5) << "the previous value";
  EXPECT_EQ(v, 11);
  // The third argument is the value compared with: v is 11, not 3, so 20 is not stored.
  EXPECT_EQ(InterlockedCompareExchange(&v, 20, 3), 11) << "no match: unchanged";
  EXPECT_EQ(v, 11);
  EXPECT_EQ(InterlockedCompareExchange(&v, 20, 11), 11) << "match: exchanged";
  EXPECT_EQ(v, 20);
  v = INT32_MAX;
  EXPECT_EQ(InterlockedIncrement(&v), LONG{INT32_MIN}) << "wraps";
}

LONG volatile g_counter;

DWORD WINAPI IncrementInterlocked(LPVOID) {
  for (int i = 0; i < 50000; ++i) InterlockedIncrement(&g_counter);
  return 0;
}

TEST(Interlocked, IncrementsFromManyThreadsAreNotLost) {
  // Reset here because the counter is global and would keep its total if the test ran again in the
  // same process.
  g_counter = 0;
  HANDLE threads[4];
  for (HANDLE& h : threads) {
    h = CreateThread(nullptr, 0, IncrementInterlocked, nullptr, 0, nullptr);
  }
  ASSERT_EQ(WaitForMultipleObjects(4, threads, TRUE, kPatience * 3), WAIT_OBJECT_0);
  for (HANDLE h : threads) CloseHandle(h);
  // No lock is involved, so the full 200000 depends on each increment being atomic.
  EXPECT_EQ(g_counter, 4 * 50000);
}

TEST(Time, SleepAndTickCountMoveForward) {
  DWORD before = GetTickCount();
  auto start = std::chrono::steady_clock::now();
  Sleep(60);
  // Tick counts have a coarse resolution on Windows; allow for it.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
  // For example, from 0xFFFFFFF0 to 0x00000020 the difference is still 48.
  DWORD elapsed = GetTickCount() - before;  // DWORD arithmetic survives the wrap
  EXPECT_GE(elapsed, 30u);
  // A count that went backwards would give a huge unsigned difference, which this bound catches.
  EXPECT_LT(elapsed, 60000u);
  Sleep(0);  // gives up the time slice and returns
}

}  // namespace
