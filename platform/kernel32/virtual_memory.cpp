// Regions of pages: reserved and committed in one call, read and write, at
// an address of the system's choosing, and released whole. The pages come
// zero-filled from the system. A region of at least one large page starts on
// a large-page boundary and asks for large pages: on a virtual machine the
// first touch of each small page costs tens of microseconds, so a big block
// filled once is far cheaper in large pages.
#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "kernel_object.h"

namespace platform::detail {
namespace {

constexpr SIZE_T kPage = 4096;
constexpr SIZE_T kGranularity = 64 * 1024;  // where a region may start
constexpr SIZE_T kLargePage = 2 * 1024 * 1024;
constexpr SIZE_T kMaxRegion = SIZE_T{1} << 40;  // see global_memory.cpp

struct Regions {
  std::mutex lock;
  std::unordered_map<uintptr_t, SIZE_T> size;  // base -> mapped length
};

Regions& AllRegions() {
  static Regions* regions = new Regions;  // usable from static destructors
  return *regions;
}

// A mapping of `length` bytes starting on an `align` boundary: more is mapped
// and the ends beyond the boundary trimmed.
void* MapAligned(SIZE_T length, SIZE_T align) {
  const SIZE_T extra = align - kPage;
  void* raw = mmap(nullptr, length + extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t base = (start + align - 1) & ~(static_cast<uintptr_t>(align) - 1);
  if (base > start) munmap(raw, base - start);
  const uintptr_t end = start + length + extra;
  if (end > base + length) munmap(reinterpret_cast<void*>(base + length), end - (base + length));
  return reinterpret_cast<void*>(base);
}

}  // namespace
}  // namespace platform::detail

using namespace platform::detail;

LPVOID WINAPI VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect) {
  if (MaybeFailAllocation()) return nullptr;
  PLATFORM_MAYBE_FAIL(VirtualAlloc, nullptr);
  if (dwSize == 0 || (flAllocationType & (MEM_COMMIT | MEM_RESERVE)) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Only the form the project uses is built: a new region, reserved and
  // committed at once, for reading and writing.
  if (lpAddress != nullptr || flAllocationType != (MEM_COMMIT | MEM_RESERVE) || flProtect != PAGE_READWRITE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (dwSize > kMaxRegion) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const SIZE_T length = (dwSize + kPage - 1) & ~(kPage - 1);
  const bool large = length >= kLargePage;
  void* base = MapAligned(length, large ? kLargePage : kGranularity);
  if (!base) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
#ifdef MADV_HUGEPAGE
  // Advice only: where the system has no large pages the region is the same.
  if (large) madvise(base, length, MADV_HUGEPAGE);
#endif
  Regions& all = AllRegions();
  std::lock_guard<std::mutex> guard(all.lock);
  all.size[reinterpret_cast<uintptr_t>(base)] = length;
  return base;
}

BOOL WINAPI VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType) {
  if (dwFreeType != MEM_RELEASE) {
    SetLastError(dwFreeType == MEM_DECOMMIT ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dwSize != 0) {  // a release is always of the whole region
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SIZE_T length;
  {
    Regions& all = AllRegions();
    std::lock_guard<std::mutex> guard(all.lock);
    auto it = all.size.find(reinterpret_cast<uintptr_t>(lpAddress));
    if (it == all.size.end()) {  // not a region's base, or released already
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    length = it->second;
    all.size.erase(it);
  }
  munmap(lpAddress, length);
  return TRUE;
}
