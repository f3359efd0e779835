#include "lut_rebuild.h"

#include <gtest/gtest.h>

#include <vector>

#include "black_density.h"
#include "colour_test_support.h"

namespace {

using colour_test::Colour;
using colour_test::Halftone;
using colour_test::NodeAt;
using colour_test::ParsedMatcher;
using colourdata::LutSpec;
using mordavin::BlackDensityCurves;

// Channels 0, 1, 2 repeat the node's R, G, B levels; channel 3 is 255 - R.
LutSpec RampSpec(int points, int channels = 4) {
  LutSpec spec;
  spec.points = points;
  spec.channels = channels;
  const std::vector<uint8_t> bp = colourdata::EvenBreakpoints(points);
  spec.node = [bp](int a, int b, int c, int, int k) {
    const uint8_t level[3] = {bp[a], bp[b], bp[c]};
    return k < 3 ? level[k] : static_cast<uint8_t>(255 - level[0]);
  };
  return spec;
}

std::vector<uint8_t> Node(const LutRecord& lut, int a, int b, int c) {
  return std::vector<uint8_t>(NodeAt(lut, a, b, c), NodeAt(lut, a, b, c) + lut.channels);
}

TEST(BlackDensity, EqualParametersGiveIdentityCurves) {
  BlackDensityCurves curves;
  ASSERT_EQ(mordavin::BuildBlackDensity(100, 100, &curves), 0);
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(curves.density[c], 25500);
    EXPECT_EQ(curves.linear[c], c);
    EXPECT_EQ(curves.inverse[c], c);
    EXPECT_EQ(curves.correction[c], c);
  }
  // The floating-point L keeps the half of BlackDensity / 200: L'(c) = c + 0.5,
  // so its truncated inverse lies one level lower.
  EXPECT_EQ(curves.inverseFloat[0], 0);
  for (int v = 1; v < 256; ++v) EXPECT_EQ(curves.inverseFloat[v], v - 1) << v;
}

TEST(BlackDensity, DensierInkLightensAndTheInverseUndoesIt) {
  BlackDensityCurves curves;
  ASSERT_EQ(mordavin::BuildBlackDensity(250, 100, &curves), 0);
  EXPECT_EQ(curves.density[0], 100 * 255 + (150 * 255 * 255 + 1) / 255);
  EXPECT_EQ(curves.linear[255], 255);
  EXPECT_LT(curves.linear[128], 128);
  for (int j = 1; j < 255; ++j) {
    SCOPED_TRACE(j);
    EXPECT_NEAR(curves.linear[curves.inverse[j]], j, 2);
    EXPECT_GE(curves.inverse[j], curves.inverse[j - 1]);
  }
}

TEST(BlackDensity, ParametersThatWouldDivideByZeroAreRefused) {
  BlackDensityCurves curves;
  EXPECT_EQ(mordavin::BuildBlackDensity(0, 0, &curves), 768);
  EXPECT_EQ(mordavin::BuildBlackDensity(100, 0, &curves), 768);  // density 0 at c = 255
  EXPECT_EQ(mordavin::BuildBlackDensity(-30000, 100, &curves), 768);
  EXPECT_EQ(mordavin::BuildBlackDensity(0, 1, &curves), 768);  // density 1 at c = 0
  EXPECT_EQ(mordavin::BuildBlackDensity(100, 1, &curves), 0);  // 255 at c = 255 still divides
}

