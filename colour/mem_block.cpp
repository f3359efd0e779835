/*
 * Hands out global-memory blocks by locked address and recovers the handle from that address when
 * needed, so no handle is stored. NewBlock and ReleaseBlock turn the raw calls into status codes
 * and keep a shared atomic count. A block from NewBlock must go back through ReleaseBlock, or the
 * count stays too high.
 */
#include "mem_block.h"

#include <atomic>

#include "platform/win32.h"

namespace mordavin {
namespace {

// Objects of different pages may be made on different threads.
std::atomic<int> g_live_blocks{0};

// The only place where the library speaks to the user.
void ShowAllocBox(uint32_t size) {
  char text[200];
  wsprintfA(text, "size = %lu", static_cast<unsigned long>(size));
  MessageBoxA(nullptr, text, "Alloc", MB_OK);
}

}  // namespace

void* MemBlockAlloc(uint32_t size, int zero_fill) {
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | (zero_fill ? GMEM_ZEROINIT : 0), size);
  void* address = handle ? GlobalLock(handle) : nullptr;
  // Also reached for size 0: a movable block of no bytes has a handle but cannot be locked, so the
  // handle is freed here.
  if (address == nullptr) {
    if (handle) GlobalFree(handle);
    ShowAllocBox(size);
  }
  return address;
}

void ReportAllocFailure(size_t size) { ShowAllocBox(static_cast<uint32_t>(size)); }

void* MemBlockLock(void* block) { return block; }

int MemBlockUnlock(void*) { return 0; }

void* MemBlockFree(void* block) {
  GlobalUnlock(GlobalHandle(block));
  return GlobalFree(GlobalHandle(block));
}

size_t MemBlockSize(const void* block) {
  HGLOBAL handle = block ? GlobalHandle(block) : nullptr;
  return handle ? GlobalSize(handle) : 0;
}

int32_t NewBlock(uint32_t size, bool zero_fill, void** out) {
  void* block = MemBlockAlloc(size, zero_fill ? 1 : 0);
  if (block == nullptr) return 257;
  void* locked = MemBlockLock(block);
  if (locked == nullptr) {
    MemBlockFree(block);
    return 258;
  }
  ++g_live_blocks;
  *out = locked;
  return 0;
}

int32_t ReleaseBlock(void* block) {
  if (block == nullptr) return 0;
  if (MemBlockUnlock(block) != 0) return 259;
  if (MemBlockFree(block) != nullptr) return 260;
  // Reached only after a successful free; a block that fails with 260 stays counted.
  --g_live_blocks;
  return 0;
}

namespace testing {
int LiveBlockCount() { return g_live_blocks.load(); }
}  // namespace testing

}  // namespace mordavin
