// Band planning: band sizes from the memory budget, band rectangles in every
// direction, the bands a rectangle touches, and the inked rectangle of each
// band.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>

#include "band_fakes.h"
#include "band_planner.h"
#include "dirty_rect.h"
#include "replay_exception.h"
#include "status.h"

namespace tessaril {
namespace {

namespace rx = ReplayException;
using testing::RectText;
using testing::SpanText;

enum class Kind { kColor, kTagged, kGray, kFixed };

std::unique_ptr<BandPlanner> Make(Kind kind) {
  switch (kind) {
    case Kind::kColor:
      return std::make_unique<ColorBandPlanner>();
    case Kind::kTagged:
      return std::make_unique<TaggedBandPlanner>();
    case Kind::kGray:
      return std::make_unique<GrayBandPlanner>();
    case Kind::kFixed:
      return std::make_unique<FixedBandPlanner>();
  }
  return nullptr;
}

std::unique_ptr<BandPlanner> Planned(Kind kind, int direction, int32_t width, int32_t height,
                                     IntPair journal = {360, 360}, IntPair device = {360, 360}) {
  auto planner = Make(kind);
  const IntPair size{width, height};
  planner->Init(direction, &size, &journal, &device);
  return planner;
}

// ---- band sizes --------------------------------------------------------------

struct SizeCase {
  const char* name;
  Kind kind;
  int direction;
  int32_t width, height;
  int32_t band;   // lines (directions 0, 1) or columns (2, 3)
  int32_t count;
  int32_t last;
};

// Budget rule by hand: S = ((p L + 31) / 32) 4, F = b S / p, K = a S / p,
// n = (0x80000 - F - 0x20000 - 1) / K + 1, band = n up to a multiple of 32;
// count = (L' - 1) / band + 1, last = L' - (count - 1) band.
const SizeCase kSizes[] = {
    // S = 14880, F = 2480, K = 14880, n = 27.
    {"colour_4960_wide", Kind::kColor, 0, 4960, 7016, 32, 220, 8},
    // S = 7440, F = 1240, K = 7440, n = 53.
    {"colour_2480_wide", Kind::kColor, 0, 2480, 3508, 64, 55, 52},
    // S = 4960, F = 620, K = 4960, n = 80.
    {"grey_4960_wide", Kind::kGray, 0, 4960, 7016, 96, 74, 8},
    // S = 3000, F = 500, K = 4000, n = 99.
    {"tagged_1000_wide", Kind::kTagged, 0, 1000, 1000, 128, 8, 104},
    // Bottom-up uses the same rule.
    {"tagged_1000_wide_bottom_up", Kind::kTagged, 1, 1000, 1000, 128, 8, 104},
    // Columns: L = height 7016, S = 21048, F = 28 S / 24 = 24556, K = 21048,
    // n = 18; 4960 = 155 x 32, so the last band is full.
    {"colour_columns_exact_multiple", Kind::kColor, 2, 4960, 7016, 32, 155, 32},
    // L = 1000, S = 1000, F = 9 S / 8 = 1125, K = 1000, n = 393 -> 416.
    {"grey_columns_right_to_left", Kind::kGray, 3, 1000, 1000, 416, 3, 168},
    // L = 2000, S = 6000, F = 7000, K = 8000, n = 49 -> 64.
    {"tagged_columns", Kind::kTagged, 2, 500, 2000, 64, 8, 52},
    // 640 = 10 x 64: the last band is a full band.
    {"exact_multiple_last_full", Kind::kColor, 0, 2480, 640, 64, 10, 64},
    {"one_pixel_high_sheet", Kind::kColor, 0, 4960, 1, 32, 1, 1},
    {"one_pixel_high_bottom_up", Kind::kGray, 1, 4960, 1, 96, 1, 1},
    // S = 2359292 keeps F + R one byte under the budget: n = 1 -> 32.
    {"widest_colour_sheet", Kind::kColor, 0, 786430, 100, 32, 4, 4},
    {"fixed_lines", Kind::kFixed, 0, 1234, 100, 32, 4, 4},
    {"fixed_columns_exact_multiple", Kind::kFixed, 3, 64, 10, 32, 2, 32},
};

class BandSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(BandSizeTest, BandLinesCountAndLastBand) {
  const SizeCase& c = GetParam();
  auto planner = Planned(c.kind, c.direction, c.width, c.height);
  EXPECT_EQ(planner->band_lines(), c.band);
  EXPECT_EQ(planner->BandCount(), c.count);
  EXPECT_EQ(planner->last_band_lines(), c.last);
  const bool columns = c.direction >= 2;
  const RECT t = planner->band_template();
  EXPECT_EQ(RectText(t), columns ? RectText(RECT{0, 0, c.band, c.height}) : RectText(RECT{0, 0, c.width, c.band}));
  // The strips cover the sheet without gap or overlap.
  int64_t covered = 0;
  for (int32_t i = 0; i < planner->BandCount(); ++i) {
    const RECT r = planner->BandRect(i);
    covered += columns ? r.right - r.left : r.bottom - r.top;
  }
  EXPECT_EQ(covered, columns ? c.width : c.height);
}

INSTANTIATE_TEST_SUITE_P(Worked, BandSizeTest, ::testing::ValuesIn(kSizes),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailCase {
  const char* name;
  Kind kind;
  int direction;
  int32_t width, height;
  IntPair journal, device;
  bool invalid_arg;  // else OutOfRange
};

const FailCase kFailures[] = {
    // S = 2359296: F = 393216 and F + R = 0x80000.
    {"budget_holds_no_band", Kind::kColor, 0, 786432, 100, {360, 360}, {360, 360}, false},
    // Columns of a tall sheet: L = 200000, S = 600000, F = 28 S / 24 = 700000.
    {"budget_holds_no_column", Kind::kColor, 2, 100, 200000, {360, 360}, {360, 360}, false},
    // 24 x 178956971 passes 2^32: a 32-bit product would wrap to 8 bytes.
    {"width_past_32_bit_products", Kind::kColor, 0, 178956971, 100, {360, 360}, {360, 360}, false},
    {"widest_int", Kind::kTagged, 0, INT32_MAX, 100, {360, 360}, {360, 360}, false},
    {"zero_height", Kind::kColor, 0, 100, 0, {360, 360}, {360, 360}, false},
    {"negative_height", Kind::kGray, 1, 100, -5, {360, 360}, {360, 360}, false},
    {"zero_width", Kind::kColor, 0, 0, 100, {360, 360}, {360, 360}, false},
    {"fixed_zero_width", Kind::kFixed, 0, 0, 100, {360, 360}, {360, 360}, false},
    {"zero_journal_resolution", Kind::kColor, 0, 100, 100, {0, 360}, {360, 360}, false},
    {"negative_device_resolution", Kind::kFixed, 0, 100, 100, {360, 360}, {360, -1}, false},
    {"direction_4", Kind::kColor, 4, 100, 100, {360, 360}, {360, 360}, true},
    {"fixed_direction_negative", Kind::kFixed, -1, 100, 100, {360, 360}, {360, 360}, true},
};

class BandSizeFailureTest : public ::testing::TestWithParam<FailCase> {};

TEST_P(BandSizeFailureTest, FailsWithItsStatus) {
  const FailCase& c = GetParam();
  auto planner = Make(c.kind);
  const IntPair size{c.width, c.height};
  try {
    planner->Init(c.direction, &size, &c.journal, &c.device);
    FAIL() << "planned";
  } catch (const rx::InvalidArg&) {
    EXPECT_TRUE(c.invalid_arg);
    EXPECT_EQ(GetThreadStatus(), kStatusInvalidArg);
  } catch (const rx::OutOfRange&) {
    EXPECT_FALSE(c.invalid_arg);
    EXPECT_EQ(GetThreadStatus(), kStatusFailed);
  }
}

INSTANTIATE_TEST_SUITE_P(Refused, BandSizeFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BandPlannerTest, NullPairsAreInvalidArguments) {
  ColorBandPlanner planner;
  const IntPair p{100, 100};
  EXPECT_THROW(planner.Init(0, nullptr, &p, &p), rx::InvalidArg);
  EXPECT_THROW(planner.Init(0, &p, nullptr, &p), rx::InvalidArg);
  EXPECT_THROW(planner.Init(0, &p, &p, nullptr), rx::InvalidArg);
}

TEST(BandPlannerTest, BudgetLinesOfTheRuleAlone) {
  // {a, b} = {24, 4}, p = 24 for L = 4960: n = 27 -> 32.
  EXPECT_EQ(BudgetBandLines(24, 4, 24, 4960), 32);
  // A tiny extent: S = 4, F = 0, K = 4, n = 98304 -> 98304 (a multiple of 32).
  EXPECT_EQ(BudgetBandLines(24, 4, 24, 1), 98304);
  EXPECT_THROW(BudgetBandLines(24, 4, 24, 0), rx::OutOfRange);
  EXPECT_THROW(BudgetBandLines(24, 4, 24, -1), rx::OutOfRange);
}

// ---- band rectangles --------------------------------------------------------

struct RectCase {
  int direction;
  RECT bands[3];
};

// A fixed planner of 3 bands: 64 x 80 for lines (32, 32, 16), 80 x 64 for
// columns (32, 32, 16); the partial strip is always at the bottom or right.
const RectCase kRects[] = {
    {0, {{0, 0, 64, 32}, {0, 32, 64, 64}, {0, 64, 64, 80}}},
    {1, {{0, 64, 64, 80}, {0, 32, 64, 64}, {0, 0, 64, 32}}},
    {2, {{0, 0, 32, 64}, {32, 0, 64, 64}, {64, 0, 80, 64}}},
    {3, {{64, 0, 80, 64}, {32, 0, 64, 64}, {0, 0, 32, 64}}},
};

TEST(BandRectTest, EveryDirection) {
  for (const RectCase& c : kRects) {
    SCOPED_TRACE(c.direction);
    const bool columns = c.direction >= 2;
    auto planner = Planned(Kind::kFixed, c.direction, columns ? 80 : 64, columns ? 64 : 80);
    ASSERT_EQ(planner->BandCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(RectText(planner->BandRect(i)), RectText(c.bands[i])) << i;
    EXPECT_EQ(RectText(planner->BandRect(3)), "0,0,0,0");
    EXPECT_EQ(RectText(planner->BandRect(-1)), "0,0,0,0");
  }
}

// ---- band ranges -------------------------------------------------------------

struct RangeCase {
  const char* what;
  int direction;
  RECT rect;
  BandSpan span;
};

// Planner as above: band 32, count 3, sheet 80 along the bands.
const RangeCase kRanges[] = {
    {"one pixel on the last row of band 0", 0, {0, 31, 10, 32}, {0, 0}},
    {"one pixel on the first row of band 1", 0, {0, 32, 10, 33}, {1, 1}},
    {"across the boundary", 0, {0, 31, 10, 33}, {0, 1}},
    {"the whole sheet", 0, {0, 0, 64, 80}, {0, 2}},
    {"empty width", 0, {5, 10, 5, 20}, {-1, -1}},
    {"empty height", 0, {5, 20, 9, 20}, {-1, -1}},
    {"wholly above", 0, {0, -40, 10, -5}, {-1, -1}},
    {"wholly below", 0, {0, 80, 10, 90}, {-1, -1}},
    {"from above into band 1", 0, {0, -40, 10, 40}, {0, 1}},
    {"past the bottom", 0, {0, 70, 10, 500}, {2, 2}},
    {"the whole plane", 0, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 2}},
    {"bottom strip is index 0", 1, {0, 70, 10, 80}, {0, 0}},
    {"top row is the last index", 1, {0, 0, 10, 1}, {2, 2}},
    {"bottom up from above", 1, {0, -40, 10, 40}, {1, 2}},
    {"bottom up past the bottom", 1, {0, 70, 10, 500}, {0, 0}},
    {"bottom up wholly below", 1, {0, 80, 10, 81}, {-1, -1}},
    {"columns across a boundary", 2, {31, 0, 33, 5}, {0, 1}},
    {"columns ignore rows", 2, {40, -100, 41, -99}, {1, 1}},
    {"right to left across a boundary", 3, {31, 0, 33, 5}, {1, 2}},
    {"right to left past the right", 3, {70, 0, 1000, 5}, {0, 0}},
    {"right to left wholly left", 3, {-20, 0, -1, 5}, {-1, -1}},
};

TEST(BandRangeTest, RectanglesAtEdgesAndOffTheSheet) {
  for (const RangeCase& c : kRanges) {
    SCOPED_TRACE(c.what);
    const bool columns = c.direction >= 2;
    auto planner = Planned(Kind::kFixed, c.direction, columns ? 80 : 64, columns ? 64 : 80);
    EXPECT_EQ(SpanText(planner->BandRange(c.rect)), SpanText(c.span));
  }
}

struct ScaleCase {
  const char* what;
  IntPair journal, device;
  RECT rect;
  BandSpan span;
};

// A fixed planner 100 x 100 device pixels: bands of 32, count 4.
const ScaleCase kScales[] = {
    // 360 -> 720 doubles: 16 -> 32 (band 1); 15 -> 30 (band 0).
    {"journal row 16 at double resolution", {360, 360}, {720, 720}, {0, 16, 1, 17}, {1, 1}},
    {"journal row 15 at double resolution", {360, 360}, {720, 720}, {0, 15, 1, 16}, {0, 0}},
    // 100 -> 300: journal row 10 covers device rows 30, 31 and 32, the last
    // in band 1; row 9 covers 27-29.
    {"journal row 10 at triple resolution reaches band 1", {100, 100}, {300, 300}, {0, 10, 1, 11}, {0, 1}},
    {"journal row 9 at triple resolution", {100, 100}, {300, 300}, {0, 9, 1, 10}, {0, 0}},
    {"journal rows 3-10 at triple resolution", {100, 100}, {300, 300}, {0, 3, 1, 11}, {0, 1}},
    // 360 -> 720: rows 31 and 32 cover device rows 62-65, bands 1 and 2.
    {"two journal rows over a band edge", {360, 360}, {720, 720}, {0, 31, 1, 33}, {1, 2}},
    // 720 -> 360 halves: 63 -> 31.5, rounded away from zero to 32.
    {"half rounds up into band 1", {720, 720}, {360, 360}, {0, 63, 1, 64}, {1, 1}},
    {"row 62 halves to 31", {720, 720}, {360, 360}, {0, 62, 1, 63}, {0, 0}},
    // Only the y pair counts for lines: x resolution 1 changes nothing.
    {"x resolution unused for lines", {1, 720}, {360, 360}, {0, 63, 1, 64}, {1, 1}},
    // A device resolution far above the journal's: the product needs 64 bits.
    {"huge scale", {1, 1}, {INT32_MAX, INT32_MAX}, {0, 0, 1, 2}, {0, 3}},
    {"huge scale of the whole plane", {1, 1}, {INT32_MAX, INT32_MAX}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 3}},
};

TEST(BandRangeTest, ScalesJournalToDeviceRows) {
  for (const ScaleCase& c : kScales) {
    SCOPED_TRACE(c.what);
    auto planner = Planned(Kind::kFixed, 0, 100, 100, c.journal, c.device);
    EXPECT_EQ(SpanText(planner->BandRange(c.rect)), SpanText(c.span));
  }
}

// ---- dirty rectangles -----------------------------------------------------

TEST(DirtyRectTest, AddGrowsEachBandByItsOwnPart) {
  auto planner = Planned(Kind::kFixed, 0, 64, 80);
  DirtyRectTracker tracker(*planner);
  ASSERT_EQ(tracker.BandCount(), 3);
  tracker.Add(RECT{10, 20, 30, 70});
  EXPECT_EQ(RectText(tracker.Inked(0)), "10,20,30,32");
  EXPECT_EQ(RectText(tracker.Inked(1)), "10,32,30,64");
  EXPECT_EQ(RectText(tracker.Inked(2)), "10,64,30,70");
  // A rectangle inside band 1 grows only band 1.
  tracker.Add(RECT{0, 40, 5, 41});
  EXPECT_EQ(RectText(tracker.Inked(0)), "10,20,30,32");
  EXPECT_EQ(RectText(tracker.Inked(1)), "0,32,30,64");
  EXPECT_EQ(RectText(tracker.Inked(2)), "10,64,30,70");
  tracker.Reset();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(RectText(tracker.Inked(i)), "0,0,0,0");
}

TEST(DirtyRectTest, RecordsOnBandEdges) {
  auto planner = Planned(Kind::kFixed, 0, 64, 80);
  DirtyRectTracker tracker(*planner);
  tracker.Add(RECT{2, 31, 4, 32});  // last row of band 0
  tracker.Add(RECT{6, 64, 7, 65});  // first row of band 2
  tracker.Add(RECT{8, 31, 9, 33});  // one row on each side of 32
  EXPECT_EQ(RectText(tracker.Inked(0)), "2,31,9,32");
  EXPECT_EQ(RectText(tracker.Inked(1)), "8,32,9,33");
  EXPECT_EQ(RectText(tracker.Inked(2)), "6,64,7,65");
  // Off the sheet and past its bottom: only the part on the sheet counts.
  tracker.Add(RECT{0, -10, 1, -1});
  tracker.Add(RECT{60, 79, 64, 400});
  EXPECT_EQ(RectText(tracker.Inked(0)), "2,31,9,32");
  EXPECT_EQ(RectText(tracker.Inked(2)), "6,64,64,80");
  EXPECT_EQ(RectText(tracker.Inked(3)), "0,0,0,0");
  EXPECT_EQ(RectText(tracker.Inked(-1)), "0,0,0,0");
}

TEST(DirtyRectTest, BottomUpAndColumns) {
  auto up = Planned(Kind::kFixed, 1, 64, 80);
  DirtyRectTracker lines(*up);
  lines.Add(RECT{0, 70, 10, 80});
  EXPECT_EQ(RectText(lines.Inked(0)), "0,70,10,80");
  EXPECT_EQ(RectText(lines.Inked(2)), "0,0,0,0");

  auto right_left = Planned(Kind::kFixed, 3, 80, 64);
  DirtyRectTracker columns(*right_left);
  columns.Add(RECT{30, 5, 70, 6});
  EXPECT_EQ(RectText(columns.Inked(0)), "64,5,70,6");
  EXPECT_EQ(RectText(columns.Inked(1)), "32,5,64,6");
  EXPECT_EQ(RectText(columns.Inked(2)), "30,5,32,6");
}

}  // namespace
}  // namespace tessaril