TEST(GridAdjustment, EachStepOnOneNode) {
  struct Case {
    const char* name;
    int byte;        // resource byte 32..44
    int8_t value;
    uint8_t in[3];
    uint8_t out[3];
  } cases[] = {
      // complements (X, Y, Z) = (200, 100, 50): X largest, Z smallest
      {"primary p1", 32, 50, {55, 155, 205}, {105, 155, 205}},      // X -= (200 - 100) * 50 / 100
      {"primary p2 (Y not largest)", 33, 50, {55, 155, 205}, {55, 155, 205}},
      {"primary p2", 33, 40, {155, 55, 205}, {155, 95, 205}},       // Y 200 -= 100 * 40 / 100
      {"primary floors at 0", 34, -1, {205, 155, 0}, {205, 155, 255}},  // p3 = 255: Z 255 -= 395 -> 0
      {"secondary s3", 44, 50, {55, 155, 205}, {80, 180, 205}},     // g = (100 - 50) / 2 off X and Y
      {"secondary s1 negative", 42, -20, {205, 155, 55}, {205, 145, 45}},  // X 50 smallest: g = -10
      {"hue h3 positive", 38, 20, {55, 155, 205}, {65, 155, 205}},  // g = (50 * 20 + 50) / 100 off X
      {"hue h3 negative", 38, -20, {55, 155, 205}, {55, 165, 205}}, // g = -10 added to Y
      {"hue h1 positive", 36, 30, {205, 155, 55}, {205, 170, 55}},  // X 50 smallest: g = 15 off Y
      {"hue h1 negative", 36, -30, {205, 155, 55}, {205, 155, 70}}, // g = -15 added to Z
      {"ties leave the hue alone", 38, 50, {100, 100, 100}, {100, 100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LutSpec spec = RampSpec(2);
    if (c.byte <= 39) {
      spec.gridAdjust[c.byte - 32] = static_cast<uint8_t>(c.value);
    } else {
      spec.gridAdjust[8 + c.byte - 42] = static_cast<uint8_t>(c.value);
    }
    auto cm = ParsedMatcher(spec, Colour(2));
    uint8_t rgb[3] = {c.in[0], c.in[1], c.in[2]};
    mordavin::AdjustGridColour(*cm, rgb);
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 3), std::vector<uint8_t>(c.out, c.out + 3));
  }
}

// T[v] = v / 2; complements X, Y, Z = 255 - the levels, m their smallest;
// each non-zero v becomes (m T[v] + (v - m) v + v / 2) / v.
TEST(GridAdjustment, ToneStepOfType51) {
  LutSpec spec = RampSpec(2);
  spec.type = 51;
  spec.blackTable.assign(8, 0);
  spec.tone51.resize(256);
  for (int v = 0; v < 256; ++v) spec.tone51[v] = static_cast<uint8_t>(v / 2);
  auto cm = ParsedMatcher(spec, Colour(2));
  struct Case {
    const char* what;
    uint8_t in[3], out[3];
  } const cases[] = {
      // X 200, Y 100, Z 0: m = 0, so X and Y stay and Z is not touched.
      {"m = 0 leaves the others", {55, 155, 255}, {55, 155, 255}},
      // m = 50: X = (50 x 100 + 150 x 200 + 100) / 200 = 175, Y = (50 x 50 +
      // 50 x 100 + 50) / 100 = 75, Z = (50 x 25 + 0 + 25) / 50 = 25.
      {"quotients that come out whole", {55, 155, 205}, {80, 180, 230}},
      // X 151, Y 61, Z 50, m = 50: X = (50 x 75 + 101 x 151 + 75) / 151 =
      // 19076 / 151 = 126 (19001 / 151 = 125 without the rounding), Y = (50 x
      // 30 + 11 x 61 + 30) / 61 = 2201 / 61 = 36 (35 without), Z = 25.
      {"the term rounds a quotient up", {104, 194, 205}, {129, 219, 230}},
      // The term of an odd v is v / 2 rounded down, which leaves these one
      // short of v x v: X 151, Y 61, Z 1, m = 1: X = (75 + 150 x 151 + 75) /
      // 151 = 22800 / 151 = 150, Y = (30 + 60 x 61 + 30) / 61 = 3720 / 61 =
      // 60, Z = (0 + 0 + 0) / 1 = 0 (151, 61 and 1 with the term rounded up).
      {"an odd v's term rounds down", {104, 194, 254}, {105, 195, 255}},
      // An exact half: X = Y = 100, Z = 1, m = 1: X = (1 x 50 + 99 x 100 +
      // 50) / 100 = 10000 / 100 = 100, where 9950 / 100 = 99.5 is the quotient
      // without the term (99, level 156); Z = (1 x 0 + 0 + 0) / 1 = 0.
      {"a half rounds up", {155, 155, 254}, {155, 155, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t rgb[3] = {c.in[0], c.in[1], c.in[2]};
    mordavin::AdjustGridColour(*cm, rgb);
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 3), std::vector<uint8_t>(c.out, c.out + 3));
  }
}

