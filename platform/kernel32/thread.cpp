// Threads, thread-local storage, Sleep and GetTickCount.
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "../user32/thread_windows.h"
#include "kernel_object.h"

// Maps Win32 threads, thread-local storage, Sleep and GetTickCount onto pthreads and Linux clocks.
// CreateThread starts a detached pthread that shares ownership of a Thread object with the
// returned handle; Run publishes the thread id, waits until it is resumed, calls the start routine
// and then signals the object. ResumeThread and GetExitCodeThread reach that object through its
// handle. Thread-local values sit in a vector per thread, and generation numbers in one locked,
// process-wide table tell which of them are still current.
DWORD WINAPI GetCurrentThreadId(void) {
  thread_local DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
  return id;
}

DWORD WINAPI GetCurrentProcessId(void) { return static_cast<DWORD>(::getpid()); }

namespace platform::detail {
namespace {

// A thread object is signalled once its thread has ended. The thread holds a
// reference of its own, so closing the handle does not end the thread.
class Thread final : public Waitable {
 public:
  Thread(LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD suspend_count)
      : Waitable(ObjectKind::Thread), start_(start), parameter_(parameter), suspend_count_(suspend_count) {}

  // Takes no lock itself: finished_ is guarded by WaitLock(), which the caller has to hold.
  bool IsSignaled(DWORD) const override { return finished_; }

  void Run() {
    {
      std::unique_lock<std::mutex> guard(start_lock_);
      // The id is published before the wait for a resume. CreateThread blocks in WaitForId, so in
      // the other order creating a suspended thread would hang: nobody has a handle to resume it
      // with yet.
      thread_id_ = GetCurrentThreadId();
      id_known_ = true;
      start_cv_.notify_all();
      // start_lock_ is released while waiting and again before the start routine runs, so Resume
      // can take it at any time.
      start_cv_.wait(guard, [this] { return suspend_count_ == 0; });
    }
    DWORD code = start_(parameter_);
    // Called on the ending thread before it is marked finished, so whoever sees the thread as
    // signalled finds this call completed.
    EndThreadWindows();
    {
      // The exit code and the flag change under one lock, so ExitCode cannot see the thread
      // finished with a stale code. Waiters are notified after the lock is released.
      std::lock_guard<std::mutex> guard(WaitLock());
      exit_code_ = code;
      finished_ = true;
    }
    NotifyWaiters();
  }

  DWORD WaitForId() {
    std::unique_lock<std::mutex> guard(start_lock_);
    start_cv_.wait(guard, [this] { return id_known_; });
    return thread_id_;
  }

  // Returns the count before the call: 1 for a thread still suspended, which this call starts, and
  // 0 for one already running, which it leaves alone.
  DWORD Resume() {
    std::lock_guard<std::mutex> guard(start_lock_);
    DWORD previous = suspend_count_;
    if (suspend_count_ > 0 && --suspend_count_ == 0) start_cv_.notify_all();
    return previous;
  }

  DWORD ExitCode() {
    std::lock_guard<std::mutex> guard(WaitLock());
    return finished_ ? exit_code_ : static_cast<DWORD>(STILL_ACTIVE);
  }

 private:
  const LPTHREAD_START_ROUTINE start_;
  const LPVOID parameter_;
  // Guarded by start_lock_.
  std::mutex start_lock_;
  // Shared by two conditions, id_known_ for the creator and suspend_count_ for the thread itself;
  // each waiter checks its own.
  std::condition_variable start_cv_;
  DWORD suspend_count_;
  DWORD thread_id_ = 0;
  bool id_known_ = false;
  // Guarded by WaitLock().
  bool finished_ = false;
  DWORD exit_code_ = 0;
};

void* ThreadMain(void* arg) {
  // Takes over the heap-allocated pointer from CreateThread. `self` keeps the object alive until
  // Run returns, even if the handle is closed earlier.
  std::shared_ptr<Thread> self(std::move(*static_cast<std::shared_ptr<Thread>*>(arg)));
  delete static_cast<std::shared_ptr<Thread>*>(arg);
  self->Run();
  return nullptr;
}

// Thread-local storage: a process-wide table of slots. Each slot carries a
// generation, bumped on TlsAlloc, so that a reused slot reads as zero in
// every thread, as Win32 guarantees for a fresh index.
constexpr DWORD kTlsSlots = 1088;

struct TlsTable {
  std::mutex lock;
  bool used[kTlsSlots] = {};
  uint64_t generation[kTlsSlots] = {};
};

// Never freed, so threads still running while static objects are destroyed can use it.
TlsTable& Tls() {
  static TlsTable* table = new TlsTable;
  return *table;
}

// Generation 0 marks an entry never set: TlsAlloc raises a slot's generation to at least 1, so
// such an entry does not match an allocated slot.
struct TlsValue {
  uint64_t generation = 0;
  LPVOID value = nullptr;
};

std::vector<TlsValue>& ThreadValues() {
  thread_local std::vector<TlsValue> values;
  return values;
}

// The slot's current generation, or false when the index is out of range.
// As in Win32, an index in range is not checked for being allocated.
bool SlotGeneration(DWORD index, uint64_t* generation) {
  if (index >= kTlsSlots) return false;
  TlsTable& t = Tls();
  std::lock_guard<std::mutex> guard(t.lock);
  *generation = t.generation[index];
  return true;
}

}  // namespace
}  // namespace platform::detail

