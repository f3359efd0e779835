// Global memory and heaps, as Win32 documents them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/win32.h"
#ifndef _WIN32
#include "platform/testing.h"
#endif

namespace {

// Exercises the Global, Heap and Virtual memory calls and compares results, sizes, contents and
// last errors with what Win32 documents. Most tests allocate a block, write a pattern with Fill,
// resize or relock it, then use IsFilled and AllBytesAre to tell which bytes survived and which
// were cleared. Where Win32 leaves the outcome open, as for growth in place, the test accepts
// either result and checks what must hold in each. Tests that pass foreign pointers are skipped
// under Windows, and fault injection is compiled only elsewhere. Injected failures outlive a
// single call, so a fixture clears them after each of its tests.
bool AllBytesAre(const void* p, size_t n, unsigned char value) {
  auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) {
    if (b[i] != value) return false;
  }
  return true;
}

// Byte i becomes i * 7 + 1 modulo 256: 1, 8, 15 and so on, with byte 36 at 253 and byte 37
// wrapping to 4. As 7 is odd, the pattern repeats only after 256 bytes, so data shifted by less
// than that does not pass IsFilled.
void Fill(void* p, size_t n) {
  auto* b = static_cast<unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 7 + 1);
}

// Uses the same formula as Fill, so the two must change together. The pattern depends only on the
// offset, so an n below the filled length checks a surviving prefix, as after a shrink.
bool IsFilled(const void* p, size_t n) {
  auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) {
    if (b[i] != static_cast<unsigned char>(i * 7 + 1)) return false;
  }
  return true;
}

constexpr SIZE_T kLarge = 4 << 20;  // far beyond any slack after a small block

TEST(GlobalFixed, HandleIsThePointerAndHasNoLockCount) {
  HGLOBAL h = GlobalAlloc(GMEM_FIXED, 16);
  ASSERT_NE(h, nullptr);
  // A fixed block's handle is its address, so a lock has nothing to look up and the count stays 0.
  EXPECT_EQ(GlobalLock(h), h);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
  EXPECT_TRUE(GlobalUnlock(h)) << "unlocking a fixed block changes nothing";
  EXPECT_EQ(GlobalHandle(h), h);
  // The allocator may round a block up, so the size asked for is only a lower bound.
  EXPECT_GE(GlobalSize(h), 16u);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalFixed, ZeroInitialisesOnRequest) {
  // GPTR is GMEM_FIXED with GMEM_ZEROINIT, so h can be read directly without a lock.
  HGLOBAL h = GlobalAlloc(GPTR, 256);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(AllBytesAre(h, 256, 0));
  GlobalFree(h);
}

TEST(GlobalMovable, HandleDiffersFromPointerAndMapsBack) {
  // GHND is GMEM_MOVEABLE with GMEM_ZEROINIT. The handle is not an address here; the data is
  // reached through GlobalLock, and GlobalHandle leads back from the data to the handle.
  HGLOBAL h = GlobalAlloc(GHND, 64);
  ASSERT_NE(h, nullptr);
  void* p = GlobalLock(h);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p, static_cast<void*>(h));
  EXPECT_TRUE(AllBytesAre(p, 64, 0));
  EXPECT_EQ(GlobalHandle(p), h);
  EXPECT_GE(GlobalSize(h), 64u);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMovable, LockCountRisesAndFalls) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 32);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
  void* first = GlobalLock(h);
  ASSERT_NE(first, nullptr);
  // The first lock made the count 1, so these two make it 2 and 3. That leaves three locks for the
  // steps below to undo.
  for (UINT expected = 2; expected <= 3; ++expected) {
    EXPECT_EQ(GlobalLock(h), first) << "a locked block does not move";
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, expected);
  }
  // GlobalUnlock returns FALSE both when the count reaches zero and when the block was not locked,
  // so only the last error tells the two apart.
  struct Step {
    BOOL result;
    DWORD error;  // checked when the result is FALSE
    UINT count_after;
  };
  const Step steps[] = {
      {TRUE, 0, 2},
      {TRUE, 0, 1},
      {FALSE, NO_ERROR, 0},          // count reached zero: not a failure
      {FALSE, ERROR_NOT_LOCKED, 0},  // was not locked
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    // A value that neither expected error has, so a GlobalUnlock that leaves the last error alone
    // on reaching zero does not pass for NO_ERROR.
    SetLastError(0xBEEF);
    EXPECT_EQ(GlobalUnlock(h) != FALSE, steps[i].result != FALSE);
    if (!steps[i].result) {
      EXPECT_EQ(GetLastError(), steps[i].error);
    }
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, steps[i].count_after);
  }
  GlobalFree(h);
}