TEST(GridAdjustment, ResampleMovesNodesAndKeepsBlackTableRows) {
  LutSpec spec = RampSpec(2);
  spec.type = 50;
  spec.gridAdjust[0] = 40;                    // p1
  spec.blackTable = {1, 2, 3, 4, 5, 6, 7, 8};  // rows of the grey nodes (0,0,0) and (1,1,1)
  auto cm = ParsedMatcher(spec, Colour(2));
  ASSERT_EQ(mordavin::ResampleGridAdjustment(*cm), 0);
  const LutRecord& lut = *cm->lut;
  // (0, 255, 255): X = 255 - 255 * 40 / 100 = 153, so R = 102.
  EXPECT_EQ(Node(lut, 0, 1, 1), (std::vector<uint8_t>{102, 255, 255, 153}));
  EXPECT_EQ(Node(lut, 0, 0, 0), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(Node(lut, 1, 1, 1), (std::vector<uint8_t>{5, 6, 7, 8}));
  EXPECT_EQ(Node(lut, 1, 0, 0), (std::vector<uint8_t>{255, 0, 0, 0}));
}

TEST(GridAdjustment, SelectorSkipsTheComplementSteps) {
  LutSpec spec = RampSpec(2);
  spec.gridAdjust[0] = 40;
  ColourSetup colour = Colour(2);
  colour.blackSelector = 1;
  auto cm = ParsedMatcher(spec, colour);
  ASSERT_EQ(mordavin::ResampleGridAdjustment(*cm), 0);
  EXPECT_EQ(Node(*cm->lut, 0, 1, 1), (std::vector<uint8_t>{0, 255, 255, 255}));
}

TEST(ColourAdjustmentResample, NeutralSetupKeepsTheTable) {
  auto cm = ParsedMatcher(RampSpec(5, 6));
  const std::vector<uint8_t> before(cm->lut->table, cm->lut->table + 125 * 6);
  ASSERT_EQ(mordavin::ResampleColourAdjustment(*cm), 0);
  EXPECT_EQ(std::vector<uint8_t>(cm->lut->table, cm->lut->table + 125 * 6), before);
}

TEST(ColourAdjustmentResample, BlackAndWhiteCornersStay) {
  for (int offset : {50, -50}) {
    SCOPED_TRACE(offset);
    ColourSetup colour = Colour();
    colour.offset1 = offset;
    auto cm = ParsedMatcher(RampSpec(3), colour);
    ASSERT_EQ(mordavin::ResampleColourAdjustment(*cm), 0);
    const LutRecord& lut = *cm->lut;
    EXPECT_EQ(Node(lut, 0, 0, 0), (std::vector<uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ(Node(lut, 2, 2, 2), (std::vector<uint8_t>{255, 255, 255, 0}));
    if (offset > 0) {
      EXPECT_EQ(Node(lut, 0, 0, 1)[0], 50);  // the first channel's curve starts at 50
    } else {
      EXPECT_EQ(Node(lut, 2, 2, 1)[0], 205);  // and ends at 205
    }
  }
}

// Byte 39 adds to the page's saturation, held to -50..50: node (2, 1, 0) of
// a 3-point ramp (input 255, 128, 0) has its smallest channel third, so the
// factor is 100 + 80 s / 100 and G becomes 128 x F / 100, which the ramp
// then interpolates between its G nodes 128 and 255 (cell width 127).
TEST(ColourAdjustmentResample, SaturationBoostIsHeldInRange) {
  struct Case {
    int8_t boost;
    int32_t saturation;
    uint8_t r, g;  // channels 0 and 1 of node (2, 1, 0)
  } cases[] = {
      // 40 + 30 = 70 held to 50: F = 140, R capped at 255, G = 179 (70 would
      // give F 156, G 199)
      {30, 40, 255, 179},
      // -40 - 100 = -140 held to -50: F = 60, R = 153, G = 76; fx = 25 in
      // the upper x cell, fy = 76 x 127 / 128 = 75 in the lower y cell:
      // weights 52, 50, 25 on (1,0,0), (1,1,0), (2,1,0):
      // R = (102 x 128 + 25 x 255) / 127 = 153, G = 75 x 128 / 127 = 75
      {-100, -40, 153, 75},
      // 10 + 0 = 10: F = 108, G = 138: fy = 10, (117 x 128 + 10 x 255) / 127 = 138
      {10, 0, 255, 138},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.boost});
    LutSpec spec = RampSpec(3);
    spec.gridAdjust[7] = static_cast<uint8_t>(c.boost);  // byte 39
    ColourSetup colour = Colour(2);
    colour.saturation = c.saturation;
    auto cm = ParsedMatcher(spec, colour);
    ASSERT_EQ(mordavin::ResampleColourAdjustment(*cm), 0);
    const std::vector<uint8_t> node = Node(*cm->lut, 2, 1, 0);
    EXPECT_EQ(node[0], c.r);
    EXPECT_EQ(node[1], c.g);
    EXPECT_EQ(node[2], 0);
  }
}

TEST(ColourAdjustmentResample, RefusedSetupIsReturnedAndTheTableKept) {
  ColourSetup colour = Colour();
  colour.contrast = 60;
  auto cm = ParsedMatcher(RampSpec(2), colour);
  const uint8_t* before = cm->lut->table;
  const int live = mordavin::testing::LiveBlockCount();
  EXPECT_EQ(mordavin::ResampleColourAdjustment(*cm), 513);
  EXPECT_EQ(cm->lut->table, before);
  EXPECT_EQ(mordavin::testing::LiveBlockCount(), live);
}

// The density correction with A = 300, B = 100, worked by hand:
// D(c) = 25500 + (200 (255 - c)^2 + 1) / 255, correction (D / 200 + 255 c) / (D / 100):
//   c = 0:   D = 76500, (382 + 0) / 765 = 0
//   c = 127: D = 38350, (191 + 32385) / 383 = 85
//   c = 128: D = 38150, (190 + 32640) / 381 = 86
//   c = 255: D = 25500, (127 + 65025) / 255 = 255
TEST(DensityCorrection, EveryTableByteThroughTheCorrection) {
  LutSpec spec = RampSpec(3);  // levels 0, 128, 255; channel 3 is 255 - R
  spec.blackA = 300;
  auto cm = ParsedMatcher(spec);
  ASSERT_EQ(mordavin::CorrectTableDensity(*cm), 0);
  EXPECT_EQ(Node(*cm->lut, 1, 1, 1), (std::vector<uint8_t>{86, 86, 86, 85}));
  EXPECT_EQ(Node(*cm->lut, 2, 0, 1), (std::vector<uint8_t>{255, 0, 86, 0}));
  EXPECT_EQ(Node(*cm->lut, 0, 2, 2), (std::vector<uint8_t>{0, 255, 255, 255}));
}

// The correction's rounding term D / 200 (half the divisor) at entries where
// the quotient lies just below a whole number, or just above one, so that a
// term that is a little larger carries and one a little smaller borrows.
// With A = 300, B = 100:
//   c = 7:   D = 25500 + 12300801 / 255 = 73738; (368 + 1785) / 737 = 2153 / 737 = 2 (58 short of 3)
//   c = 53:  D = 25500 + 8160801 / 255 = 57503;  (287 + 13515) / 575 = 13802 / 575 = 24 (2 over)
//   c = 139: D = 25500 + 2691201 / 255 = 36053;  (180 + 35445) / 360 = 35625 / 360 = 98 (15 short)
//   c = 163: D = 25500 + 1692801 / 255 = 32138;  (160 + 41565) / 321 = 41725 / 321 = 129 (5 short)
// With A = 255, B = 100, where D / 200 itself is 141 and (D + 100) / 200 would be 142:
//   c = 187: D = 25500 + 716721 / 255 = 28310;   (141 + 47685) / 283 = 47826 / 283 = 168 (1 short)
TEST(DensityCorrection, RoundingAtEntriesNearAWholeNumber) {
  const struct {
    int32_t a;
    int c;
    int32_t density;
    int correction;
  } cases[] = {{300, 7, 73738, 2}, {300, 53, 57503, 24}, {300, 139, 36053, 98}, {300, 163, 32138, 129},
               {255, 187, 28310, 168}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "A " << c.a << ", c " << c.c);
    BlackDensityCurves curves;
    ASSERT_EQ(mordavin::BuildBlackDensity(c.a, 100, &curves), 0);
    EXPECT_EQ(curves.density[c.c], c.density);
    EXPECT_EQ(curves.correction[c.c], c.correction);
  }
}

