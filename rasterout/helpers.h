// Small services of the library: zero-filled global memory, little-endian
// reads at explicit offsets, the message box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/win32.h"

namespace brostain {

// Zero-filled movable global memory, locked for its whole life; 0 bytes and
// failure both give null.
void* Allocate(size_t bytes);
// Unlocks and frees the block that `pointer` (from Allocate) belongs to.
void Release(void* pointer);

// A block from Allocate, released on destruction.
class GlobalBytes {
 public:
  GlobalBytes() = default;
  explicit GlobalBytes(size_t size) : data_(static_cast<uint8_t*>(Allocate(size))), size_(data_ ? size : 0) {}
  ~GlobalBytes() { reset(); }
  GlobalBytes(GlobalBytes&& o) noexcept : data_(o.data_), size_(o.size_) { o.data_ = nullptr, o.size_ = 0; }
  GlobalBytes& operator=(GlobalBytes&& o) noexcept {
    if (this != &o) {
      reset();
      data_ = o.data_, size_ = o.size_;
      o.data_ = nullptr, o.size_ = 0;
    }
    return *this;
  }
  GlobalBytes(const GlobalBytes&) = delete;
  GlobalBytes& operator=(const GlobalBytes&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }
  void reset() {
    if (data_) Release(data_);
    data_ = nullptr, size_ = 0;
  }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// The library's message box: no owner window, brought to the foreground.
void ShowMessageBox(const char* caption, const char* text);

inline int32_t ReadI32(const uint8_t* p, size_t offset) {
  uint32_t v = uint32_t(p[offset]) | uint32_t(p[offset + 1]) << 8 | uint32_t(p[offset + 2]) << 16 |
               uint32_t(p[offset + 3]) << 24;
  return static_cast<int32_t>(v);
}
inline int16_t ReadI16(const uint8_t* p, size_t offset) {
  return static_cast<int16_t>(uint16_t(p[offset]) | uint16_t(p[offset + 1]) << 8);
}
inline uint16_t ReadU16(const uint8_t* p, size_t offset) {
  return static_cast<uint16_t>(p[offset] | p[offset + 1] << 8);
}

}  // namespace brostain
