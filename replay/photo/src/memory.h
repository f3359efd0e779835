// Memory of the photo correction engine: every object and buffer is one
// movable global-memory block, locked for its whole life. Objects record the
// block's handle in their first field and are freed through it.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

#include "platform/win32.h"

namespace photo {

struct Block {
  HGLOBAL handle = nullptr;
  void* data = nullptr;
};

// A locked movable block of `bytes` (zero-filled when asked); an empty Block
// when the system has no memory.
Block AllocBlock(size_t bytes, bool zero);
// Unlocks and frees; an empty block is ignored. Whatever the system answers,
// the block is gone for the caller.
void FreeBlock(HGLOBAL handle);
inline void FreeBlock(Block& block) {
  FreeBlock(block.handle);
  block = Block{};
}

// Blocks this engine holds right now, across all threads; lets tests show
// that every failure path gives back what it took.
size_t LiveBlockCount();

// An object in its own zero-filled block; T's first member is `HGLOBAL self`.
template <class T>
T* NewObject() {
  static_assert(std::is_standard_layout_v<T> && std::is_trivially_destructible_v<T>);
  Block block = AllocBlock(sizeof(T), true);
  if (!block.data) return nullptr;
  T* object = new (block.data) T{};
  object->self = block.handle;
  static_assert(offsetof(T, self) == 0, "objects record their own handle first");
  return object;
}

template <class T>
void DeleteObject(T* object) {
  if (object) FreeBlock(object->self);
}

}  // namespace photo