// The + 1 of BlackDensity's numerator counts where (A - B) x (255 - c)^2 is
// one short of a multiple of 255 (never with A - B = 200, a multiple of 5):
//   A 300, B 19, c 7:    4845 + (281 x 61504 + 1) / 255 = 4845 + 17282625 / 255 = 72620 (72619 without)
//   A 300, B 151, c 229: 38505 + (149 x 676 + 1) / 255 = 38505 + 100725 / 255 = 38900, where the + 1
//     carries into the hundreds: D / 100 = 389, and L and the correction are
//     (58395 + 194) / 389 = 58589 / 389 = 150; without it D = 38899, D / 100 = 388 and 58589 / 388 = 151.
TEST(DensityCorrection, TheOneAddedBeforeTheDivisionBy255) {
  const struct {
    int32_t a, b;
    int c;
    int32_t density;
    int linear, correction;
  } cases[] = {{300, 19, 7, 72620, 2, 2}, {300, 151, 229, 38900, 150, 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "A " << c.a << ", B " << c.b << ", c " << c.c);
    BlackDensityCurves curves;
    ASSERT_EQ(mordavin::BuildBlackDensity(c.a, c.b, &curves), 0);
    EXPECT_EQ(curves.density[c.c], c.density);
    EXPECT_EQ(curves.linear[c.c], c.linear);
    EXPECT_EQ(curves.correction[c.c], c.correction);
  }
}

