// The handle table, the shared wait mechanism, CloseHandle and events.
#include <chrono>
#include <unordered_map>

#include "kernel_object.h"

namespace platform::detail {
namespace {

// Maps handle values to shared kernel objects and lets threads wait on them. Two locks divide the
// work: the table's own lock covers adding, finding and removing handles, while WaitLock covers
// the state of waitable objects. The wait calls first turn handles into shared pointers, then
// WaitOnObjects tests and acquires the objects under WaitLock and sleeps on one condition variable
// common to all waits. Whoever changes an object's state does so under WaitLock and then calls
// NotifyWaiters.
struct HandleTable {
  std::mutex lock;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  uintptr_t next = 1;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // outlives static destructors that close handles
  return *table;
}

std::condition_variable& WaitCondition() {
  static std::condition_variable* cv = new std::condition_variable;
  return *cv;
}

}  // namespace

// The first handle is 4, the next 8. The counter only grows, so a closed value is not handed to a
// later object.
HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  // Multiples of four, as Win32's, never 0 and never INVALID_HANDLE_VALUE.
  uintptr_t value = t.next++ * 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

bool RemoveHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> doomed;  // destroyed outside the table lock
  HandleTable& t = Table();
  {
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    // Moved out before the erase, so a last reference dies when the function returns. A destructor
    // run under the table lock would deadlock if it used the table.
    doomed = std::move(it->second);
    t.objects.erase(it);
  }
  return true;
}

std::mutex& WaitLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// Wakes all waiters, since they share one condition variable and each must test its own objects
// again.
void NotifyWaiters() { WaitCondition().notify_all(); }

DWORD WaitOnObjects(const std::vector<std::shared_ptr<Waitable>>& objects, bool wait_all, DWORD milliseconds) {
  using Clock = std::chrono::steady_clock;
  const DWORD tid = GetCurrentThreadId();
  const bool forever = milliseconds == INFINITE;
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
  bool polling = false;
  for (const auto& o : objects) polling = polling || o->NeedsPolling();

  std::unique_lock<std::mutex> guard(WaitLock());
  for (;;) {
    if (wait_all) {
      bool all = true;
      for (const auto& o : objects) all = all && o->IsSignaled(tid);
      if (all) {
        bool abandoned = false;
        // Nothing is acquired until all objects were found signaled under this same hold of the
        // lock, so a wait for all never takes just some of them.
        for (const auto& o : objects) {
          o->Acquire(tid);
          // TakeAbandoned stands left of the || so that it runs for each object, even once one was
          // abandoned.
          abandoned = o->TakeAbandoned() || abandoned;
        }
        return abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
      }
    } else {
      for (size_t i = 0; i < objects.size(); ++i) {
        // The lowest signaled index wins, and that object alone is acquired. Index 2 returns 2, or
        // 0x82 if it was an abandoned mutex.
        if (objects[i]->IsSignaled(tid)) {
          objects[i]->Acquire(tid);
          DWORD base = objects[i]->TakeAbandoned() ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
          return base + static_cast<DWORD>(i);
        }
      }
    }
    // Tested after the objects, so a timeout of 0 still checks them once.
    if (!forever && Clock::now() >= deadline) return WAIT_TIMEOUT;
    // Polled objects are looked at about every 10 ms; a 25 ms timeout sleeps in slices of roughly
    // 10, 10 and 5 ms.
    auto slice = polling ? Clock::now() + std::chrono::milliseconds(10) : deadline;
    if (!forever && slice > deadline) slice = deadline;
    if (forever && !polling) {
      // Waiting releases the lock in one step with going to sleep, so a change made under WaitLock
      // cannot slip in between the test and the sleep.
      WaitCondition().wait(guard);
    } else {
      WaitCondition().wait_until(guard, slice);
    }
  }
}

namespace {

class Event final : public Waitable {
 public:
  Event(bool manual, bool initial) : Waitable(ObjectKind::Event), manual_(manual), signaled_(initial) {}
  bool IsSignaled(DWORD) const override { return signaled_; }
  void Acquire(DWORD) override {
    // An auto-reset event lets one wait through: the other woken threads find it unsignaled and
    // sleep again. A manual one stays set until ResetEvent.
    if (!manual_) signaled_ = false;
  }
  void Set(bool on) { signaled_ = on; }

 private:
  const bool manual_;
  bool signaled_;
};

bool SetEventState(HANDLE h, bool on) {
  auto ev = LookupHandleAs<Event>(h, ObjectKind::Event);
  if (!ev) return false;
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    ev->Set(on);
  }
  // A reset cannot satisfy a wait, so it wakes nobody.
  if (on) NotifyWaiters();
  return true;
}

std::shared_ptr<Waitable> AsWaitable(HANDLE h) {
  auto object = LookupHandle(h);
  if (!object) return nullptr;
  switch (object->kind) {
    case ObjectKind::Thread:
    case ObjectKind::Event:
    case ObjectKind::Mutex:
    case ObjectKind::Process:
      // The cast is unchecked, so a kind may be listed above only if its class derives from
      // Waitable.
      return std::static_pointer_cast<Waitable>(object);
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
  }
}

}  // namespace
}  // namespace platform::detail

using namespace platform::detail;

BOOL WINAPI CloseHandle(HANDLE hObject) {
  if (hObject == nullptr || hObject == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return RemoveHandle(hObject) ? TRUE : FALSE;
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  if (lpName != nullptr && *lpName != '\0') {
    // Named events are not used by the system; refuse rather than pretend.
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  PLATFORM_MAYBE_FAIL(CreateEventA, nullptr);
  HANDLE h = AddHandle(std::make_shared<Event>(bManualReset != FALSE, bInitialState != FALSE));
  // Callers test for ERROR_ALREADY_EXISTS even after success, so a stale error must not remain.
  SetLastError(ERROR_SUCCESS);
  return h;
}

BOOL WINAPI SetEvent(HANDLE hEvent) { return SetEventState(hEvent, true) ? TRUE : FALSE; }

BOOL WINAPI ResetEvent(HANDLE hEvent) { return SetEventState(hEvent, false) ? TRUE : FALSE; }

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  auto object = AsWaitable(hHandle);
  if (!object) return WAIT_FAILED;
  return WaitOnObjects({object}, false, dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<Waitable>> objects;
  for (DWORD i = 0; i < nCount; ++i) {
    auto object = AsWaitable(lpHandles[i]);
    // One bad handle fails the call before any object has been acquired.
    if (!object) return WAIT_FAILED;
    objects.push_back(std::move(object));
  }
  return WaitOnObjects(objects, bWaitAll != FALSE, dwMilliseconds);
}
