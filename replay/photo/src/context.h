// The correction context: one image, its formats, enlargement, margins,
// analysis and pipeline.
#pragma once

#include <cstdint>

#include "analysis.h"
#include "curves.h"
#include "engine.h"
#include "photo/correction.h"
#include "settings.h"

namespace photo {

struct PipelineHead;
struct BandStore;

enum AnalysisState : int32_t {
  kAnalysisNotStarted = 0,
  kAnalysisCollecting = 1,
  kAnalysisFinished = 2,
  kPipelineBuilt = 3,
};

struct CorrectionContext {
  HGLOBAL self;
  CorrectionEngine* engine;
  PipelineHead* head;
  BandStore* store;
  int32_t set_up;
  int32_t correction_on;
  int32_t analysis_needed;
  int32_t analysis_state;
  ImageFormat input;  // bytes per line 3 * width: the pipeline's own lines
  int32_t input_bpp;
  ImageFormat output;
  int32_t output_bpp;
  ImageFormat enlarged;
  int32_t enlarged_bpp;
  int32_t margin_before;
  int32_t margin_after;
  int32_t factor;
  int32_t natural_factor;
  ChannelOffsets offsets;
  CorrectionParams params;
  CurveParams curves;
  int32_t kind, effect, level;
  int32_t preview;
  AnalysisGrid grid;
  ImageStatistics* statistics;
  AnalysisResults results;
  CurveSet curve_set;  // from the pipeline's build to its destruction
  AnalyzeLineFn analyze_line;
  FinishAnalysisFn finish_analysis;
};

int32_t CreateContext(CorrectionEngine* engine, const CorrectionSettings* settings, CorrectionContext** out);
int32_t SetupContext(CorrectionContext* c, int32_t mode, const ImageFormat& input, ImageFormat* output,
                     uint32_t* resolution, int32_t reserved, int32_t* const margins[4], int32_t* factorOut, int32_t regions,
                     int32_t preview);
int32_t AnalysisFeed(CorrectionContext* c, int32_t x, int32_t y, const ImageFormat* piece, const uint8_t* bits,
                     int32_t last);
int32_t DestroyContext(CorrectionContext* c);

// 0 when the context may take pieces and render, else kNotSetUp or
// kAnalysisPending.
int32_t CheckReady(const CorrectionContext* c);

struct Enlargement {
  ImageFormat enlarged;
  int32_t factor;
  uint32_t resolution;
};
// Factor 1, 2 or 3 for an image of input's size drawn at output's height on
// a device of `resolution` (16.16 dpi); -1 when a pointer is null.
int32_t ComputeEnlargement(uint32_t resolution, const ImageFormat* input, const ImageFormat* output,
                           Enlargement* result);

struct Margins {
  int32_t before, after;
};
Margins ComputeMargins(int32_t factor, bool correction_on, const CorrectionParams& params, int32_t effect);

// 120, 180, 240, 300, 360, 600 or 720 dpi in 16.16.
bool CheckResolution(uint32_t resolution);

}  // namespace photo
