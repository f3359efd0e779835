/*
 * Pins the growth arithmetic of the text buffer and the pointer array with exact capacities, so a
 * change to the spare room or the growth step fails here even when the contents stay right. Later
 * checks in a test depend on the capacity its earlier steps left behind. The refusal test also
 * checks that a throw leaves the count, capacity and item as they were.
 */
#include "base/text_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

namespace varnokel {
namespace {

TEST(TextBufferTest, CapacitiesOfTheCreateForms) {
  EXPECT_EQ(TextBuffer().capacity(), 64u);
  EXPECT_TRUE(TextBuffer().empty());
  TextBuffer from("abc");
  // The 16 extra bytes include the terminator: 3 characters and the zero take 4 of 19, leaving 15.
  EXPECT_EQ(from.capacity(), 3u + 16u);
  EXPECT_STREQ(from.c_str(), "abc");
}

TEST(TextBufferTest, AssignGrowsToExactlyTheLengthAndAcceptsItsOwnText) {
  TextBuffer t("0123456789");  // capacity 26
  t.Assign(t.c_str() + 4);     // overlapping source
  EXPECT_STREQ(t.c_str(), "456789");
  EXPECT_EQ(t.capacity(), 26u);
  const std::string longer(40, 'x');
  t.Assign(longer.c_str());
  EXPECT_EQ(t.capacity(), 41u);
  EXPECT_EQ(std::string(t.c_str()), longer);
  t.Assign(nullptr);
  EXPECT_TRUE(t.empty());
}

TEST(TextBufferTest, AppendKeepsTheTextAcrossAGrowthToTheExactSize) {
  TextBuffer t("spool");  // capacity 21
  t.Append("\\~OV");      // fits: 9 + 1 <= 21
  EXPECT_EQ(t.capacity(), 21u);
  t.Append("0001.SJH-and-more");  // 9 + 17 + 1 = 27 > 21
  EXPECT_STREQ(t.c_str(), "spool\\~OV0001.SJH-and-more");
  EXPECT_EQ(t.capacity(), 27u);
  EXPECT_TRUE(t.Equals("spool\\~OV0001.SJH-and-more"));
  EXPECT_TRUE(t.Differs("spool\\~OV0001.SJH-and-mor"));
}

TEST(PointerArrayTest, GrowsBySixtyFourKeepingItemsAndClearsNewSlots) {
  PointerArray a;
  int items[70];
  // The 65th push finds all 64 slots taken and grows the array once, to 64 + 64 = 128.
  for (int i = 0; i < 70; ++i) EXPECT_EQ(a.Push(&items[i]), 1);
  EXPECT_EQ(a.count(), 70u);
  EXPECT_EQ(a.capacity(), 128u);
  for (int i = 0; i < 70; ++i) EXPECT_EQ(a[i], &items[i]);
  a.SetCount(200);  // grows to 264
  EXPECT_EQ(a.capacity(), 264u);
  EXPECT_EQ(a[69], &items[69]);
  for (uint32_t i = 70; i < 200; ++i) EXPECT_EQ(a[i], nullptr) << i;
  // Shrinking leaves &items[15] in slot 15; it is raising the count from 10 to 20 that nulls slots
  // 10 to 19.
  a.SetCount(10);
  a.SetCount(20);  // slots given up and taken again hold nothing stale
  EXPECT_EQ(a[15], nullptr);
}

TEST(PointerArrayTest, ACountWhoseGrowthWouldWrapIsRefused) {
  PointerArray a;
  int item = 0;
  a.Push(&item);
  // 0xFFFFFFC0 + 64 is 2^32: the storage would wrap to nothing.
  for (uint32_t n : {0xFFFFFFC0u, 0xFFFFFFFFu}) {
    EXPECT_THROW(a.SetCount(n), std::bad_alloc) << n;
    EXPECT_EQ(a.count(), 1u);
    EXPECT_EQ(a.capacity(), 64u);
    EXPECT_EQ(a[0], &item);
  }
}

}  // namespace
}  // namespace varnokel
