/*
 * Allocates and locks global-memory blocks as one step, counting the ones handed out until they
 * are freed.
 */
#include "memory.h"

#include <atomic>

namespace photo {

namespace {
std::atomic<size_t> live_blocks{0};
}  // namespace

size_t LiveBlockCount() { return live_blocks.load(); }

Block AllocBlock(size_t bytes, bool zero) {
  Block block;
  block.handle = GlobalAlloc(GMEM_MOVEABLE | (zero ? GMEM_ZEROINIT : 0), bytes);
  if (!block.handle) return Block{};
  block.data = GlobalLock(block.handle);
  if (!block.data) {
    // Not counted yet, so FreeBlock would take the count one too low.
    GlobalFree(block.handle);
    return Block{};
  }
  ++live_blocks;
  return block;
}

void FreeBlock(HGLOBAL handle) {
  if (!handle) return;
  GlobalUnlock(handle);
  GlobalFree(handle);
  --live_blocks;
}

}  // namespace photo
