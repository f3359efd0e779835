// The per-thread last status of the replay engine and the thread's scratch
// buffer. Every export leaves its outcome here; the caller reads it with
// ReplayGetLastStatus on the same thread.
#pragma once

#include <cstdint>

namespace tessaril {

class ByteBuffer;

using ReplayStatus = int32_t;

inline constexpr ReplayStatus kStatusOk = 0;
inline constexpr ReplayStatus kStatusNoMemory = 2;
inline constexpr ReplayStatus kStatusInvalidArg = 5;
inline constexpr ReplayStatus kStatusInvalidHandle = 100;
inline constexpr ReplayStatus kStatusFailed = 404;

// Size of the scratch buffer made with each thread's record.
inline constexpr uint32_t kScratchBufferSize = 1024;

// Stores the status in the calling thread's record, making the record first
// when needed; when the record cannot be made the status is dropped.
void SetThreadStatus(ReplayStatus status) noexcept;

// The calling thread's status; 0 for a thread that never had a record, 404
// when its record cannot be made.
ReplayStatus GetThreadStatus() noexcept;

// The system's last error of a failed call of the channel that made the
// engine's call fail, kept on the thread until the export ends: a failed
// export of the common form leaves it as the thread's last error (0 when
// the failure had no such cause), so that its caller can say why.
void NoteSystemCause(uint32_t error) noexcept;
uint32_t TakeSystemCause() noexcept;

// The calling thread's scratch buffer (1024 bytes when the record is made).
// Throws BadAlloc when the record cannot be made.
ByteBuffer& ThreadScratchBuffer();

// Record lifetime, driven by the library's entry point. Making returns false
// when the record cannot be allocated; a thread keeps at most one record.
// On Windows a thread's record is freed only by DeleteThreadRecord (the
// entry point's thread detach); elsewhere also when its thread ends.
bool MakeThreadRecord() noexcept;
void DeleteThreadRecord() noexcept;
// At the library's unload: gives the records' thread-local-storage slot back
// to the system (Windows; nothing to do elsewhere). False when that fails.
// The records are not reached after it.
bool ReleaseThreadSlot() noexcept;

}  // namespace tessaril
