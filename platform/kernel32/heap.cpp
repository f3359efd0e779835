// Private heaps and the process heap. Each heap knows its live blocks, so
// HeapDestroy frees them all and a foreign or stale pointer fails instead of
// corrupting memory.
#include <malloc.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "kernel_object.h"

namespace platform::detail {
namespace {

// Hands out blocks from malloc and records each one in its heap's map with the size the caller
// asked for. Each call first looks its handle up in the set of live heaps, and the block calls
// then look the pointer up in that heap, so unknown values are turned away without being
// dereferenced. One lock covers the set and the contents of all heaps. A heap made with a maximum
// is held to it by Fits, which works on the running total in in_use.
constexpr SIZE_T kMaxBlock = SIZE_T{1} << 40;  // see global_memory.cpp

struct Heap {
  SIZE_T maximum = 0;  // 0: the heap grows as needed
  // Sum of the requested sizes in blocks; each change to the map must adjust it too.
  SIZE_T in_use = 0;
  std::unordered_map<void*, SIZE_T> blocks;  // pointer -> requested size
};

struct Heaps {
  std::mutex lock;
  std::unordered_set<Heap*> live;
  Heap* process = nullptr;
};

// The process heap is created with the registry on first use, and static initialization makes that
// happen once even with several threads.
Heaps& AllHeaps() {
  static Heaps* heaps = [] {
    auto* h = new Heaps;
    h->process = new Heap;
    h->live.insert(h->process);
    return h;
  }();
  return *heaps;
}

// Caller holds the lock.
Heap* Find(Heaps& all, HANDLE h) {
  auto* heap = static_cast<Heap*>(h);
  if (all.live.count(heap) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return heap;
}

// in_use already contains old_size, so it is taken off first. With a maximum of 1000 and 900 in
// use, a block of 300 may grow to 400 but not to 401.
bool Fits(const Heap& heap, SIZE_T old_size, SIZE_T new_size) {
  if (new_size > kMaxBlock) return false;
  return heap.maximum == 0 || heap.in_use - old_size + new_size <= heap.maximum;
}

}  // namespace
}  // namespace platform::detail

using namespace platform::detail;

HANDLE WINAPI GetProcessHeap(void) { return AllHeaps().process; }

HANDLE WINAPI HeapCreate(DWORD, SIZE_T dwInitialSize, SIZE_T dwMaximumSize) {
  PLATFORM_MAYBE_FAIL(HeapCreate, nullptr);
  // The initial size is checked against the maximum and otherwise unused; nothing is reserved.
  if (dwMaximumSize != 0 && dwInitialSize > dwMaximumSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* heap = new Heap;
  heap->maximum = dwMaximumSize;
  Heaps& all = AllHeaps();
  std::lock_guard<std::mutex> guard(all.lock);
  all.live.insert(heap);
  return heap;
}

BOOL WINAPI HeapDestroy(HANDLE hHeap) {
  Heap* heap;
  {
    Heaps& all = AllHeaps();
    std::lock_guard<std::mutex> guard(all.lock);
    heap = Find(all, hHeap);
    if (!heap) return FALSE;
    if (heap == all.process) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Once out of the live set the heap cannot be found by other calls, and they use heaps only
    // under the lock, so the blocks can be freed after releasing it.
    all.live.erase(heap);
  }
  for (auto& [p, size] : heap->blocks) std::free(p);
  delete heap;
  return TRUE;
}

LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
  if (MaybeFailAllocation()) return nullptr;
  PLATFORM_MAYBE_FAIL(HeapAlloc, nullptr);
  Heaps& all = AllHeaps();
  std::lock_guard<std::mutex> guard(all.lock);
  Heap* heap = Find(all, hHeap);
  if (!heap) return nullptr;
  void* p = nullptr;
  if (Fits(*heap, 0, dwBytes)) {
    // A request for zero bytes still gets a pointer of its own, recorded with size 0.
    SIZE_T n = dwBytes ? dwBytes : 1;
    p = (dwFlags & HEAP_ZERO_MEMORY) ? std::calloc(n, 1) : std::malloc(n);
  }
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  heap->blocks.emplace(p, dwBytes);
  heap->in_use += dwBytes;
  return p;
}

LPVOID WINAPI HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes) {
  if (MaybeFailAllocation()) return nullptr;
  PLATFORM_MAYBE_FAIL(HeapReAlloc, nullptr);
  Heaps& all = AllHeaps();
  std::lock_guard<std::mutex> guard(all.lock);
  Heap* heap = Find(all, hHeap);
  if (!heap) return nullptr;
  auto it = heap->blocks.find(lpMem);
  if (it == heap->blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const SIZE_T old_size = it->second;
  if (!Fits(*heap, old_size, dwBytes)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* p = lpMem;
  // Shrinking, or growing within the room malloc really gave, keeps the pointer. A failure on the
  // way leaves the old block valid and recorded.
  if (dwBytes > malloc_usable_size(lpMem)) {
    if (dwFlags & HEAP_REALLOC_IN_PLACE_ONLY) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    p = std::malloc(dwBytes);
    if (!p) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    std::memcpy(p, lpMem, old_size);
    std::free(lpMem);
    heap->blocks.erase(it);
    // Recorded under the new pointer with the old size for now; the common path below sets the new
    // one.
    it = heap->blocks.emplace(p, old_size).first;
  }
  // Clears just the added part: growing 100 bytes to 150 zeroes bytes 100 to 149.
  if ((dwFlags & HEAP_ZERO_MEMORY) && dwBytes > old_size) {
    std::memset(static_cast<char*>(p) + old_size, 0, dwBytes - old_size);
  }
  it->second = dwBytes;
  heap->in_use = heap->in_use - old_size + dwBytes;
  return p;
}

SIZE_T WINAPI HeapSize(HANDLE hHeap, DWORD, LPCVOID lpMem) {
  Heaps& all = AllHeaps();
  std::lock_guard<std::mutex> guard(all.lock);
  Heap* heap = Find(all, hHeap);
  // Failure is the largest SIZE_T, because 0 is a valid block size.
  if (!heap) return static_cast<SIZE_T>(-1);
  auto it = heap->blocks.find(const_cast<LPVOID>(lpMem));
  if (it == heap->blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<SIZE_T>(-1);
  }
  return it->second;
}

BOOL WINAPI HeapFree(HANDLE hHeap, DWORD, LPVOID lpMem) {
  Heaps& all = AllHeaps();
  std::lock_guard<std::mutex> guard(all.lock);
  Heap* heap = Find(all, hHeap);
  if (!heap) return FALSE;
  if (lpMem == nullptr) return TRUE;  // freeing nothing succeeds
  auto it = heap->blocks.find(lpMem);
  if (it == heap->blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The size must be read before the erase invalidates the iterator.
  heap->in_use -= it->second;
  heap->blocks.erase(it);
  std::free(lpMem);
  return TRUE;
}
