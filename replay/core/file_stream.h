// Unbuffered file stream over the system's file handle. Every failure is an
// exception of the replay engine's family.
#pragma once

#include <cstdint>

#include "platform/win32.h"

namespace tessaril {

class FileStream {
 public:
  FileStream() = default;
  virtual ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // CreateFileA without security attributes or template. A null path throws
  // InvalidArg, a failed open InvalidHandle. An open file is not closed first.
  virtual HANDLE Open(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
  virtual void Close();
  // Absolute position from the start of the file.
  virtual DWORD Seek(DWORD position);
  // The system's full seek; returns the low 32 bits of the new position.
  virtual DWORD SeekEx(LONG low, LONG* high, DWORD method);
  // A short read (end of file) is not an error: `*read` says what came.
  virtual void Read(void* buffer, DWORD count, DWORD* read);
  // File size; 4 GiB or more throws OutOfRange.
  virtual DWORD Size();
  virtual void GetSize(uint64_t* size);
  // The header-size word of the spool file header (bytes 2-3).
  virtual uint16_t HeaderSize();

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

 protected:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace tessaril
