/*
 * Pins the numeric tables behind halftoning to values worked out by hand, mostly written as the
 * formula that yields them so that the rounding stays visible. The early tests cover curves,
 * grids, diffusion limits and threshold bases. Later ones build small synthetic colour tables and
 * dot-size entries, then follow them through resampling and into dot codes. The tone curve and the
 * ink redistribution are tested alone first and then reappear as steps inside the resampling
 * tests, and the inverse tone curve returns in the dot codes.
 */
#include "halftone_tables.h"

#include <gtest/gtest.h>

#include <vector>

#include "colour_test_support.h"

namespace {

// The curve is linear between its knots and clamps input above 255. At 20, halfway from 18 to 22,
// it gives 59.1 + 2 x 9.84 / 4 = 64.02.
TEST(ToneCurve, WorkedValues) {
  EXPECT_DOUBLE_EQ(mordavin::ToneCurve(3), 12.18);
  EXPECT_DOUBLE_EQ(mordavin::InverseToneCurve(12.18), 3);
  EXPECT_DOUBLE_EQ(mordavin::ToneCurve(300), 255);
  EXPECT_DOUBLE_EQ(mordavin::ToneCurve(0), 0);
  EXPECT_DOUBLE_EQ(mordavin::ToneCurve(255), 255);
  EXPECT_NEAR(mordavin::ToneCurve(20), 59.1 + (20 - 18) * (68.94 - 59.1) / 4, 1e-9);  // between 18 and 22
  // The round trip needs a strictly rising curve; a flat stretch would send two levels to one
  // value and lose one of them.
  for (int v = 0; v <= 255; ++v) EXPECT_NEAR(mordavin::InverseToneCurve(mordavin::ToneCurve(v)), v, 1e-9) << v;
}

TEST(HalftoneGrid64, FollowsItsPattern) {
  EXPECT_EQ(mordavin::kHalftoneGrid64[0], 0);
  EXPECT_EQ(mordavin::kHalftoneGrid64[2], 10);
  // Twelve groups of four cover indices 3 to 50, each group 17 above the one before: 15, 20, 24,
  // 28, then 32, 37, 41, 45.
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mordavin::kHalftoneGrid64[3 + 4 * i], 17 * i + 15);
    EXPECT_EQ(mordavin::kHalftoneGrid64[4 + 4 * i], 17 * i + 20);
    EXPECT_EQ(mordavin::kHalftoneGrid64[5 + 4 * i], 17 * i + 24);
    EXPECT_EQ(mordavin::kHalftoneGrid64[6 + 4 * i], 17 * i + 28);
  }
  EXPECT_EQ(mordavin::kHalftoneGrid64[51], 219);
  EXPECT_EQ(mordavin::kHalftoneGrid64[63], 255);
}

// The cell is the index of the breakpoint at or below the level, and the weight is that
// breakpoint's share out of 255, truncated. Level 50 lies halfway to 100 and gets 12750 / 100 =
// 127; level 101 gets 39270 / 155 = 253. A level on a breakpoint starts its own cell at full
// weight, so 255 falls in cell 2, which has no upper neighbour.
TEST(GridStepTable, CellsAndLowerWeights) {
  const uint8_t bp[] = {0, 100, 255};
  mordavin::GridStep t[256];
  mordavin::BuildGridStepTable(bp, 3, t);
  EXPECT_EQ(t[0].cell, 0);
  EXPECT_EQ(t[0].weight, 255);
  EXPECT_EQ(t[50].cell, 0);
  EXPECT_EQ(t[50].weight, 50 * 255 / 100);
  EXPECT_EQ(t[100].cell, 1);
  EXPECT_EQ(t[100].weight, 255);
  EXPECT_EQ(t[101].cell, 1);
  EXPECT_EQ(t[101].weight, 154 * 255 / 155);
  EXPECT_EQ(t[255].cell, 2);
  EXPECT_EQ(t[255].weight, 255);
}

