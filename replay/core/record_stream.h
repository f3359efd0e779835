// The buffered stream through which a drawing-command file is read: tags,
// sizes, bounding rectangles and whole records, each at a record's file
// offset. Every size, offset and count taken from the file is checked, so a
// damaged file gives OutOfRange or FileReadError, never a wild read.
#pragma once

#include <cstdint>

#include "buffered_file_stream.h"
#include "byte_buffer.h"

namespace tessaril {

// ReadRecord flag: read a DIB record (type 3, type 4/0) without its pixel
// part and store P = 0 in the copy, so it decodes as an image without pixels.
inline constexpr DWORD kReadWithoutPixels = 1;

// The rectangle a record can touch: left, top, right, bottom (exclusive).
struct RecordRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const RecordRect&) const = default;
};

class RecordStream : public BufferedFileStream {
 public:
  virtual HANDLE OpenForRead(const char* path) {
    return Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  }
  // The record's tag; 255 (end of records) when nothing is left to read. A
  // single byte left is a tag cut short: FileReadError.
  virtual uint16_t ReadTag(DWORD offset);
  // Total size of the record; 0 for the end mark. The sum is taken without
  // wrap-around, and a record that would end past the end of the file throws
  // FileReadError. Unknown types and sub-kinds throw OutOfRange.
  virtual DWORD RecordSize(DWORD offset);
  virtual RecordRect RecordBounds(DWORD offset);
  // Reads the whole record into `buffer` (which grows and never shrinks);
  // returns the bytes read. The end mark reads nothing.
  virtual DWORD ReadRecord(DWORD offset, ByteBuffer& buffer, DWORD flags);

  // Reads exactly `count` bytes at `offset`; fewer throw FileReadError.
  void ReadExact(DWORD offset, void* out, DWORD count);
};

}  // namespace tessaril