TEST(GlobalMovable, ZeroSizeBlockStartsDiscardedAndCanBeReallocated) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(h, nullptr);
  // A movable block of size 0 is a handle without memory: it counts as discarded, and a lock has
  // no address to return.
  EXPECT_NE(GlobalFlags(h) & GMEM_DISCARDED, 0u);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GlobalLock(h), nullptr);
  // Reallocation gives the empty handle memory and clears the discarded flag. The result is used
  // from here on, as the test does not claim that it equals h.
  HGLOBAL again = GlobalReAlloc(h, 40, GMEM_MOVEABLE);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GlobalFlags(again) & GMEM_DISCARDED, 0u);
  EXPECT_GE(GlobalSize(again), 40u);
  void* p = GlobalLock(again);
  ASSERT_NE(p, nullptr);
  std::memset(p, 0x5A, 40);
  GlobalUnlock(again);
  EXPECT_EQ(GlobalFree(again), nullptr);
}

TEST(GlobalReAlloc, UnlockedMovableBlockGrowsUnderTheSameHandle) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 100);
  ASSERT_NE(h, nullptr);
  Fill(GlobalLock(h), 100);
  GlobalUnlock(h);
  // No GMEM_MOVEABLE is needed because the lock was released: the data may move while the handle
  // stays.
  HGLOBAL grown = GlobalReAlloc(h, kLarge, 0);
  ASSERT_EQ(grown, h);
  EXPECT_GE(GlobalSize(h), kLarge);
  // The address must be fetched again, as the one filled above may be stale after the growth.
  void* p = GlobalLock(h);
  EXPECT_TRUE(IsFilled(p, 100));
  EXPECT_EQ(GlobalHandle(p), h);
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST(GlobalReAlloc, LockedMovableBlockStaysPutUnlessMoveableIsPassed) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 100);
  ASSERT_NE(h, nullptr);
  void* locked = GlobalLock(h);
  Fill(locked, 100);
  // Without GMEM_MOVEABLE the locked block may only grow where it is.
  HGLOBAL r = GlobalReAlloc(h, kLarge, 0);
  // Both outcomes are legal. Growth must keep handle and address; a refusal must leave the block
  // smaller than kLarge. Either way the lock taken above is still held and its pointer still good.
  if (r != nullptr) {
    EXPECT_EQ(r, h);
    // This extra lock only reads the address; the unlock after it brings the count back to 1.
    EXPECT_EQ(GlobalLock(h), locked);
    GlobalUnlock(h);
  } else {
    EXPECT_LT(GlobalSize(h), kLarge);
  }
  EXPECT_TRUE(IsFilled(locked, 100));
  // With it the block may move although locked; the handle stays.
  ASSERT_EQ(GlobalReAlloc(h, kLarge, GMEM_MOVEABLE), h);
  EXPECT_GE(GlobalSize(h), kLarge);
  // The first lock survived the reallocation, so this one makes the count 2 and two unlocks
  // follow. The old address in locked must not be used any more, since the data may have moved.
  void* moved = GlobalLock(h);
  EXPECT_TRUE(IsFilled(moved, 100));
  EXPECT_EQ(GlobalHandle(moved), h);
  GlobalUnlock(h);
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST(GlobalReAlloc, FixedBlockMovesOnlyWithMoveable) {
  HGLOBAL h = GlobalAlloc(GMEM_FIXED, 100);
  ASSERT_NE(h, nullptr);
  Fill(h, 100);
  HGLOBAL in_place = GlobalReAlloc(h, kLarge, 0);
  if (in_place != nullptr) {
    EXPECT_EQ(in_place, h) << "a fixed block grows only in place";
  }
  // h is still valid here whether or not the growth in place succeeded, because success returns
  // the same address.
  HGLOBAL moved = GlobalReAlloc(h, kLarge, GMEM_MOVEABLE);
  ASSERT_NE(moved, nullptr);
  EXPECT_TRUE(IsFilled(moved, 100));
  // Even after a move the block is still fixed, so its new address is also its new handle and can
  // be read without a lock.
  EXPECT_EQ(GlobalHandle(moved), moved);
  EXPECT_GE(GlobalSize(moved), kLarge);
  EXPECT_EQ(GlobalFree(moved), nullptr);
}