// The dot code matters in the rows for print kind 0, class 1: 720 x 720 has limits for 500 but
// answers 768 for 300. An unsupported resolution or print kind answers 513 instead, as 360 x 720
// does with code 250, a code that 1080 x 360 accepts.
TEST(DiffusionLimits, Table) {
  struct Case {
    int print_kind, klass, x, y, dot_code;
    int32_t status;
    std::vector<int32_t> p;
  } cases[] = {
      {3, 1, 1440, 720, 0, 0, {10, 4, 2, 0}},     {3, 2, 360, 360, 0, 0, {16, 4, 2, 0}},
      {3, 2, 1440, 360, 0, 0, {32, 8, 4, 0}},     {3, 1, 360, 720, 0, 0, {111, 8, 2, 0}},
      {3, 1, 1080, 360, 0, 0, {111, 8, 2, 0}},    {3, 1, 720, 500, 0, 513, {}},
      {0, 2, 720, 360, 0, 0, {14, 3, 0, 0}},      {0, 2, 1440, 720, 0, 0, {14, 3, 0, 0}},
      {0, 2, 720, 720, 0, 0, {15, 3, 1, 0}},      {0, 2, 360, 720, 0, 0, {111, 8, 2, 0}},
      {0, 2, 1080, 360, 0, 513, {}},              {0, 1, 1440, 720, 350, 0, {20, 10, 5, 3}},
      {0, 1, 720, 720, 500, 0, {55, 22, 8, 3}},   {0, 1, 1080, 360, 250, 0, {56, 22, 11, 4}},
      {0, 1, 720, 360, 500, 0, {60, 32, 14, 7}},  {0, 1, 720, 720, 300, 768, {}},
      {0, 1, 360, 720, 250, 513, {}},             {1, 1, 720, 720, 250, 513, {}},
      // four times the height is 2^32 + 720, no multiple of the width
      {3, 2, 720, 1073742004, 0, 513, {}},        {0, 2, 720, 1073742004, 0, 513, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.print_kind << " class " << c.klass << " " << c.x << "x" << c.y << " "
                                    << c.dot_code);
    // Starting from -1 makes sure that an expected 0 was really written.
    int32_t p[4] = {-1, -1, -1, -1};
    EXPECT_EQ(mordavin::DiffusionLimits(c.print_kind, c.klass, c.x, c.y, c.dot_code, p), c.status);
    if (c.status == 0) {
      EXPECT_EQ(std::vector<int32_t>(p, p + 4), c.p);
    }
  }
}

TEST(ThresholdBase, SixInkAndSingleInkShapes) {
  int32_t flat[256];
  mordavin::BuildDensityTable(100, 100, flat);
  for (int k = 0; k < 256; ++k) ASSERT_EQ(flat[k], 255) << k;
  int32_t six[512];
  ASSERT_EQ(mordavin::BuildThresholdBase(3, flat, six), 512);
  EXPECT_EQ(six[0], 64);
  EXPECT_EQ(six[2], 41);
  // From here the six-ink ramp is 3i / 4 + 45 in integer division, 47 at 3 and 57 at 16. It has
  // reached 199 by entry 255 and still holds it at 511.
  EXPECT_EQ(six[3], 9 / 4 + 45);
  EXPECT_EQ(six[16], 48 / 4 + 45);
  EXPECT_EQ(six[17], 66);
  EXPECT_EQ(six[255], 199);
  EXPECT_EQ(six[511], 199);
  int32_t one[512];
  ASSERT_EQ(mordavin::BuildThresholdBase(0, flat, one), 256);
  // Both end entries are fixed at 128. The correction added in between shrinks by 20 / 128 per
  // level, from +19 at entry 1 through 0 at 128 to -19 at 254, which gives 41, 128 and 214.
  // Rounding down instead of toward zero would make the last one 213.
  EXPECT_EQ(one[0], 128);
  EXPECT_EQ(one[255], 128);
  EXPECT_EQ(one[1], 22 + 2540 / 128);                      // density 255 leaves the entry
  EXPECT_EQ(one[128], (2 * 128 + 128) / 3 + (2540 - 20 * 127) / 128);
  EXPECT_EQ(one[254], 233 + (2540 - 20 * 253) / 128);       // n / 128 truncates toward zero
  int32_t dense[256];
  mordavin::BuildDensityTable(250, 100, dense);
  // This comes to (25500 + 38250) / 100 = 637 against 255 in the flat table, and the higher
  // density must raise the thresholds built from it.
  EXPECT_EQ(dense[0], (25500 + (65025 * 150 + 1) / 255) / 100);
  int32_t denser[512];
  mordavin::BuildThresholdBase(0, dense, denser);
  EXPECT_GT(denser[10], one[10]);
}

