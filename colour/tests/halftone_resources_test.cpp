/*
 * Checks how a halftone setup is validated and how its binary resources are parsed. The setup
 * tests run from argument checks to the engine mode and the splitting of a replication count; the
 * rest feed hand-built little-endian bytes to the readers. The functions tested return a status, 0
 * for success, and deliver results through out pointers, so table rows compare results only after
 * a 0.
 */
#include "halftone_resources.h"

#include <gtest/gtest.h>

#include <vector>

#include "colour_test_support.h"

namespace {

using colour_test::Halftone;
using colour_test::View;
using mordavin::ResourceIdList;

// Halftone takes the pixel kind before the print kind, the reverse of this parameter list. The
// defaults describe unpaired input with the matching tag, so a row names just the fields it
// varies.
HalftoneSetup EngineSetup(int bits, int print_kind, int pixel_kind, int replication = 0, int flag = 0,
                    int tag = mordavin::kReplicationTag) {
  HalftoneSetup s = Halftone(1, pixel_kind, print_kind);
  s.bitsPerDot = bits;
  s.replication = replication;
  s.replicationFlag = flag;
  s.replicationTag = tag;
  return s;
}

// A nonzero third argument answers 515 ahead of the pointer checks, as the call with two null
// pointers shows. After that a bad setup gives 513 and a missing pair 514; a pair with both
// records null counts as missing.
TEST(HalftoneSetup, ArgumentChecksInOrder) {
  const LutRecord lut{};
  const LutPair pair{&lut, nullptr}, empty{nullptr, nullptr};
  HalftoneSetup good = Halftone();
  HalftoneSetup kind0 = Halftone(0), print1 = Halftone(1, 1, 1);
  EXPECT_EQ(mordavin::CheckHalftoneArguments(&good, &pair, 1), 515);
  EXPECT_EQ(mordavin::CheckHalftoneArguments(nullptr, nullptr, 1), 515);
  EXPECT_EQ(mordavin::CheckHalftoneArguments(nullptr, &pair, 0), 513);
  EXPECT_EQ(mordavin::CheckHalftoneArguments(&good, nullptr, 0), 514);
  EXPECT_EQ(mordavin::CheckHalftoneArguments(&good, &empty, 0), 514);
  EXPECT_EQ(mordavin::CheckHalftoneArguments(&kind0, &pair, 0), 513);
  EXPECT_EQ(mordavin::CheckHalftoneArguments(&print1, &pair, 0), 513);
  EXPECT_EQ(mordavin::CheckHalftoneArguments(&good, &pair, 0), 0);
  EXPECT_EQ(mordavin::CheckPixelKind(Halftone(1, 0, 3)), 513);
  EXPECT_EQ(mordavin::CheckPixelKind(Halftone(1, 1, 0)), 513);
  EXPECT_EQ(mordavin::CheckPixelKind(Halftone(1, 0, 0)), 0);
  EXPECT_EQ(mordavin::CheckPixelKind(Halftone(1, 3, 3)), 0);
}

// Replication -1 marks paired input, and without it neither flag nor tag counts. With two bits,
// flag 1 turns mode 6 into 3, while flag 2 or a foreign tag is refused. One bit gives mode 8 for
// both print kinds tried but accepts no paired input.
TEST(HalftoneSetup, EngineChoice) {
  struct Case {
    const char* name;
    HalftoneSetup setup;
    int32_t status, mode;
  } cases[] = {
      {"two bits, six inks", EngineSetup(2, 3, 1), 0, 7},
      {"two bits, one ink", EngineSetup(2, 0, 0), 0, 6},
      {"paired input, flag 1", EngineSetup(2, 0, 0, -1, 1), 0, 3},
      {"paired input, flag 0", EngineSetup(2, 0, 0, -1, 0), 0, 6},
      {"paired input, flag 2", EngineSetup(2, 0, 0, -1, 2), 512, 0},
      {"paired input without the tag", EngineSetup(2, 0, 0, -1, 1, 5), 512, 0},
      {"flag ignored without paired input", EngineSetup(2, 0, 0, 0, 1, 0), 0, 6},
      {"one bit", EngineSetup(1, 0, 0), 0, 8},
      {"one bit, six inks", EngineSetup(1, 3, 1), 0, 8},
      {"one bit, paired input flag 1", EngineSetup(1, 0, 0, -1, 1), 512, 0},
      {"one bit, paired input flag 0", EngineSetup(1, 0, 0, -1, 0), 512, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t mode = 0;
    EXPECT_EQ(mordavin::ChooseEngineMode(c.setup, &mode), c.status);
    if (c.status == 0) {
      EXPECT_EQ(mode, c.mode);
    }
  }
}

// In the accepted rows r + 1 equals pre times (replication + 1): mode 7 splits r = 7 into 2 x (3 +
// 1), and mode 3 splits r = 5 into 3 x (1 + 1). Mode 7 refuses 2 and 5, where r + 1 is a multiple
// of 3.
TEST(HalftoneSetup, ReplicationRule) {
  struct Case {
    int mode, r;
    int32_t status, replication, pre;
  } cases[] = {
      {7, 0, 0, 0, 1}, {7, 1, 0, 1, 1}, {7, 3, 0, 3, 1}, {7, -1, 0, -1, 1}, {7, 7, 0, 3, 2}, {7, 2, 512, 0, 0},
      {7, 5, 512, 0, 0}, {3, -1, 0, -1, 1}, {6, 1, 0, 1, 1}, {6, 2, 0, 0, 3}, {6, 3, 0, 1, 2}, {3, 5, 0, 1, 3},
      {6, 4, 0, 0, 5}, {6, -2, 512, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " r " << c.r);
    mordavin::Replication out{};
    EXPECT_EQ(mordavin::ReplicationRule(c.mode, c.r, &out), c.status);
    if (c.status == 0) {
      EXPECT_EQ(out.replication, c.replication);
      EXPECT_EQ(out.preReplication, c.pre);
    }
  }
}

std::vector<uint8_t> Words(std::vector<uint16_t> words) {
  std::vector<uint8_t> b;
  for (uint16_t w : words) b.push_back(static_cast<uint8_t>(w)), b.push_back(static_cast<uint8_t>(w >> 8));
  return b;
}

TEST(ResourceIdList, EndMarkerAndChoiceByResolution) {
  ResourceIdList list;
  ASSERT_EQ(mordavin::ReadResourceIdList(View(Words({700, 701, 702, 703, 704, 0xFFFF})), &list), 0);
  EXPECT_EQ(list.ids[0], 700);
  EXPECT_EQ(list.ids[5], -1);
  // 1440 x 720 and 720 x 360 share a ratio yet pick 703 and 702, so the ratio alone does not
  // decide. In the last row a 32-bit 4 * y would wrap to 720 and falsely equal x.
  struct Case {
    int x, y, next;
  } cases[] = {{1440, 720, 703}, {2880, 720, 703}, {720, 720, 701}, {360, 720, 704},
               {360, 1080, 701}, {720, 360, 702}, {1080, 720, 702},
               // four times the height is 2^32 + 720: no relation holds
               {720, 1073742004, 701}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " x " << c.y);
    int32_t next = 0;
    EXPECT_EQ(mordavin::ChooseByResolution(list, c.x, c.y, &next), 0);
    EXPECT_EQ(next, c.next);
  }
  ASSERT_EQ(mordavin::ReadResourceIdList(View(Words({0xFFFF})), &list), 0);
  for (int32_t id : list.ids) EXPECT_EQ(id, -1);
  int32_t next = 0;
  // The entry 720 x 720 selects is now -1, so the choice fails instead of passing the filler on as
  // an id.
  EXPECT_EQ(mordavin::ChooseByResolution(list, 720, 720, &next), 768);
  std::vector<uint16_t> fifteen(15, 5);
  EXPECT_EQ(mordavin::ReadResourceIdList(View(Words(fifteen)), &list), 768);
  fifteen.back() = 0xFFFF;  // the end marker as the fifteenth entry
  EXPECT_EQ(mordavin::ReadResourceIdList(View(Words(fifteen)), &list), 0);
  EXPECT_EQ(mordavin::ReadResourceIdList(View(Words({1, 2})), &list), 768) << "list cut short";
}

TEST(ThresholdMatrix, SizesAndRefusals) {
  std::vector<uint8_t> m = {4, 2, 0, 0};
  // Value i is stored as 0x100 + i, so reading value 5 below also proves the byte order.
  for (int i = 0; i < 8; ++i) m.push_back(static_cast<uint8_t>(i)), m.push_back(1);
  mordavin::ThresholdMatrixView view;
  ASSERT_EQ(mordavin::ReadThresholdMatrix(View(m), &view), 0);
  EXPECT_EQ(view.width, 4);
  EXPECT_EQ(view.height, 2);
  EXPECT_EQ(view.values.U16Le(2 * 5), 0x105);
  // The width 3 row carries all three of its values, so the width itself is what gets it refused.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } bad[] = {{"width 0", {0, 2, 0, 0}},
             {"height 0", {4, 0, 0, 0}},
             {"width 3", {3, 1, 0, 0, 1, 0, 1, 0, 1, 0}},
             {"values cut short", {4, 2, 0, 0, 1, 0}},
             {"header cut short", {4}}};
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mordavin::ReadThresholdMatrix(View(c.bytes), &view), 768);
  }
  std::vector<uint8_t> big(4 + 2 * 256 * 256, 0);
  big[0] = big[1] = 255;  // 255 means 256
  ASSERT_EQ(mordavin::ReadThresholdMatrix(View(big), &view), 0);
  EXPECT_EQ(view.width, 256);
  EXPECT_EQ(view.height, 256);
}

