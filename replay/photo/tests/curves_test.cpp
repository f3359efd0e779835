// Correction curves: gamma table, splines, balance, shadow, memory colours
// and the saturation and sharpness scalars.
#include <gtest/gtest.h>

#include <cmath>

#include "curves.h"
#include "fixed_log.h"
#include "photo_fixtures.h"
#include "platform/testing.h"

namespace photo {
namespace {

using testing::Settings;

TEST(GammaLut, WorkedEntriesAndThePowerLaw) {
  struct Case {
    int32_t percent;
    int index, value;
  } const cases[] = {{70, 1, 5}, {70, 60, 93}, {120, 60, 45}, {100, 60, 60}, {100, 1, 1}, {100, 254, 254}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.percent << "% entry " << c.index);
    uint8_t lut[256];
    // The exponent is passed in 2048ths: 70% is 143360 / 100 = 1433. Below 2048 the curve
    // brightens, entry 60 going to 93; above it the curve darkens, 60 going to 45 at 120%.
    BuildGammaLut(c.percent * 2048 / 100, lut);
    EXPECT_EQ(lut[c.index], c.value);
  }
  for (int32_t percent : {70, 85, 100, 112, 120}) {
    SCOPED_TRACE(percent);
    uint8_t lut[256];
    const int32_t a = percent * 2048 / 100;
    BuildGammaLut(a, lut);
    EXPECT_EQ(lut[0], 0);
    EXPECT_EQ(lut[255], 255);
    for (int i = 1; i < 255; ++i) {
      // Neighbours may be equal but must not fall; the check after this one allows one level of
      // distance from the floating-point law.
      ASSERT_GE(lut[i], lut[i - 1]) << i;
      const double law = std::round(255.3 * std::pow(i / 255.0, a / 2048.0));
      ASSERT_LE(std::abs(lut[i] - law), 1.0) << i;
    }
  }
}

// The curve at its middle knot x, the end of the first segment: the slope is
// truncated before it is multiplied back, so the knot is met exactly only
// where x divides y * 1 000 000, and one below otherwise.
int KnotValue(int64_t x, int64_t y) { return static_cast<int>(x * (y * 1000000 / x) / 1000000); }

TEST(Spline, PassesThroughItsKnots) {
  const Spline curves[] = {
      MakeSpline({{0, 0}, {192, 182}, {255, 255}}),
      MakeSpline({{0, 0}, {64, 60}, {192, 196}, {255, 255}}),
      MakeSpline({{0, 0}, {64, 120}, {255, 255}}),
  };
  for (const Spline& s : curves)
    for (int k = 0; k < s.n; ++k) {
      // Knot heights are held in millionths. The curve may land one level below a knot but not
      // above it, because truncation only loses.
      EXPECT_LE(SplineEval(s, s.x[k]), s.y[k] / 1000000) << k;
      EXPECT_GE(SplineEval(s, s.x[k]), s.y[k] / 1000000 - 1) << k;
    }
  EXPECT_EQ(SplineEval(curves[0], 192), KnotValue(192, 182));
  // 182 000 000 / 192 truncates to 947 916, and 192 times that is 181 999 872, which gives 181.
  // For the third curve 120 000 000 / 64 = 1 875 000 is exact, so its knot is met.
  EXPECT_EQ(SplineEval(curves[0], 192), 181);
  EXPECT_EQ(SplineEval(curves[2], 64), 120);
  const Spline line = MakeSpline({{0, 0}, {64, 64}, {192, 192}, {255, 255}});
  for (int v = 0; v <= 255; ++v) ASSERT_EQ(SplineEval(line, v), v);
}

// Results of an analysis that leave the base curves the identity: gain 1.0,
// no offset, neutral means, the key at its target, no S-curve.
AnalysisResults NeutralResults() {
  AnalysisResults r{};
  for (int c = 0; c < 4; ++c) {
    // Gains are in 256ths, so 256 is 1.0.
    r.word[kGain + c] = 256;
    r.word[kMeans + c] = 128;
  }
  r.word[kKey] = 102;
  // The smallest spread that adds no shadow curve; 63 already bends the base curves.
  r.word[kSpread] = 64;
  // Must not be 0, or ComputeCurves fails with 1.
  r.word[kEdgePoint] = 10;
  r.word[kEdgePercentage] = 5;
  return r;
}

// Holds what ComputeCurves reads and writes. The constructor derives the parameters from the
// settings; a test then changes single words of the neutral results before calling Compute, so
// that one cause shows at a time. The destructor frees the tables, also after a Compute that
// failed.
struct Curves {
  CurveSet set{};
  CorrectionParams params{};
  CurveParams cp{};
  AnalysisGrid grid{};
  AnalysisResults results = NeutralResults();

