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

// A grey ramp, each line 10, 12, ..., 208 (100 samples, step 1): grey, so
// Y = the value, S = 0 and no sample is saturated; the values above 128 (130
// .. 208, 40 samples a line) are neutral; only the first sample of a line
// steps by more than 2 (15), so it alone is an edge and, in the simple
// variant, a key sample.
Picture Ramp(int32_t lines, uint32_t layout = 2) {
  Picture p(Format(100, lines, layout), 0);
  for (int32_t y = 0; y < lines; ++y)
    for (int32_t x = 0; x < 100; ++x) {
      const uint8_t v = static_cast<uint8_t>(10 + 2 * x);
      p.SetRgb(x, y, v, v, v);
    }
  return p;
}

// The results of the ramp, worked by hand with output black 0, white 255 and
// both point divisors 500:
//   black = first bin above 100 / 500 = 0: 10; white = 208, raised to 230;
//   gain = (255 << 8) / 220 = 296, at most 293; offset = (10 x 293) >> 8 = 11;
//   means: neutral mean (130 + 208) / 2 = 169 -> ((293 x 169) >> 8) - 11 = 182;
//   edge point 15 (the one edge bin), edge percentage 1 x 100 / 100 = 1.
// Simple variant: key mean 10 -> key (10 x 293) / 256 - 11 = 0;
//   var = sum ((j - 10)^2 / 10) = 131300, sd = ISqrt(1313 x 10) = 114,
//   spread = (114 x 293) >> 8 = 130.
// Region variant: every sample is a key sample, key mean 10900 / 100 = 109;
//   var = 33280, sd = ISqrt(332 x 10) = 57, spread = (57 x 293) >> 8 = 65.
// Building the curves then writes the sharpness scalars back: edge point
// (293 x 15) >> 8 = 17, edge percentage (293 x 1) >> 8 = 1.
void ExpectRampResults(const AnalysisResults& results, bool regions, bool curves_built = false) {
  const int32_t* w = results.word;
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(w[kGain + c], 293);
    EXPECT_EQ(w[kOffset + c], 11);
    EXPECT_EQ(w[kMeans + c], 182);
  }
  EXPECT_EQ(w[kBlackPoint], 10);
  EXPECT_EQ(w[kWhitePoint], 230);
  EXPECT_EQ(w[kSpread], regions ? 65 : 130);
  EXPECT_EQ(w[kEdgePoint], curves_built ? 17 : 15);
  EXPECT_EQ(w[kEdgePercentage], 1);
  EXPECT_EQ(w[kMeanSaturation], 0);
  if (!regions) {
    EXPECT_EQ(w[kKey], 0);
  }
}

