#include "mem_block.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing.h"

namespace {

using mordavin::testing::AllocBoxCount;
using mordavin::testing::LastAllocBoxText;
using mordavin::testing::LiveBlockCount;

// Makes the nth allocation from now fail, through whichever allocator serves.
void FailNthAllocation(unsigned nth) {
  if (!mordavin::testing::FailBlockAllocation(nth)) platform::testing::FailAllocation(nth);
}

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

TEST(MemBlock, FailedAllocationShowsOneBoxWithTheSizeAndGives257) {
  const int boxes = AllocBoxCount();
  const int live = LiveBlockCount();
  FailNthAllocation(1);
  void* block = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(mordavin::NewBlock(123456, true, &block), 257);
  EXPECT_EQ(block, reinterpret_cast<void*>(0x1)) << "the out-parameter is left alone";
  EXPECT_EQ(AllocBoxCount(), boxes + 1);
  EXPECT_EQ(std::string(LastAllocBoxText()), "size = 123456");
  EXPECT_EQ(LiveBlockCount(), live);
  platform::testing::ClearFailures();
}

TEST(MemBlock, ReleaseOfNothingIsDone) { EXPECT_EQ(mordavin::ReleaseBlock(nullptr), 0); }

}  // namespace
