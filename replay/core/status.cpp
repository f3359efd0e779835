#include "status.h"

#include <memory>
#include <new>

#include "byte_buffer.h"
#include "platform/win32.h"
#include "replay_exception.h"

#ifdef _WIN32
#include <atomic>
#endif

namespace tessaril {
namespace {

struct ThreadStatusRecord {
  ReplayStatus status = kStatusOk;
  uint32_t cause = 0;
  ByteBuffer scratch;
};

#ifdef _WIN32
// On Windows the record hangs in a thread-local-storage slot of the system's
// and is deleted by the library's entry point when its thread leaves. A
// thread_local with a destructor is not used: the compiler's emulated
// thread-local storage can be freed at thread exit before such destructors
// run, which then read freed memory (a crash in free() as threads end).
std::atomic<bool> g_slot_released{false};

DWORD Slot() noexcept {
  static const DWORD slot = TlsAlloc();
  return g_slot_released.load(std::memory_order_acquire) ? TLS_OUT_OF_INDEXES : slot;
}

// The slot's calls leave the caller's last error as it was (a successful
// TlsGetValue clears it, and a failure's code must survive the status that
// the failure records).
ThreadStatusRecord* Current() noexcept {
  const DWORD slot = Slot();
  if (slot == TLS_OUT_OF_INDEXES) return nullptr;
  const DWORD error = GetLastError();
  auto* record = static_cast<ThreadStatusRecord*>(TlsGetValue(slot));
  SetLastError(error);
  return record;
}

bool Keep(ThreadStatusRecord* record) noexcept {
  const DWORD slot = Slot();
  if (slot == TLS_OUT_OF_INDEXES) return false;
  const DWORD error = GetLastError();
  const bool kept = TlsSetValue(slot, record) != FALSE;
  SetLastError(error);
  return kept;
}

ThreadStatusRecord* Release() noexcept {
  ThreadStatusRecord* record = Current();
  if (record) Keep(nullptr);
  return record;
}
#else
// Any thread-local mechanism serves; the record goes with its thread.
thread_local std::unique_ptr<ThreadStatusRecord> t_record;

ThreadStatusRecord* Current() noexcept { return t_record.get(); }

bool Keep(ThreadStatusRecord* record) noexcept {
  t_record.reset(record);
  return true;
}

ThreadStatusRecord* Release() noexcept { return t_record.release(); }
#endif

// Set while this thread makes its record: a failure inside (whose exception
// records a status of its own) must not try to make the record again.
thread_local bool t_making = false;

ThreadStatusRecord* Record() noexcept {
  if (ThreadStatusRecord* record = Current()) return record;
  if (t_making) return nullptr;
  t_making = true;
  std::unique_ptr<ThreadStatusRecord> record(new (std::nothrow) ThreadStatusRecord);
  if (record) {
    try {
      record->scratch.Allocate(kScratchBufferSize);
    } catch (...) {
      record.reset();
    }
  }
  t_making = false;
  if (!record || !Keep(record.get())) return nullptr;
  return record.release();
}

}  // namespace

void SetThreadStatus(ReplayStatus status) noexcept {
  if (ThreadStatusRecord* record = Record()) record->status = status;
}

ReplayStatus GetThreadStatus() noexcept {
  ThreadStatusRecord* record = Record();
  return record ? record->status : kStatusFailed;
}

void NoteSystemCause(uint32_t error) noexcept {
  if (ThreadStatusRecord* record = Record())
    if (record->cause == 0) record->cause = error;
}

uint32_t TakeSystemCause() noexcept {
  ThreadStatusRecord* record = Current();
  if (!record) return 0;
  const uint32_t cause = record->cause;
  record->cause = 0;
  return cause;
}

ByteBuffer& ThreadScratchBuffer() {
  ThreadStatusRecord* record = Record();
  if (!record) throw ReplayException::BadAlloc();
  return record->scratch;
}

bool MakeThreadRecord() noexcept { return Record() != nullptr; }

void DeleteThreadRecord() noexcept { delete Release(); }

bool ReleaseThreadSlot() noexcept {
#ifdef _WIN32
  const DWORD slot = Slot();
  if (slot == TLS_OUT_OF_INDEXES) return true;
  g_slot_released.store(true, std::memory_order_release);
  return TlsFree(slot) != FALSE;
#else
  return true;
#endif
}

}  // namespace tessaril