TEST(Analysis, AcceptsARampWithTheWorkedResults) {
  for (bool regions : {false, true}) {
    SCOPED_TRACE(regions ? "regions" : "simple");
    Picture p = Ramp(1);
    Analysed a;
    a.Feed(p, regions);
    EXPECT_EQ(a.st->main_count[0], 100u);
    EXPECT_EQ(a.st->edge_count, 1u);
    EXPECT_EQ(a.st->key_count, regions ? 100u : 1u);
    ASSERT_EQ(a.Finish(regions), 0);
    ExpectRampResults(a.results, regions);
    EXPECT_EQ(a.params.flags & kFlagSaturationBoost, 0) << "no saturated sample";
  }
  // A noisy photograph is accepted too.
  for (bool regions : {false, true}) {
    Picture p = Photo(200, 120, 9);
    Analysed a;
    a.Feed(p, regions);
    EXPECT_EQ(a.Finish(regions), 0);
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

// Through the calls: the ramp fed as two pieces, top-down and bottom-up,
// gives the worked results (each line counted twice: every count doubles,
// every mean and point stays); an accepted image is corrected when the
// engine has its curves, and renders as it is when it has not.
TEST(Analysis, RampThroughTheCallsGivesTheWorkedResults) {
  for (uint32_t layout : {2u, 2u | kLayoutBottomUp}) {
    SCOPED_TRACE(layout);
    Picture p = Ramp(2, layout);
    Session session;
    ASSERT_EQ(session.Open(Settings(1, 0, -1)), 0);
    ASSERT_EQ(session.Create(), 0);
    ASSERT_EQ(session.Setup(0, p.format, p.format, 720), 0);
    Picture top = Ramp(1, layout), bottom = Ramp(1, layout);
    ASSERT_EQ(CorrectionAnalyzeBand(session.context, 0, 0, &top.format, top.bits(), 0), 0);
    ASSERT_EQ(CorrectionAnalyzeBand(session.context, 0, 1, &bottom.format, bottom.bits(), 1), 0);
    ExpectRampResults(session.context->results, false, PHOTO_HAVE_CURVES != 0);
    ASSERT_EQ(CorrectionPutBand(session.context, 0, 0, &p.format, p.bits()), 0);
    Picture out(p.format, 0);
    ASSERT_EQ(CorrectionRenderRect(session.context, 0, 0, 100, 2, &out.format, out.bits(), 0, 0), 0);
#if PHOTO_HAVE_CURVES
    EXPECT_EQ(session.context->correction_on, 1);
    EXPECT_NE(std::memcmp(out.bits(), p.bits(), p.Bytes()), 0);
#else
    EXPECT_EQ(session.context->correction_on, 0);
    EXPECT_EQ(std::memcmp(out.bits(), p.bits(), p.Bytes()), 0);
#endif
  }
}

// A piece whose format does not agree with itself (layout code and bits per
// pixel) or whose lines cannot hold its width is refused with 11 before any
// line is read: by the analysis feed (which then has not started) and by the
// band store (which records nothing, so the render stays white).
TEST(Analysis, PiecesThatDoNotFitTheirLinesAreRefused) {
  Picture image = Ramp(2);
  struct Case {
    const char* name;
    ImageFormat piece;
    bool analysis_refuses;  // the band store refuses every case
  } const cases[] = {
      {"no layout code", {100, 2, 24, 3, 300, {0, 0, 0}}, true},
      {"32 bits for a 3-byte layout", {100, 2, 32, 2, 400, {0, 0, 0}}, true},
      {"24 bits for a 4-byte layout", {100, 2, 24, 8, 400, {0, 0, 0}}, true},
      {"lines a byte short of the width", {100, 2, 24, 2, 299, {0, 0, 0}}, true},
      {"negative line length", {100, 2, 24, 2 | kLayoutBottomUp, -300, {0, 0, 0}}, true},
      {"4-byte pixels in a 3-byte image", {75, 2, 32, 8, 300, {0, 0, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    ASSERT_EQ(session.Open(Settings(1, 0, -1)), 0);
    ASSERT_EQ(session.Create(), 0);
    ASSERT_EQ(session.Setup(0, image.format, image.format, 720), 0);
    // The bytes are enough for every case, so only the check can refuse.
    std::vector<uint8_t> bits(1024, 0x80);
    EXPECT_EQ(CorrectionAnalyzeBand(session.context, 0, 0, &c.piece, bits.data(), 1),
              c.analysis_refuses ? kBadArgument : kCorrectionOk);
    if (c.analysis_refuses) {
      EXPECT_EQ(session.context->statistics, nullptr) << "the analysis has not started";
      ASSERT_EQ(CorrectionAnalyzeBand(session.context, 0, 0, &image.format, image.bits(), 1), kCorrectionOk);
    }
    EXPECT_EQ(CorrectionPutBand(session.context, 0, 0, &c.piece, bits.data()), kBadArgument);
    Picture out(image.format, 0);
    ASSERT_EQ(CorrectionRenderRect(session.context, 0, 0, 100, 2, &out.format, out.bits(), 0, 0), kCorrectionOk);
    for (int32_t x = 0; x < 100; x += 33) {
      uint8_t rgb[3];
      out.Rgb(x, 0, rgb);
      EXPECT_EQ(rgb[0], 255) << "nothing was recorded: white at " << x;
    }
  }
}

}  // namespace
}  // namespace photo
