/*
 * Allocates, locks and frees one global memory block. Allocate frees the old block before it asks
 * for the new one, so earlier data() pointers are dead even when it fails.
 */
#include "mem_block.h"

namespace quillent {

bool MemBlock::Allocate(size_t size) {
  Free();
  if (size == 0) return true;
  handle_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!handle_) return false;
  data_ = static_cast<uint8_t*>(GlobalLock(handle_));
  if (!data_) {
    GlobalFree(handle_);
    handle_ = nullptr;
    return false;
  }
  size_ = size;
  return true;
}

void MemBlock::Free() {
  if (handle_) {
    GlobalUnlock(handle_);
    GlobalFree(handle_);
  }
  handle_ = nullptr;
  data_ = nullptr;
  size_ = 0;
}

}  // namespace quillent
