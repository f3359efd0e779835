#include "analysis.h"

#include <algorithm>

namespace photo {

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

// The histograms and their evaluation are not part of this engine yet. The
// line functions gather nothing and the end functions reject every image, so
// that it is rendered as any rejected image is: without correction stages.
int32_t AnalyzeLineRegions(const AnalysisGrid&, ImageStatistics*, const CorrectionParams&, int32_t, int32_t, int32_t,
                           int32_t, const uint8_t*, int32_t) {
  return 0;
}

int32_t AnalyzeLine(const AnalysisGrid&, ImageStatistics*, const CorrectionParams&, int32_t, int32_t, int32_t,
                    int32_t, const uint8_t*, int32_t) {
  return 0;
}

int32_t FinishAnalysisRegions(ImageStatistics*, AnalysisResults*, CorrectionParams*, const CurveParams&) { return 1; }

int32_t FinishAnalysis(ImageStatistics*, AnalysisResults*, CorrectionParams*, const CurveParams&) { return 1; }

}  // namespace photo
