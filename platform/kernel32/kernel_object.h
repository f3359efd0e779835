// Kernel objects behind HANDLEs, and the one wait mechanism every waitable
// object shares, so that WaitForMultipleObjects can wait on any mix of them.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace platform::detail {

enum class ObjectKind { File, Find, Thread, Event, Mutex, Printer, Process, Other };

struct KernelObject {
  explicit KernelObject(ObjectKind k) : kind(k) {}
  virtual ~KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  const ObjectKind kind;
};

// State changes of a waitable object happen under WaitLock(), followed by
// NotifyWaiters().
struct Waitable : KernelObject {
  using KernelObject::KernelObject;
  virtual bool IsSignaled(DWORD thread_id) const = 0;
  // Takes what a satisfied wait takes: an auto-reset event's signal, a mutex.
  virtual void Acquire(DWORD /*thread_id*/) {}
  // True once for a mutex whose owner ended without releasing it.
  virtual bool TakeAbandoned() { return false; }
  // Objects whose state can change outside this process are re-checked
  // periodically instead of relying on NotifyWaiters.
  virtual bool NeedsPolling() const { return false; }
};

// Handle table. Handles are small non-null, non-(-1) values; a lookup keeps
// the object alive while in use, even if another thread closes the handle.
HANDLE AddHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
bool RemoveHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle, ObjectKind kind) {
  auto object = LookupHandle(handle);
  if (!object || object->kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::static_pointer_cast<T>(object);
}

std::mutex& WaitLock();
void NotifyWaiters();

// Waits until one (or all) of the objects is signalled; returns a WAIT_* code.
DWORD WaitOnObjects(const std::vector<std::shared_ptr<Waitable>>& objects, bool wait_all, DWORD milliseconds);

// Fault injection (see platform/testing.h). Returns true, with the last error
// set, when the named call must fail now.
bool MaybeFail(const char* call);
// True when this allocation must fail (the n-th allocation hook).
bool MaybeFailAllocation();
// True when this WriteFile writes only the first *length bytes (shortened)
// and then fails with *error (see platform::testing::ShortenWrite).
bool MaybeShortenWrite(DWORD* length, DWORD* error);

// The Windows tree (see platform/windows_tree.h).
}  // namespace platform::detail

#define PLATFORM_MAYBE_FAIL(call, failure_value)     \
  do {                                               \
    if (::platform::detail::MaybeFail(#call)) return failure_value; \
  } while (0)
