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

// A model of the common curve written from the rules (steps 5 to 9 without
// gamma, offsets or tone table), for every brightness and for contrasts on
// both sides: every entry of the built curves must be its. It pins where the
// brightness and contrast branches meet (the knee at k for brightness, v and
// w for contrast), which the worked points at 0, 128 and 255 do not.
// For example brightness -30: u = 142, k = 768 x 42 / 284 = 113, so entry 113
// is on the straight part, (142 (113 - 256) + 25600) / 100 = 52, where the
// cubic part would give 242 x 113^3 / 6553600 = 53.
int64_t Truncated(int64_t a, int64_t b) { return a / b; }  // C++ division truncates toward zero

std::vector<int32_t> ModelCurve(int32_t brightness, int32_t contrast) {
  std::vector<int64_t> L(256);
  for (int j = 0; j < 256; ++j) L[j] = j;
  auto clamp = [&] {
    for (int64_t& v : L) v = v < 0 ? 0 : (v > 255 ? 255 : v);
  };
  if (brightness > 0) {
    const int64_t u = 10000 / (100 - brightness), k = (256 * (300 - u)) / (2 * u);
    const int64_t A = (65536 * u) / (3 * (k - 256) * (k - 256));
    for (int j = 0; j < 256; ++j) {
      const int64_t x = L[j];
      L[j] = j < k ? Truncated(u * x, 100) : 256 + Truncated(A * (x - 256) * (x - 256) * (x - 256), 6553600);
    }
    clamp();
  } else if (brightness < 0) {
    const int64_t u = 10000 / (brightness + 100), k = (768 * (u - 100)) / (2 * u);
    const int64_t A = (65536 * u) / (3 * k * k);
    for (int j = 0; j < 256; ++j) {
      const int64_t x = L[j];
      L[j] = j < k ? Truncated(A * x * x * x, 6553600) : Truncated(u * (x - 256) + 25600, 100);
    }
    clamp();
  }
  if (contrast < 0) {
    for (int j = 0; j < 256; ++j) L[j] = Truncated((contrast + 100) * (L[j] - 128) + 12800, 100);
    clamp();
  } else if (contrast > 0) {
    const int64_t u = 10000 / (100 - contrast), v = (384 * (u - 100)) / (2 * u), w = (128 * (u + 300)) / (2 * u);
    const int64_t A = (65536 * u) / (3 * v * v), B = (65536 * u) / (3 * (w - 256) * (w - 256));
    for (int j = 0; j < 256; ++j) {
      const int64_t x = L[j];
      if (j < v) {
        L[j] = Truncated(A * x * x * x, 6553600);
      } else if (j < w) {
        L[j] = Truncated(u * (x - 128) + 12800, 100);
      } else {
        L[j] = 256 + Truncated(B * (x - 256) * (x - 256) * (x - 256), 6553600);
      }
    }
    clamp();
  }
  for (int j = 1; j <= 253; ++j) L[j] = (L[j - 1] + L[j] + L[j + 1]) / 3;
  return std::vector<int32_t>(L.begin(), L.end());
}

TEST(ColourAdjust, CommonCurveEqualsTheRulesAtEveryEntry) {
  std::vector<std::pair<int32_t, int32_t>> settings;
  for (int32_t b = -50; b <= 50; ++b) settings.push_back({b, 0});
  for (int32_t t : {-50, -20, -1, 1, 20, 37, 50}) settings.push_back({0, t});
  for (const auto& [brightness, contrast] : settings) {
    SCOPED_TRACE(testing::Message() << "b " << brightness << " t " << contrast);
    ColourSetup setup = colour_test::Colour();
    setup.brightness = brightness;
    setup.contrast = contrast;
    Built b;
    ASSERT_EQ(ColourAdjustBuild(&setup, 1, &b.adj), 0);
    const std::vector<int32_t> want = ModelCurve(brightness, contrast);
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 256; ++j) ASSERT_EQ(b.adj->curves[k][j], want[j]) << "curve " << k << " entry " << j;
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