TEST(GlobalReAlloc, ZeroInitClearsOnlyTheGrowth) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 50);
  ASSERT_NE(h, nullptr);
  Fill(GlobalLock(h), 50);
  GlobalUnlock(h);
  // Grows 50 bytes to 5000: bytes 0 to 49 must keep the pattern and the 4950 after them must be
  // zero.
  ASSERT_EQ(GlobalReAlloc(h, 5000, GMEM_ZEROINIT), h);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  EXPECT_TRUE(IsFilled(p, 50));
  EXPECT_TRUE(AllBytesAre(p + 50, 5000 - 50, 0));
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST(GlobalReAlloc, ModifyIgnoresTheSize) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 16);
  ASSERT_NE(h, nullptr);
  const SIZE_T before = GlobalSize(h);
  // GMEM_MODIFY changes attributes only, so the 100000 has no effect and the size stays as it was.
  EXPECT_EQ(GlobalReAlloc(h, 100000, GMEM_MODIFY), h);
  EXPECT_EQ(GlobalSize(h), before);
  GlobalFree(h);
}

TEST(GlobalReAlloc, SizeZeroWithMoveableDiscardsAnUnlockedBlock) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 16);
  ASSERT_NE(h, nullptr);
  ASSERT_NE(GlobalLock(h), nullptr);
  // The lock held here blocks the discard, and the refusal must leave the block undiscarded. The
  // same call succeeds once the lock is gone.
  EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MOVEABLE), nullptr) << "not while locked";
  EXPECT_EQ(GlobalFlags(h) & GMEM_DISCARDED, 0u);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MOVEABLE), h);
  EXPECT_NE(GlobalFlags(h) & GMEM_DISCARDED, 0u);
  EXPECT_EQ(GlobalSize(h), 0u);
  // Cleared first, so that ERROR_DISCARDED can only come from the lock that follows.
  SetLastError(0);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISCARDED));
  // Discarding drops the memory but not the handle, which must still be freed.
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalReAlloc, ModifyWithMoveableTurnsAFixedBlockMovable) {
  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 16);
  ASSERT_NE(fixed, nullptr);
  Fill(fixed, 16);
  // Size 0 does not discard here, because GMEM_MODIFY makes the size irrelevant. The contents pass
  // to a movable block, and fixed must not be used afterwards.
  HGLOBAL h = GlobalReAlloc(fixed, 0, GMEM_MODIFY | GMEM_MOVEABLE);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(h, fixed) << "a movable block has a handle of its own";
  void* p = GlobalLock(h);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(IsFilled(p, 16));
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
  EXPECT_EQ(GlobalHandle(p), h);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalFree, FreedMovableHandleIsInvalidEverywhere) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(GlobalFree(h), nullptr);
  // The last error is reset before each call, so each ERROR_INVALID_HANDLE is shown to come from
  // that call and not from the one before.
  SetLastError(0);
  EXPECT_EQ(GlobalFree(h), h) << "failure returns the handle";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(GlobalFree, LockedBlockIsFreedToo) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
  // The lock is never undone: a lock count does not hold back GlobalFree.
  ASSERT_NE(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, BogusPointersFailInsteadOfFaulting) {
#ifdef _WIN32
  GTEST_SKIP() << "Win32 may fault on a pointer it never handed out";
#else
  char not_a_block[32];
  // An address within a stack array, which no allocation returned.
  HGLOBAL bogus = not_a_block + 8;
  SetLastError(0);
  EXPECT_EQ(GlobalSize(bogus), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // GlobalFlags reports a bad handle through a special value, as 0 is a normal answer for an
  // unlocked block.
  EXPECT_EQ(GlobalFlags(bogus), static_cast<UINT>(GMEM_INVALID_HANDLE));
  EXPECT_EQ(GlobalHandle(bogus), nullptr);
  EXPECT_EQ(GlobalReAlloc(bogus, 10, GMEM_MOVEABLE), nullptr);
  EXPECT_EQ(GlobalFree(bogus), bogus);
  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 8);
  GlobalFree(fixed);
  // Nothing is allocated between the two frees, so the address cannot have been handed out again
  // in this test.
  EXPECT_EQ(GlobalFree(fixed), fixed) << "double free of a fixed block";
#endif
}

