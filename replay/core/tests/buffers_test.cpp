// ByteBuffer and BitArray.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "bit_array.h"
#include "byte_buffer.h"
#include "fail_new.h"
#include "replay_exception.h"
#include "status.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature and GCC through __SANITIZE_ADDRESS__. The #if
// is nested because a preprocessor without __has_feature could not parse the call inside the same
// condition as the defined() test.
#define TESSARIL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TESSARIL_ASAN 1
#endif
#ifdef TESSARIL_ASAN
// A request the heap cannot serve must come back as null, as it does without
// the sanitizer, so the failure path can be tested.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace tessaril {
namespace {

// Byte i becomes (i * 7 + 1) mod 256. Since 7 is odd, the values repeat only after 256 bytes, so
// contents copied from a slightly wrong offset do not match. With n 0 nothing is touched, so a
// null data() is fine.
void FillPattern(ByteBuffer& b, size_t n) {
  for (size_t i = 0; i < n; ++i) b.data()[i] = static_cast<uint8_t>(i * 7 + 1);
}

bool HasPattern(const ByteBuffer& b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (b.data()[i] != static_cast<uint8_t>(i * 7 + 1)) return false;
  }
  return true;
}

TEST(ByteBuffer, ConstructionAndCapacity) {
  ByteBuffer empty(0);
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_EQ(empty.capacity(), 0u);
  ByteBuffer some(100);
  ASSERT_NE(some.data(), nullptr);
  // The capacity may be larger than asked for, so the tests compare with "at least" and not with
  // equality.
  EXPECT_GE(some.capacity(), 100u);
}

struct SizeCase {
  const char* name;
  size_t start;  // 0: no block yet
  bool reserve;  // Reserve, else Resize
  size_t n;
  bool block_kept;  // the very same block stays
  size_t at_least;  // capacity afterwards at least (0: no block)
  size_t kept;      // leading bytes that keep their contents
};

// googletest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class ByteBufferSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ByteBufferSizes, ReserveAndResize) {
  const SizeCase& c = GetParam();
  ByteBuffer b(c.start);
  FillPattern(b, c.start);
  // Kept only to compare addresses. The call below may free this block, so it must not be read
  // through afterwards.
  const uint8_t* before = b.data();
  uint8_t* got = c.reserve ? b.Reserve(c.n) : b.Resize(c.n);
  EXPECT_EQ(got, b.data());
  // An at_least of 0 marks the cases that end without a block. The check above has already tied
  // the returned pointer to data(), so the call returned null as well.
  if (c.at_least == 0) {
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.capacity(), 0u);
    return;
  }
  ASSERT_NE(b.data(), nullptr);
  EXPECT_GE(b.capacity(), c.at_least);
  // The address is compared only when the block must stay. A case with block_kept false does not
  // demand a new address, because growing or shrinking in place is allowed too.
  if (c.block_kept) {
    EXPECT_EQ(b.data(), before);
  }
  EXPECT_TRUE(HasPattern(b, c.kept));
}