TEST(GridDefinition, RisingBreakpointsFrom0To255) {
  std::vector<uint8_t> g = {32, 0};
  // Rounding keeps the ends exact: 0 at i = 0 and 7920 / 31 = 255 at i = 31.
  for (int i = 0; i < 32; ++i) g.push_back(static_cast<uint8_t>((i * 255 + 15) / 31));
  mordavin::GridDefinitionView view;
  ASSERT_EQ(mordavin::ReadGridDefinition(View(g), &view), 0);
  EXPECT_EQ(view.count, 32);
  EXPECT_EQ(view.breakpoints[31], 255);
  std::vector<uint8_t> flat = g;
  // Equal neighbours are enough for a refusal, since breakpoints must rise strictly.
  flat[2 + 5] = flat[2 + 4];
  std::vector<uint8_t> cut = g;
  cut.pop_back();
  std::vector<uint8_t> zero = {0, 0};
  for (const auto* bytes : {&flat, &cut, &zero}) EXPECT_EQ(mordavin::ReadGridDefinition(View(*bytes), &view), 768);
}

TEST(DotSize, BlockKindsAndTable) {
  const std::vector<uint8_t> kind1 = {4, 0, 0, 0, 0xFE, 0xFF};
  std::vector<uint8_t> kind2 = {4, 0, 0, 0, 2, 0, 0, 0, 0xFB, 0x69, 0xF7, 0xDC, 0, 0, 0, 0, 0x34, 0x12, 0x78, 0x56};
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    int print_kind;
    int32_t status, kind, table;
  } cases[] = {
      {"none", {}, 3, 0, 0, -1},
      {"kind 1", kind1, 3, 0, 1, -1},
      {"kind 2, value 2, one ink", kind2, 0, 0, 2, 0x5678},
      {"kind 2, six inks", kind2, 3, 0, 2, 0x1234},
      {"other block", {5, 0, 0, 0, 0xFE, 0xFF}, 3, 768, 0, -1},
      {"signature cut short", {4, 0, 0, 0, 2, 0, 0, 0, 0xFB, 0x69}, 3, 768, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting at -5 shows that both outputs are written even for an empty block, which succeeds
    // with kind 0 and table -1.
    int32_t kind = -5, table = -5;
    EXPECT_EQ(mordavin::ReadDotSizeBlock(View(c.block), c.print_kind, &kind, &table), c.status);
    if (c.status == 0) {
      EXPECT_EQ(kind, c.kind);
      EXPECT_EQ(table, c.table);
    }
  }
  // Builds a 32-byte header and 3-byte entries, taking the size field, the count and the real
  // number of entries separately so that they can disagree. For 256 entries the buffer has 800
  // bytes, while a size field of 810 passes and 809 does not.
  auto table = [](uint32_t size_field, uint16_t count, size_t entries) {
    std::vector<uint8_t> t(32 + 3 * entries, 7);
    for (int i = 0; i < 4; ++i) t[i] = static_cast<uint8_t>(size_field >> (8 * i));
    t[4] = 0xFB, t[5] = 0x69, t[6] = 0xF7, t[7] = 0xDC;
    t[8] = t[9] = t[10] = t[11] = 0;
    t[16] = 3, t[17] = 0;
    t[18] = static_cast<uint8_t>(count), t[19] = static_cast<uint8_t>(count >> 8);
    return t;
  };
  mordavin::DotSizeTableView view;
  EXPECT_EQ(mordavin::ReadDotSizeTable(View(table(3 * 256 + 42, 256, 256)), &view), 0);
  EXPECT_EQ(view.count, 256);
  EXPECT_EQ(mordavin::ReadDotSizeTable(View(table(3 * 256 + 41, 256, 256)), &view), 768) << "size field too small";
  EXPECT_EQ(mordavin::ReadDotSizeTable(View(table(3 * 512 + 42, 512, 300)), &view), 768) << "entries cut short";
  auto bad_version = table(3 * 256 + 42, 256, 256);
  bad_version[16] = 2;
  EXPECT_EQ(mordavin::ReadDotSizeTable(View(bad_version), &view), 768);
}

}  // namespace
