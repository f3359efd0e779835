// Critical sections and interlocked operations.
#include <mutex>
#include <new>

#include "kernel_object.h"

namespace {

// A critical section is a recursive lock that lives inside the caller's
// CRITICAL_SECTION, so initialising one never allocates.
using SectionLock = std::recursive_mutex;
static_assert(sizeof(SectionLock) <= sizeof(CRITICAL_SECTION::Opaque), "CRITICAL_SECTION too small");
static_assert(alignof(SectionLock) <= alignof(CRITICAL_SECTION), "CRITICAL_SECTION under-aligned");

SectionLock* LockOf(LPCRITICAL_SECTION cs) { return std::launder(reinterpret_cast<SectionLock*>(cs->Opaque)); }

}  // namespace

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  new (lpCriticalSection->Opaque) SectionLock();
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) { LockOf(lpCriticalSection)->~SectionLock(); }

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) { LockOf(lpCriticalSection)->lock(); }

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  return LockOf(lpCriticalSection)->try_lock() ? TRUE : FALSE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) { LockOf(lpCriticalSection)->unlock(); }

LONG WINAPI InterlockedIncrement(LONG volatile* Addend) { return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST); }

LONG WINAPI InterlockedDecrement(LONG volatile* Addend) { return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST); }

LONG WINAPI InterlockedExchange(LONG volatile* Target, LONG Value) {
  return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comparand) {
  // Returns the initial value whether or not the exchange happened.
  __atomic_compare_exchange_n(Destination, &Comparand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return Comparand;
}