TEST(SpreadCurve, WorkedCases) {
  uint8_t k[256];
  for (int i = 0; i < 256; ++i) k[i] = static_cast<uint8_t>(i < 252 ? 10 : 3);
  mordavin::SpreadCurve t;
  ASSERT_EQ(mordavin::BuildSpreadCurve(k, &t), 0);
  EXPECT_EQ(t[0], 1);  // i = 252, q = 8 / 13 = 0, s = 0 -> 1
  // The divisor 13 is k[251] + k[252] = 10 + 3. With t[0] = 1 the curve follows directly, so
  // k[255] ends up at t[256].
  ASSERT_EQ(t.size(), 257u);
  EXPECT_EQ(t[1], 10);
  EXPECT_EQ(t[256], 3);
  // A falling curve: k = 255 - i down to 0.
  for (int i = 0; i < 256; ++i) k[i] = static_cast<uint8_t>(255 - i);
  ASSERT_EQ(mordavin::BuildSpreadCurve(k, &t), 0);
  // i = 252 (k = 3, k[251] = 4): q = 8 / 7 = 1, s = 2; h = 1
  EXPECT_EQ(t[0], 2);
  // One extra copy of k[0] now precedes the curve and moves it up by one place. That puts k[255]
  // at t[257], and t[256], the place of k[254] = 1, reads 0 because of the clearing.
  ASSERT_EQ(t.size(), 258u);
  EXPECT_EQ(t[1], 255);
  EXPECT_EQ(t[2], 255);
  EXPECT_EQ(t[257], 0);
  EXPECT_EQ(t[256], 0) << "k[255] = 0 clears the tail";
  // A curve that stays at 200 throughout has no usable starting point and is refused.
  for (uint8_t& v : k) v = 200;
  EXPECT_EQ(mordavin::BuildSpreadCurve(k, &t), 768);
}

// Works in place on six amounts. The second case shows that amounts within the limits pass through
// untouched, and the third that even a full load leaves the two entries checked within a byte.
TEST(InkRedistribution, WorkedCase) {
  int32_t d[6] = {0, 200, 0, 0, 0, 200};
  mordavin::RedistributeInks(d);
  EXPECT_EQ(std::vector<int32_t>(d, d + 6), (std::vector<int32_t>{66, 0, 0, 0, 0, 200}));
  int32_t light[6] = {0, 100, 0, 100, 50, 0};  // within every limit: unchanged
  mordavin::RedistributeInks(light);
  EXPECT_EQ(std::vector<int32_t>(light, light + 6), (std::vector<int32_t>{0, 100, 0, 100, 50, 0}));
  int32_t full[6] = {255, 255, 255, 255, 255, 255};
  mordavin::RedistributeInks(full);
  EXPECT_EQ(full[0], 254);
  EXPECT_EQ(full[4], 255);
}

TEST(DiagonalCurve, LastInkAlongTheGreyAxis) {
  colourdata::LutSpec spec;
  spec.points = 3;
  spec.channels = 2;
  spec.breakpoints = {0, 100, 255};
  // Only channel 1 on the diagonal holds the wanted values 0, 50 and 250. The 9 everywhere else
  // would show up if the curve read the wrong channel or left the grey axis.
  spec.node = [](int a, int b, int c, int, int k) {
    return static_cast<uint8_t>(k == 1 && a == b && b == c ? (a == 0 ? 0 : (a == 1 ? 50 : 250)) : 9);
  };
  auto cm = colour_test::ParsedMatcher(spec);
  uint8_t curve[256];
  mordavin::BuildDiagonalCurve(*cm->lut, curve);
  EXPECT_EQ(curve[0], 0);
  EXPECT_EQ(curve[50], 25);
  EXPECT_EQ(curve[100], 50);
  // Interpolated values are truncated: 50 + 1.29 becomes 51.
  EXPECT_EQ(curve[101], static_cast<uint8_t>(50 + 200.0 / 155));
  EXPECT_EQ(curve[255], 250);
}

