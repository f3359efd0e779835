/*
 * Lends one reusable byte block to a single borrower at a time, growing it on demand and keeping
 * it after Release.
 */
#include <new>

#include "raster/prepared_brush.h"

namespace raster {

ScratchBuffer::ScratchBuffer(uint32_t capacity)
    : data_(new uint8_t[capacity == 0 ? 1024 : capacity]), capacity_(capacity == 0 ? 1024 : capacity) {}

uint8_t* ScratchBuffer::Acquire(size_t size) {
  if (taken_) return nullptr;
  if (capacity_ < size) {
    // Allocating before the swap keeps the old block usable on failure.
    uint8_t* block = new (std::nothrow) uint8_t[size];
    if (block == nullptr) return nullptr;
    data_.reset(block);
    capacity_ = size;
  }
  taken_ = true;
  return data_.get();
}

int ScratchBuffer::Release() {
  if (!taken_) return 0;
  taken_ = false;
  return 1;
}

}  // namespace raster
