// Band cell lists: records bucketed into the bands they touch, state groups,
// placements, and the active list moving from band to band.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "band_cells.h"
#include "band_fakes.h"
#include "dirty_rect.h"

namespace tessaril {
namespace {

using testing::ListPageSource;
using testing::RectText;

std::string Indices(const std::vector<uint32_t>& v) {
  std::string s;
  for (uint32_t i : v) s += (s.empty() ? "" : " ") + std::to_string(i);
  return s;
}

// Six bands of 32 lines over a sheet 64 x 192, top to bottom.
struct Sheet {
  explicit Sheet(int direction = 0, int32_t width = 64, int32_t height = 192) {
    const IntPair size{width, height}, res{360, 360};
    planner.Init(direction, &size, &res, &res);
    tracker = std::make_unique<DirtyRectTracker>(planner);
    cells = std::make_unique<BandCellSet>(planner);
    whole = PagePlacement{0, 0, 0, 0, width, height};
  }
  void Bucket(const PagePlacement& p) { cells->Bucket(source, p, *tracker); }
  void Bucket() { Bucket(whole); }
  // The active list of every band, one pass from band 0.
  std::vector<std::string> Pass() {
    std::vector<std::string> out;
    cells->Rewind();
    for (int32_t k = 0; k < planner.BandCount(); ++k) {
      if (k) cells->Advance();
      out.push_back(Indices(cells->ActiveList()));
    }
    return out;
  }

