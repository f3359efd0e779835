// Memory blocks of the colour library: every object and table lives in a
// movable global-memory block that is locked at once and stays locked; the
// locked address is recorded and is all that is needed to free it again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mordavin {

// Allocates size bytes (zero-filled when zero_fill is set) and returns the
// locked block address, or null after the "Alloc" message box.
void* MemBlockAlloc(uint32_t size, int zero_fill);
// The block is already locked: returns its argument.
void* MemBlockLock(void* block);
// Nothing to undo: always 0.
int MemBlockUnlock(void* block);
// Unlocks and frees the block that `block` is the address of; null on
// success, non-null when the free failed.
void* MemBlockFree(void* block);

// The "Alloc" box of a failed allocation of size bytes (what MemBlockAlloc
// shows), for allocations of working space outside the blocks.
void ReportAllocFailure(size_t size);

// Byte count of the block that `block` is the address of (at least what was
// asked for); 0 when it is no block of this heap.
size_t MemBlockSize(const void* block);

// Allocation in the library's creation pattern: alloc (257), lock (258).
// Stores the address in *out only on success.
int32_t NewBlock(uint32_t size, bool zero_fill, void** out);
// Release in the library's pattern: unlock (259), free (260); 0 when gone.
int32_t ReleaseBlock(void* block);

template <typename T>
int32_t NewObject(T** out, bool zero_fill = true) {
  void* p = nullptr;
  const int32_t status = NewBlock(static_cast<uint32_t>(sizeof(T)), zero_fill, &p);
  if (status == 0) *out = static_cast<T*>(p);
  return status;
}

namespace testing {
// Blocks made by NewBlock and not yet released.
int LiveBlockCount();
}  // namespace testing

}  // namespace mordavin
