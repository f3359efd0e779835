#include "status.h"

#include <memory>
#include <new>

#include "byte_buffer.h"
#include "replay_exception.h"

namespace tessaril {
namespace {

struct ThreadStatusRecord {
  ReplayStatus status = kStatusOk;
  ByteBuffer scratch;
};

// Any thread-local mechanism serves; the record goes with its thread.
thread_local std::unique_ptr<ThreadStatusRecord> t_record;
// Set while this thread makes its record: a failure inside (whose exception
// records a status of its own) must not try to make the record again.
thread_local bool t_making = false;

ThreadStatusRecord* Record() noexcept {
  if (t_record) return t_record.get();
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
  t_record = std::move(record);
  return t_record.get();
}

}  // namespace

void SetThreadStatus(ReplayStatus status) noexcept {
  if (ThreadStatusRecord* record = Record()) record->status = status;
}

ReplayStatus GetThreadStatus() noexcept {
  ThreadStatusRecord* record = Record();
  return record ? record->status : kStatusFailed;
}

ByteBuffer& ThreadScratchBuffer() {
  ThreadStatusRecord* record = Record();
  if (!record) throw ReplayException::BadAlloc();
  return record->scratch;
}

bool MakeThreadRecord() noexcept { return Record() != nullptr; }

void DeleteThreadRecord() noexcept { t_record.reset(); }

}  // namespace tessaril
