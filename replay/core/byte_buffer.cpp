#include "byte_buffer.h"

#include <cstdlib>
#include <utility>

#ifdef _WIN32
#include <malloc.h>
#define TESSARIL_BLOCK_SIZE(p) _msize(p)
#else
#include <malloc.h>
#define TESSARIL_BLOCK_SIZE(p) malloc_usable_size(p)
#endif

#include "replay_exception.h"

namespace tessaril {

ByteBuffer::ByteBuffer(size_t n) {
  if (n != 0) Allocate(n);
}

ByteBuffer::~ByteBuffer() { Free(); }

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    Free();
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void ByteBuffer::Allocate(size_t n) {
  if (n == 0) {
    Free();
    return;
  }
  void* block = std::malloc(n);
  if (!block) throw ReplayException::BadAlloc();
  Free();
  data_ = static_cast<uint8_t*>(block);
  capacity_ = TESSARIL_BLOCK_SIZE(block);
}

void ByteBuffer::AllocateZeroed(size_t n) {
  if (n == 0) {
    Free();
    return;
  }
  void* block = std::calloc(n, 1);
  if (!block) throw ReplayException::BadAlloc();
  Free();
  data_ = static_cast<uint8_t*>(block);
  capacity_ = TESSARIL_BLOCK_SIZE(block);
}

void ByteBuffer::Reallocate(size_t n) {
  if (n == 0) {
    Free();
    return;
  }
  void* block = std::realloc(data_, n);
  if (!block) throw ReplayException::BadAlloc();  // the old block is still ours
  data_ = static_cast<uint8_t*>(block);
  capacity_ = TESSARIL_BLOCK_SIZE(block);
}

void ByteBuffer::Free() noexcept {
  std::free(data_);
  data_ = nullptr;
  capacity_ = 0;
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
    Reallocate(n);
  } else {
    Allocate(n);
  }
  return data_;
}

}  // namespace tessaril