// The whole-table correction belongs to the second index numbers 300-399
// of kind-3 set-ups whose reserved1 is below 2.
TEST(DensityCorrection, OnlyForIndexNumbers300To399) {
  const struct {
    int32_t second;
    int kind, reserved1;
    bool applies;
  } cases[] = {{299, 3, 0, false}, {300, 3, 0, true}, {399, 3, 1, true}, {400, 3, 0, false},
               {350, 1, 0, false}, {350, 3, 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << c.second << " kind " << c.kind << " reserved1 " << c.reserved1);
    HalftoneSetup halftone = Halftone(c.kind);
    halftone.reserved1 = c.reserved1;
    auto cm = ParsedMatcher(RampSpec(2), Colour(), halftone);
    cm->indexSecond = c.second;
    ASSERT_STREQ(mordavin::kRebuildSteps[3].name, "density correction");
    EXPECT_EQ(mordavin::kRebuildSteps[3].applies(*cm), c.applies);
  }
}

TEST(BlackFix, GreyAxisOfKinds3And4WithPrintKind) {
  LutSpec spec = RampSpec(3);
  spec.blackA = 300;
  spec.greyBlack = {0, 128, 255};
  ColourSetup colour = Colour();
  colour.tableVariant = 50;  // black kept out of the table
  auto cm = ParsedMatcher(spec, colour, Halftone(1, 1, 3));
  ASSERT_TRUE(mordavin::kRebuildSteps[0].applies(*cm));
  ASSERT_EQ(mordavin::FixBlackAfterParse(*cm), 0);
  EXPECT_EQ(NodeAt(*cm->lut, 1, 1, 1)[3], 86) << "the grey black 128 through the correction (worked above)";
  EXPECT_EQ(NodeAt(*cm->lut, 1, 1, 1)[0], 0);
  EXPECT_EQ(NodeAt(*cm->lut, 1, 0, 1)[3], 255 - 128) << "other nodes keep their black";
}

