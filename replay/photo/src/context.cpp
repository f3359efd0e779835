/*
 * Carries one image from its settings to a built pipeline and tears it down again. CreateContext
 * fixes the parameters, SetupContext settles formats, factor and margins, and AnalysisFeed then
 * samples pieces until the caller marks the last one. The pipeline is built once: by SetupContext
 * when no analysis is needed, otherwise by the AnalysisFeed call that ends the analysis. The
 * fields set_up, analysis_needed, analysis_state and head record how far a context has come, and
 * CheckReady turns them into a status for the calls that need the pipeline.
 */
#include "context.h"

#include <algorithm>

#include "band_store.h"
#include "pipeline.h"

namespace photo {

namespace {

// Whole dpi in 16.16 fixed point: 300 becomes 19660800.
constexpr uint32_t Dpi(uint32_t dpi) { return dpi << 16; }

// Device resolutions that enlarge, with the dpi below which an image's lines
// count as too coarse.
struct EnlargeThreshold {
  uint32_t device_dpi;
  uint32_t threshold_dpi;
};
// 120 and 180 dpi have no entry, so those devices keep factor 1. Each threshold is at most half
// its device dpi.
constexpr EnlargeThreshold kThresholds[] = {{240, 120}, {300, 150}, {360, 180}, {600, 200}, {720, 240}};

// The caller's format is usable when its size is positive and its bits per
// pixel are those of its layout code: the analysis steps by the code, the
// store and the sinks by the bits.
bool UsableFormat(const ImageFormat& f) {
  return f.width > 0 && f.height > 0 && f.bits_per_pixel == LayoutBits(LayoutCode(f.layout));
}

}  // namespace

// The match is exact, so a resolution with a fraction, such as 300.5 dpi, is refused. For one that
// passes, r >> 16 in ComputeEnlargement loses nothing.
bool CheckResolution(uint32_t r) {
  for (uint32_t dpi : {120u, 180u, 240u, 300u, 360u, 600u, 720u})
    if (r == Dpi(dpi)) return true;
  return false;
}

// Only the heights decide the factor. With 100 input lines on 400 output lines at 600 dpi, e is
// 150 dpi; that is below 200, so f becomes 2 and s 300, which ends the loop. At e = 75 dpi the
// sums run 75, 150, 225 and f ends at 3.
int32_t ComputeEnlargement(uint32_t r, const ImageFormat* input, const ImageFormat* output, Enlargement* result) {
  if (!input || !output || !result) return -1;
  const uint64_t w = static_cast<uint32_t>(input->width), h = static_cast<uint32_t>(input->height);
  const uint64_t H = static_cast<uint32_t>(output->height);
  // Where the input's lines land on the page, in 16.16 dpi. Set-up admits
  // only positive heights; 64 bits keep tall or strongly reduced images from
  // wrapping into a large factor.
  const uint64_t e = H == 0 ? 0 : ((h << 16) / H) * (r >> 16);
  int32_t f = 1;
  for (const EnlargeThreshold& t : kThresholds) {
    if (r != Dpi(t.device_dpi)) continue;
    const uint64_t threshold = uint64_t{t.threshold_dpi} << 16;
    uint64_t s = e;
    while (s < threshold && f < 3) {
      ++f;
      s += e;
    }
    // An image finer than the device (e above r) arrives with f = 1 and drops to 0 here; the next
    // line restores 1.
    if (static_cast<uint64_t>(f) * e > r) --f;
    if (f < 1) f = 1;
  }
  ImageFormat& out = result->enlarged;
  out = *output;
  out.bytes_per_line = 0;
  // Device dpi per output line, multiplied below by the enlarged line count. For 100 lines on 400
  // at 600 dpi this is 98304 (1.5 dpi), and 199 enlarged lines give 298.5 dpi.
  const uint32_t per_line = H == 0 ? 0 : static_cast<uint32_t>(r / H);
  switch (f) {
    case 2:
      // Doubling only fills the gaps between input pixels, so 100 columns give 199, not 200.
      out.width = static_cast<int32_t>(2 * w - 1);
      out.height = static_cast<int32_t>(2 * h - 1);
      result->resolution = per_line * static_cast<uint32_t>(2 * h - 1);
      break;
    case 3:
      out.width = static_cast<int32_t>(3 * w);
      out.height = static_cast<int32_t>(3 * h);
      result->resolution = per_line * static_cast<uint32_t>(3 * h);
      break;
    default:
      out.width = input->width;
      out.height = input->height;
      // A strongly reduced image can exceed 32 bits here, so the value saturates instead of
      // wrapping.
      result->resolution = static_cast<uint32_t>(std::min<uint64_t>(e, UINT32_MAX));
      break;
  }
  result->factor = f;
  return f;
}

// The first matching case wins, so an enlarging factor hides the margins of sharpening and of
// effect 1. Noise comes on top of whichever case applied: factor 2 with noise gives 1 + 4 = 5
// before and 2 + 4 = 6 after.
Margins ComputeMargins(int32_t factor, bool on, const CorrectionParams& p, int32_t effect) {
  Margins m{0, 0};
  if (factor == 2) m = {1, 2};
  else if (factor == 3) m = {2, 2};
  else if (on && p.sharpen) m = {2, 2};
  else if (on && effect == 1) m = {4, 4};
  if (on && p.noise) m.before += 4, m.after += 4;
  return m;
}

// Without settings the context takes copies of the engine's derived parameters, so what
// SetupContext later clears in them stays local to this context. On failure *out is not written.
int32_t CreateContext(CorrectionEngine* engine, const CorrectionSettings* settings, CorrectionContext** out) {
  CorrectionContext* c = NewObject<CorrectionContext>();
  if (!c) return kOutOfMemory;
  c->engine = engine;
  c->correction_on = engine->correction_mode;
  c->set_up = 0;
  c->analysis_state = kAnalysisNotStarted;
  if (settings) {
    CorrectionSettings copy = *settings;  // the caller's record is only read
    if (int32_t status = ValidateSettings(&copy); status != kCorrectionOk) {
      DeleteObject(c);
      return status;
    }
    DeriveAll(copy, &c->params, &c->curves);
    c->kind = copy.kind, c->effect = copy.effect, c->level = copy.effect_level;
  } else {
    c->params = engine->params;
    c->curves = engine->curves;
    c->kind = engine->settings.kind, c->effect = engine->settings.effect, c->level = engine->settings.effect_level;
  }
  *out = c;
  return kCorrectionOk;
}

// Order matters: factor and formats first, then the preview and effect adjustments, then the
// margins that depend on both. The flag set_up is raised only once all checks have passed, and
// from then on a second call gets kWrongState.
int32_t SetupContext(CorrectionContext* c, int32_t mode, const ImageFormat& input, ImageFormat* output,
                     uint32_t* resolution, int32_t reserved, int32_t* const margins[4], int32_t* factorOut, int32_t regions,
                     int32_t preview) {
  if (c->set_up) return kWrongState;
  c->analysis_needed = c->correction_on;
  if (!CheckResolution(*resolution)) return kResolutionNotSupported;
  if (reserved != 1) return kReservedNotOne;
  if (int32_t status = CheckLayouts(input, *output); status != kCorrectionOk) return status;
  if (!UsableFormat(input) || !UsableFormat(*output)) return kBadArgument;

  Enlargement natural{};
  ComputeEnlargement(*resolution, &input, output, &natural);
  c->natural_factor = natural.factor;

  // Previews and the effects that work at the image's own size never enlarge.
  const bool effect_keeps_size = c->effect == 1 || c->effect == 2 || c->effect == 3;
  // Mode 0 keeps the input's size, mode 1 hands the enlarged size back to the caller, and mode 2
  // enlarges but keeps the caller's output size.
  const int32_t applied = c->engine->resize_mode && preview != 1 && !effect_keeps_size ? mode : 0;
  switch (applied) {
    case 0:
      if (!c->correction_on) return kNothingToDo;
      output->width = input.width;
      output->height = input.height;
      c->input = input;
      c->output = *output;
      c->enlarged = *output;
      c->factor = 1;
      break;
    case 1:
      c->factor = natural.factor;
      c->input = input;
      c->output = natural.enlarged;
      c->enlarged = natural.enlarged;
      *output = natural.enlarged;
      *resolution = natural.resolution;
      // By now the caller's output format and resolution are already overwritten, while margins
      // and factor are not.
      if (c->factor == 1 && !c->correction_on) return kNothingToDo;
      break;
    default:
      c->factor = natural.factor;
      c->input = input;
      c->output = *output;
      c->enlarged = natural.enlarged;
      *resolution = natural.resolution;
      break;
  }

  c->preview = preview;
  if (preview == 1) {
    if (c->effect == 0) c->effect = -1;
    c->params.sharpen = 0;
    c->params.noise = 0;
  } else if (effect_keeps_size) {
    c->params.noise = 0;
  }
  const bool nothing = c->params.tone_mode == -1 && c->effect == -1 && c->params.noise == 0;
  const bool preview_nothing = preview == 1 && c->params.tone_mode == -1 && (c->effect == 0 || c->effect == -1);
  // Margins are computed after this, so a context whose correction is dropped here asks for none
  // on its behalf.
  if (nothing || preview_nothing) c->correction_on = c->analysis_needed = 0;
  if (c->factor == 1 && !c->correction_on) return kNothingToDo;

  // Has to follow the clearing of sharpen and noise above, or the caller would be asked for border
  // pixels that no stage reads.
  const Margins m = ComputeMargins(c->factor, c->correction_on != 0, c->params, c->effect);
  c->margin_before = m.before;
  c->margin_after = m.after;
  *margins[0] = *margins[1] = m.before;
  *margins[2] = *margins[3] = m.after;

  c->input_bpp = c->input.bits_per_pixel / 8;
  c->output_bpp = c->output.bits_per_pixel / 8;
  c->enlarged_bpp = c->enlarged.bits_per_pixel / 8;
  c->input.bytes_per_line = 3 * c->input.width;

  c->grid = AnalysisGrid{};
  c->grid.width = c->input.width;
  c->grid.height = c->input.height;
  // AnalysisFeed divides by the grid's step, so the grid must be ready before the first piece
  // arrives.
  InitAnalysisGrid(&c->grid);
  c->grid.luma = c->engine->luma;
  // The two functions are picked as a pair, since the second evaluates the statistics the first
  // has gathered.
  c->analyze_line = regions == 1 ? AnalyzeLineRegions : AnalyzeLine;
  c->finish_analysis = regions == 1 ? FinishAnalysisRegions : FinishAnalysis;

  c->offsets = OffsetsFor(LayoutCode(c->input.layout));
  c->set_up = 1;
  *factorOut = c->factor;
  if (!c->analysis_needed) {
    // The state moves on even if the build fails; CheckReady then goes by the head pointer.
    c->analysis_state = kPipelineBuilt;
    return BuildPipeline(c, &c->head, &c->store);
  }
  return kCorrectionOk;
}

// A null piece or null bits skips the sampling but not the rest, so a call with last = 1 and no
// piece simply ends the analysis.
int32_t AnalysisFeed(CorrectionContext* c, int32_t x, int32_t y, const ImageFormat* piece, const uint8_t* bits,
                     int32_t last) {
  if (!c->analysis_needed) return kCorrectionOk;
  if (last != 0 && last != 1) return kBadArgument;
  if (c->analysis_state == kAnalysisFinished || c->analysis_state == kPipelineBuilt) return kWrongState;
  // A set-up that failed leaves the flag but no grid to sample with.
  if (!c->set_up) return kNotSetUp;
  // A piece whose lines do not hold its pixels is refused before anything
  // is sampled (or the analysis state moves).
  if (piece && bits && !PieceFormatFits(*piece)) return kBadArgument;
  if (c->analysis_state == kAnalysisNotStarted) {
    // If this fails the state stays at not started, and the next call tries again.
    if (AllocStatistics(&c->statistics) != 0) return kOutOfMemory;
    c->analysis_state = kAnalysisCollecting;
  }

  // A piece with no visible pixel has nothing to sample.
  if (piece && bits && piece->width > 0 && piece->height > 0) {
    const int32_t step = c->grid.step;
    // The piece's position and counts go into a copy, so c->grid still describes the whole image
    // when the analysis is finished.
    AnalysisGrid grid = c->grid;
    grid.piece_x = x;
    grid.piece_y = y;
    grid.samples = std::max(1, piece->width / step);
    // Every step-th row is sampled, at least one. With a step of 4, a piece of 10 rows gives rows
    // 0 and 4, and one of 3 rows gives row 0.
    grid.lines = std::max(1, piece->height / step);
    Block line = AllocBlock(static_cast<size_t>(grid.samples), false);
    if (!line.data) return kOutOfMemory;
    c->statistics->line = static_cast<uint8_t*>(line.data);
    const ChannelOffsets o = OffsetsFor(LayoutCode(piece->layout));
    const bool bottom_up = IsBottomUp(piece->layout);
    for (int32_t m = 0; m < grid.lines; ++m) {
      const int32_t row = m * step;
      // Image row 4 of a bottom-up piece of 10 rows lies at memory row 5.
      const int32_t memory_row = bottom_up ? piece->height - 1 - row : row;
      const uint8_t* p = bits + static_cast<ptrdiff_t>(memory_row) * piece->bytes_per_line;
      c->analyze_line(grid, c->statistics, c->params, o.r, o.g, o.b, o.bytes_per_pixel, p, m);
    }
    // The line buffer is only lent to the statistics for this piece; clearing the pointer keeps it
    // from outliving the block.
    c->statistics->line = nullptr;
    FreeBlock(line);
  }

  int32_t result = kCorrectionOk;
  if (last == 1) {
    if (c->finish_analysis(c->grid, c->statistics, &c->results, &c->params, c->curves) != 0) {
      // Rendered all the same, through a chain without correction stages.
      c->correction_on = 0;
      result = kCorrectionDropped;
    }
    FreeStatistics(c->statistics);
    // Cleared so that DestroyContext does not free the statistics a second time.
    c->statistics = nullptr;
    c->analysis_state = kAnalysisFinished;
    if (c->set_up) {
      result = BuildPipeline(c, &c->head, &c->store);
      c->analysis_state = kPipelineBuilt;
    }
  }
  return result;
}

int32_t CheckReady(const CorrectionContext* c) {
  if (!c->set_up) return kNotSetUp;
  if (c->analysis_needed && c->analysis_state != kPipelineBuilt) return kAnalysisPending;
  // A pipeline whose build failed gives the context nothing to render with.
  if (!c->head) return kNotSetUp;
  return kCorrectionOk;
}

// Works at any stage of a context's life. The pipeline goes first because its stages point back
// into the context; the context is freed even when that teardown reports an error.
int32_t DestroyContext(CorrectionContext* c) {
  int32_t status = kCorrectionOk;
  if (c->head) status = DestroyPipeline(c->head);
  FreeStatistics(c->statistics);
  DeleteObject(c);
  return status;
}

}  // namespace photo
