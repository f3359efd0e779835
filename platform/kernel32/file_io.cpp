// Reading and writing file handles, the file pointer, the size, flushing
// and LockFile ranges.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>

#include "file_internal.h"
#include "file_object.h"

namespace platform::detail {
namespace {

// Turns a HANDLE into its shared File object and does byte-level work on it: transfers, pointer
// moves, size, truncation, flushing and range locks. The file pointer is f->position, not the
// descriptor's own offset; pread and pwrite get explicit offsets, and f->lock guards the position
// and the list of locked ranges. Reads and writes first probe the lock file for ranges held by
// other handles. LockFile and UnlockFile pair a lock on that file with an entry in f->ranges, and
// the two must stay in step. Failures are reported through SetLastError plus the call's failure
// value.
std::shared_ptr<File> FileOf(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return LookupHandleAs<File>(h, ObjectKind::File);
}

// The part of [offset, offset + length) that the lock file can represent.
bool LockSpan(uint64_t offset, uint64_t length, off_t* start, off_t* len) {
  // Bytes from kShareBase upward carry the gate and share locks, so a range lock must stop short
  // of them. A range starting ten bytes below kShareBase with length 100 is clamped to ten.
  // Comparing length with the room left, rather than adding first, keeps offset + length from
  // wrapping.
  if (offset >= static_cast<uint64_t>(kShareBase)) return false;
  uint64_t end =
      (length > static_cast<uint64_t>(kShareBase) - offset) ? static_cast<uint64_t>(kShareBase) : offset + length;
  *start = static_cast<off_t>(offset);
  *len = static_cast<off_t>(end - offset);
  return true;
}

// True when another handle's LockFile range covers part of the span.
bool LockedByOthers(const File& f, uint64_t offset, uint64_t length) {
  off_t start, len;
  // A zero length must not reach fcntl, where it means "to the end" and would take in the gate
  // byte. Offsets at or beyond kShareBase cannot be locked, so they count as free.
  if (length == 0 || !LockSpan(offset, length, &start, &len) || len == 0) return false;
  // Range locks are exclusive, so a probe for a read lock is enough to find them. The handle's own
  // locks never conflict, because they belong to the same open file description.
  return OthersHold(f.lock_fd, F_RDLCK, start, len);
}

// Call with f.lock held, as the position changes under it.
off_t CurrentPosition(const File& f) { return f.position; }

}  // namespace
}  // namespace platform::detail

