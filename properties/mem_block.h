// A zero-filled movable global-memory block, locked for its whole life.
// Large tables of the library live in these, as the system's convention asks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

namespace quillent {

class MemBlock {
 public:
  MemBlock() = default;
  ~MemBlock() { Free(); }
  MemBlock(const MemBlock&) = delete;
  MemBlock& operator=(const MemBlock&) = delete;

  // Replaces the block by a new zero-filled one; false when it cannot be had
  // (the block is then empty). A size of 0 gives an empty block and true.
  bool Allocate(size_t size);
  void Free();

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  HGLOBAL handle_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace quillent