  FixedBandPlanner planner;
  std::unique_ptr<DirtyRectTracker> tracker;
  std::unique_ptr<BandCellSet> cells;
  ListPageSource source;
  PagePlacement whole;
};

TEST(BandCellsTest, RecordInBandsThreeToFive) {
  Sheet s;
  s.source.AddRect(0, 0, 10, 10);     // band 0
  s.source.AddRect(0, 100, 10, 170);  // 100 / 32 = 3, 169 / 32 = 5
  s.Bucket();
  EXPECT_EQ(Indices(s.cells->CellAt(3).start), "1");
  EXPECT_EQ(Indices(s.cells->CellAt(5).end), "1");
  for (int b : {1, 2, 4}) {
    EXPECT_TRUE(s.cells->CellAt(b).start.empty()) << b;
    EXPECT_TRUE(s.cells->CellAt(b).end.empty()) << b;
  }
  EXPECT_EQ(Indices(s.cells->CellAt(0).start), "0");
  EXPECT_EQ(Indices(s.cells->CellAt(0).end), "0");
  EXPECT_EQ(s.Pass(), (std::vector<std::string>{"0", "", "", "1", "1", "1"}));
}

TEST(BandCellsTest, StateGroupIsActiveOverTheUnionOfItsRecords) {
  Sheet s;
  s.source.Add(kSetStateTag, {});       // 0
  s.source.AddRect(5, 40, 10, 50);      // 1: band 1
  s.source.AddRect(20, 140, 30, 150);   // 2: band 4
  s.source.Add(kClearStateTag, {});     // 3
  s.source.AddRect(0, 70, 2, 72);       // 4: band 2
  s.Bucket();
  EXPECT_EQ(Indices(s.cells->CellAt(1).start), "0 1 3");
  EXPECT_EQ(Indices(s.cells->CellAt(1).end), "1");
  EXPECT_EQ(Indices(s.cells->CellAt(4).start), "2");
  EXPECT_EQ(Indices(s.cells->CellAt(4).end), "0 2 3");
  EXPECT_EQ(s.Pass(), (std::vector<std::string>{"", "0 1 3", "0 3 4", "0 3", "0 2 3", ""}));
  // The tracker gets the group's union U = (5, 40, 30, 150), cut per band.
  EXPECT_EQ(RectText(s.tracker->Inked(1)), "5,40,30,64");
  EXPECT_EQ(RectText(s.tracker->Inked(2)), "0,64,30,96");
  EXPECT_EQ(RectText(s.tracker->Inked(3)), "5,96,30,128");
  EXPECT_EQ(RectText(s.tracker->Inked(4)), "5,128,30,150");
  EXPECT_EQ(RectText(s.tracker->Inked(0)), "0,0,0,0");
}

TEST(BandCellsTest, EmptyGroupIsInNoBand) {
  Sheet s;
  s.source.Add(kSetStateTag, {});
  s.source.Add(kClearStateTag, {});
  s.source.AddRect(0, 0, 1, 1);
  s.Bucket();
  EXPECT_EQ(s.Pass(), (std::vector<std::string>{"2", "", "", "", "", ""}));
  for (int b = 1; b < 6; ++b) EXPECT_EQ(RectText(s.tracker->Inked(b)), "0,0,0,0");
}

TEST(BandCellsTest, UnterminatedGroupRunsToTheLastRecord) {
  Sheet s;
  s.source.AddRect(0, 0, 1, 1);      // 0: band 0, outside the group
  s.source.Add(kSetStateTag, {});    // 1
  s.source.AddRect(0, 40, 1, 41);    // 2: band 1
  s.source.AddRect(0, 100, 1, 101);  // 3: band 3
  s.Bucket();
  EXPECT_EQ(s.Pass(), (std::vector<std::string>{"0", "1 2", "1", "1 3", "", ""}));
  size_t starts = 0, ends = 0;
  for (int b = 0; b < 6; ++b) {
    starts += s.cells->CellAt(b).start.size();
    ends += s.cells->CellAt(b).end.size();
  }
  EXPECT_EQ(starts, 4u);  // no closing record was added
  EXPECT_EQ(ends, 4u);
}

TEST(BandCellsTest, PlacementMovesAndCutsRecords) {
  Sheet s;
  s.source.AddRect(0, 0, 10, 10);      // 0: moved by 40 rows into band 1
  s.source.AddRect(0, 100, 10, 110);   // 1: outside the placement rectangle
  s.source.AddRect(0, -30, 10, 100);   // 2: cut to rows 40..96 -> bands 1, 2
  s.Bucket(PagePlacement{0, 40, 0, 40, 64, 96});
  EXPECT_EQ(s.Pass(), (std::vector<std::string>{"", "0 2", "2", "", "", ""}));
  EXPECT_EQ(RectText(s.tracker->Inked(1)), "0,40,10,64");
  EXPECT_EQ(RectText(s.tracker->Inked(2)), "0,64,10,96");
  EXPECT_EQ(RectText(s.tracker->Inked(4)), "0,0,0,0");
}

TEST(BandCellsTest, PlacedRectangles) {
  const PagePlacement p{100, -50, 0, 0, 1000, 1000};
  EXPECT_EQ(RectText(BandCellSet::PlacedRect(RECT{0, 60, 10, 70}, p)), "100,10,110,20");
  EXPECT_EQ(RectText(BandCellSet::PlacedRect(RECT{0, 0, 10, 10}, p)), "0,0,0,0");  // above the top
  EXPECT_EQ(RectText(BandCellSet::PlacedRect(RECT{5, 5, 5, 90}, p)), "0,0,0,0");   // empty bounds
  // Offsets that carry a coordinate past 32 bits are cut by the rectangle.
  const PagePlacement distant{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  EXPECT_EQ(RectText(BandCellSet::PlacedRect(RECT{-10, -10, 5, 5}, distant)),
            RectText(RECT{INT32_MAX - 10, INT32_MAX - 10, INT32_MAX, INT32_MAX}));
}

TEST(BandCellsTest, EmptySheetAndAdvancePastTheEnd) {
  Sheet s;
  s.Bucket();
  EXPECT_EQ(s.Pass(), (std::vector<std::string>(6, "")));
  EXPECT_EQ(s.cells->current(), 5);
  s.cells->Advance();  // at the last band: nothing changes
  EXPECT_EQ(s.cells->current(), 5);
  for (int b = 0; b < 6; ++b) EXPECT_EQ(RectText(s.tracker->Inked(b)), "0,0,0,0");
}

TEST(BandCellsTest, CellBeforeRewindIsEmpty) {
  Sheet s;
  s.source.AddRect(0, 0, 10, 10);
  s.Bucket();
  EXPECT_EQ(s.cells->current(), -1);
  EXPECT_TRUE(s.cells->Cell().start.empty());
  EXPECT_TRUE(s.cells->ActiveList().empty());
  s.cells->Rewind();
  EXPECT_EQ(Indices(s.cells->Cell().start), "0");
}

TEST(BandCellsTest, RewindAfterAFullPassRestoresBandZero) {
  Sheet s;
  s.source.AddRect(0, 0, 10, 40);     // bands 0, 1
  s.source.AddRect(0, 10, 10, 191);   // bands 0-5
  s.source.AddRect(0, 180, 10, 190);  // band 5
  s.Bucket();
  const auto first = s.Pass();
  EXPECT_EQ(first, (std::vector<std::string>{"0 1", "0 1", "1", "1", "1", "1 2"}));
  EXPECT_EQ(s.Pass(), first);
}

TEST(BandCellsTest, BottomUpBandsStartAtTheBottom) {
  Sheet s(1);
  s.source.AddRect(0, 0, 10, 10);     // top strip: index 5
  s.source.AddRect(0, 170, 10, 190);  // bottom strip: index 0
  s.Bucket();
  EXPECT_EQ(s.Pass(), (std::vector<std::string>{"1", "", "", "", "", "0"}));
}

// Where each state output record's pen, brush and mode come from when the
// page is drawn whole: the set-state record before it, and whether a record
// drawn since left no pen and no brush.
TEST(BandCellsTest, StateOriginsFollowTheDrawnRecords) {
  constexpr uint16_t kPatBltTag = 0x0100;
  Sheet s;
  s.source.Add(testing::kStateOutputTag, {0, 0, 5, 5});   // 0: before any set-state record
  s.source.Add(kSetStateTag, {});                         // 1
  s.source.Add(kPatBltTag, {0, 0, 4, 4});                 // 2: drawn
  s.source.Add(testing::kStateOutputTag, {0, 0, 64, 90});  // 3
  s.source.Add(kClearStateTag, {});                       // 4
  s.source.Add(kSetStateTag, {});                         // 5
  s.source.Add(kPatBltTag, {0, 500, 4, 504});             // 6: off the sheet, never drawn
  s.source.Add(testing::kStateOutputTag, {0, 100, 9, 110});  // 7
  s.source.Add(testing::kStateOutputTag, {0, 300, 9, 310});  // 8: off the sheet
  s.Bucket();
  auto origin = [&](uint32_t i) {
    const StateOrigin* o = s.cells->OriginOf(i);
    return o ? std::to_string(static_cast<int32_t>(o->set_state)) + (o->cleared ? " cleared" : "") : "none";
  };
  EXPECT_EQ(origin(0), "-1");
  EXPECT_EQ(origin(3), "1 cleared");
  EXPECT_EQ(origin(7), "5");
  EXPECT_EQ(origin(8), "none");
  EXPECT_EQ(origin(2), "none");
  EXPECT_EQ(s.cells->EndState().set_state, 5u);
  EXPECT_FALSE(s.cells->EndState().cleared);
}

// After Rewind and k Advances the active list holds exactly the records
// whose placed rectangle meets band k: checked against the band rectangles
// over random records in every direction.
TEST(BandCellsTest, ActiveListInvariantOverRandomRecords) {
  const unsigned seed = 20261215;
  for (int direction = 0; direction < 4; ++direction) {
    SCOPED_TRACE(direction);
    const bool columns = direction >= 2;
    Sheet s(direction, columns ? 200 : 90, columns ? 90 : 200);
    std::mt19937 rng(seed + direction);
    std::uniform_int_distribution<int32_t> at(-60, 260), len(-5, 90), pick(0, 9);
    for (int i = 0; i < 400; ++i) {
      if (pick(rng) == 0) {
        s.source.Add(pick(rng) < 5 ? kSetStateTag : kClearStateTag, {});
        continue;
      }
      const int32_t l = at(rng), t = at(rng);
      s.source.AddRect(l, t, l + len(rng), t + len(rng));
    }
    s.Bucket();
    // The expected bands of each record, groups included, from the rectangles.
    const uint32_t n = s.source.RecordCount();
    std::vector<RECT> rect(n);
    for (uint32_t i = 0; i < n; ++i) {
      const auto& b = s.source.records[i].bounds;
      rect[i] = BandCellSet::PlacedRect(RECT{b.left, b.top, b.right, b.bottom}, s.whole);
    }
    for (uint32_t i = 0; i < n; ++i) {
      if (s.source.records[i].tag != kSetStateTag) continue;
      uint32_t j = i + 1;
      RECT u{0, 0, 0, 0};
      for (; j < n && s.source.records[j].tag != kClearStateTag; ++j) {
        const RECT& r = rect[j];
        if (r.left >= r.right || r.top >= r.bottom) continue;
        u = (u.left >= u.right) ? r
                                : RECT{std::min(u.left, r.left), std::min(u.top, r.top), std::max(u.right, r.right),
                                       std::max(u.bottom, r.bottom)};
      }
      rect[i] = u;
      if (j < n) rect[j] = u;
      i = j;
    }
    s.cells->Rewind();
    for (int32_t k = 0; k < s.planner.BandCount(); ++k) {
      if (k) s.cells->Advance();
      const RECT band = s.planner.BandRect(k);
      std::vector<uint32_t> expected;
      for (uint32_t i = 0; i < n; ++i) {
        const RECT c = IntersectRect(rect[i], band);
        if (c.left < c.right) expected.push_back(i);
      }
      ASSERT_EQ(Indices(s.cells->ActiveList()), Indices(expected)) << "band " << k << " seed " << seed;
    }
  }
}

}  // namespace
}  // namespace tessaril