TEST(TwoBitDotCodes, ConditionalAmounts) {
  std::vector<uint8_t> entries(512 * 3, 0);
  // Level n reads entry 2n, so 512 entries serve 256 levels. The codes are settled from 3 down to
  // 1, each as a share of what the earlier ones left: code 3 gets 51, code 2 gets 255 x 51 / 204 =
  // 63 and code 1 gets 255 x 51 / 153 = 85. The last column is the plain sum, 153.
  entries[3 * 2] = 51, entries[3 * 2 + 1] = 51, entries[3 * 2 + 2] = 51;  // table entry 2 -> level 1
  entries[3 * 4 + 2] = 255;                                              // level 2: code 3 only
  mordavin::DotSizeTableView view{512, entries.data()};
  uint16_t out[256][4];
  ASSERT_EQ(mordavin::BuildTwoBitDotCodes(view, out), 0);
  EXPECT_EQ(out[1][2], 51);
  EXPECT_EQ(out[1][1], 255 * 51 / 204);
  EXPECT_EQ(out[1][0], 255 * 51 / 153);
  EXPECT_EQ(out[1][3], 153);
  // Code 3 has used up the whole 255, so nothing remains to divide by and the other two amounts
  // must come out as 0.
  EXPECT_EQ(out[2][0], 0);
  EXPECT_EQ(out[2][1], 0);
  EXPECT_EQ(out[2][2], 255);
  // The view points into this vector, so the change reaches it without rebuilding. Three amounts
  // may add up to 255 at most.
  entries[3 * 6] = 200, entries[3 * 6 + 1] = 56;  // sum 256
  EXPECT_EQ(mordavin::BuildTwoBitDotCodes(view, out), 768);
  view.count = 300;
  EXPECT_EQ(mordavin::BuildTwoBitDotCodes(view, out), 768);
}

}  // namespace

namespace {

TEST(ResampleLut, OntoTheHalftoneGridThroughTheToneCurve) {
  colourdata::LutSpec spec;
  spec.points = 3;
  spec.channels = 6;
  spec.breakpoints = {0, 100, 255};
  spec.node = [](int a, int b, int c, int, int k) { return static_cast<uint8_t>(a * 60 + b * 20 + c * 5 + k); };
  auto cm = colour_test::ParsedMatcher(spec);
  // Resampling rewrites the record it is given, so it works on a copy and the matcher keeps its
  // 3-point table. The new table comes back through block, which the caller has to release; the
  // copy's own tableBlock stays null.
  LutRecord copy = *cm->lut;
  void* block = nullptr;
  ASSERT_EQ(mordavin::ResampleLut(copy, mordavin::kHalftoneGrid64, 64, mordavin::ResampleKind::kToneCurve, &block), 0);
  EXPECT_EQ(copy.gridPoints[0], 64u);
  EXPECT_EQ(copy.tableBlock, nullptr);
  EXPECT_EQ(copy.breakpoints[2][63], 255);
  // Grid point (0, 0, 0) and (255, 255, 255) lie on source nodes: f of the node.
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(copy.table[k], static_cast<int>(mordavin::ToneCurve(k) + 0.5)) << k;
    // The last node of a 64 x 64 x 64 grid with six interleaved channels starts at 262143 x 6.
    const size_t last = (static_cast<size_t>(64) * 64 * 64 - 1) * 6;
    EXPECT_EQ(copy.table[last + k], static_cast<int>(mordavin::ToneCurve(2 * 85 + k) + 0.5)) << k;
  }
  EXPECT_EQ(cm->lut->gridPoints[0], 3u) << "the matcher's own record is untouched";
  EXPECT_EQ(mordavin::ReleaseBlock(block), 0);
  LutRecord borrowed = copy;  // a table it does not own
  EXPECT_EQ(mordavin::ResampleLut(borrowed, mordavin::kHalftoneGrid64, 64, mordavin::ResampleKind::kToneCurve, &block),
            513);
}

