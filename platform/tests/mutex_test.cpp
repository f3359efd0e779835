// Mutexes as Win32 documents them: thread ownership with recursion, names
// shared between processes, ERROR_ALREADY_EXISTS, and abandonment.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <string>
#include <thread>

#include "platform/testing.h"
#include "platform/win32.h"

namespace {

// Finds out who owns a mutex by waiting on it from different places: the same thread, a fresh
// thread and, on Linux, a forked child process. An owner's own wait succeeds by recursion, so only
// a wait from elsewhere can show that the mutex is held; this helper makes that wait on a new
// thread and joins it before returning. It releases what it obtains, after WAIT_ABANDONED too,
// since that result also grants ownership and the ending thread would otherwise abandon the mutex
// again. The unnamed tests come first, then those where names connect separate handles, threads
// and processes.
DWORD WaitFromOtherThread(HANDLE h, DWORD ms) {
  DWORD result = 0xDEAD;
  std::thread([&] {
    result = WaitForSingleObject(h, ms);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(h);
  }).join();
  return result;
}

TEST(Mutex, OwnershipIsRecursiveAndPerThread) {
  // TRUE makes the creating thread the owner at once, with a count of 1.
  HANDLE m = CreateMutexA(nullptr, TRUE, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // count 2
  EXPECT_EQ(WaitFromOtherThread(m, 20), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitFromOtherThread(m, 20), WAIT_TIMEOUT);  // still owned once
  EXPECT_TRUE(ReleaseMutex(m));
  // The count went 1 on creation, 2 after the wait, then 1 and 0, so a third release finds no
  // owner.
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  EXPECT_EQ(WaitFromOtherThread(m, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(m));
  // Closing ends the handle's validity, so the error changes from "not owner" to "invalid handle".
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Mutex, ReleaseByAnotherThreadIsRefused) {
  HANDLE m = CreateMutexA(nullptr, TRUE, nullptr);
  BOOL released = TRUE;
  DWORD error = 0;
  std::thread([&] {
    released = ReleaseMutex(m);
    // The last error is kept per thread, so it has to be read inside the thread that made the
    // call.
    error = GetLastError();
  }).join();
  EXPECT_FALSE(released);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_OWNER));
  // The refused release changed nothing: this thread still owns the mutex and gives it up here.
  ReleaseMutex(m);
  CloseHandle(m);
}

TEST(Mutex, WaitersWakeWhenReleased) {
  HANDLE m = CreateMutexA(nullptr, TRUE, nullptr);
  // Atomic because this thread reads it while the waiter may be writing it.
  std::atomic<DWORD> result{0xDEAD};
  std::thread waiter([&] {
    result = WaitForSingleObject(m, 5000);
    ReleaseMutex(m);
  });
  // Gives the waiter time to block. The value must still be the marker afterwards, as the wait
  // cannot end while this thread owns the mutex.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(result.load(), 0xDEADu);
  ReleaseMutex(m);
  // Joining first guarantees that the result has been stored before it is read.
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  CloseHandle(m);
}

TEST(Mutex, OwnerThreadEndingAbandonsIt) {
  HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
  // The thread takes the mutex and ends without releasing it, which is what abandons it.
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); }).join();
  EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_ABANDONED);  // and now this thread owns it
  EXPECT_EQ(WaitFromOtherThread(m, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // abandonment is reported once
  ReleaseMutex(m);
  CloseHandle(m);
}

TEST(Mutex, WaitForMultipleObjectsMixesMutexesAndEvents) {
  HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
  HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE both[] = {ev, m};
  // The event is not signalled and the mutex is free, so the answer is index 1 of the array. This
  // wait also takes the mutex, with a count of 1.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  // Waiting for all fails because of the event, and must then leave the mutex count as it was.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10), WAIT_TIMEOUT);
  SetEvent(ev);
  // Now both are available and the count becomes 2. Two releases succeed below and the third
  // fails, which proves that the timed-out wait added nothing.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  CloseHandle(ev);
  CloseHandle(m);
}

class NamedMutexTest : public ::testing::Test {
 protected:
  platform::testing::ScopedWindowsRoot root_;
};

TEST_F(NamedMutexTest, SecondCreateOpensTheSameMutexWithoutOwnership) {
  HANDLE a = CreateMutexA(nullptr, TRUE, "Varnokel LPT1 Instance");
  ASSERT_NE(a, nullptr);
  // A newly made mutex sets ERROR_SUCCESS; this is how a creator tells it from one that already
  // existed.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE b = nullptr;
  DWORD error = 0, wait = 0;
  std::thread([&] {
    // Asking for ownership has no effect when the mutex exists already. A second thread does this,
    // because the first thread's wait would succeed by recursion and prove nothing.
    b = CreateMutexA(nullptr, TRUE, "Varnokel LPT1 Instance");
    error = GetLastError();
    wait = WaitForSingleObject(b, 0);
  }).join();
  ASSERT_NE(b, nullptr);
  EXPECT_NE(b, a);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(wait, WAIT_TIMEOUT);  // the first creator still owns it
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);  // the owner's recursion, through the other handle
  // The count is 2, one from creation through a and one from the wait through b. It belongs to the
  // mutex, not to a handle, so one release through each brings it to 0.
  EXPECT_TRUE(ReleaseMutex(a));
  EXPECT_TRUE(ReleaseMutex(b));
  EXPECT_EQ(WaitFromOtherThread(a, 0), WAIT_OBJECT_0);

  HANDLE c = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "Varnokel LPT1 Instance");
  EXPECT_NE(c, nullptr);
  // All three handles must be closed before the name disappears; one left open would keep the
  // mutex alive.
  for (HANDLE h : {a, b, c}) CloseHandle(h);
  // Names are case-sensitive and the last handle's close ends the mutex.
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "Varnokel LPT1 Instance"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(NamedMutexTest, NamesFollowTheObjectNamespace) {
  struct Case {
    const char* name;
    DWORD error;
  };
  const Case cases[] = {
      {"plain", ERROR_SUCCESS},
      {"Local\\scoped", ERROR_SUCCESS},
      {"Global\\machine", ERROR_SUCCESS},
      {"with\\backslash", ERROR_PATH_NOT_FOUND},  // e.g. a port "\\server\printer"
      {"Global\\a\\b", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE h = CreateMutexA(nullptr, FALSE, c.name);
    // Read directly after the call, before anything else can change the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error));
    EXPECT_EQ(h != nullptr, c.error == ERROR_SUCCESS);
    if (h != nullptr) CloseHandle(h);
  }
  // These handles stay open together, since a mutex whose only handle was closed could not be
  // found by the next call.
  HANDLE local = CreateMutexA(nullptr, FALSE, "Local\\same");
  HANDLE plain = CreateMutexA(nullptr, FALSE, "same");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));  // Local\ is the default namespace
  HANDLE other = CreateMutexA(nullptr, FALSE, "SAME");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  for (HANDLE h : {local, plain, other}) CloseHandle(h);
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

