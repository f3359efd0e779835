#include "colour_adjust.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "colour_test_support.h"
#include "fixed_log.h"
#include "setup_option.h"

namespace {

using colour_test::Options;
using mordavin::ColourAdjustApply;
using mordavin::ColourAdjustBuild;
using mordavin::ColourAdjustFree;
using mordavin::ColourAdjustment;

struct Built {
  ColourAdjustment* adj = nullptr;
  ~Built() {
    if (adj) {
      EXPECT_EQ(ColourAdjustFree(adj), 0);
    }
  }
};

// One RGB pixel of colour type 1 through the adjustment.
std::vector<int> ApplyOne(const ColourAdjustment* adj, int r, int g, int b) {
  uint8_t px[3] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
  EXPECT_EQ(ColourAdjustApply(adj, 1, px, px), 0);
  return {px[0], px[1], px[2]};
}

TEST(ColourAdjust, NeutralSettingsGiveIdentityCurves) {
  const int32_t gamma_zero = 0, gamma_150 = 150;
  Options with_zero, with_150;
  with_zero.Add(kOptionGamma, &gamma_zero);
  with_150.Add(kOptionGamma, &gamma_150);
  for (const SetupOptionList* list : {static_cast<const SetupOptionList*>(nullptr), with_zero.list(), with_150.list()}) {
    ColourSetup setup = colour_test::Colour();
    setup.options = list;
    Built b;
    ASSERT_EQ(ColourAdjustBuild(&setup, 1, &b.adj), 0);
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 256; ++j) ASSERT_EQ(b.adj->curves[k][j], j) << k << " " << j;
  }
}

TEST(ColourAdjust, SaturationSpreadsTheLargerChannelsAroundTheSmallest) {
  ColourSetup setup = colour_test::Colour();
  setup.saturation = 50;
  Built b;
  ASSERT_EQ(ColourAdjustBuild(&setup, 1, &b.adj), 0);
  struct Case {
    int in[3];
    int out[3];
  } cases[] = {
      {{200, 100, 50}, {255, 120, 50}},   // third smallest: F = 140, first capped
      {{50, 100, 200}, {50, 125, 255}},   // first smallest: F = 150
      {{100, 100, 120}, {100, 100, 130}}, // tie: the first channel counts as smallest
      {{120, 100, 100}, {130, 100, 100}}, // tie: the second counts
      {{77, 77, 77}, {77, 77, 77}},       // grey is never changed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in[0] << "," << c.in[1] << "," << c.in[2]);
    EXPECT_EQ(ApplyOne(b.adj, c.in[0], c.in[1], c.in[2]), (std::vector<int>{c.out[0], c.out[1], c.out[2]}));
  }
}