TEST(ResampleLut, OntoAGridDefinitionWithRedistribution) {
  colourdata::LutSpec spec;
  spec.points = 2;
  spec.channels = 6;
  spec.node = [](int a, int, int, int, int k) {
    static const uint8_t dark[6] = {0, 200, 0, 0, 0, 200};
    return a ? dark[k] : uint8_t{0};
  };
  auto cm = colour_test::ParsedMatcher(spec);
  LutRecord copy = *cm->lut;
  // Source and target grids both run from 0 to 255 in two points, so no interpolation blurs the
  // result and any change comes from the redistribution.
  const uint8_t bp[2] = {0, 255};
  void* block = nullptr;
  ASSERT_EQ(mordavin::ResampleLut(copy, bp, 2, mordavin::ResampleKind::kRedistribute, &block), 0);
  const uint8_t* node = copy.table + ((1 * 2 + 0) * 2 + 0) * 6;  // (255, 0, 0)
  EXPECT_EQ(std::vector<uint8_t>(node, node + 6), (std::vector<uint8_t>{66, 0, 0, 0, 0, 200}));
  EXPECT_EQ(mordavin::ReleaseBlock(block), 0);
  spec.channels = 4;
  auto four = colour_test::ParsedMatcher(spec);
  LutRecord four_copy = *four->lut;
  // Redistribution is defined on six inks, so a four-channel table is refused with 512.
  EXPECT_EQ(mordavin::ResampleLut(four_copy, bp, 2, mordavin::ResampleKind::kRedistribute, &block), 512);
}

}  // namespace

