/*
 * Serves small reads of a file from a window in memory, moving the window to the read position
 * when it does not hold the bytes asked for. Seeking sets only the logical position; the system's
 * file pointer is tracked apart from it and moved when a read must reach the file. Open fills the
 * first window, and Close resets all of this state.
 */
#include "buffered_file_stream.h"

#include <algorithm>
#include <cstring>

#include "replay_exception.h"

namespace tessaril {

BufferedFileStream::~BufferedFileStream() { BufferedFileStream::Close(); }

HANDLE BufferedFileStream::Open(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  HANDLE h = FileStream::Open(path, access, share, disposition, flags);
  try {
    system_position_ = 0;
    const DWORD size = Size();
    // With sizes from 0xFFFF7FFF up excluded, a start within the file plus a full window of 0x8000
    // stays below 0xFFFFFFFF.
    if (size >= kMaxFileSize) throw ReplayException::OutOfRange();
    file_size_ = size;
    window_start_ = 0;
    position_ = 0;
    window_size_ = std::min<DWORD>(size, kWindowBytes);
    window_.Allocate(window_size_);
    DWORD got = 0;
    if (window_size_ != 0) FileStream::Read(window_.data(), window_size_, &got);
    if (got < window_size_) throw ReplayException::FileReadError();
    window_filled_ = got;
    system_position_ = got;
  } catch (...) {
    BufferedFileStream::Close();
    throw;
  }
  return h;
}

void BufferedFileStream::Close() {
  window_.Free();
  system_position_ = 0;
  file_size_ = 0;
  window_start_ = 0;
  position_ = 0;
  window_size_ = 0;
  window_filled_ = 0;
  FileStream::Close();
}

DWORD BufferedFileStream::SeekEx(LONG low, LONG* high, DWORD method) {
  if ((high && *high != 0) || method != FILE_BEGIN) throw ReplayException::OutOfRange();
  // Offsets from 2 GiB up arrive as negative LONGs and the cast restores them. A position past the
  // end is accepted; a windowed read there gives 0 bytes.
  position_ = static_cast<DWORD>(low);
  return position_;
}

DWORD BufferedFileStream::Seek(DWORD position) { return SeekEx(static_cast<LONG>(position), nullptr, FILE_BEGIN); }

void BufferedFileStream::SeekSystem(DWORD position) {
  if (system_position_ != position) {
    FileStream::Seek(position);
    system_position_ = position;
  }
}

void BufferedFileStream::Read(void* buffer, DWORD count, DWORD* read) {
  if (!IsOpen()) throw ReplayException::InvalidHandle();
  if (count > window_size_) {
    // Larger than the window: straight into the caller's buffer.
    SeekSystem(position_);
    DWORD got = 0;
    FileStream::Read(buffer, count, &got);
    system_position_ += got;
    position_ += got;
    if (read) *read = got;
    return;
  }
  // With 40000 bytes in the file and the position at 39000, a read of 4000 is cut to 1000; a
  // window still at 0 then moves to 39000.
  DWORD n = position_ < file_size_ ? std::min<DWORD>(count, file_size_ - position_) : 0;
  const uint64_t end = static_cast<uint64_t>(position_) + n;
  // Measured against what the window holds, so that a fill that failed or
  // came up short (a file that shrank) is never served from.
  if (n != 0 && (position_ < window_start_ || end > static_cast<uint64_t>(window_start_) + window_filled_)) {
    window_start_ = position_;
    // Emptied before the seek and the read: if either throws, the old bytes are not taken for
    // those at the new start.
    window_filled_ = 0;
    SeekSystem(position_);
    DWORD got = 0;
    FileStream::Read(window_.data(), window_size_, &got);
    system_position_ += got;
    window_filled_ = got;
  }
  // Never hand out bytes the window does not hold (a file that shrank).
  const DWORD offset = position_ - window_start_;
  if (n != 0) n = offset < window_filled_ ? std::min<DWORD>(n, window_filled_ - offset) : 0;
  if (n != 0) std::memcpy(buffer, window_.data() + offset, n);
  position_ += n;
  if (read) *read = n;
}

}  // namespace tessaril