INSTANTIATE_TEST_SUITE_P(
    All, ByteBufferSizes,
    ::testing::Values(SizeCase{"ReserveZeroFrees", 64, true, 0, false, 0, 0},
                      SizeCase{"ReserveAllocatesWhenEmpty", 0, true, 40, false, 40, 0},
                      SizeCase{"ReserveSmallerKeepsTheBlock", 4096, true, 16, true, 4096, 4096},
                      SizeCase{"ReserveLargerGrowsKeepingContents", 32, true, 100000, false, 100000, 32},
                      SizeCase{"ResizeZeroFrees", 64, false, 0, false, 0, 0},
                      SizeCase{"ResizeAllocatesWhenEmpty", 0, false, 40, false, 40, 0},
                      SizeCase{"ResizeSmallerKeepsLeadingBytes", 4096, false, 10, false, 10, 10},
                      SizeCase{"ResizeLargerKeepsContents", 32, false, 100000, false, 100000, 32},
                      // Into, within and out of the regions of pages of large blocks.
                      SizeCase{"ReserveIntoARegionKeepsContents", 4096, true, 3 << 20, false, 3 << 20, 4096},
                      SizeCase{"ReserveSmallerKeepsTheRegion", 3 << 20, true, 16, true, 3 << 20, 3 << 20},
                      SizeCase{"ResizeRegionLargerKeepsContents", 3 << 20, false, 5 << 20, false, 5 << 20, 3 << 20},
                      SizeCase{"ResizeRegionToASmallBlockKeepsLeadingBytes", 3 << 20, false, 100, false, 100, 100},
                      SizeCase{"ResizeRegionZeroFrees", 3 << 20, false, 0, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ByteBuffer, FailedAllocationIsBadAllocAndKeepsTheBlock) {
  ByteBuffer b(16);
  FillPattern(b, 16);
  // Far more than an address space can supply, yet with room to add a header or round up without
  // wrapping round to a small size.
  const size_t impossible = SIZE_MAX / 2;
  // Set to OK first, so that the no-memory status read below must come from the failed call.
  SetThreadStatus(kStatusOk);
  EXPECT_THROW(b.Reallocate(impossible), ReplayException::BadAlloc);
  EXPECT_EQ(GetThreadStatus(), kStatusNoMemory);
  EXPECT_TRUE(HasPattern(b, 16));
  // Allocate need not keep old contents when it succeeds, but when it fails the old block must
  // still be there with its 16 bytes.
  EXPECT_THROW(b.Allocate(impossible), ReplayException::BadAlloc);
  EXPECT_TRUE(HasPattern(b, 16));
  SetThreadStatus(kStatusOk);
}

// A large block is a region of pages: it starts on the system's allocation
// granularity (a heap block starts just past its header) and is zero-filled.
TEST(ByteBuffer, LargeBlockIsARegionOfPages) {
  const size_t n = ByteBuffer::kRegionBlock + 5;
  ByteBuffer b;
  b.AllocateZeroed(n);
  ASSERT_NE(b.data(), nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % (64 * 1024), 0u);
  EXPECT_GE(b.capacity(), n);
  size_t nonzero = 0;
  // Counting first gives one failure message with a total instead of one for each wrong byte.
  for (size_t i = 0; i < n; ++i) nonzero += b.data()[i] != 0;
  EXPECT_EQ(nonzero, 0u);
  FillPattern(b, n);
  ByteBuffer moved(std::move(b));  // the region goes with the block
  EXPECT_TRUE(HasPattern(moved, n));
  // Only the first n bytes are compared after growing; the 4096 added ones are not looked at.
  moved.Reallocate(n + 4096);
  EXPECT_TRUE(HasPattern(moved, n));
}

TEST(ByteBuffer, MoveHandsTheBlockOver) {
  ByteBuffer a(8);
  const uint8_t* block = a.data();
  ByteBuffer b(std::move(a));
  EXPECT_EQ(b.data(), block);
  // The source must give up its pointer, or both destructors would free the same block. Reading
  // the moved-from object is intended here.
  EXPECT_EQ(a.data(), nullptr);
  a = std::move(b);
  EXPECT_EQ(a.data(), block);
}

TEST(BitArray, InitZeroAllocatesNothing) {
  BitArray bits;
  bits.Init(0);
  EXPECT_EQ(bits.count(), 0u);
  EXPECT_EQ(bits.words(), nullptr);
}

TEST(BitArray, BitsLiveInLittleEndWordOrder) {
  BitArray bits;
  bits.Init(70);  // three words
  ASSERT_EQ(bits.word_count(), 3u);
  for (size_t i = 0; i < 70; ++i) ASSERT_FALSE(bits.Test(i)) << i;
  bits.Set(0, true);
  bits.Set(33, true);
  bits.Set(69, true);
  // Bit i lives in word i / 32 at position i % 32: bit 33 is position 1 of word 1, value 2, and
  // bit 69 is position 5 of word 2, value 32.
  EXPECT_EQ(bits.words()[0], 1u);
  EXPECT_EQ(bits.words()[1], 2u);
  EXPECT_EQ(bits.words()[2], 1u << 5);
  EXPECT_TRUE(bits.Test(33));
  EXPECT_FALSE(bits.Test(32));
  bits.Set(33, false);
  EXPECT_EQ(bits.words()[1], 0u);
}

TEST(BitArray, FillSetsOrClearsWholeWords) {
  BitArray bits;
  bits.Init(40);
  // 40 bits take two words, and Fill also sets the 24 spare bits of the second. Code that reads
  // words() directly must not take those for real bits.
  bits.Fill(true);
  EXPECT_EQ(bits.words()[0], 0xFFFFFFFFu);
  EXPECT_EQ(bits.words()[1], 0xFFFFFFFFu);
  bits.Fill(false);
  EXPECT_EQ(bits.words()[1], 0u);
  bits.Clear();
  EXPECT_EQ(bits.count(), 0u);
  EXPECT_EQ(bits.words(), nullptr);
}

TEST(BitArray, FailedInitLeavesItEmpty) {
  BitArray bits;
  bits.Init(10);
  {
    // The inner block ends the guard's life before the checks below. The array already held 10
    // bits, and the failed Init drops them, unlike ByteBuffer, which keeps its block when an
    // allocation fails.
    testing::ScopedFailNew fail(1);
    EXPECT_THROW(bits.Init(100), std::bad_alloc);
  }
  EXPECT_EQ(bits.count(), 0u);
  EXPECT_EQ(bits.words(), nullptr);
}

}  // namespace
}  // namespace tessaril
