/*
 * Measures a picture from a grid of samples and turns the counts into the numbers a tone
 * correction works with. InitAnalysisGrid fixes the sampling step and the region borders, a line
 * function adds each sampled line to the histograms in ImageStatistics, and the matching finish
 * function evaluates them into AnalysisResults. Both variants share one pair of templates, whose
 * flag switches on the counting by region. Finishing alters the statistics and may clear bits in
 * the correction parameters, so it has to come once, after the last line.
 */
#include "analysis.h"

#include <algorithm>
#include <cstdlib>

namespace photo {

namespace {

enum Channel { kY = 0, kR = 1, kG = 2, kB = 3 };
// These values index the memory histograms, while the settings use bits: bit 1 is class 0, bit 2
// is class 1 and bit 4 is class 2.
enum MemoryClass { kFoliage = 0, kSky = 1, kSkin = 2 };

// The sample loop shared by both variants; `kRegions` selects the region
// variant's saturation rule, key rule and region histograms.
template <bool kRegions>
int32_t AnalyzeSamples(const AnalysisGrid& grid, ImageStatistics* st, const CorrectionParams& params, int32_t ro,
                       int32_t go, int32_t bo, int32_t bytes_per_pixel, const uint8_t* line, int32_t index) {
  const ptrdiff_t stride = static_cast<ptrdiff_t>(grid.step) * bytes_per_pixel;
  const uint8_t* p = line;
  for (int32_t i = 0; i < grid.samples; ++i, p += stride) {
    const int32_t r = p[ro], g = p[go], b = p[bo];
    const int32_t y = static_cast<int32_t>(grid.luma->Luma(static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                                           static_cast<uint8_t>(b)));
    // Stored before black and white samples are skipped, because the next sample needs its left
    // neighbour's luminance even if that neighbour was not counted.
    st->line[i] = static_cast<uint8_t>(y);
    // The first sample has no left neighbour. The fixed 15 exceeds both limits below, so unless it
    // is black or white it counts for the key and as an edge.
    const int32_t d = i == 0 ? 15 : std::abs(y - st->line[i - 1]);
    if (y == 0 || y == 255) continue;
    const int32_t s = Saturation(r, g, b);
    if (s > 64 && y > 32 && (!kRegions || s != 256)) {
      ++st->saturation[s];
      ++st->saturated;
    }
    if (params.memory_colours != 0) {
      const int32_t h = Hue(r, g, b);
      // Skin hues run through red, from 345 up to the full circle and on from 0 to 45, hence two
      // ranges.
      const bool skin = (params.memory_colours & 4) && s > 16 && s < 128 && y > 160 && (h >= 345 || (h >= 0 && h <= 45));
      const bool sky = (params.memory_colours & 2) && s > 32 && y > 128 && h >= 180 && h <= 240;
      const bool foliage = (params.memory_colours & 1) && s > 32 && y > 32 && h >= 60 && h <= 120;
      const bool classes[3] = {foliage, sky, skin};
      for (int32_t k = 0; k < 3; ++k) {
        if (!classes[k]) continue;
        ++st->memory[k][kY][y], ++st->memory[k][kR][r], ++st->memory[k][kG][g], ++st->memory[k][kB][b];
        ++st->memory_count[k];
      }
    }
    ++st->main[kY][y], ++st->main[kR][r], ++st->main[kG][g], ++st->main[kB][b];
    // One counter is enough while sampling, since each counted sample adds one to all four
    // channels; Finish copies it to the other three.
    ++st->main_count[kY];
    // Without regions, only samples more than 2 away from their left neighbour enter the key, so
    // large even areas carry little weight.
    if (kRegions || d > 2) {
      ++st->key[y];
      ++st->key_count;
    }
    if (kRegions) {
      // The piece's origin is turned into sample units first, because the region borders are
      // measured in samples of the whole picture.
      const int32_t region = RegionOf(grid, grid.piece_x / grid.step + i, grid.piece_y / grid.step + index);
      ++st->region[region - 1][y];
      ++st->region_count[region - 1];
    }
    if (y > 128 && s < 32) {
      ++st->neutral[kY][(r + g + b) / 3], ++st->neutral[kR][r], ++st->neutral[kG][g], ++st->neutral[kB][b];
      ++st->neutral_count[kY];
    }
    if (d > 4) {
      ++st->edge[d];
      ++st->edge_count;
    }
  }
  return 0;
}

// Flattens bins holding more than `threshold` samples to their neighbours'
// average, the left one already flattened; returns the new count.
uint32_t RemoveSpikes(uint32_t* bins, int32_t n, uint32_t count, uint32_t threshold) {
  for (int32_t i = 0; i < n; ++i) {
    if (bins[i] <= threshold) continue;
    const uint32_t old = bins[i];
    // With bins 10, 100, 20, a threshold of 50 and a count of 130, the middle bin becomes (10 +
    // 20) >> 1 = 15 and the count 130 - 100 + 15 = 45.
    bins[i] = i == 0 ? bins[1] : i == n - 1 ? bins[n - 2] : (bins[i - 1] + bins[i + 1]) >> 1;
    count = count - old + bins[i];
  }
  return count;
}

// A gain of 256 means 1.0. For gain 283, offset 11 and black 0, a mean of 100 gives (28300 >> 8) -
// 11 = 99.
int32_t Adjusted(uint32_t mean, int32_t gain, int32_t offset, int32_t black) {
  return static_cast<int32_t>((static_cast<int64_t>(gain) * mean) >> 8) - offset + black;
}

// Returns 0 when the picture is accepted and 1 when it is rejected. Results are written as they
// are found, so after a 1 they may be partly filled.
template <bool kRegions>
int32_t Finish(const AnalysisGrid& grid, ImageStatistics* st, AnalysisResults* results, CorrectionParams* params,
               const CurveParams& curves) {
  int32_t* w = results->word;
  // 1. counts
  const uint32_t count0 = st->main_count[kY];
  for (int32_t c = 1; c < 4; ++c) st->main_count[c] = count0;
  for (int32_t c = 1; c < 4; ++c) st->neutral_count[c] = st->neutral_count[kY];
  st->saturated -= st->saturation[0];
  // 2. spikes
  const uint32_t t1 = count0 / 20, t2 = st->neutral_count[kY] / 20;
  // The thresholds are one twentieth of the counts before flattening. Each channel has its own
  // spikes, so from here on the four counts can differ.
  for (int32_t c = 0; c < 4; ++c) {
    st->main_count[c] = RemoveSpikes(st->main[c], 256, st->main_count[c], t1);
    st->neutral_count[c] = RemoveSpikes(st->neutral[c], 256, st->neutral_count[c], t2);
  }
  st->saturated = RemoveSpikes(st->saturation, 512, st->saturated, st->saturated / 20);
  // 3. enough to go on
  for (int32_t c = 0; c < 4; ++c)
    if (st->main_count[c] == 0) return 1;
  // A picture with fewer than 64 occupied luminance levels is rejected.
  int32_t levels = 0;
  for (int32_t i = 0; i < 255; ++i) levels += st->main[kY][i] != 0;
  if (levels < 64) return 1;
  // 4.
  if (st->saturated == 0) params->flags &= ~kFlagSaturationBoost;
  // 5. black and white points, means
  const uint32_t count = st->main_count[kY];
  // Capping black at 15 and holding white at 230 or more keeps the span at 215 or wider, however
  // narrow the histogram is.
  const int32_t black =
      std::min(HistBlackPoint(st->main[kY], count, static_cast<uint32_t>(curves.black_divisor)), 15);
  const int32_t white =
      std::max(HistWhitePoint(st->main[kY], count, static_cast<uint32_t>(curves.white_divisor)), 230);
  // A channel takes its mean from the near-neutral samples if any are left, otherwise from all
  // counted samples.
  uint32_t means[4];
  for (int32_t c = 0; c < 4; ++c)
    means[c] = st->neutral_count[c] ? HistMean(st->neutral[c], st->neutral_count[c])
                                    : HistMean(st->main[c], st->main_count[c]);
  // 6. spread of the key; 64 bits, as many samples would wrap 32
  const uint32_t key_mean = HistMean(st->key, st->key_count);
  uint64_t var = 0;
  for (int32_t j = 0; j < 256; ++j) {
    const int64_t dj = j - static_cast<int64_t>(key_mean);
    // The square is divided by 10 here and the result multiplied by 10 after the division by the
    // count, so distances of 3 or less add nothing.
    var += static_cast<uint64_t>(dj * dj / 10) * st->main[kY][j];
  }
  const uint32_t sd = ISqrt(static_cast<uint32_t>(std::min<uint64_t>(var / count * 10, UINT32_MAX)));
  // 7. levels
  if (white - black <= 0) return 1;
  const int32_t ob = curves.output_black;
  // The cap of 293 is a gain of about 1.14. From black 10 and white 240 to an output of 0 to 255,
  // the gain is 65280 / 230 = 283 and the offset (10 * 283) >> 8 = 11.
  const int32_t gain = std::min(((curves.output_white - ob) << 8) / (white - black), 293);
  const int32_t offset = (black * gain) >> 8;
  for (int32_t c = 0; c < 4; ++c) {
    w[kGain + c] = gain;
    w[kOffset + c] = offset;
    w[kMeans + c] = Adjusted(means[c], gain, offset, ob);
  }
  w[kBlackPoint] = black;
  w[kWhitePoint] = white;
  w[kSpread] = static_cast<int32_t>((static_cast<int64_t>(sd) * gain) >> 8);
  // 8. key
  if (!kRegions) {
    w[kKey] = static_cast<int32_t>(static_cast<int64_t>(key_mean) * gain / 256) - offset + ob;
  } else {
    // Entry k belongs to region k + 1. The reference below is therefore the darkest of the middle
    // column (regions 2, 5, 7) in a portrait picture and of the middle row (4, 5, 6) in a
    // landscape one.
    int32_t v[13] = {};
    for (int32_t k = 0; k < 13; ++k) {
      if (st->region_count[k])
        v[k] = static_cast<int32_t>(static_cast<int64_t>(HistMean(st->region[k], st->region_count[k])) * gain / 256) -
               offset + ob;
      w[kRegionMeans + k] = v[k];
    }
    // Regions without samples take part with 0.
    const int32_t ref = grid.portrait ? std::min({v[1], v[4], v[6]}) : std::min({v[3], v[4], v[5]});
    int64_t sum = 0, weights = 0;
    for (int32_t k = 0; k < 13; ++k) {
      if (!st->region_count[k]) continue;
      const int32_t dist = std::abs(v[k] - ref);
      // Inner regions may lie a full spread from the reference, the four outer ones half. With
      // reference 100 and spread 40, an inner 130 weighs 2 and an outer 130 nothing; one region at
      // 100 and that inner one give (300 + 260) / 5 = 112.
      int32_t weight = 0;
      if (v[k] == ref) weight = 3;
      else if (k < 9 && dist <= static_cast<int32_t>(sd)) weight = 2;
      else if (k >= 9 && dist <= static_cast<int32_t>(sd / 2)) weight = 1;
      sum += int64_t{weight} * v[k];
      weights += weight;
    }
    w[kKey] = weights ? static_cast<int32_t>(sum / weights) : curves.key_target;
  }
  // 9. memory colours
  struct ClassRule {
    int32_t bit;
    int32_t cls;
    uint32_t min_share;
    int32_t word;
  } const rules[] = {{4, kSkin, 1, kSkinMeans}, {2, kSky, 10, kSkyMeans}, {1, kFoliage, 1, kGreenMeans}};
  for (const ClassRule& rule : rules) {
    if (!(params->memory_colours & rule.bit)) continue;
    const uint32_t n = st->memory_count[rule.cls];
    // The share is a percentage of the counted samples. Clearing the bit marks the class's means
    // as not written; a class that passes has at least one sample, so its means exist.
    if (static_cast<uint64_t>(n) * 100 / count < rule.min_share) {
      params->memory_colours &= ~rule.bit;
      continue;
    }
    for (int32_t c = 0; c < 4; ++c) w[rule.word + c] = static_cast<int32_t>(HistMean(st->memory[rule.cls][c], n));
  }
  // 10. saturation and edges
  uint64_t weighted = 0;
  for (int32_t i = 0; i < 256; ++i) weighted += static_cast<uint64_t>(i) * st->saturation[i];
  w[kMeanSaturation] = st->saturated ? static_cast<int32_t>(weighted / st->saturated) : 0;
  w[kEdgePercentage] = static_cast<int32_t>(static_cast<uint64_t>(st->edge_count) * 100 / count);
  // 11.
  if (st->edge_count == 0) return 1;
  // Passes over the strongest thousandth of the edges: with 5000 edges, bins from the top are
  // skipped until their sum exceeds 5.
  w[kEdgePoint] = HistWhitePoint(st->edge, st->edge_count, 1000);
  // 12. monochrome, or no neutral reference: one mean for all channels
  if (st->neutral_count[kR] == 0 || st->neutral_count[kG] == 0 || st->neutral_count[kB] == 0 ||
      params->tone_mode == 3 || params->tone_mode == 4)
    w[kMeans + 1] = w[kMeans + 2] = w[kMeans + 3] = w[kMeans];
  return 0;
}

}  // namespace

uint32_t HistMean(const uint32_t* h, uint32_t n) {
  if (n == 0) return 0;
  uint64_t sum = 0;
  for (uint32_t i = 0; i < 256; ++i) sum += static_cast<uint64_t>(i) * h[i];
  return static_cast<uint32_t>(sum / n);
}

// Returns the first bin where the running sum exceeds n / d, which needs d above zero. For n =
// 1000 and d = 100, a sum of exactly 10 is still passed over.
int32_t HistBlackPoint(const uint32_t* h, uint32_t n, uint32_t d) {
  const uint32_t limit = n / d;
  uint64_t sum = 0;
  for (int32_t i = 0; i < 256; ++i)
    if ((sum += h[i]) > limit) return i;
  return 0;
}

int32_t HistWhitePoint(const uint32_t* h, uint32_t n, uint32_t d) {
  const uint32_t limit = n / d;
  uint64_t sum = 0;
  for (int32_t i = 255; i >= 0; --i)
    if ((sum += h[i]) > limit) return i;
  return 255;
}

uint32_t ISqrt(uint32_t a) {
  if (a < 2) return a;
  // Newton's iteration from the smallest power of two not below the root.
  uint64_t x = 1;
  while (x * x < a) x <<= 1;
  // Starting at or above the root, the values fall until they stop shrinking. For 10 the start is
  // 4, then (4 + 2) >> 1 = 3, then 3 again, which ends the loop.
  for (;;) {
    const uint64_t next = (x + a / x) >> 1;
    if (next >= x) break;
    x = next;
  }
  while (x * x > a) --x;
  return static_cast<uint32_t>(x);
}

// Scaled so that 256 is full saturation. Equal channels return early, which also keeps both
// divisors above zero for black and white.
int32_t Saturation(int32_t r, int32_t g, int32_t b) {
  const int32_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
  if (mx == mn) return 0;
  if (mx + mn < 256) return ((mx - mn) << 8) / (mx + mn);
  return ((mx - mn) << 8) / (510 - mx - mn);
}

// Works in units of 256 per sixth of the circle, 1536 in all, then scales to degrees; greys give
// -1. For 200, 150, 120 the result is (30 << 8) / 80 = 96, and (96 * 60) >> 8 = 22 degrees.
int32_t Hue(int32_t r, int32_t g, int32_t b) {
  const int32_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
  if (mx == mn) return -1;
  const int32_t d = mx - mn;
  int32_t h;
  if (r == mx) h = ((g - b) << 8) / d;
  else if (g == mx) h = ((b - r) << 8) / d + 512;
  else h = ((r - g) << 8) / d + 1024;
  if (h < 0) return ((h + 1536) * 60) >> 8;
  if (h > 1536) h -= 1536;
  return (h * 60) >> 8;
}

// The inner three fifths form a three by three block, regions 1 to 9, and the frame around it
// splits at the centre lines into 10 to 13. The comparisons are strict, so a sample on the block's
// outer border belongs to the frame.
int32_t RegionOf(const AnalysisGrid& g, int32_t l, int32_t m) {
  if (g.xb[1] < l && l < g.xb[4] && g.yb[1] < m && m < g.yb[4]) {
    const int32_t column = l < g.xb[2] ? 0 : l < g.xb[3] ? 1 : 2;
    if (m < g.yb[2]) return column == 1 ? 7 : column == 0 ? 8 : 9;  // top row
    if (m < g.yb[3]) return 4 + column;                              // middle row
    return 1 + column;                                               // bottom row
  }
  const bool left = l < g.xc;
  if (m < g.yc) return left ? 12 : 13;
  return left ? 10 : 11;
}

// The step keeps the shorter side below 1000 samples. A 3000 by 2000 picture gets step 3 and 1000
// by 666 samples, with borders every 200 columns and 133 rows.
void InitAnalysisGrid(AnalysisGrid* g) {
  g->portrait = g->width <= g->height ? 1 : 0;
  g->step = std::min(g->width, g->height) / 1000 + 1;
  const int32_t sw = g->width / g->step, sh = g->height / g->step;
  for (int32_t i = 0; i <= 5; ++i) {
    g->xb[i] = i * (sw / 5);
    g->yb[i] = i * (sh / 5);
  }
  g->xc = sw / 2;
  g->yc = sh / 2;
}

int32_t AllocStatistics(ImageStatistics** statistics) {
  *statistics = NewObject<ImageStatistics>();
  return *statistics ? 0 : 1;
}

void FreeStatistics(ImageStatistics* statistics) { DeleteObject(statistics); }

int32_t AnalyzeLineRegions(const AnalysisGrid& grid, ImageStatistics* st, const CorrectionParams& params, int32_t r,
                           int32_t g, int32_t b, int32_t bpp, const uint8_t* line, int32_t index) {
  return AnalyzeSamples<true>(grid, st, params, r, g, b, bpp, line, index);
}

int32_t AnalyzeLine(const AnalysisGrid& grid, ImageStatistics* st, const CorrectionParams& params, int32_t r,
                    int32_t g, int32_t b, int32_t bpp, const uint8_t* line, int32_t index) {
  return AnalyzeSamples<false>(grid, st, params, r, g, b, bpp, line, index);
}

// Pairs with AnalyzeLineRegions. Statistics from AnalyzeLine hold no region counts, so the key
// would fall back to the curves' target.
int32_t FinishAnalysisRegions(const AnalysisGrid& grid, ImageStatistics* st, AnalysisResults* results,
                              CorrectionParams* params, const CurveParams& curves) {
  return Finish<true>(grid, st, results, params, curves);
}

int32_t FinishAnalysis(const AnalysisGrid& grid, ImageStatistics* st, AnalysisResults* results,
                       CorrectionParams* params, const CurveParams& curves) {
  return Finish<false>(grid, st, results, params, curves);
}

}  // namespace photo
