// Global memory: fixed blocks (the handle is the pointer) and movable blocks
// (a handle distinct from the pointer, with a lock count). Every live block is
// in a registry, so a stale or bogus handle fails with ERROR_INVALID_HANDLE
// instead of touching freed memory.
#include <malloc.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "kernel_object.h"

namespace platform::detail {
namespace {

// Requests beyond this cannot be met on any machine this runs on; refusing
// them up front keeps the sanitizer's allocator from aborting on them.
constexpr SIZE_T kMaxBlock = SIZE_T{1} << 40;

struct Block {
  void* data = nullptr;  // null while discarded
  SIZE_T size = 0;
  bool movable = false;
  bool discardable = false;
  unsigned locks = 0;
};

struct Registry {
  std::mutex lock;
  // Fixed blocks by their pointer; movable blocks by their handle value (the
  // address of their Block, which is never a block's data pointer).
  std::unordered_map<uintptr_t, Block*> by_handle;
  // Data pointer of each movable block with memory, for GlobalHandle.
  std::unordered_map<uintptr_t, Block*> movable_by_pointer;
};

Registry& Blocks() {
  static Registry* registry = new Registry;  // usable from static destructors
  return *registry;
}

uintptr_t Key(const void* p) { return reinterpret_cast<uintptr_t>(p); }

HGLOBAL HandleOf(Block* b) { return b->movable ? static_cast<HGLOBAL>(b) : static_cast<HGLOBAL>(b->data); }

// Caller holds the registry lock. Sets ERROR_INVALID_HANDLE when unknown.
Block* Find(Registry& r, HGLOBAL h) {
  auto it = r.by_handle.find(Key(h));
  if (it == r.by_handle.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

// Room the allocation really has, so that a block may grow in place.
SIZE_T Capacity(void* data) { return data ? malloc_usable_size(data) : 0; }

void* RawAlloc(SIZE_T bytes, bool zero) {
  if (bytes > kMaxBlock) return nullptr;
  SIZE_T n = bytes ? bytes : 1;
  return zero ? std::calloc(n, 1) : std::malloc(n);
}

// Both test hooks: the n-th allocation and the named call.
bool AllocationMustFail(const char* call) {
  if (MaybeFailAllocation()) return true;
  return MaybeFail(call);
}

}  // namespace
}  // namespace platform::detail

using namespace platform::detail;

// Flags that mean nothing here (GMEM_NOCOMPACT, GMEM_SHARE, ...) are ignored,
// as Win32 ignores its obsolete ones.
HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  if (AllocationMustFail("GlobalAlloc")) return nullptr;
  auto* b = new Block;
  b->movable = (uFlags & GMEM_MOVEABLE) != 0;
  b->discardable = (uFlags & GMEM_DISCARDABLE) != 0;
  b->size = dwBytes;
  // A movable block of size zero starts out discarded: a handle without memory.
  if (!b->movable || dwBytes != 0) {
    b->data = RawAlloc(dwBytes, (uFlags & GMEM_ZEROINIT) != 0);
    if (!b->data) {
      delete b;
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  Registry& r = Blocks();
  std::lock_guard<std::mutex> guard(r.lock);
  HGLOBAL h = HandleOf(b);
  r.by_handle[Key(h)] = b;
  if (b->movable && b->data) r.movable_by_pointer[Key(b->data)] = b;
  return h;
}

LPVOID WINAPI GlobalLock(HGLOBAL hMem) {
  Registry& r = Blocks();
  std::lock_guard<std::mutex> guard(r.lock);
  Block* b = Find(r, hMem);
  if (!b) return nullptr;
  if (!b->movable) return b->data;
  if (!b->data) {
    SetLastError(ERROR_DISCARDED);
    return nullptr;
  }
  if (b->locks < GMEM_LOCKCOUNT) ++b->locks;  // no more than GlobalFlags can report
  return b->data;
}

BOOL WINAPI GlobalUnlock(HGLOBAL hMem) {
  Registry& r = Blocks();
  std::lock_guard<std::mutex> guard(r.lock);
  Block* b = Find(r, hMem);
  if (!b) return FALSE;
  // A fixed block has no lock count; unlocking it succeeds and changes nothing.
  if (!b->movable) return TRUE;
  if (b->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  if (--b->locks == 0) {
    SetLastError(NO_ERROR);
    return FALSE;
  }
  return TRUE;
}

UINT WINAPI GlobalFlags(HGLOBAL hMem) {
  Registry& r = Blocks();
  std::lock_guard<std::mutex> guard(r.lock);
  Block* b = Find(r, hMem);
  if (!b) return GMEM_INVALID_HANDLE;
  UINT flags = b->locks & GMEM_LOCKCOUNT;
  if (b->discardable) flags |= GMEM_DISCARDABLE;
  if (b->movable && !b->data) flags |= GMEM_DISCARDED;
  return flags;
}

HGLOBAL WINAPI GlobalHandle(LPCVOID pMem) {
  Registry& r = Blocks();
  std::lock_guard<std::mutex> guard(r.lock);
  auto m = r.movable_by_pointer.find(Key(pMem));
  if (m != r.movable_by_pointer.end()) return HandleOf(m->second);
  auto f = r.by_handle.find(Key(pMem));
  if (pMem != nullptr && f != r.by_handle.end() && !f->second->movable) return const_cast<LPVOID>(pMem);
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

SIZE_T WINAPI GlobalSize(HGLOBAL hMem) {
  Registry& r = Blocks();
  std::lock_guard<std::mutex> guard(r.lock);
  Block* b = Find(r, hMem);
  if (!b) return 0;
  return b->data ? b->size : 0;
}

HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
  Registry& r = Blocks();
  if (uFlags & GMEM_MODIFY) {
    // Attributes only; the size is ignored.
    std::lock_guard<std::mutex> guard(r.lock);
    Block* b = Find(r, hMem);
    if (!b) return nullptr;
    if (uFlags & GMEM_DISCARDABLE) b->discardable = b->movable;
    if ((uFlags & GMEM_MOVEABLE) && !b->movable) {
      // A fixed block becomes movable: it gets a handle of its own.
      r.by_handle.erase(Key(b->data));
      b->movable = true;
      r.by_handle[Key(HandleOf(b))] = b;
      r.movable_by_pointer[Key(b->data)] = b;
    }
    return HandleOf(b);
  }
  {
    std::lock_guard<std::mutex> guard(r.lock);
    Block* b = Find(r, hMem);
    if (!b) return nullptr;
    if (b->movable && dwBytes == 0 && !(uFlags & GMEM_MOVEABLE)) {
      // Discarding asks for GMEM_MOVEABLE.
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  if (AllocationMustFail("GlobalReAlloc")) return nullptr;
  if (dwBytes > kMaxBlock) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }

  std::lock_guard<std::mutex> guard(r.lock);
  Block* b = Find(r, hMem);
  if (!b) return nullptr;
  const bool zero = (uFlags & GMEM_ZEROINIT) != 0;

  if (b->movable && dwBytes == 0) {
    // Discards the memory and keeps the handle; not while locked.
    if (b->locks != 0) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    if (b->data) {
      r.movable_by_pointer.erase(Key(b->data));
      std::free(b->data);
      b->data = nullptr;
    }
    b->size = 0;
    return HandleOf(b);
  }
  if (!b->data) {
    // A discarded block gets memory again under its old handle.
    b->data = RawAlloc(dwBytes, zero);
    if (!b->data) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    b->size = dwBytes;
    r.movable_by_pointer[Key(b->data)] = b;
    return HandleOf(b);
  }

  const SIZE_T old_size = b->size;
  if (dwBytes <= Capacity(b->data)) {
    b->size = dwBytes;  // fits where it is
  } else {
    // Moving is allowed for an unlocked movable block, and for any block
    // when the caller passes GMEM_MOVEABLE.
    const bool may_move = (b->movable && b->locks == 0) || (uFlags & GMEM_MOVEABLE);
    if (!may_move) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    void* moved = RawAlloc(dwBytes, false);
    if (!moved) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    std::memcpy(moved, b->data, old_size < dwBytes ? old_size : dwBytes);
    const HGLOBAL old_handle = HandleOf(b);
    if (b->movable) r.movable_by_pointer.erase(Key(b->data));
    std::free(b->data);
    b->data = moved;
    b->size = dwBytes;
    if (b->movable) {
      r.movable_by_pointer[Key(b->data)] = b;
    } else {
      r.by_handle.erase(Key(old_handle));
      r.by_handle[Key(HandleOf(b))] = b;
    }
  }
  if (zero && dwBytes > old_size) std::memset(static_cast<char*>(b->data) + old_size, 0, dwBytes - old_size);
  return HandleOf(b);
}

HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
  if (hMem == nullptr) return nullptr;
  Block* b;
  {
    Registry& r = Blocks();
    std::lock_guard<std::mutex> guard(r.lock);
    b = Find(r, hMem);
    if (!b) return hMem;
    // A locked block is freed too, as Win32 does.
    r.by_handle.erase(Key(hMem));
    if (b->movable && b->data) r.movable_by_pointer.erase(Key(b->data));
  }
  std::free(b->data);
  delete b;
  return nullptr;
}
