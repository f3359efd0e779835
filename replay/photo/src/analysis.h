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

struct ImageStatistics {
  HGLOBAL self;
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
using FinishAnalysisFn = int32_t (*)(ImageStatistics* statistics, AnalysisResults* results, CorrectionParams* params,
                                     const CurveParams& curves);

int32_t AnalyzeLineRegions(const AnalysisGrid&, ImageStatistics*, const CorrectionParams&, int32_t, int32_t, int32_t,
                           int32_t, const uint8_t*, int32_t);
int32_t AnalyzeLine(const AnalysisGrid&, ImageStatistics*, const CorrectionParams&, int32_t, int32_t, int32_t,
                    int32_t, const uint8_t*, int32_t);
int32_t FinishAnalysisRegions(ImageStatistics*, AnalysisResults*, CorrectionParams*, const CurveParams&);
int32_t FinishAnalysis(ImageStatistics*, AnalysisResults*, CorrectionParams*, const CurveParams&);

}  // namespace photo
