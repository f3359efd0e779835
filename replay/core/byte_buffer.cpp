/*
 * Owns one block of bytes, taken from the heap or, from 2 MiB up, as a region of pages. The
 * region_ flag travels with the pointer, since Free must release each sort by its own call. The
 * allocating methods obtain a new block before giving up the old one, so a failure leaves the
 * buffer unchanged.
 */
#include "byte_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <malloc.h>
#define TESSARIL_BLOCK_SIZE(p) _msize(p)
#else
#include <malloc.h>
#define TESSARIL_BLOCK_SIZE(p) malloc_usable_size(p)
#endif

#include "platform/win32.h"
#include "replay_exception.h"

namespace tessaril {

namespace {

void* NewRegion(size_t n) { return VirtualAlloc(nullptr, n, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE); }

}  // namespace

ByteBuffer::ByteBuffer(size_t n) {
  if (n != 0) Allocate(n);
}

ByteBuffer::~ByteBuffer() { Free(); }

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      region_(std::exchange(other.region_, false)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    // Frees the block held before taking the other's, so a self-move must be excluded above: it
    // would lose its own block.
    Free();
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    region_ = std::exchange(other.region_, false);
  }
  return *this;
}

void ByteBuffer::Take(void* block, size_t capacity, bool region) noexcept {
  Free();
  data_ = static_cast<uint8_t*>(block);
  capacity_ = capacity;
  region_ = region;
}

void ByteBuffer::Allocate(size_t n) {
  if (n == 0) {
    Free();
    return;
  }
  if (n >= kRegionBlock) {
    void* block = NewRegion(n);
    if (!block) throw ReplayException::BadAlloc();
    Take(block, n, true);
    return;
  }
  void* block = std::malloc(n);
  if (!block) throw ReplayException::BadAlloc();
  Take(block, TESSARIL_BLOCK_SIZE(block), false);
}

void ByteBuffer::AllocateZeroed(size_t n) {
  if (n == 0 || n >= kRegionBlock) {
    Allocate(n);  // a region's pages come zero-filled
    return;
  }
  // Only the n bytes asked for are promised zero; the capacity read back may count more.
  void* block = std::calloc(n, 1);
  if (!block) throw ReplayException::BadAlloc();
  Take(block, TESSARIL_BLOCK_SIZE(block), false);
}

void ByteBuffer::Reallocate(size_t n) {
  if (n == 0) {
    Free();
    return;
  }
  if (!region_ && n < kRegionBlock) {
    // A null data_ is fine here, as realloc then acts as malloc. Bytes beyond the old contents are
    // not cleared.
    void* block = std::realloc(data_, n);
    if (!block) throw ReplayException::BadAlloc();  // the old block is still ours
    data_ = static_cast<uint8_t*>(block);
    capacity_ = TESSARIL_BLOCK_SIZE(block);
    return;
  }
  // To or from a region: a new block, the contents copied over.
  const bool region = n >= kRegionBlock;
  void* block = region ? NewRegion(n) : std::malloc(n);
  if (!block) throw ReplayException::BadAlloc();  // the old block is still ours
  // Growing copies the old capacity, shrinking only n: from 3 MiB down to 1 MiB, 1 MiB is copied.
  if (data_) std::memcpy(block, data_, std::min(capacity_, n));
  Take(block, region ? n : TESSARIL_BLOCK_SIZE(block), region);
}

void ByteBuffer::Free() noexcept {
  if (region_) {
    // MEM_RELEASE demands a size of 0 and frees the whole region.
    VirtualFree(data_, 0, MEM_RELEASE);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  capacity_ = 0;
  region_ = false;
}

uint8_t* ByteBuffer::Reserve(size_t n) {
  if (n == 0) {
    Free();
  } else if (!data_) {
    Allocate(n);
  } else if (capacity_ < n) {
    Reallocate(n);
  }
  return data_;
}

uint8_t* ByteBuffer::Resize(size_t n) {
  if (n == 0) {
    Free();
  } else if (data_) {
    // Reallocates even to shrink, where Reserve would keep the block, so pointers taken from
    // data() earlier may no longer hold.
    Reallocate(n);
  } else {
    Allocate(n);
  }
  return data_;
}

}  // namespace tessaril
