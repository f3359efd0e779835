/*
 * Exercises the block functions in pairs: NewBlock with ReleaseBlock, which report a status, and
 * MemBlockAlloc with MemBlockFree, which hand back pointers. A failed allocation must give 257,
 * show one message box and leave both the out-parameter and the live block count unchanged.
 */
#include "mem_block.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing.h"

namespace {

using mordavin::testing::LiveBlockCount;

TEST(MemBlock, ZeroFilledBlockReadsAsZeros) {
  void* block = nullptr;
  ASSERT_EQ(mordavin::NewBlock(4096, true, &block), 0);
  const auto* bytes = static_cast<const uint8_t*>(block);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(mordavin::ReleaseBlock(block), 0);
}

TEST(MemBlock, LockReturnsItsArgumentAndUnlockNeverFails) {
  void* block = mordavin::MemBlockAlloc(16, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(mordavin::MemBlockLock(block), block);
  EXPECT_EQ(mordavin::MemBlockUnlock(block), 0);
  EXPECT_EQ(mordavin::MemBlockFree(block), nullptr);
}

#ifndef _WIN32  // fault injection and captured boxes exist only in our own layer
TEST(MemBlock, FailedAllocationShowsOneBoxWithTheSizeAndGives257) {
  platform::testing::ScopedMessageBoxCapture boxes;
  const int live = LiveBlockCount();
  platform::testing::FailAllocation(1);
  // A marker that is never dereferenced; starting from null would hide a failure path that writes
  // null to the out-parameter.
  void* block = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(mordavin::NewBlock(123456, true, &block), 257);
  EXPECT_EQ(block, reinterpret_cast<void*>(0x1)) << "the out-parameter is left alone";
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text, "size = 123456");
  EXPECT_EQ(boxes.boxes()[0].caption, "Alloc");
  EXPECT_EQ(boxes.boxes()[0].owner, nullptr);
  EXPECT_EQ(boxes.boxes()[0].type, static_cast<UINT>(MB_OK));
  EXPECT_EQ(LiveBlockCount(), live);
  // Injected failures are state outside this test, so they are cleared before other tests
  // allocate.
  platform::testing::ClearFailures();
}
#endif

TEST(MemBlock, ReleaseOfNothingIsDone) { EXPECT_EQ(mordavin::ReleaseBlock(nullptr), 0); }

}  // namespace
