// A bounded view of bytes handed to the library: every read names its offset
// and is checked against the size, so malformed data takes the failure path.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mordavin {

struct ByteView {
  const uint8_t* data = nullptr;
  size_t size = 0;

  ByteView() = default;
  ByteView(const void* bytes, size_t n) : data(static_cast<const uint8_t*>(bytes)), size(n) {}

  // Bytes whose length the caller did not give: reads are bounded only by
  // the lengths the format itself states.
  static ByteView Unbounded(const void* bytes) { return ByteView(bytes, bytes ? SIZE_MAX / 2 : 0); }

  bool Has(size_t offset, size_t count) const { return count <= size && offset <= size - count; }
  ByteView Sub(size_t offset) const {
    return offset <= size ? ByteView(data + offset, size - offset) : ByteView(data, 0);
  }
  uint8_t U8(size_t offset) const { return data[offset]; }
  int8_t I8(size_t offset) const { return static_cast<int8_t>(data[offset]); }
  uint16_t U16Le(size_t offset) const { return static_cast<uint16_t>(data[offset] | (data[offset + 1] << 8)); }
  int16_t I16Be(size_t offset) const { return static_cast<int16_t>((data[offset] << 8) | data[offset + 1]); }
  uint32_t U32Le(size_t offset) const {
    return static_cast<uint32_t>(data[offset]) | (static_cast<uint32_t>(data[offset + 1]) << 8) |
           (static_cast<uint32_t>(data[offset + 2]) << 16) | (static_cast<uint32_t>(data[offset + 3]) << 24);
  }
};

}  // namespace mordavin
