// An owned, growable block of raw bytes. Its capacity is what the heap
// reports for the block, which may exceed what was asked for. A large block
// is a region of pages of its own (VirtualAlloc): zero-filled by the system,
// and in large pages where the system has them, which makes a big block's
// first filling far cheaper than in small pages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaril {

class ByteBuffer {
 public:
  ByteBuffer() noexcept = default;
  // Empty when n is 0, else a block of n bytes.
  explicit ByteBuffer(size_t n);
  ~ByteBuffer();
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // Each failure to get memory throws BadAlloc and leaves the buffer as it was.
  // A new block of n bytes in place of the old one (0: no block).
  void Allocate(size_t n);
  // The same, the block's bytes zero. A large block comes straight from
  // pages the system has zeroed, without writing it over again.
  void AllocateZeroed(size_t n);
  // Grows or shrinks the block to n bytes, keeping its contents (0: frees it).
  void Reallocate(size_t n);
  void Free() noexcept;
  // At least n bytes: a smaller block grows, a larger one is kept; 0 frees.
  uint8_t* Reserve(size_t n);
  // Exactly n bytes, also downwards; 0 frees.
  uint8_t* Resize(size_t n);

  uint8_t* data() const noexcept { return data_; }
  size_t capacity() const noexcept { return capacity_; }

  // Blocks of at least this many bytes are regions of pages.
  static constexpr size_t kRegionBlock = size_t{2} << 20;

 private:
  // Takes over `block` of capacity `capacity`, freeing the one held.
  void Take(void* block, size_t capacity, bool region) noexcept;

  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
  bool region_ = false;  // data_ is a region of pages, not a heap block
};

}  // namespace tessaril