// A six-ink page: only records of kinds 3 and 4 have their grey axis
// corrected; a kind-1 record keeps it (its black channel is the last).
TEST(BlackFix, SixInkRecordOfKind1KeepsItsGreyAxis) {
  for (const int kind : {1, 3, 4}) {
    SCOPED_TRACE(testing::Message() << "kind " << kind);
    LutSpec spec = RampSpec(3, 6);
    spec.lutKind = kind == 1 ? 2 : kind;  // a resource of kind 2 makes a record of kind 1
    spec.blackA = 300;
    spec.greyBlack = {0, 128, 255};  // grey node (1, 1, 1): black 128, the other inks 0
    ColourSetup colour = Colour();
    colour.tableVariant = 50;
    auto cm = ParsedMatcher(spec, colour, Halftone(1, 1, 3));
    ASSERT_EQ(cm->lut->lutKind, static_cast<uint32_t>(kind));
    if (mordavin::kRebuildSteps[0].applies(*cm)) {
      ASSERT_EQ(mordavin::FixBlackAfterParse(*cm), 0);
    }
    EXPECT_EQ(NodeAt(*cm->lut, 1, 1, 1)[5], kind == 1 ? 128 : 86);
    EXPECT_EQ(NodeAt(*cm->lut, 2, 2, 2)[5], 255);
  }
}

TEST(BlackFix, FourthAxisCornersHoldOnlyTheInvertedBlack) {
  LutSpec spec;
  spec.type = 128;
  spec.points = 2;
  spec.fourthPoints = 2;
  spec.channels = 4;
  spec.blackA = 250;
  spec.node = [](int, int, int, int l, int k) { return static_cast<uint8_t>(l ? 100 + k : 50 + k); };
  ColourSetup colour = Colour();
  colour.tableVariant = 50;
  auto cm = ParsedMatcher(spec, colour);
  ASSERT_EQ(mordavin::FixBlackAfterParse(*cm), 0);
  BlackDensityCurves curves;
  ASSERT_EQ(mordavin::BuildBlackDensity(250, 100, &curves), 0);
  const uint8_t* t = cm->lut->table;
  EXPECT_EQ(std::vector<uint8_t>(t, t + 8),
            (std::vector<uint8_t>{0, 0, 0, curves.inverseFloat[53], 0, 0, 0, curves.inverseFloat[103]}));
  EXPECT_EQ(t[8], 50) << "node (0, 0, 1) keeps its channels";
}

TEST(BlackCurve, GreyAxisBlackWithTheEndRules) {
  struct Case {
    int lut_kind;
    uint8_t black_low, black_high;
    int at0, at254, at255;
  } cases[] = {{3, 0, 0, 1, 1, 0}, {0, 255, 255, 254, 254, 255}, {3, 255, 0, 255, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lut_kind);
    LutSpec spec;
    spec.lutKind = c.lut_kind;
    spec.node = [&](int a, int, int, int, int k) { return k == 3 ? (a ? c.black_high : c.black_low) : uint8_t{9}; };
    auto cm = ParsedMatcher(spec);
    ASSERT_EQ(mordavin::BuildBlackCurve(*cm), 0);
    EXPECT_EQ(cm->lut->blackCurve[0], c.at0);
    EXPECT_EQ(cm->lut->blackCurve[254], c.at254);
    EXPECT_EQ(cm->lut->blackCurve[255], c.at255);
  }
}

TEST(BlackCurve, FourthAxisReadsTheBlackCornerBackwards) {
  LutSpec spec;
  spec.type = 128;
  spec.points = 2;
  spec.fourthPoints = 2;
  spec.channels = 4;
  spec.node = [](int, int, int, int l, int k) { return static_cast<uint8_t>(k == 3 ? (l ? 200 : 0) : 0); };
  auto cm = ParsedMatcher(spec);
  ASSERT_EQ(mordavin::BuildBlackCurve(*cm), 0);
  EXPECT_EQ(cm->lut->blackCurve[255], 0);    // w = 0
  EXPECT_EQ(cm->lut->blackCurve[0], 200);    // w = 255
  EXPECT_EQ(cm->lut->blackCurve[255 - 51], 40);
}