  explicit Curves(const CorrectionSettings& s) {
    DeriveAll(s, &params, &cp);
    grid.width = 600;
    grid.height = 400;
  }
  ~Curves() { FreeCurves(&set); }
  int32_t Compute() { return ComputeCurves(grid, &results, &set, params, &cp); }
  int At(int set_index, int channel, int j) const { return set.table[set_index][channel][j]; }
};

TEST(ComputeCurves, NeutralResultsGiveTheIdentity) {
  Curves c(Settings(1, 1, -1));
  ASSERT_EQ(c.Compute(), 0);
  EXPECT_EQ(c.cp.gamma_percent, 100);
  for (int ch = 0; ch < 3; ++ch)
    for (int j = 0; j < 256; ++j) ASSERT_EQ(c.At(kBaseCurves, ch, j), j) << ch << " " << j;
}

// At key 102, tones 0, 1 and 2 give 85, 100 and 112. At tone 1 a dark key of 26 gives 70, which
// brightens, and 255 gives 120, which darkens. Keys of 0 and below give 70 instead of failing.
TEST(ComputeCurves, GammaFollowsTheKey) {
  struct Case {
    int32_t tone, key, gamma;
  } const cases[] = {{1, 102, 100}, {0, 102, 85}, {2, 102, 112}, {1, 26, 70}, {1, 255, 120}, {1, 0, 70}, {1, -5, 70}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "tone " << k.tone << " key " << k.key);
    Curves c(Settings(1, k.tone, -1));
    c.results.word[kKey] = k.key;
    ASSERT_EQ(c.Compute(), 0);
    EXPECT_EQ(c.cp.gamma_percent, k.gamma);
  }
}

// A channel's shift at knot 192 is half the distance of its mean from the neutral 128, with the
// sign turned: 148 gives (128 - 148) / 2 = -10, and 48 gives +40, held at 32. Tones 3 and 4 ignore
// the means 10 and 250 and use a fixed tint or none.
TEST(ComputeCurves, BalanceShiftsAndTint) {
  struct Case {
    const char* name;
    int32_t tone;
    int32_t red_mean, blue_mean;
    int red192, green192, blue192;
  } const cases[] = {
      {"red 20 above: -10", 1, 148, 128, 182, 192, 192},
      {"red 80 below: +40 capped to 32", 1, 48, 128, 224, 192, 192},
      {"blue 40 below: +20", 1, 128, 88, 192, 192, 212},
      {"tinted monochrome: +25, -25", 3, 10, 250, 217, 192, 167},
      {"neutral monochrome", 4, 10, 250, 192, 192, 192},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Curves c(Settings(1, k.tone, -1));
    c.results.word[kMeans + 1] = k.red_mean;
    c.results.word[kMeans + 3] = k.blue_mean;
    ASSERT_EQ(c.Compute(), 0);
    EXPECT_EQ(c.At(kBaseCurves, 0, 192), KnotValue(192, k.red192));
    EXPECT_EQ(c.At(kBaseCurves, 1, 192), KnotValue(192, k.green192));
    EXPECT_EQ(c.At(kBaseCurves, 2, 192), KnotValue(192, k.blue192));
  }
}

// The shifts fit the square root of what the spread lacks to 64, taken off at knot 64 and added at
// knot 192: spread 60 lacks 4, so the knots move by 2, to 62 and 194. From 64 up nothing moves.
TEST(ComputeCurves, ShadowCurveForANarrowSpread) {
  struct Case {
    int32_t spread;
    int at64, at192;
  } const cases[] = {{63, 63, 193}, {60, 62, 194}, {0, 56, 200}, {64, 64, 192}, {100, 64, 192}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.spread);
    Curves c(Settings(1, 1, -1));
    c.results.word[kSpread] = k.spread;
    ASSERT_EQ(c.Compute(), 0);
    EXPECT_EQ(c.At(kBaseCurves, 1, 64), k.at64);
    EXPECT_EQ(c.At(kBaseCurves, 1, 192), k.at192);
  }
}

