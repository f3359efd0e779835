// The band progress table: sequences of records, each checked against the
// table's state worked out by hand from the recording rules, and the
// position the output side reads from it.
#include <gtest/gtest.h>

#include <vector>

#include "controller/band_progress.h"
#include "controller/sheet_record.h"

namespace varnokel {
namespace {

struct Step {
  int32_t band, count;
  uint32_t bytes;
  int result;
  int32_t first, slots, last_slot;
  uint32_t last_bytes;
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

TEST(BandProgress, SequencesOfRecords) {
  const Sequence sequences[] = {
      {"growing bytes fill slot after slot",
       {{0, 4, 100, 1, 0, 4, 0, 100}, {1, 4, 250, 1, 0, 4, 1, 250}, {2, 4, 400, 1, 0, 4, 2, 400}}},
      {"a first record late in the page starts the table there",
       {{3, 10, 50, 1, 3, 7, 0, 50}, {4, 10, 80, 1, 3, 7, 1, 80}}},
      {"skipped bands move the start forward by the gap",
       // r = 4 with last slot 0: gap 3, first 3, slots 7, stored at slot 1.
       {{0, 10, 10, 1, 0, 10, 0, 10}, {4, 10, 90, 1, 3, 7, 1, 90}, {5, 10, 120, 1, 3, 7, 2, 120}}},
      {"bytes that do not grow move the start instead of being stored",
       {{0, 6, 100, 1, 0, 6, 0, 100}, {1, 6, 100, 0, 1, 5, 0, 100}, {2, 6, 300, 1, 1, 5, 1, 300}}},
      {"zero bytes are stored, a repeat of the last slot is stored",
       {{0, 5, 0, 1, 0, 5, 0, 0}, {1, 5, 0, 1, 0, 5, 1, 0}, {1, 5, 0, 1, 0, 5, 1, 0}}},
      {"refused: a band before the last slot, beyond the slots, or beyond the count",
       {{0, 3, 10, 1, 0, 3, 0, 10},
        {2, 3, 30, 1, 1, 2, 1, 30},
        {1, 3, 40, 0, 1, 2, 1, 30},
        {4, 3, 40, 0, 1, 2, 1, 30},
        {4, 5, 40, 0, 1, 2, 1, 30}}},
      {"a first count below its index is refused and leaves the table empty",
       {{5, 3, 10, 0, 0, 0, 0, 0}, {0, 2, 10, 1, 0, 2, 0, 10}}},
  };
  for (const Sequence& s : sequences) {
    BandProgress table;
    int i = 0;
    for (const Step& step : s.steps) {
      SCOPED_TRACE(::testing::Message() << s.name << ", step " << i++);
      EXPECT_EQ(table.Record(step.band, step.count, step.bytes), step.result);
      EXPECT_EQ(table.first_band(), step.first);
      EXPECT_EQ(table.slots(), step.slots);
      EXPECT_EQ(table.last_slot(), step.last_slot);
      EXPECT_EQ(table.last_bytes(), step.last_bytes);
    }
  }
}

TEST(BandProgress, PositionCountsTheRecordedBandsThatWereSent) {
  BandProgress table;
  EXPECT_EQ(table.PositionOf(0).value, 0);
  EXPECT_EQ(table.PositionOf(0).scale, 1000);
  // Slots 1..3 hold 200, 500, 900 of a four-slot table.
  table.Record(0, 4, 50);
  table.Record(1, 4, 200);
  table.Record(2, 4, 500);
  table.Record(3, 4, 900);
  struct Case {
    uint32_t sent;
    int32_t value;
  } cases[] = {{0, 0}, {199, 0}, {200, 1}, {499, 1}, {500, 2}, {900, 3}, {5000, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(table.PositionOf(c.sent).value, c.value) << c.sent;
    EXPECT_EQ(table.PositionOf(c.sent).scale, 4) << c.sent;
  }
}

TEST(BandProgress, SheetPositionUsesTheDrawnTileSizeUnlessItIsBeingRedrawn) {
  SheetRecordArgs args;
  args.tile_slots = 2;
  SheetRecord sheet(args);
  const int bands[][2] = {{0, 2}, {1, 2}, {2, 2}};
  sheet.RecordBandProgress(bands[0], 1000);
  sheet.RecordBandProgress(bands[1], 3000);
  sheet.RecordBandProgress(bands[2], 4500);
  EXPECT_FALSE(sheet.IsTileDrawn(0));
  sheet.MarkTileDrawn(0);
  ASSERT_TRUE(sheet.IsTileDrawn(0));
  // Tile 0 is 4500 bytes: q = 4, 1800 bytes sent are 450 per mille.
  EXPECT_EQ(sheet.BandPosition(1800, 0).value, 450);
  EXPECT_EQ(sheet.BandPosition(1800, 0).scale, 1000);
  // More than the tile's size gives 0, not a figure above 1000.
  EXPECT_EQ(sheet.BandPosition(4008, 0).value, 0);
  // A tile not drawn yet, or being redrawn, is read from the band table.
  EXPECT_EQ(sheet.BandPosition(3000, 1).value, 1);
  EXPECT_EQ(sheet.BandPosition(3000, 1).scale, 2);
  sheet.set_tile_being_redrawn(0);
  EXPECT_EQ(sheet.BandPosition(1800, 0).value, 0);
  EXPECT_EQ(sheet.BandPosition(1800, 0).scale, 2);
  // A tile of no bytes still counts as drawn; tiles past the slots never do.
  SheetRecord empty(args);
  empty.MarkTileDrawn(1);
  EXPECT_TRUE(empty.IsTileDrawn(1));
  empty.MarkTileDrawn(2);
  EXPECT_FALSE(empty.IsTileDrawn(2));
}

}  // namespace
}  // namespace varnokel
