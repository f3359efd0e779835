#include "mem_block.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32.h"

namespace mordavin {
namespace {

int g_box_count = 0;
int g_live_blocks = 0;
unsigned g_fail_nth = 0;  // fallback backend only: the nth allocation fails
char g_last_box[200] = "";

// The only place where the library speaks to the user.
void ShowAllocBox(uint32_t size) {
  char text[200];
#ifdef _WIN32
  wsprintfA(text, "size = %lu", static_cast<unsigned long>(size));
#else
  std::snprintf(text, sizeof text, "size = %lu", static_cast<unsigned long>(size));
#endif
  ++g_box_count;
  std::memcpy(g_last_box, text, sizeof text);
#if defined(_WIN32) || defined(MORDAVIN_HAVE_MESSAGE_BOX)
  MessageBoxA(nullptr, text, "Alloc", MB_OK);
#endif
}

}  // namespace

#if defined(_WIN32) || defined(MORDAVIN_HAVE_GLOBAL_MEMORY)

void* MemBlockAlloc(uint32_t size, int zero_fill) {
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | (zero_fill ? GMEM_ZEROINIT : 0), size);
  void* address = handle ? GlobalLock(handle) : nullptr;
  if (address == nullptr) {
    if (handle) GlobalFree(handle);
    ShowAllocBox(size);
  }
  return address;
}

void* MemBlockFree(void* block) {
  GlobalUnlock(GlobalHandle(block));
  return GlobalFree(GlobalHandle(block));
}

#else

// Until the platform's global memory is there: a heap block with the same
// guarantees (fixed address until released, optional zero fill, release by
// address alone, null on failure).
void* MemBlockAlloc(uint32_t size, int zero_fill) {
  if (g_fail_nth != 0 && --g_fail_nth == 0) {
    ShowAllocBox(size);
    return nullptr;
  }
  void* address = zero_fill ? std::calloc(1, size ? size : 1) : std::malloc(size ? size : 1);
  if (address == nullptr) ShowAllocBox(size);
  return address;
}

void* MemBlockFree(void* block) {
  std::free(block);
  return nullptr;
}

#endif

void* MemBlockLock(void* block) { return block; }

int MemBlockUnlock(void*) { return 0; }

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
  --g_live_blocks;
  return 0;
}

namespace testing {
int AllocBoxCount() { return g_box_count; }
const char* LastAllocBoxText() { return g_last_box; }
int LiveBlockCount() { return g_live_blocks; }
bool FailBlockAllocation(unsigned nth) {
#if defined(_WIN32) || defined(MORDAVIN_HAVE_GLOBAL_MEMORY)
  (void)nth;
  return false;
#else
  g_fail_nth = nth;
  return true;
#endif
}
}  // namespace testing

}  // namespace mordavin
