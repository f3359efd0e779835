// A read stream that keeps one window of up to 32 KiB of the file in memory:
// reads inside the window cost no system call, reads larger than the window
// go straight to the caller's buffer. The file size is fixed at Open.
#pragma once

#include <cstdint>

#include "byte_buffer.h"
#include "file_stream.h"

namespace tessaril {

class BufferedFileStream : public FileStream {
 public:
  static constexpr DWORD kWindowBytes = 0x8000;
  // Files of this size or more are refused.
  static constexpr DWORD kMaxFileSize = 0xFFFF7FFF;

  BufferedFileStream() = default;
  ~BufferedFileStream() override;

  // Opens the file and reads its first window. Any failure leaves the stream
  // closed; a file of kMaxFileSize bytes or more throws OutOfRange, a short
  // first window FileReadError.
  HANDLE Open(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) override;
  void Close() override;
  // Sets the logical position only; only FILE_BEGIN without a high part.
  DWORD Seek(DWORD position) override;
  DWORD SeekEx(LONG low, LONG* high, DWORD method) override;
  void Read(void* buffer, DWORD count, DWORD* read) override;

  DWORD file_size() const { return file_size_; }
  DWORD position() const { return position_; }
  DWORD window_start() const { return window_start_; }
  DWORD window_size() const { return window_size_; }
  const uint8_t* window() const { return window_.data(); }

 private:
  void SeekSystem(DWORD position);

  DWORD system_position_ = 0;  // where the system's file pointer stands
  DWORD file_size_ = 0;
  DWORD window_start_ = 0;
  DWORD position_ = 0;
  DWORD window_size_ = 0;
  // Bytes the last fill brought into the window; fewer than window_size_
  // near the end of the file, or when the file shrank after it was opened.
  DWORD window_filled_ = 0;
  ByteBuffer window_;
};

// A buffered stream opened for shared reading by path alone.
class ReadOnlyFileStream : public BufferedFileStream {
 public:
  virtual HANDLE OpenForRead(const char* path) {
    return Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  }
};

}  // namespace tessaril