#ifndef _WIN32
// TearDown also runs when an ASSERT leaves a test early, so an armed failure that was not used up
// cannot hit a later test.
class AllocationFaults : public ::testing::Test {
 protected:
  void TearDown() override { platform::testing::ClearFailures(); }
};

TEST_F(AllocationFaults, NthAllocationFailsAcrossGlobalAndHeap) {
  // Both APIs share one count: a is the first allocation, b the second, and the GlobalAlloc after
  // them the third, which fails. The fourth, d, succeeds again.
  platform::testing::FailAllocation(3);
  HGLOBAL a = GlobalAlloc(GMEM_FIXED, 8);
  void* b = HeapAlloc(GetProcessHeap(), 0, 8);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  SetLastError(0);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 8), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  HGLOBAL d = GlobalAlloc(GMEM_MOVEABLE, 8);
  EXPECT_NE(d, nullptr) << "only the n-th allocation fails";
  GlobalFree(a);
  GlobalFree(d);
  HeapFree(GetProcessHeap(), 0, b);
}

TEST_F(AllocationFaults, FailedReAllocLeavesTheBlockIntact) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 64);
  Fill(GlobalLock(h), 64);
  GlobalUnlock(h);
  void* hp = HeapAlloc(GetProcessHeap(), 0, 64);
  Fill(hp, 64);

  // The next allocation fails, which is the new memory the growth needs. One failure serves one
  // call, so it is armed again for the heap.
  platform::testing::FailAllocation(1);
  EXPECT_EQ(GlobalReAlloc(h, 4096, GMEM_MOVEABLE), nullptr);
  platform::testing::FailAllocation(1);
  EXPECT_EQ(HeapReAlloc(GetProcessHeap(), 0, hp, 4096), nullptr);

  // A failed reallocation returns null but does not free: size, contents and handle must be as
  // before, and the caller still has to free both blocks.
  EXPECT_EQ(GlobalSize(h), 64u);
  EXPECT_TRUE(IsFilled(GlobalLock(h), 64));
  GlobalUnlock(h);
  EXPECT_EQ(HeapSize(GetProcessHeap(), 0, hp), 64u);
  EXPECT_TRUE(IsFilled(hp, 64));
  GlobalFree(h);
  HeapFree(GetProcessHeap(), 0, hp);
}

TEST_F(AllocationFaults, NamedCallFailsWithTheGivenError) {
  // ERROR_OUTOFMEMORY differs from the ERROR_NOT_ENOUGH_MEMORY of a counted failure, so this shows
  // that the error passed in is the one reported.
  platform::testing::FailCall("GlobalAlloc", ERROR_OUTOFMEMORY);
  EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 8), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OUTOFMEMORY));
  platform::testing::FailCall("HeapAlloc", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(HeapAlloc(GetProcessHeap(), 0, 8), nullptr);
}
#endif