using namespace platform::detail;

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped) {
  // Cleared before the first possible exit, so an early failure reports zero bytes.
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
  PLATFORM_MAYBE_FAIL(ReadFile, FALSE);
  auto f = FileOf(hFile);
  if (!f) return FALSE;
  if (!(f->access & kRead)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (lpBuffer == nullptr && nNumberOfBytesToRead > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Held from fetching the position to storing the new one, so two threads sharing a handle cannot
  // read the same bytes through the file pointer.
  std::lock_guard<std::mutex> guard(f->lock);
  // A synchronous handle given an OVERLAPPED reads at its offset and leaves
  // the file pointer after the data.
  off_t pos = lpOverlapped != nullptr
                  ? static_cast<off_t>((static_cast<uint64_t>(lpOverlapped->OffsetHigh) << 32) | lpOverlapped->Offset)
                  : CurrentPosition(*f);
  if (pos < 0) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  // The whole requested range is tested before any byte moves, so a lock on its last byte fails
  // the read with nothing transferred.
  if (LockedByOthers(*f, static_cast<uint64_t>(pos), nNumberOfBytesToRead)) {
    SetLastError(ERROR_LOCK_VIOLATION);
    return FALSE;
  }
  DWORD done = 0;
  char* out = static_cast<char*>(lpBuffer);
  // pread may return less than asked, so it repeats until the request is met or the file ends.
  // Asking for 100 bytes at position 40 of a 100-byte file gets 60, then 0: the call succeeds with
  // a count of 60 and position 100.
  while (done < nNumberOfBytesToRead) {
    ssize_t n = ::pread(f->fd, out + done, nNumberOfBytesToRead - done, pos + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(ErrnoToWin32(errno));
      // Bytes that arrived before the error still count, which keeps the pointer and the reported
      // count in agreement.
      f->position = pos + done;
      if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = done;
      return FALSE;
    }
    if (n == 0) break;  // end of file: a short read is success
    done += static_cast<DWORD>(n);
  }
  f->position = pos + done;
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = done;
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = 0;
  PLATFORM_MAYBE_FAIL(WriteFile, FALSE);
  auto f = FileOf(hFile);
  if (!f) return FALSE;
  if (!(f->access & kWrite)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // A null buffer is accepted for a zero-byte write, which skips the loop below.
  if (lpBuffer == nullptr && nNumberOfBytesToWrite > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(f->lock);
  off_t pos = lpOverlapped != nullptr
                  ? static_cast<off_t>((static_cast<uint64_t>(lpOverlapped->OffsetHigh) << 32) | lpOverlapped->Offset)
                  : CurrentPosition(*f);
  if (pos < 0) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  if (LockedByOthers(*f, static_cast<uint64_t>(pos), nNumberOfBytesToWrite)) {
    SetLastError(ERROR_LOCK_VIOLATION);
    return FALSE;
  }
  DWORD done = 0;
  const char* in = static_cast<const char*>(lpBuffer);
  // A write the tests cut short: its first bytes, then the failure.
  DWORD length = nNumberOfBytesToWrite, cut_error = 0;
  // Without a cut, the full length is restored whatever the hook left in it.
  if (!::platform::detail::MaybeShortenWrite(&length, &cut_error)) length = nNumberOfBytesToWrite;
  while (done < length) {
    ssize_t n = ::pwrite(f->fd, in + done, length - done, pos + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(ErrnoToWin32(errno));
      f->position = pos + done;
      if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = done;
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  f->position = pos + done;
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = done;
  // A shortened write has already stored its first bytes and advanced the pointer and count; only
  // now does it fail.
  if (length < nNumberOfBytesToWrite) {
    SetLastError(cut_error);
    return FALSE;
  }
  return TRUE;
}

// The low half is widened unsigned when a high part is given: low -1 with high 0 moves forward
// 4294967295 bytes, while low -1 with no high pointer moves back one.
DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  PLATFORM_MAYBE_FAIL(SetFilePointer, INVALID_SET_FILE_POINTER);
  auto f = FileOf(hFile);
  if (!f) return INVALID_SET_FILE_POINTER;
  std::lock_guard<std::mutex> guard(f->lock);
  // Without the high part the distance is a signed 32-bit value; with it, the
  // two halves form one signed 64-bit distance.
  int64_t distance =
      lpDistanceToMoveHigh == nullptr
          ? static_cast<int64_t>(lDistanceToMove)
          : static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                 static_cast<uint32_t>(lDistanceToMove));
  int64_t base = 0;
  switch (dwMoveMethod) {
    case FILE_BEGIN:
      break;
    case FILE_CURRENT:
      base = CurrentPosition(*f);
      break;
    case FILE_END: {
      struct stat st;
      // The size is asked for at each call, so growth through other handles is seen.
      if (::fstat(f->fd, &st) != 0) {
        SetLastError(ErrnoToWin32(errno));
        return INVALID_SET_FILE_POINTER;
      }
      base = st.st_size;
      break;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
  }
  int64_t target = 0;
  if (__builtin_add_overflow(base, distance, &target)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  // Position 10 with distance -11 ends here; the stored position is still untouched.
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  if (lpDistanceToMoveHigh == nullptr && target > 0xFFFFFFFFLL) {
    // The new position would not fit the one 32-bit result.
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  // Stored only after every check has passed. A target past the end is allowed and does not itself
  // grow the file.
  f->position = static_cast<off_t>(target);
  // The caller's high half is overwritten with that of the new position: 0x100000005 gives 1 here
  // and returns 5.
  if (lpDistanceToMoveHigh != nullptr) *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
  const DWORD low = static_cast<DWORD>(static_cast<uint64_t>(target) & 0xFFFFFFFFu);
  // INVALID_SET_FILE_POINTER is also a valid low part: there callers tell
  // success by the last error, which is otherwise left as it was.
  if (low == INVALID_SET_FILE_POINTER) SetLastError(NO_ERROR);
  return low;
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  auto f = FileOf(hFile);
  if (!f) return INVALID_FILE_SIZE;
  struct stat st;
  if (::fstat(f->fd, &st) != 0) {
    SetLastError(ErrnoToWin32(errno));
    return INVALID_FILE_SIZE;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // A size of 0x140000000 gives high 1 and low 0x40000000.
  if (lpFileSizeHigh != nullptr) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  const DWORD low = static_cast<DWORD>(size & 0xFFFFFFFFu);
  // As SetFilePointer: NO_ERROR only where the size reads as the failure
  // value, so that a caller's earlier error (ERROR_ALREADY_EXISTS of an
  // open) survives.
  if (low == INVALID_FILE_SIZE) SetLastError(NO_ERROR);
  return low;
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  PLATFORM_MAYBE_FAIL(FlushFileBuffers, FALSE);
  auto f = FileOf(hFile);
  if (!f) return FALSE;
  if (!(f->access & kWrite)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::fsync(f->fd) != 0) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI SetEndOfFile(HANDLE hFile) {
  PLATFORM_MAYBE_FAIL(SetEndOfFile, FALSE);
  auto f = FileOf(hFile);
  if (!f) return FALSE;
  if (!(f->access & kWrite)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(f->lock);
  off_t pos = CurrentPosition(*f);
  // Cuts or extends the file to the pointer, which stays put. With the pointer at 200, a 100-byte
  // file gains 100 zero bytes.
  if (pos < 0 || ::ftruncate(f->fd, pos) != 0) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI LockFile(HANDLE hFile, DWORD dwFileOffsetLow, DWORD dwFileOffsetHigh, DWORD nNumberOfBytesToLockLow,
                     DWORD nNumberOfBytesToLockHigh) {
  PLATFORM_MAYBE_FAIL(LockFile, FALSE);
  auto f = FileOf(hFile);
  if (!f) return FALSE;
  if (!(f->access & (kRead | kWrite))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const uint64_t offset = (static_cast<uint64_t>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
  const uint64_t length = (static_cast<uint64_t>(nNumberOfBytesToLockHigh) << 32) | nNumberOfBytesToLockLow;
  off_t start, len;
  if (!LockSpan(offset, length, &start, &len)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(f->lock);
  // Locks never overlap, not even two of one handle.
  for (const auto& r : f->ranges) {
    // The kernel would let one descriptor relock its own bytes, so overlap within a handle is
    // caught here. Ranges are half-open: 0 to 9 and 10 to 19 may both be locked.
    if (length != 0 && r.length != 0 && offset < r.offset + r.length && r.offset < offset + length) {
      SetLastError(ERROR_LOCK_VIOLATION);
      return FALSE;
    }
  }
  // Does not wait: a range held by another handle fails at once. A zero-length range takes no
  // kernel lock but is still recorded.
  if (len > 0 && !SetLock(f->lock_fd, F_WRLCK, start, len, false)) {
    SetLastError(ERROR_LOCK_VIOLATION);
    return FALSE;
  }
  // Keeps the requested values, not the clamped ones, because UnlockFile compares against what its
  // caller passes.
  f->ranges.push_back({offset, length});
  return TRUE;
}

BOOL WINAPI UnlockFile(HANDLE hFile, DWORD dwFileOffsetLow, DWORD dwFileOffsetHigh, DWORD nNumberOfBytesToUnlockLow,
                       DWORD nNumberOfBytesToUnlockHigh) {
  auto f = FileOf(hFile);
  if (!f) return FALSE;
  const uint64_t offset = (static_cast<uint64_t>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
  const uint64_t length = (static_cast<uint64_t>(nNumberOfBytesToUnlockHigh) << 32) | nNumberOfBytesToUnlockLow;
  std::lock_guard<std::mutex> guard(f->lock);
  // Only a range exactly as it was locked can be unlocked.
  for (auto it = f->ranges.begin(); it != f->ranges.end(); ++it) {
    if (it->offset == offset && it->length == length) {
      off_t start, len;
      // The same clamping yields the span that was locked. The len test matters: an fcntl unlock
      // of length 0 runs to the end and would drop this handle's share bytes too.
      if (LockSpan(offset, length, &start, &len) && len > 0) SetLock(f->lock_fd, F_UNLCK, start, len, false);
      f->ranges.erase(it);
      return TRUE;
    }
  }
  SetLastError(ERROR_NOT_LOCKED);
  return FALSE;
}