TEST(ComputeCurves, MemoryColourSetsFollowTheBase) {
  Curves c(Settings(1, 1, -1, 0, 0, 7));
  const int32_t skin[4] = {200, 200, 170, 160}, sky[4] = {150, 90, 140, 200}, green[4] = {90, 60, 120, 50};
  for (int i = 0; i < 4; ++i) {
    c.results.word[kSkinMeans + i] = skin[i];
    c.results.word[kSkyMeans + i] = sky[i];
    c.results.word[kGreenMeans + i] = green[i];
  }
  ASSERT_EQ(c.Compute(), 0);
  // The knot moves part of the way from the measured mean to a target colour: a third for skin, a
  // sixth for sky and foliage. Skin red rises by (230 - 200) / 3 = 10, from 192 to 202. Entry 0 of
  // each group of means plays no part in these numbers.
  struct Expect {
    int set, knot;
    int delta[3];
  } const expected[] = {
      {kSkinCurves, 192, {(230 - 200) / 3, (191 - 170) / 3, (184 - 160) / 3}},
      {kSkyCurves, 192, {-(90 / 6), (32 - 140) / 6, (128 - 200) / 6}},
      {kFoliageCurves, 64, {-(60 / 6), (192 - 120) / 6, (32 - 50) / 6}},
  };
  for (const Expect& e : expected)
    for (int ch = 0; ch < 3; ++ch) {
      SCOPED_TRACE(::testing::Message() << "set " << e.set << " channel " << ch);
      EXPECT_EQ(c.At(e.set, ch, e.knot), KnotValue(e.knot, e.knot + e.delta[ch]));
      EXPECT_EQ(c.At(e.set, ch, 0), 0);
      EXPECT_EQ(c.At(e.set, ch, 255), 255);
    }
}

TEST(ComputeCurves, SaturationBoostAndSharpness) {
  // The gain is in 256ths, so 512 doubles and 128 halves; it drops to 128 when the edge point is
  // high or the edge percentage is 0. Of these mean saturations only 100 earns a boost: 0, 60 and
  // 200 give none.
  struct Case {
    const char* name;
    CorrectionSettings settings;
    int32_t mean_saturation, edge_percentage, edge_point;
    int32_t boost, gain, threshold;
  } const cases[] = {
      // 1024 / 10 = 102, times 400 >> 10 = 39, times 3 / 5 = 23, capped to 20
      {"low saturation", Settings(1, 1, -1), 60, 5, 10, 0, 512, 20},
      {"saturation 100, target 128", Settings(1, 1, -1), 100, 5, 10, 35, 512, 20},
      {"saturation above the target", Settings(1, 1, -1), 200, 5, 10, 0, 512, 20},
      {"weak edges", Settings(1, 1, -1), 0, 5, 200, 0, 128, 20},
      {"no edges", Settings(1, 1, -1), 0, 0, 10, 0, 128, 20},
      {"sharp picture, level 10", Settings(1, 1, 0, 10), 0, 50, 5, 0, 512, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Curves c(k.settings);
    c.results.word[kMeanSaturation] = k.mean_saturation;
    c.results.word[kEdgePercentage] = k.edge_percentage;
    c.results.word[kEdgePoint] = k.edge_point;
    ASSERT_EQ(c.Compute(), 0);
    EXPECT_EQ(c.set.saturation_boost, k.boost);
    EXPECT_EQ(c.set.sharpen_gain, k.gain);
    EXPECT_EQ(c.set.sharpen_threshold, k.threshold);
  }
}

TEST(ComputeCurves, FailuresLeaveNothingAllocated) {
  const size_t baseline = LiveBlockCount();
  {
    Curves c(Settings(1, 1, -1));
    c.results.word[kEdgePoint] = 0;
    EXPECT_EQ(c.Compute(), 1);
  }
  EXPECT_EQ(LiveBlockCount(), baseline);
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "allocations fail on demand only in our own layer";
  for (unsigned nth : {1u, 5u, 12u}) {
    SCOPED_TRACE(nth);
    Curves c(Settings(1, 1, -1));
    // Set after the constructor, so that the count starts with what Compute allocates. A later
    // failure leaves earlier blocks to give back.
    platform::testing::FailAllocation(nth);
    EXPECT_EQ(c.Compute(), 1);
    platform::testing::ClearFailures();
    // c is still alive here and its destructor has not run, so ComputeCurves itself must have
    // freed what it took.
    EXPECT_EQ(LiveBlockCount(), baseline);
  }
}

}  // namespace
}  // namespace photo