TEST(Heap, ProcessHeapIsOneHeap) {
  HANDLE heap = GetProcessHeap();
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(GetProcessHeap(), heap);
}

TEST(Heap, AllocZeroesOnRequestAndReportsTheRequestedSize) {
  HANDLE heap = GetProcessHeap();
  for (SIZE_T size : {SIZE_T{1}, SIZE_T{24}, SIZE_T{1000}, SIZE_T{65536}}) {
    SCOPED_TRACE(size);
    void* p = HeapAlloc(heap, HEAP_ZERO_MEMORY, size);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllBytesAre(p, size, 0));
    // HeapSize must return exactly the size asked for, where GlobalSize is only held to a lower
    // bound.
    EXPECT_EQ(HeapSize(heap, 0, p), size);
    EXPECT_TRUE(HeapFree(heap, 0, p));
  }
}

TEST(Heap, ReAllocKeepsContentsAndZeroesGrowth) {
  HANDLE heap = GetProcessHeap();
  void* p = HeapAlloc(heap, 0, 40);
  ASSERT_NE(p, nullptr);
  Fill(p, 40);
  // After success p must not be used, as the block may have moved. The 99960 bytes past the first
  // 40 must be zero.
  void* q = HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 100000);
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(IsFilled(q, 40));
  EXPECT_TRUE(AllBytesAre(static_cast<char*>(q) + 40, 100000 - 40, 0));
  EXPECT_EQ(HeapSize(heap, 0, q), 100000u);
  void* shrunk = HeapReAlloc(heap, 0, q, 10);
  ASSERT_NE(shrunk, nullptr);
  EXPECT_TRUE(IsFilled(shrunk, 10));
  EXPECT_EQ(HeapSize(heap, 0, shrunk), 10u);
  HeapFree(heap, 0, shrunk);
}

TEST(Heap, InPlaceOnlyReAllocNeverMoves) {
  HANDLE heap = GetProcessHeap();
  void* p = HeapAlloc(heap, 0, 256);
  ASSERT_NE(p, nullptr);
  Fill(p, 256);
  EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 128), p) << "shrinking is always in place";
  // The shrink left only 128 bytes, so that is all the pattern the checks below may count on. As
  // the block cannot move, p stays valid whether or not this growth succeeds.
  void* grown = HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, kLarge);
  if (grown != nullptr) {
    EXPECT_EQ(grown, p);
  } else {
    EXPECT_EQ(HeapSize(heap, 0, p), 128u) << "a failed in-place growth leaves the block";
  }
  EXPECT_TRUE(IsFilled(p, 128));
  HeapFree(heap, 0, p);
}

TEST(Heap, FreeingNullSucceeds) { EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, nullptr)); }

TEST(Heap, PrivateHeapDestroyReleasesEveryBlock) {
  // A maximum size of 0 makes a heap that can grow.
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(heap, nullptr);
  EXPECT_NE(heap, GetProcessHeap());
  // Sizes run from 100 to 199 bytes, and the addresses are not kept, so only HeapDestroy can
  // release these blocks.
  for (int i = 0; i < 100; ++i) ASSERT_NE(HeapAlloc(heap, 0, 100 + i), nullptr);
  // No HeapFree: destroying the heap frees its blocks (the leak checker
  // would report them otherwise).
  EXPECT_TRUE(HeapDestroy(heap));
}

TEST(Heap, FixedSizeHeapRefusesWhatDoesNotFit) {
  // A non-zero maximum fixes the heap's size: 1 KiB fits into 64 KiB, 1 MiB cannot.
  HANDLE heap = HeapCreate(0, 0, 64 * 1024);
  ASSERT_NE(heap, nullptr);
  void* small = HeapAlloc(heap, 0, 1024);
  EXPECT_NE(small, nullptr);
  EXPECT_EQ(HeapAlloc(heap, 0, 1 << 20), nullptr);
  EXPECT_TRUE(HeapDestroy(heap));
}