// The grid adjustment re-samples first, the colour adjustment second. On a
// 2-point ramp (nodes repeat their input; channel 3 is 255 - R) with the
// secondary step s1 = 20 and a second-channel offset of +50:
// - grid step, node (1, 0, 0) = (255, 0, 0): complements (0, 255, 255), X
//   smallest, g = 255 x 20 / 100 = 51 off Y and Z: (255, 51, 51); node
//   (1, 1, 0) = (255, 255, 0) has no strictly smallest: unchanged.
// - colour step, node (1, 0, 0): (255, 0 + 50, 0) through the grid-adjusted
//   table: fx = 255, fy = 50, fz = 0 weigh (1, 0, 0) by 205 and (1, 1, 0) by
//   50: G = (205 x 51 + 50 x 255) / 255 = 91, B = 205 x 51 / 255 = 41.
// The other order would give B = 51.
TEST(RebuildSteps, GridAdjustmentBeforeColourAdjustment) {
  LutSpec spec = RampSpec(2);
  spec.gridAdjust[8] = 20;  // byte 42, s1
  ColourSetup colour = Colour(2);
  colour.offset2 = 50;
  auto cm = ParsedMatcher(spec, colour);
  const char* failed = nullptr;
  ASSERT_EQ(mordavin::RunRebuildSteps(*cm, &failed), 0);
  EXPECT_EQ(failed, nullptr);
  EXPECT_EQ(Node(*cm->lut, 1, 0, 0), (std::vector<uint8_t>{255, 91, 41, 0}));
}

// A failing step stops the list and is named; the steps before it have run
// (the colour adjustment moved the table), the ones after it have not (the
// black curve is still all zero).
TEST(RebuildSteps, FailureNamesTheStepAndStopsTheList) {
  LutSpec spec = RampSpec(2);
  spec.blackB = 0;  // unusable density model
  spec.lutKind = 1;
  ColourSetup colour = Colour();
  colour.offset1 = 50;
  auto cm = ParsedMatcher(spec, colour, Halftone(0));  // kind 0 is taken as 3
  cm->indexSecond = 350;
  const char* failed = nullptr;
  EXPECT_EQ(mordavin::RunRebuildSteps(*cm, &failed), 768);
  EXPECT_STREQ(failed, "density correction");
  // Kind 0 also makes the colour kind 2: the grid adjustment (all zero) and
  // the colour adjustment have run: R of node (0, 0, 1) is the first
  // curve's entry 0, 50.
  EXPECT_EQ(Node(*cm->lut, 0, 0, 1)[0], 50);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(cm->lut->blackCurve[i], 0) << i;
}

// Worked by hand from BlackDensity(c) = 255 B + ((A - B)(255 - c)^2 + 1) / 255
// with A = 200, B = 100:
//   c = 0:   25500 + 6502501 / 255 = 51000; L = (0 + 255) / 510 = 0
//   c = 64:  25500 + 3648101 / 255 = 39806; L = (16320 + 199) / 398 = 41
//   c = 127: 25500 + 1638401 / 255 = 31925; L = (32385 + 159) / 319 = 102
//   c = 128: 25500 + 1612901 / 255 = 31825; L = (32640 + 159) / 318 = 103
//   c = 255: 25500;                          L = (65025 + 127) / 255 = 255
// and Li(103): the first i with L(i) >= 103 is 128, L(127) = 102, so
// ((103 - 103) x 127 + 128 x (103 - 102)) / (103 - 102) = 128.
TEST(BlackDensity, WorkedValues) {
  BlackDensityCurves curves;
  ASSERT_EQ(mordavin::BuildBlackDensity(200, 100, &curves), 0);
  const struct {
    int c;
    int32_t density;
    int linear;
  } cases[] = {{0, 51000, 0}, {64, 39806, 41}, {127, 31925, 102}, {128, 31825, 103}, {255, 25500, 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.c);
    EXPECT_EQ(curves.density[c.c], c.density);
    EXPECT_EQ(curves.linear[c.c], c.linear);
    EXPECT_EQ(curves.correction[c.c], c.linear) << "the same formula as L";
  }
  EXPECT_EQ(curves.inverse[103], 128);
  EXPECT_EQ(curves.inverse[0], 0);
  EXPECT_EQ(curves.inverse[255], 255);
}

}  // namespace