using namespace platform::detail;

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                           LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (lpStartAddress == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  PLATFORM_MAYBE_FAIL(CreateThread, nullptr);
  auto thread = std::make_shared<Thread>(lpStartAddress, lpParameter, (dwCreationFlags & CREATE_SUSPENDED) ? 1 : 0);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Nothing joins the thread, so it has to be detached for its resources to be released when it
  // ends.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (dwStackSize != 0) {
    const SIZE_T minimum = static_cast<SIZE_T>(PTHREAD_STACK_MIN);
    // pthread_attr_setstacksize rejects sizes below PTHREAD_STACK_MIN, so small requests are
    // raised to it. A request of 0 keeps the default size.
    SIZE_T size = dwStackSize < minimum ? minimum : dwStackSize;
    pthread_attr_setstacksize(&attr, size);
  }
  // The new thread deletes this copy; if pthread_create fails, no thread exists to do so and it is
  // deleted here.
  auto* arg = new std::shared_ptr<Thread>(thread);
  pthread_t native;
  int rc = pthread_create(&native, &attr, ThreadMain, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete arg;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  DWORD id = thread->WaitForId();
  if (lpThreadId) *lpThreadId = id;
  return AddHandle(std::move(thread));
}

DWORD WINAPI ResumeThread(HANDLE hThread) {
  auto thread = LookupHandleAs<Thread>(hThread, ObjectKind::Thread);
  if (!thread) return static_cast<DWORD>(-1);
  return thread->Resume();
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  auto thread = LookupHandleAs<Thread>(hThread, ObjectKind::Thread);
  if (!thread) return FALSE;
  if (lpExitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpExitCode = thread->ExitCode();
  return TRUE;
}

DWORD WINAPI TlsAlloc(void) {
  TlsTable& t = Tls();
  std::lock_guard<std::mutex> guard(t.lock);
  for (DWORD i = 0; i < kTlsSlots; ++i) {
    if (!t.used[i]) {
      t.used[i] = true;
      // Makes values stored under the previous use of this slot stale in every thread without
      // visiting them. If a thread stored a value at generation 1, the next TlsAlloc of the slot
      // makes it 2 and TlsGetValue returns null there.
      ++t.generation[i];
      return i;
    }
  }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return TLS_OUT_OF_INDEXES;
}

BOOL WINAPI TlsFree(DWORD dwTlsIndex) {
  TlsTable& t = Tls();
  std::lock_guard<std::mutex> guard(t.lock);
  if (dwTlsIndex >= kTlsSlots || !t.used[dwTlsIndex]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t.used[dwTlsIndex] = false;
  return TRUE;
}

LPVOID WINAPI TlsGetValue(DWORD dwTlsIndex) {
  uint64_t generation;
  if (!SlotGeneration(dwTlsIndex, &generation)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Success clears the last error, so that a stored zero can be told apart.
  SetLastError(ERROR_SUCCESS);
  auto& values = ThreadValues();
  // The vector may be shorter than the index when this thread has not stored anything that high;
  // that reads as null, like an outdated generation.
  if (dwTlsIndex >= values.size() || values[dwTlsIndex].generation != generation) return nullptr;
  return values[dwTlsIndex].value;
}

BOOL WINAPI TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue) {
  uint64_t generation;
  if (!SlotGeneration(dwTlsIndex, &generation)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& values = ThreadValues();
  // Grows only as far as needed: index 5 in an empty vector makes 6 entries, the new ones with
  // generation 0.
  if (dwTlsIndex >= values.size()) values.resize(dwTlsIndex + 1);
  values[dwTlsIndex] = TlsValue{generation, lpTlsValue};
  return TRUE;
}

void WINAPI Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  // INFINITE has to be caught here, or it would be taken as a number of milliseconds and end after
  // about 49.7 days.
  if (dwMilliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

DWORD WINAPI GetTickCount(void) {
  timespec ts{};
  // CLOCK_BOOTTIME also counts time the machine spends suspended, which CLOCK_MONOTONIC does not.
  clock_gettime(CLOCK_BOOTTIME, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);  // wraps after 49.7 days, as Win32's does
}