TEST(Heap, ForeignPointerIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "Win32 may fault on a pointer it never handed out";
#else
  HANDLE heap = HeapCreate(0, 0, 0);
  void* p = HeapAlloc(GetProcessHeap(), 0, 16);
  EXPECT_FALSE(HeapFree(heap, 0, p)) << "the block belongs to another heap";
  // HeapSize signals failure with the largest SIZE_T, since 0 is a possible size.
  EXPECT_EQ(HeapSize(heap, 0, p), static_cast<SIZE_T>(-1));
  EXPECT_EQ(HeapReAlloc(heap, 0, p, 32), nullptr);
  // The refusals above must not have touched the block, so its own heap can still free it, once.
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, p));
  EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, p)) << "double free";
  HeapDestroy(heap);
  EXPECT_EQ(HeapAlloc(heap, 0, 8), nullptr) << "destroyed heap";
  EXPECT_FALSE(HeapDestroy(heap));
#endif
}

// Regions of pages. Sizes that are a page and a byte, a large page less and
// more than a page, so that the rounding to whole pages and the large-page
// boundary are both crossed.
TEST(VirtualMemory, RegionIsZeroFilledWholePagesOnItsBoundary) {
  const SIZE_T kSizes[] = {1, 4096 + 1, (2u << 20) - 4096, (2u << 20) + 4096 + 1, (9u << 20) + 123};
  for (const SIZE_T size : kSizes) {
    SCOPED_TRACE(size);
    void* p = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(p, nullptr);
    // A region starts on the allocation granularity, 64 KiB.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (64 * 1024), 0u);
    // Rounds up to whole pages: 1 gives 4096, and 4097 gives (4097 + 4095) / 4096 = 2 pages, or
    // 8192 bytes.
    const SIZE_T pages = (size + 4095) / 4096 * 4096;  // committed: every page the size touches
    EXPECT_TRUE(AllBytesAre(p, pages, 0));
    Fill(p, pages);
    EXPECT_TRUE(IsFilled(p, pages));
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
  }
}

TEST(VirtualMemory, LargeRegionStartsOnALargePage) {
#ifdef _WIN32
  GTEST_SKIP() << "Win32 starts a region on 64 KiB only";
#else
  // Two regions in turn, so that the first's boundary is not luck.
  void* a = VirtualAlloc(nullptr, (4u << 20) + 5, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  // The first region rounds up to one 4 KiB page past 4 MiB, so a region placed directly behind it
  // would miss a 2 MiB boundary.
  void* b = VirtualAlloc(nullptr, 2u << 20, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % (2u << 20), 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % (2u << 20), 0u);
  EXPECT_TRUE(VirtualFree(a, 0, MEM_RELEASE));
  EXPECT_TRUE(VirtualFree(b, 0, MEM_RELEASE));
#endif
}

TEST(VirtualMemory, ReleaseIsOfAWholeRegionOnce) {
  char* p = static_cast<char*>(VirtualAlloc(nullptr, 3 * 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(p, nullptr);
  SetLastError(0);
  EXPECT_FALSE(VirtualFree(p, 3 * 4096, MEM_RELEASE)) << "a release takes size 0";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(VirtualFree(p + 4096, 0, MEM_RELEASE)) << "not the region's base";
  // Byte 12287 is the last of the third page; the write would fault if a refused release had given
  // that page back.
  p[3 * 4096 - 1] = 1;  // still there, whole
  EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
  EXPECT_FALSE(VirtualFree(p, 0, MEM_RELEASE)) << "released already";
}

TEST(VirtualMemory, ZeroSizeFails) {
  SetLastError(0);
  EXPECT_EQ(VirtualAlloc(nullptr, 0, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