TEST(ColourAdjust, ChecksInOrderAndLeavesNothingBehind) {
  struct Case {
    const char* name;
    int type;
    int32_t reserved, value, gamma;
    int32_t expected;
  } cases[] = {
      {"type 4", 4, 0, 0, 150, 515},
      {"type before values", 4, 1, 51, 99, 515},
      {"reserved word", 1, 1, 0, 150, 513},
      {"value 51", 1, 0, 51, 150, 513},
      {"value -51", 3, 0, -51, 150, 513},
      {"values before gamma", 1, 0, 51, 99, 513},
      {"gamma 99", 7, 0, 0, 99, 514},
      {"gamma 301", 2, 0, 0, 301, 514},
      {"gamma 100", 1, 0, 50, 100, 0},
      {"gamma 300", 1, 0, -50, 300, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    options.Add(kOptionGamma, &c.gamma);
    ColourSetup setup = colour_test::Colour();
    setup.reserved0 = c.reserved;
    setup.offset2 = c.value;
    setup.options = options.list();
    const int live = mordavin::testing::LiveBlockCount();
    ColourAdjustment* adj = reinterpret_cast<ColourAdjustment*>(0x10);
    EXPECT_EQ(ColourAdjustBuild(&setup, c.type, &adj), c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(ColourAdjustFree(adj), 0);
    } else {
      EXPECT_EQ(adj, reinterpret_cast<ColourAdjustment*>(0x10));
    }
    EXPECT_EQ(mordavin::testing::LiveBlockCount(), live);
  }
}

TEST(ColourAdjust, ColourTypesPlaceTheChannels) {
  ColourSetup setup = colour_test::Colour();
  setup.offset1 = 50;  // only the first channel's curve moves
  struct Case {
    int type, stride, first;
  } cases[] = {{1, 3, 0}, {2, 3, 2}, {3, 4, 1}, {7, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Built b;
    ASSERT_EQ(ColourAdjustBuild(&setup, c.type, &b.adj), 0);
    std::vector<uint8_t> px(2 * c.stride, 100);
    ColourAdjustApply(b.adj, 2, px.data(), px.data());
    for (int i = 0; i < 2 * c.stride; ++i) {
      const int in_pixel = i % c.stride;
      const bool is_channel = c.stride == 3 || (c.type == 3 ? in_pixel != 0 : in_pixel != 3);
      const int expected = !is_channel ? 100 : (in_pixel == c.first ? 150 : 100);
      EXPECT_EQ(px[i], expected) << "byte " << i;
    }
  }
}

TEST(ColourAdjust, BrightnessAndContrastCurvesAtTheirWorkedPoints) {
  struct Case {
    int32_t brightness, contrast;
    int at0, at128, at255;
  } cases[] = {
      {50, 0, 0, 218, 255},   // shoulder: the straight part has slope 2
      {-50, 0, 0, 37, 254},   // toe: flat at 0, ends on the line through (256, 256)
      {0, -50, 64, 127, 191}, // flatter around the middle
      {0, 50, 0, 128, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "b " << c.brightness << " t " << c.contrast);
    ColourSetup setup = colour_test::Colour();
    setup.brightness = c.brightness;
    setup.contrast = c.contrast;
    Built b;
    ASSERT_EQ(ColourAdjustBuild(&setup, 1, &b.adj), 0);
    EXPECT_EQ(b.adj->curves[0][0], c.at0);
    EXPECT_EQ(b.adj->curves[0][128], c.at128);
    EXPECT_EQ(b.adj->curves[0][255], c.at255);
    for (int j = 1; j < 256; ++j) EXPECT_GE(b.adj->curves[0][j], b.adj->curves[0][j - 1]) << j;
  }
}

// Brightness +50: u = 10000 / 50 = 200, k = (256 x 100) / 400 = 64, A = 13107200 / (3 x 192^2) = 118.
// The cubic part 256 + 118 (j - 256)^3 / 6553600 (truncated toward 0) is 256
// from j = 208 up (at 208: -110592 x 118 / 6553600 = -1.99, so -1, 255 after
// the clamp; at 207: -2, 254), so entries 208-255 are 255 before smoothing.
// The smoothing from entry 1 up leaves 254 wherever the entry before is at
// most 254 ((254 + 255 + 255) / 3 = 254, and (x + 510) / 3 reaches 254
// within a few entries from any x), and entry 207 is at most
// (255 + 254 + 255) / 3 = 254: entries 208-253 are 254. Entries 254 and 255
// are not smoothed and keep 255.
TEST(ColourAdjust, SmoothingStopsAtEntry253) {
  ColourSetup setup = colour_test::Colour();
  setup.brightness = 50;
  Built b;
  ASSERT_EQ(ColourAdjustBuild(&setup, 1, &b.adj), 0);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    for (int j = 208; j <= 253; ++j) EXPECT_EQ(b.adj->curves[k][j], 254) << j;
    EXPECT_EQ(b.adj->curves[k][254], 255);
    EXPECT_EQ(b.adj->curves[k][255], 255);
  }
}

// Runs of curve entries worked by hand from the rules (steps 5 to 9), each
// entry from the smoothed one before it and the unsmoothed ones at and after
// it: e[j] = (e[j-1] + c[j] + c[j+1]) / 3, with c the curve before smoothing.
// Each run crosses a place where a misread rule shows: where the smoothing
// starts, a knee of the brightness or contrast curve, the branch chosen by
// the index, the truncation of a negative cubic part toward zero.
TEST(ColourAdjust, CommonCurveAtHandWorkedEntries) {
  struct Case {
    const char* what;
    int32_t brightness, contrast, offset1;
    int first;  // the run's first entry
    std::vector<int32_t> entries;
  };
  const std::vector<int32_t> zeros(154, 0);
  std::vector<int32_t> branch_by_index = zeros;
  branch_by_index.insert(branch_by_index.end(), {2, 5, 7, 10, 13});
  const Case cases[] = {
      // Contrast -30: c[j] = (70 (j - 128) + 12800) / 100 = 38, 39, 39, 40, 41
      // for j = 0..4. Entry 0 is kept; entry 1 = (38 + 39 + 39) / 3 = 38 (39
      // if the smoothing began at 2), 2: (38 + 39 + 40) / 3 = 39, 3: (39 +
      // 40 + 41) / 3 = 40, 4: (40 + 41 + 41) / 3 = 40. Entries 254 and 255,
      // (70 x 126 + 12800) / 100 and (70 x 127 + 12800) / 100, keep 216.
      {"contrast -30, the start", 0, -30, 0, 0, {38, 38, 39, 40, 40}},
      {"contrast -30, the kept end", 0, -30, 0, 254, {216, 216}},
      // Brightness +50: u = 200, k = 64, A = 13107200 / (3 x 192^2) = 118.
      // Below k c[j] = 2j, which the smoothing keeps (e[j] = (2j - 2 + 2j +
      // 2j + 2) / 3). From k the cubic part, 256 + 118 (j - 256)^3 / 6553600
      // truncated toward 0: c = 129, 131, 133, 135 at 64..67 (at 64:
      // -835190784 / 6553600 = -127.4). e63 = (124 + 126 + 129) / 3 = 126,
      // e64 = (126 + 129 + 131) / 3 = 128, e65 = (128 + 131 + 133) / 3 = 130,
      // e66 = (130 + 133 + 135) / 3 = 132.
      {"brightness +50 across its knee", 50, 0, 0, 61, {122, 124, 126, 128, 130, 132}},
      // Brightness +1: u = 101, k = 256 x 199 / 202 = 252, A = 6619136 / 48 =
      // 137898. c[251] = 101 x 251 / 100 = 253; c[252] = 256 + 137898 x (-64) /
      // 6553600 = 256 - 1.35 = 255 (254 with the quotient rounded down, or on
      // the straight part: 254); c[253] = 256 - 0.57 = 255 after the clamp.
      // The smoothed entry 250 is 251, one behind c[250] = 252 (a lag the
      // smoothing takes where the curve steps from 99 to 101 at j = 100): e251 = (251 + 253 + 255) / 3 = 253, e252 =
      // (253 + 255 + 255) / 3 = 254, e253 = (254 + 255 + 255) / 3 = 254.
      {"brightness +1, its knee at 252", 1, 0, 0, 250, {251, 253, 254, 254, 255, 255}},
      // Contrast +50: u = 200, v = 96, w = 160, A = 13107200 / (3 x 96^2) =
      // 474. With the first channel's offset -50 the curve is 0 up to j = 89
      // (474 x 89^3 / 6553600 = 50.99), then the cubic part less 50: 2, 4, 6,
      // 8, 10, 12 at 90..95 (62.01 at 95); from v the straight part 2j - 128
      // less 50: 14, 16, 18 at 96..98 (the cubic part would give 63.99, 13 at
      // 96). The smoothing keeps this line: e89 = (0 + 0 + 2) / 3 = 0, e90 =
      // (0 + 2 + 4) / 3 = 2, ..., e96 = (12 + 14 + 16) / 3 = 14.
      {"contrast +50 across its lower knee", 0, 50, -50, 88, {0, 0, 2, 4, 6, 8, 10, 12, 14, 16}},
      // Brightness -50 then contrast +50, the contrast branch chosen by the
      // index. Brightness: u = 200, k = 192, A = 118: b[j] = 118 j^3 / 6553600
      // below 192, at most 15 below 96, 64 at 153 (64.49), then 65, 67, 68,
      // 69, 71, 72 at 154..159. Contrast below v = 96: 474 b^3 / 6553600 = 0
      // (474 x 15^3 = 1599750); from 96 to w = 160: 2b - 128, 0 after the
      // clamp up to j = 153, then 2, 6, 8, 10, 14, 16. Smoothed: 0 up to 153,
      // e154 = (0 + 2 + 6) / 3 = 2, e155 = (2 + 6 + 8) / 3 = 5, e156 = (5 + 8
      // + 10) / 3 = 7, e157 = (7 + 10 + 14) / 3 = 10, e158 = (10 + 14 + 16) /
      // 3 = 13. Chosen by the value instead, every b below 96 would take the
      // cubic part, 1 from j = 112 (474 x 25^3 / 6553600 = 1.13).
      {"brightness -50 and contrast +50", -50, 50, 0, 0, branch_by_index},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ColourSetup setup = colour_test::Colour();
    setup.brightness = c.brightness;
    setup.contrast = c.contrast;
    setup.offset1 = c.offset1;
    Built b;
    ASSERT_EQ(ColourAdjustBuild(&setup, 1, &b.adj), 0);
    // The offset moves the first curve only; the others are the common one.
    for (int k = 0; k < (c.offset1 == 0 ? 3 : 1); ++k) {
      for (size_t i = 0; i < c.entries.size(); ++i) {
        const int j = c.first + static_cast<int>(i);
        if (b.adj->curves[k][j] != c.entries[i]) {
          ADD_FAILURE() << "curve " << k << " entry " << j << ": " << b.adj->curves[k][j] << ", worked "
                        << c.entries[i] << " (the first that differs)";
          break;
        }
      }
    }
  }
}

TEST(ColourAdjust, GammaAddsThePowerCurveDifference) {
  const int32_t gamma = 220;
  Options options;
  options.Add(kOptionGamma, &gamma);
  ColourSetup setup = colour_test::Colour();
  setup.options = options.list();
  Built b;
  ASSERT_EQ(ColourAdjustBuild(&setup, 1, &b.adj), 0);
  // Before smoothing entry j is j + P(j, 220) - P(j, 150); the ends are kept.
  EXPECT_EQ(b.adj->curves[0][255], 255);
  EXPECT_EQ(b.adj->curves[0][254], 254 + PowerCurveLevel(254, 220) - PowerCurveLevel(254, 150));
  EXPECT_LT(b.adj->curves[0][128], 128);
}

TEST(ColourAdjust, ToneTableComposesAfterTheCurves) {
  std::vector<uint8_t> plain(768), tuna(104 + 768, 0), tuna_zero(768, 0);
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 256; ++j) plain[k * 256 + j] = static_cast<uint8_t>(k == 1 ? 255 - j : j / 2);
  std::memcpy(tuna.data(), "TUNA", 4);
  tuna[100] = 104;
  std::memcpy(tuna.data() + 104, plain.data(), 768);
  // "TUNA" with 0 at offset 100: the tables start at the very first byte.
  std::memcpy(tuna_zero.data(), plain.data(), 768);
  std::memcpy(tuna_zero.data(), "TUNA", 4);
  std::memset(tuna_zero.data() + 100, 0, 4);
  for (const std::vector<uint8_t>* bytes : {&plain, &tuna}) {
    const colour_test::FileBlock block(*bytes);
    Options options;
    options.Add(kOptionToneTable, block.data());
    ColourSetup setup = colour_test::Colour();
    setup.options = options.list();
    Built b;
    ASSERT_EQ(ColourAdjustBuild(&setup, 1, &b.adj), 0);
    EXPECT_EQ(ApplyOne(b.adj, 200, 200, 100), (std::vector<int>{100, 55, 50}));
  }
  const colour_test::FileBlock zero_block(tuna_zero);
  Options options;
  options.Add(kOptionToneTable, zero_block.data());
  ColourSetup setup = colour_test::Colour();
  setup.options = options.list();
  Built b;
  ASSERT_EQ(ColourAdjustBuild(&setup, 1, &b.adj), 0);
  EXPECT_EQ(b.adj->curves[0][0], 'T') << "entry 0 of curve 1 reads byte 0 of the block";
  EXPECT_EQ(b.adj->curves[1][0], 255);
}

TEST(ColourAdjust, ApplyWithoutObjectGives258) { EXPECT_EQ(ColourAdjustApply(nullptr, 1, nullptr, nullptr), 258); }

}  // namespace

namespace {

TEST(FindSetupOption, FirstEntryWithTheTagWins) {
  const int32_t a = 1, b = 2;
  Options options;
  options.Add(kOptionToneTable, &b);
  options.Add(kOptionGamma, &a);
  options.Add(kOptionGamma, &b);
  EXPECT_EQ(mordavin::FindSetupOption(kOptionGamma, options.list()), &a);
  EXPECT_EQ(mordavin::FindSetupOption(kOptionToneCurves, options.list()), nullptr);
  for (int32_t count : {0, -1}) {
    options.count = count;
    EXPECT_EQ(mordavin::FindSetupOption(kOptionToneTable, options.list()), nullptr) << count;
  }
}

}  // namespace