namespace {

// Codes 1 and 2 rise slowly enough that the sum peaks at 127 + 63 + 20 = 210 and stays within a
// byte. Code 3 starts at first_code3; a start of 512 or more leaves it out entirely.
std::vector<uint8_t> DotSizeEntries(int first_code3) {
  std::vector<uint8_t> e(512 * 3);
  for (int i = 0; i < 512; ++i) {
    e[3 * i] = static_cast<uint8_t>(i / 4);                  // code 1
    e[3 * i + 1] = static_cast<uint8_t>(i / 8);              // code 2
    e[3 * i + 2] = static_cast<uint8_t>(i >= first_code3 ? 20 : 0);  // code 3
  }
  return e;
}

TEST(SixInkDotCodes, CoverageAndTheCode3Ramp) {
  static uint16_t first[512][4], second[512][4];
  std::vector<uint8_t> e = DotSizeEntries(300);
  mordavin::DotSizeTableView view{512, e.data()};
  ASSERT_EQ(mordavin::BuildSixInkDotCodes(view, 6, first, second), 0);
  // pixel kind 6 reads the entries as they are
  EXPECT_EQ(second[400][0], 400 / 4 + 20);
  EXPECT_EQ(second[400][1], 400 / 8 + 20);
  EXPECT_EQ(second[400][2], 20);
  EXPECT_EQ(second[400][3], 400 / 4 + 400 / 8 + 20);
  // L = 300: s = 90 + floor(0.6 * 50) = 120, falling to 0 at 511
  EXPECT_EQ(first[299][2], 255);
  EXPECT_EQ(first[300][2], 120);
  EXPECT_EQ(first[511][2], 0);
  // The fall is spread over 511 - 300 = 211 levels; at 400 it has taken off 12000 / 211 = 56,
  // leaving 64.
  EXPECT_EQ(first[400][2], 120 - (120 * 100) / 211);
  EXPECT_EQ(first[400][0], second[400][0]);

  std::vector<uint8_t> none = DotSizeEntries(1000);
  view.entries = none.data();
  ASSERT_EQ(mordavin::BuildSixInkDotCodes(view, 8, first, second), 0);
  // Without any code 3 there is no starting level, so the entry stays at 255 throughout.
  for (int i = 0; i < 512; ++i) ASSERT_EQ(first[i][2], 255) << i;

  // Code 3 from level 10: s = 10 / 2 - 10 = -5, a negative raise, taken as
  // none (as an unsigned amount it would bar code 3 from every level).
  std::vector<uint8_t> early = DotSizeEntries(10);
  view.entries = early.data();
  ASSERT_EQ(mordavin::BuildSixInkDotCodes(view, 6, first, second), 0);
  EXPECT_EQ(first[9][2], 255);
  for (int i : {10, 11, 300, 511}) EXPECT_EQ(first[i][2], 0) << i;
  EXPECT_EQ(second[10][2], 20);
  // Code 3 from level 22: s = 11 - 10 = 1, falling to 0 at 511.
  std::vector<uint8_t> later = DotSizeEntries(22);
  view.entries = later.data();
  ASSERT_EQ(mordavin::BuildSixInkDotCodes(view, 6, first, second), 0);
  EXPECT_EQ(first[22][2], 1);
  // Truncation makes 488 / 489 zero, so the raise holds at 1 until the very last level.
  EXPECT_EQ(first[510][2], 1 - (1 * 488) / 489);
  EXPECT_EQ(first[511][2], 0);

  std::vector<uint8_t> last = DotSizeEntries(511);
  view.entries = last.data();
  // A start at 511 would leave the ramp 511 - 511 = 0 levels to fall over, a division by zero.
  EXPECT_EQ(mordavin::BuildSixInkDotCodes(view, 8, first, second), 768) << "L = 511";
  view.count = 256;
  EXPECT_EQ(mordavin::BuildSixInkDotCodes(view, 8, first, second), 768);
}

TEST(SixInkDotCodes, LevelsFollowTheInverseToneCurve) {
  static uint16_t first[512][4], second[512][4];
  std::vector<uint8_t> e(512 * 3, 0);
  for (int i = 0; i < 512; ++i) e[3 * i] = static_cast<uint8_t>(i / 2);  // code 1 rises with the entry
  mordavin::DotSizeTableView view{512, e.data()};
  ASSERT_EQ(mordavin::BuildSixInkDotCodes(view, 1, first, second), 0);
  // level 24 (f^-1(12.18 ... ) region): v = 2 f^-1(12) lies below 2 * 3 = 6 (12 < 12.18)
  const double v = 2 * mordavin::InverseToneCurve(12);
  const int j = static_cast<int>(v);
  const double t = v - j;
  EXPECT_EQ(second[24][0], static_cast<int>(e[3 * (j + 1)] * t + e[3 * j] * (1 - t) + 0.5));
  EXPECT_EQ(second[0][0], 0);
  EXPECT_EQ(second[511][0], 255);
}

}  // namespace

