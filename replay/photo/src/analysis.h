// Image analysis: the subsampling grid, the statistics gathered from the
// sampled lines and their evaluation into results for the curves.
#pragma once

#include <cstdint>

#include "engine.h"
#include "settings.h"

namespace photo {

struct AnalysisGrid {
  int32_t width;
  int32_t height;
  int32_t step;
  const LumaTables* luma;
  int32_t portrait;
  int32_t xb[6];
  int32_t yb[6];
  int32_t xc, yc;
  // Per piece: its origin in the image, samples per line and sampled lines.
  int32_t piece_x, piece_y;
  int32_t samples;
  int32_t lines;
};

// Histograms of 256 bins unless noted, every count unsigned.
struct ImageStatistics {
  HGLOBAL self;
  uint32_t main[4][256];  // luminance, red, green, blue
  uint32_t main_count[4];
  uint32_t neutral[4][256];  // grey, red, green, blue of near-neutral light samples
  uint32_t neutral_count[4];
  uint32_t key[256];
  uint32_t key_count;
  uint32_t region[13][256];  // regions 1-13 (region variant)
  uint32_t region_count[13];
  uint32_t memory[3][4][256];  // by memory-colour bit: foliage, sky, skin; Y, R, G, B
  uint32_t memory_count[3];
  uint32_t edge[256];
  uint32_t edge_count;
  uint32_t saturation[512];
  uint32_t saturated;
  uint8_t* line;  // one luminance byte per sample of the current line
};

struct AnalysisResults {
  int32_t word[95];
};

// From the grid's width and height.
void InitAnalysisGrid(AnalysisGrid* grid);
// 1 when memory runs out (nothing is left allocated), else 0.
int32_t AllocStatistics(ImageStatistics** statistics);
void FreeStatistics(ImageStatistics* statistics);

using AnalyzeLineFn = int32_t (*)(const AnalysisGrid& grid, ImageStatistics* statistics,
                                  const CorrectionParams& params, int32_t r, int32_t g, int32_t b,
                                  int32_t bytes_per_pixel, const uint8_t* line, int32_t index);
// 0 accepted, 1 rejected.
using FinishAnalysisFn = int32_t (*)(const AnalysisGrid& grid, ImageStatistics* statistics, AnalysisResults* results,
                                     CorrectionParams* params, const CurveParams& curves);

int32_t AnalyzeLineRegions(const AnalysisGrid&, ImageStatistics*, const CorrectionParams&, int32_t, int32_t, int32_t,
                           int32_t, const uint8_t*, int32_t);
int32_t AnalyzeLine(const AnalysisGrid&, ImageStatistics*, const CorrectionParams&, int32_t, int32_t, int32_t,
                    int32_t, const uint8_t*, int32_t);
int32_t FinishAnalysisRegions(const AnalysisGrid&, ImageStatistics*, AnalysisResults*, CorrectionParams*,
                              const CurveParams&);
int32_t FinishAnalysis(const AnalysisGrid&, ImageStatistics*, AnalysisResults*, CorrectionParams*,
                       const CurveParams&);

// Words of AnalysisResults.
enum ResultWord : int32_t {
  kGain = 0,              // 0-3, 256 = 1.0
  kOffset = 4,            // 4-7
  kBlackPoint = 8,
  kWhitePoint = 12,
  kSpread = 16,
  kMeans = 20,            // 20-23: luminance, red, green, blue
  kKey = 52,
  kRegionMeans = 53,      // 53-65
  kGreenMeans = 80,       // 80-83
  kSkyMeans = 84,         // 84-87
  kSkinMeans = 88,        // 88-91
  kMeanSaturation = 92,
  kEdgePoint = 93,
  kEdgePercentage = 94,
};

uint32_t HistMean(const uint32_t* histogram, uint32_t n);
int32_t HistBlackPoint(const uint32_t* histogram, uint32_t n, uint32_t d);
int32_t HistWhitePoint(const uint32_t* histogram, uint32_t n, uint32_t d);
uint32_t ISqrt(uint32_t a);
int32_t Hue(int32_t r, int32_t g, int32_t b);
int32_t Saturation(int32_t r, int32_t g, int32_t b);
// The region 1-13 of sample column l and row m of the sampled picture.
int32_t RegionOf(const AnalysisGrid& grid, int32_t l, int32_t m);

}  // namespace photo
