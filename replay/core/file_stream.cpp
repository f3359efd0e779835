/*
 * Wraps one Win32 file handle and turns each failed system call into an exception.
 * INVALID_HANDLE_VALUE marks the closed state, which seeking, reading and sizing test before they
 * touch the system.
 */
#include "file_stream.h"

#include "replay_exception.h"

namespace tessaril {

FileStream::~FileStream() { FileStream::Close(); }

HANDLE FileStream::Open(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  if (!path) throw ReplayException::InvalidArg();
  HANDLE h = CreateFileA(path, access, share, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw ReplayException::InvalidHandle();
  handle_ = h;
  return h;
}

void FileStream::Close() {
  if (handle_ != INVALID_HANDLE_VALUE) {
    CloseHandle(handle_);
    // Makes a second Close, such as the destructor's after an explicit one, do nothing.
    handle_ = INVALID_HANDLE_VALUE;
  }
}

DWORD FileStream::SeekEx(LONG low, LONG* high, DWORD method) {
  if (!IsOpen()) throw ReplayException::InvalidHandle();
  // A position whose low word is all ones is valid: only the error code tells.
  SetLastError(0);
  const DWORD at = SetFilePointer(handle_, low, high, method);
  if (at == INVALID_SET_FILE_POINTER && GetLastError() != 0) throw ReplayException::FileSeekError();
  return at;
}

// Names FileStream::SeekEx outright, so a subclass overriding SeekEx does not change Seek.
DWORD FileStream::Seek(DWORD position) { return FileStream::SeekEx(static_cast<LONG>(position), nullptr, FILE_BEGIN); }

void FileStream::Read(void* buffer, DWORD count, DWORD* read) {
  if (!IsOpen()) throw ReplayException::InvalidHandle();
  DWORD got = 0;
  if (!ReadFile(handle_, buffer, count, &got, nullptr)) throw ReplayException::FileReadError();
  if (read) *read = got;
}

void FileStream::GetSize(uint64_t* size) {
  if (!IsOpen()) throw ReplayException::InvalidHandle();
  DWORD high = 0;
  // A size of 0x1FFFFFFFF also has a low word of all ones; without this reset an old error code
  // would make it look like a failure.
  SetLastError(0);
  const DWORD low = GetFileSize(handle_, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != 0) throw ReplayException::IoError();
  if (size) *size = (static_cast<uint64_t>(high) << 32) | low;
}

DWORD FileStream::Size() {
  uint64_t size = 0;
  GetSize(&size);
  // For 5 GiB the high word is 1, so this throws instead of returning the low word, 1 GiB.
  if (size >> 32) throw ReplayException::OutOfRange();
  return static_cast<DWORD>(size);
}

// Moves the file position: after a full read it stands at 4. The word is stored low byte first, so
// bytes 0C 00 give 12.
uint16_t FileStream::HeaderSize() {
  Seek(2);
  uint8_t word[2] = {};
  DWORD got = 0;
  Read(word, 2, &got);
  if (got < 2) throw ReplayException::FileReadError();
  return static_cast<uint16_t>(word[0] | (word[1] << 8));
}

}  // namespace tessaril
