// Image analysis: the grid, the per-sample rules and the end of the analysis.
#include <gtest/gtest.h>

#include <random>

#include "analysis.h"
#include "context.h"
#include "photo_fixtures.h"

namespace photo {
namespace {

using testing::Format;
using testing::Picture;
using testing::Session;
using testing::Settings;

TEST(AnalysisGrid, StepBoundsAndOrientation) {
  struct Case {
    int32_t w, h;
    int32_t step, x_cell, y_cell, xc, yc, portrait;
  } const cases[] = {
      {600, 400, 1, 120, 80, 300, 200, 0},
      {2500, 3000, 3, 166, 200, 416, 500, 1},
      {999, 999, 1, 199, 199, 499, 499, 1},
      {1000, 5000, 2, 100, 500, 250, 1250, 1},
      {4, 3, 1, 0, 0, 2, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
    AnalysisGrid g{};
    g.width = c.w;
    g.height = c.h;
    InitAnalysisGrid(&g);
    EXPECT_EQ(g.step, c.step);
    for (int i = 0; i <= 5; ++i) {
      EXPECT_EQ(g.xb[i], i * c.x_cell);
      EXPECT_EQ(g.yb[i], i * c.y_cell);
    }
    EXPECT_EQ(g.xc, c.xc);
    EXPECT_EQ(g.yc, c.yc);
    EXPECT_EQ(g.portrait, c.portrait);
  }
}

TEST(AnalysisGrid, Regions) {
  AnalysisGrid g{};
  g.width = 600;
  g.height = 400;
  InitAnalysisGrid(&g);
  struct Case {
    int32_t l, m, region;
  } const cases[] = {
      {121, 300, 1}, {300, 300, 2}, {478, 300, 3}, {121, 200, 4}, {300, 200, 5}, {478, 200, 6},
      {300, 81, 7},  {121, 81, 8},  {478, 81, 9},  {120, 300, 10}, {480, 300, 11}, {0, 0, 12}, {599, 199, 13},
      {299, 200, 5}, {300, 80, 13}, {120, 200, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.l << "," << c.m);
    EXPECT_EQ(RegionOf(g, c.l, c.m), c.region);
  }
}

TEST(AnalysisHelpers, HueSaturationAndSquareRoot) {
  struct Colour {
    int32_t r, g, b, hue, saturation;
  } const colours[] = {
      {255, 0, 0, 0, 256},   {0, 255, 0, 120, 256}, {0, 0, 255, 240, 256}, {255, 0, 255, 300, 256},
      {128, 128, 128, -1, 0}, {200, 100, 100, 0, 121}, {100, 150, 50, 90, 128}, {255, 255, 0, 60, 256},
  };
  for (const Colour& c : colours) {
    SCOPED_TRACE(::testing::Message() << c.r << "," << c.g << "," << c.b);
    EXPECT_EQ(Hue(c.r, c.g, c.b), c.hue);
    EXPECT_EQ(Saturation(c.r, c.g, c.b), c.saturation);
  }
  const struct {
    uint32_t a, root;
  } roots[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {15, 3}, {16, 4}, {17, 4}, {2549, 50}, {5000, 70},
               {UINT32_MAX, 65535}};
  for (const auto& r : roots) EXPECT_EQ(ISqrt(r.a), r.root) << r.a;
}

TEST(AnalysisHelpers, HistogramPoints) {
  uint32_t h[256] = {};
  h[10] = 5;
  h[100] = 90;
  h[240] = 5;
  EXPECT_EQ(HistMean(h, 100), (10u * 5 + 100 * 90 + 240 * 5) / 100);
  EXPECT_EQ(HistMean(h, 0), 0u);
  EXPECT_EQ(HistBlackPoint(h, 100, 25), 10);  // 5 > 100 / 25 = 4
  EXPECT_EQ(HistBlackPoint(h, 100, 20), 100);
  EXPECT_EQ(HistWhitePoint(h, 100, 25), 240);
  EXPECT_EQ(HistWhitePoint(h, 100, 20), 100);
  uint32_t empty[256] = {};
  EXPECT_EQ(HistBlackPoint(empty, 0, 500), 0);
  EXPECT_EQ(HistWhitePoint(empty, 0, 500), 255);
}

// Runs a picture through one variant of the analysis, as the feed does for a
// single piece at (0, 0).
struct Analysed {
  Block block{};
  ImageStatistics* st = nullptr;
  AnalysisGrid grid{};
  AnalysisResults results{};
  CorrectionParams params{};
  CurveParams curves{};
  LumaTables luma{};

  explicit Analysed(int32_t memory_colours = 0, int32_t tone = 0) {
    for (uint32_t i = 0; i < 256; ++i) luma.r[i] = 38 * i, luma.g[i] = 76 * i, luma.b[i] = 14 * i;
    CorrectionSettings s = Settings(1, tone, -1, 0, 0, memory_colours);
    DeriveAll(s, &params, &curves);
    EXPECT_EQ(AllocStatistics(&st), 0);
  }
  ~Analysed() { FreeStatistics(st); }
  void Feed(Picture& p, bool regions) {
    grid.width = p.format.width;
    grid.height = p.format.height;
    InitAnalysisGrid(&grid);
    grid.luma = &luma;
    grid.samples = std::max(1, p.format.width / grid.step);
    grid.lines = std::max(1, p.format.height / grid.step);
    std::vector<uint8_t> line(static_cast<size_t>(grid.samples));
    st->line = line.data();
    const ChannelOffsets o = OffsetsFor(p.format.layout & 0xFFFF);
    for (int32_t m = 0; m < grid.lines; ++m) {
      const uint8_t* row = p.bits() + p.Offset(0, m * grid.step);
      (regions ? AnalyzeLineRegions : AnalyzeLine)(grid, st, params, o.r, o.g, o.b, o.bytes_per_pixel, row, m);
    }
    st->line = nullptr;
  }
  int32_t Finish(bool regions) {
    return (regions ? FinishAnalysisRegions : FinishAnalysis)(grid, st, &results, &params, curves);
  }
};

// A gradient with noise: well over 64 grey levels and plenty of edges.
Picture Photo(int32_t w, int32_t h, uint32_t seed) {
  Picture p(Format(w, h, 2), 0);
  std::mt19937 random(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int32_t base = 20 + (200 * x) / w;
      auto noisy = [&](int32_t v) { return static_cast<uint8_t>(std::clamp<int32_t>(v + random() % 21 - 10, 1, 254)); };
      p.SetRgb(x, y, noisy(base + 10), noisy(base), noisy(base - 10 + y % 7));
    }
  return p;
}

Picture Flat(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
  Picture p(Format(w, h, 2), 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) p.SetRgb(x, y, r, g, b);
  return p;
}

TEST(Analysis, RejectsWhatCannotBeCorrected) {
  struct Case {
    const char* name;
    Picture picture;
  } cases[] = {
      {"all white", Flat(40, 30, 255, 255, 255)},
      {"all black", Flat(40, 30, 0, 0, 0)},
      {"one grey", Flat(40, 30, 90, 90, 90)},
      {"sixteen colours", testing::PalettePicture(64, 48, 2, 4)},
  };
  for (auto& c : cases)
    for (bool regions : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (regions ? ", regions" : ""));
      Analysed a;
      a.Feed(c.picture, regions);
      EXPECT_EQ(a.Finish(regions), 1);
    }
}

TEST(Analysis, AcceptsAPhotographAndFillsTheResults) {
  for (bool regions : {false, true}) {
    SCOPED_TRACE(regions ? "regions" : "simple");
    Picture p = Photo(200, 120, 9);
    Analysed a;
    a.Feed(p, regions);
    ASSERT_EQ(a.Finish(regions), 0);
    const int32_t* w = a.results.word;
    EXPECT_LE(w[kBlackPoint], 15);
    EXPECT_GE(w[kWhitePoint], 230);
    EXPECT_GT(w[kGain], 0);
    EXPECT_LE(w[kGain], 293);
    for (int c = 1; c < 4; ++c) EXPECT_EQ(w[kGain + c], w[kGain]);
    EXPECT_EQ(w[kOffset], (w[kBlackPoint] * w[kGain]) >> 8);
    EXPECT_GT(w[kEdgePoint], 4);
    EXPECT_GT(w[kEdgePercentage], 0);
    EXPECT_GT(w[kKey], 0);
  }
}

TEST(Analysis, FirstSampleOfALineIsAStepOf15) {
  Picture p = Flat(5, 3, 90, 90, 90);
  Analysed a;
  a.Feed(p, false);
  EXPECT_EQ(a.st->edge[15], 3u);
  EXPECT_EQ(a.st->edge_count, 3u);
  EXPECT_EQ(a.st->key_count, 3u) << "only the first samples step by more than 2";
  EXPECT_EQ(a.st->main_count[0], 15u);
}

TEST(Analysis, FullySaturatedSamplesCountOnlyInTheSimpleVariant) {
  Picture p = Flat(4, 1, 255, 0, 0);  // Y 75, S 256
  for (bool regions : {false, true}) {
    Analysed a;
    a.Feed(p, regions);
    EXPECT_EQ(a.st->saturated, regions ? 0u : 4u);
    EXPECT_EQ(a.st->key_count, regions ? 4u : 1u);
  }
}

TEST(Analysis, SpikeIsFlattenedBeforeThePointsAreTaken) {
  // A photograph with one grey level over-represented.
  Picture p = Photo(200, 100, 3);
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 200; x += 2) p.SetRgb(x, y, 250, 250, 250);
  Analysed a;
  a.Feed(p, false);
  const uint32_t count = a.st->main_count[0];
  ASSERT_GT(a.st->main[0][250], count / 20);
  ASSERT_EQ(a.Finish(false), 0);
  EXPECT_LE(a.st->main[0][250], count / 20);
  EXPECT_EQ(a.st->main[0][250], (a.st->main[0][249] + a.st->main[0][251]) >> 1);
  EXPECT_LT(a.st->main_count[0], count);
}

TEST(Analysis, RareMemoryColoursClearTheirBit) {
  // Skin: light, moderately saturated, reddish.
  for (int32_t skin_rows : {0, 4}) {
    SCOPED_TRACE(skin_rows);
    Picture p = Photo(100, 100, 5);
    // Its light end is reddish like skin; turned bluish, nothing is.
    for (int32_t y = 0; y < 100; ++y)
      for (int32_t x = 0; x < 100; ++x) {
        uint8_t rgb[3];
        p.Rgb(x, y, rgb);
        p.SetRgb(x, y, rgb[2], rgb[1], rgb[0]);
      }
    for (int32_t y = 0; y < skin_rows; ++y)
      for (int32_t x = 0; x < 100; ++x) p.SetRgb(x, y, 230, 200, 185);
    Analysed a(4);
    a.Feed(p, false);
    ASSERT_EQ(a.Finish(false), 0);
    if (skin_rows == 0) {
      EXPECT_EQ(a.params.memory_colours & 4, 0);
    } else {
      EXPECT_EQ(a.params.memory_colours & 4, 4);
      EXPECT_GT(a.results.word[kSkinMeans + 1], 200);
    }
  }
}

TEST(Analysis, MonochromeUsesTheLuminanceMeanForEveryChannel) {
  Picture p = Photo(120, 80, 8);
  Analysed a(0, 3);
  a.Feed(p, false);
  ASSERT_EQ(a.Finish(false), 0);
  for (int c = 1; c < 4; ++c) EXPECT_EQ(a.results.word[kMeans + c], a.results.word[kMeans]);
}

// Through the calls: an accepted photograph is corrected when the engine has
// its curves, and renders as it is when it has not.
TEST(Analysis, AcceptedPhotographThroughTheCalls) {
  Picture p = Photo(60, 40, 2);
  Session session;
  ASSERT_EQ(session.Open(Settings(1, 0, -1)), 0);
  ASSERT_EQ(session.Create(), 0);
  ASSERT_EQ(session.Setup(0, p.format, p.format, 720), 0);
  Picture top(Format(60, 25, 2), 0), bottom(Format(60, 15, 2), 0);
  std::memcpy(top.bits(), p.bits(), top.Bytes());
  std::memcpy(bottom.bits(), p.bits() + top.Bytes(), bottom.Bytes());
  ASSERT_EQ(CorrectionAnalyzeBand(session.context, 0, 0, &top.format, top.bits(), 0), 0);
  ASSERT_EQ(CorrectionAnalyzeBand(session.context, 0, 25, &bottom.format, bottom.bits(), 1), 0);
  ASSERT_EQ(CorrectionPutBand(session.context, 0, 0, &p.format, p.bits()), 0);
  Picture out(p.format, 0);
  ASSERT_EQ(CorrectionRenderRect(session.context, 0, 0, 60, 40, &out.format, out.bits(), 0, 0), 0);
#if PHOTO_HAVE_CURVES
  EXPECT_EQ(session.context->correction_on, 1);
  EXPECT_NE(std::memcmp(out.bits(), p.bits(), p.Bytes()), 0);
#else
  EXPECT_EQ(session.context->correction_on, 0);
  EXPECT_EQ(std::memcmp(out.bits(), p.bits(), p.Bytes()), 0);
#endif
}

}  // namespace
}  // namespace photo