#ifndef _WIN32
// A child process takes a named mutex and keeps it until told to end,
// releasing it first or not.
class CrossProcess {
 public:
  // Two pipes keep parent and child in step: ready_ carries the child's report and go_ the
  // parent's permission to end. The child creates the mutex after the fork, so ownership belongs
  // to the child, and it reports 'y' only if the mutex was new and is therefore its own.
  CrossProcess(const char* name, bool release_before_exit) {
    if (::pipe(ready_) != 0 || ::pipe(go_) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      HANDLE m = CreateMutexA(nullptr, TRUE, name);
      char c = m != nullptr && GetLastError() == ERROR_SUCCESS ? 'y' : 'n';
      (void)!::write(ready_[1], &c, 1);
      (void)!::read(go_[0], &c, 1);
      if (release_before_exit) ReleaseMutex(m);
      ::_exit(0);  // without release: the mutex is abandoned
    }
  }
  // Blocks until the child has reported. False means that the child failed to create the mutex or
  // found the name in use.
  bool WaitUntilOwned() {
    char c = 0;
    return ::read(ready_[0], &c, 1) == 1 && c == 'y';
  }
  // Returns only after the child has ended, so a later wait sees the mutex as the child left it.
  void LetItEnd() {
    char c = 'x';
    (void)!::write(go_[1], &c, 1);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  ~CrossProcess() {
    for (int fd : {ready_[0], ready_[1], go_[0], go_[1]}) ::close(fd);
  }

 private:
  int ready_[2], go_[2];
  pid_t pid_ = -1;
};

TEST_F(NamedMutexTest, HeldByAnotherProcessThenAbandoned) {
  CrossProcess child("Varnokel Port LPT1", /*release_before_exit=*/false);
  ASSERT_TRUE(child.WaitUntilOwned());
  // This handle is opened while the child still holds the mutex. It keeps the object alive past
  // the child's end, so that the abandonment can be seen.
  HANDLE m = CreateMutexA(nullptr, TRUE, "Varnokel Port LPT1");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(m, 50), WAIT_TIMEOUT);
  HANDLE opened = OpenMutexA(SYNCHRONIZE, FALSE, "Varnokel Port LPT1");
  EXPECT_NE(opened, nullptr);
  child.LetItEnd();
  EXPECT_EQ(WaitForSingleObject(m, 5000), WAIT_ABANDONED);
  EXPECT_EQ(WaitFromOtherThread(m, 0), WAIT_TIMEOUT);  // ownership was granted
  EXPECT_TRUE(ReleaseMutex(m));
  // The release above brought the count to 0, so this is a fresh acquisition through the other
  // handle, and it no longer reports abandonment.
  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(opened));
  CloseHandle(opened);
  CloseHandle(m);
}

TEST_F(NamedMutexTest, ReleasedByAnotherProcessIsNotAbandoned) {
  CrossProcess child("Varnokel Instance", /*release_before_exit=*/true);
  ASSERT_TRUE(child.WaitUntilOwned());
  HANDLE m = CreateMutexA(nullptr, FALSE, "Varnokel Instance");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
  child.LetItEnd();
  // The same sequence as in the test before, but the child released first, so the result is the
  // plain one.
  EXPECT_EQ(WaitForSingleObject(m, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
  // The only handle is gone, so the name is free again and a new mutex is
  // created afresh.
  HANDLE again = CreateMutexA(nullptr, TRUE, "Varnokel Instance");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);
  // Two releases, one for the ownership given on creation and one for the wait.
  ReleaseMutex(again);
  ReleaseMutex(again);
  CloseHandle(again);
}
#endif  // the other process is a fork: Linux only

}  // namespace