namespace {

// Entries worked out from the breakpoints: a + (i - x0)(b - a) / (x1 - x0),
// halves rounded up.
// Every breakpoint level of every set takes its own threshold exactly: the
// sets as listed, pair by pair, the inner ones of the longer sets included.
TEST(SixInkThresholds, EveryBreakpointOfEverySet) {
  // Neighbouring levels often jump, as from 297 at 12 to 177 at 13 for x = y. Each such pair
  // closes one segment and opens the next, so an interpolation running across the jump would miss
  // these values.
  const struct {
    const char* name;
    int x, y;
    std::vector<int> levels, thresholds;
  } sets[] = {
      {"x = y", 720, 720,
       {0, 12, 13, 20, 21, 36, 37, 45, 55, 70, 102, 125, 145, 160, 180, 200, 255},
       {105, 297, 177, 220, 223, 265, 274, 298, 285, 300, 344, 389, 420, 463, 550, 550, 650}},
      {"x = 2y", 1440, 720,
       {0, 8, 9, 16, 17, 28, 29, 48, 49, 102, 120, 150, 180, 200, 255},
       {70, 170, 215, 290, 208, 243, 242, 278, 294, 340, 380, 430, 548, 553, 640}},
      {"x = 4y", 2880, 720,
       {0, 5, 8, 9, 16, 17, 24, 28, 29, 38, 48, 49, 55, 70, 85, 100, 120, 135, 150, 165, 180, 200, 220, 230, 255},
       {48, 127, 171, 204, 302, 208, 236, 241, 243, 271, 277, 294, 287, 294, 327, 341, 382, 402, 430, 482, 546, 549,
        586, 605, 645}},
      {"2x = y", 720, 1440,
       {0, 5, 6, 10, 11, 16, 17, 24, 25, 29, 35, 45, 50, 55, 70, 85, 102, 125, 145, 160, 180, 200, 255},
       {120, 195, 255, 292, 169, 201, 213, 237, 241, 250, 269, 295, 293, 286, 297, 324, 342, 390, 415, 463, 547, 550,
        650}},
  };
  for (const auto& set : sets) {
    SCOPED_TRACE(set.name);
    // The loop indexes both lists by the same i, so a missing threshold has to stop the test here.
    ASSERT_EQ(set.levels.size(), set.thresholds.size());
    int16_t table[256];
    ASSERT_EQ(mordavin::BuildSixInkThresholds(set.x, set.y, table), 0);
    for (size_t i = 0; i < set.levels.size(); ++i) {
      EXPECT_EQ(table[set.levels[i]], set.thresholds[i]) << "level " << set.levels[i];
    }
  }
  // Between the inner breakpoints of x = 4y, by hand: (0, 48)..(5, 127) at 2:
  // 48 + 2 x 79 / 5 = 79.6 -> 80; (17, 208)..(24, 236) at 20: 208 + 3 x 4 =
  // 220; (49, 294)..(55, 287) at 52: 294 - 3.5 = 290.5 -> 291 (halves up);
  // (230, 605)..(255, 645) at 240: 605 + 16 = 621.
  int16_t table[256];
  ASSERT_EQ(mordavin::BuildSixInkThresholds(2880, 720, table), 0);
  EXPECT_EQ(table[2], 80);
  EXPECT_EQ(table[20], 220);
  EXPECT_EQ(table[52], 291);
  EXPECT_EQ(table[240], 621);
}

// The relation of x to y picks the set, not the size: 1440 x 1440 repeats the entries of 720 x
// 720. There level 6 gives 105 + 6 x 192 / 12 = 201, and level 16 gives 177 + 3 x 43 / 7 = 195.4,
// rounded to 195.
TEST(SixInkThresholds, EntriesByResolutionRelation) {
  const struct {
    const char* name;
    int x, y;
    std::vector<std::pair<int, int>> entries;  // level, threshold
  } cases[] = {
      {"x = y", 720, 720, {{0, 105}, {6, 201}, {12, 297}, {13, 177}, {16, 195}, {255, 650}}},
      {"x = y at 1440", 1440, 1440, {{0, 105}, {13, 177}}},
      // (0, 70)..(8, 170): 70 + 12.5 = 82.5 -> 83, 70 + 37.5 = 107.5 -> 108
      {"x = 2y", 1440, 720, {{1, 83}, {3, 108}, {9, 215}, {16, 290}, {17, 208}, {255, 640}}},
      {"x = 4y", 2880, 720, {{0, 48}, {16, 302}, {17, 208}, {255, 645}}},
      // (50, 293)..(55, 286): 291.6 -> 292, 290.2 -> 290, 288.8 -> 289
      {"2x = y", 720, 1440, {{5, 195}, {6, 255}, {10, 292}, {11, 169}, {51, 292}, {52, 290}, {53, 289}, {255, 650}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int16_t table[256];
    ASSERT_EQ(mordavin::BuildSixInkThresholds(c.x, c.y, table), 0);
    for (const auto& [level, threshold] : c.entries) EXPECT_EQ(table[level], threshold) << "level " << level;
  }
  // The 7 in entry 0 is a marker; it must survive, since a refused resolution leaves that entry as
  // it was.
  int16_t table[256] = {7};
  EXPECT_EQ(mordavin::BuildSixInkThresholds(2160, 720, table), 512) << "3:1 has no breakpoints";
  EXPECT_EQ(table[0], 7);
}

}  // namespace
