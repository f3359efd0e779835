#include "pipeline.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "band_store.h"
#include "context.h"
#include "enlarge.h"
#include "memory.h"
#include "stages.h"

namespace photo {

namespace {

using StageCtor = int32_t (*)(CorrectionContext* context, StageLink* consumer, int32_t lines, int32_t flag,
                              StageLink** upstream);

struct ChainRow {
  const char* name;
  // Whether the row applies to the context with correction on or off.
  bool (*applies)(const CorrectionContext& c, bool on);
  int32_t lines_for_producer;
  bool keeps_values;  // works on value lines, so the store must make them
  bool corrects;      // a correction stage, not an enlargement
  StageCtor create;   // null: the stage is not part of this engine yet
};

// At most one of the first five rows applies: an enlarged image has no effect
// stage, and sharpness at factor 2 or 3 only sharpens the enlargement taps.
constexpr ChainRow kChain[] = {
    {"CubicEnlargeStage", [](const CorrectionContext& c, bool) { return c.factor == 2; }, 4, false, false,
     BuildCubicEnlargeStage},
    {"EdgeEnlargeStage", [](const CorrectionContext& c, bool) { return c.factor == 3; }, 5, false, false,
     BuildEdgeEnlargeStage},
    {"SharpnessStage", [](const CorrectionContext& c, bool on) { return c.factor == 1 && on && c.params.sharpen; }, 5,
     true, true, BuildSharpnessStage},
    {"SoftFocusStage",
     [](const CorrectionContext& c, bool on) { return c.factor == 1 && on && !c.params.sharpen && c.effect == 1; },
     9, false, true, BuildSoftFocusStage},
    {"TextureStage",
     [](const CorrectionContext& c, bool on) {
       return c.factor == 1 && on && !c.params.sharpen && (c.effect == 2 || c.effect == 3);
     },
     1, false, true, BuildTextureStage},
    {"ToneStage", [](const CorrectionContext& c, bool on) { return on && c.params.tone_mode != -1; }, 1, true, true,
     BuildToneStage},
    {"NoiseFilterStage", [](const CorrectionContext& c, bool on) { return on && c.params.noise != 0; }, 9, true, true,
     BuildNoiseFilterStage},
};

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Pulls the rectangle's lines from the chain's first stage and hands each to
// `put` with its destination line, from the image's top line down, in the
// head's output order.
template <class PutLine>
int32_t PullLines(PipelineHead* h, const ImageFormat& f, uint8_t* destination, int32_t destX, int32_t destY,
                  PutLine put) {
  const StageLink& first = h->first;
  int32_t status = first.table->begin(first.producer, destX, destY, destX + f.width - 1, destY + f.height - 1);
  if (status != kCorrectionOk) return status;
  uint8_t* line = nullptr;
  if ((status = first.table->first_line(first.producer, &line, nullptr)) != kCorrectionOk) return status;
  const ptrdiff_t bpl = f.bytes_per_line;
  const bool bottom_up = IsBottomUp(h->output_layout);
  uint8_t* out = bottom_up ? destination + (f.height - 1) * bpl : destination;
  const ptrdiff_t step = bottom_up ? -bpl : bpl;
  for (int32_t row = 0; row < f.height; ++row) {
    if (row > 0 && (status = first.table->next_line(first.producer, &line, nullptr)) != kCorrectionOk) return status;
    put(out, line);
    out += step;
  }
  return kCorrectionOk;
}

// Factor 1: the store's R, G, B lines go to the output layout's offsets; a
// fourth byte of the pixel keeps what the caller had there.
int32_t CopySink(PipelineHead* h, const ImageFormat& f, uint8_t* destination, int32_t destX, int32_t destY) {
  const ChannelOffsets o = h->context->offsets;
  const int32_t bpp = h->delivered_bpp;
  return PullLines(h, f, destination, destX, destY, [&](uint8_t* dst, const uint8_t* src) {
    for (int32_t i = 0; i < f.width; ++i, dst += bpp, src += 3) {
      dst[o.r] = src[0];
      dst[o.g] = src[1];
      dst[o.b] = src[2];
    }
  });
}

// Factors 2 and 3: the enlargement stage delivers the output's own bytes.
int32_t PlainSink(PipelineHead* h, const ImageFormat& f, uint8_t* destination, int32_t destX, int32_t destY) {
  const size_t bytes = static_cast<size_t>(f.width) * h->delivered_bpp;
  return PullLines(h, f, destination, destX, destY,
                   [bytes](uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, bytes); });
}

void ReleaseChain(PipelineHead* h) {
  DestroyChain(h->first);
  h->first = StageLink{};
}

}  // namespace

int32_t BuildPipeline(CorrectionContext* c, PipelineHead** head_out, BandStore** source_out) {
  *head_out = nullptr;
  *source_out = nullptr;
  PipelineHead* h = NewObject<PipelineHead>();
  if (!h) return kOutOfMemory;
  h->context = c;
#if PHOTO_HAVE_CURVES
  if (c->correction_on && ComputeCurves(c->grid, &c->results, &c->curve_set, c->params, &c->curves) != 0) {
    DeleteObject(h);
    return kOutOfMemory;
  }
#endif

  // A refused or failed step gives back every stage built so far.
  auto fail = [&](int32_t status) {
    ReleaseChain(h);
    FreeCurves(&c->curve_set);
    DeleteObject(h);
    return status;
  };
  StageLink* slot = &h->first;
  int32_t lines = 1;
  bool values_wanted = false;
  for (const ChainRow& row : kChain) {
    if (!row.applies(*c, c->correction_on != 0)) continue;
    // Without its curves a correction stage has nothing to correct with.
    if (row.corrects && !PHOTO_HAVE_CURVES) return fail(kBadArgument);
    if (!row.create) {
      // A stage this engine does not have yet: refuse rather than render an
      // image without the correction its settings ask for.
      return fail(kBadArgument);
    }
    StageLink* upstream = nullptr;
    if (int32_t status = row.create(c, slot, lines, 0, &upstream); status != kCorrectionOk) return fail(status);
    h->chain[h->chain_length++] = {row.name, lines, 0};
    values_wanted = values_wanted || row.keeps_values;
    slot = upstream;
    lines = row.lines_for_producer;
  }
  // Only an enlargement straight from the store needs no value lines.
  const int32_t value_lines = (c->factor == 2 || c->factor == 3) && !values_wanted ? 0 : 1;
  BandStore* store = nullptr;
  if (int32_t status = CreateBandStore(c, slot, lines, value_lines, &store); status != kCorrectionOk)
    return fail(status);
  h->chain[h->chain_length++] = {"BandStore", lines, value_lines};

  h->sink = c->factor == 1 ? CopySink : PlainSink;
  h->output_width = c->output.width;
  h->output_height = c->output.height;
  h->output_bpp = c->output_bpp;
  h->output_layout = c->output.layout;
  const ImageFormat& delivered = c->factor == 1 ? c->input : c->enlarged;
  h->delivered_width = delivered.width;
  h->delivered_height = delivered.height;
  h->delivered_bpp = c->factor == 1 ? c->input_bpp : c->enlarged_bpp;
  h->delivered_layout = delivered.layout;
  *head_out = h;
  *source_out = store;
  return kCorrectionOk;
}

int32_t DestroyPipeline(PipelineHead* h) {
  const int32_t status = DestroyChain(h->first);
  FreeCurves(&h->context->curve_set);
  DeleteObject(h);
  return status;
}

int32_t RenderPipeline(PipelineHead* h, const ImageFormat& f, uint8_t* destination, int32_t destX, int32_t destY) {
  // The rectangle must lie in the image the chain delivers, and each output
  // line must hold its pixels; anything else would read or write outside.
  if (f.width <= 0 || f.height <= 0 || destX < 0 || destY < 0) return kBadArgument;
  if (int64_t{destX} + f.width > h->delivered_width || int64_t{destY} + f.height > h->delivered_height)
    return kBadArgument;
  if (f.bytes_per_line < int64_t{f.width} * h->delivered_bpp) return kBadArgument;
  return h->sink(h, f, destination, destX, destY);
}

namespace {

// The 16.16 scales from delivered to output size; 1.0 except in set-up mode 2.
bool Scales(const PipelineHead* h, int64_t* sx, int64_t* sy) {
  *sx = (int64_t{h->output_width} << 16) / h->delivered_width;
  *sy = (int64_t{h->output_height} << 16) / h->delivered_height;
  return *sx > 0 && *sy > 0;
}

}  // namespace

int32_t InputRectForOutput(PipelineHead* h, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  int64_t sx, sy;
  if (!Scales(h, &sx, &sy)) return kBadArgument;
  *x0 = Clamp32((int64_t{*x0} << 16) / sx);
  *x1 = Clamp32((int64_t{*x1} << 16) / sx);
  *y0 = Clamp32((int64_t{*y0} << 16) / sy);
  *y1 = Clamp32((int64_t{*y1} << 16) / sy);
  return h->first.table->input_rect(h->first.producer, x0, y0, x1, y1);
}

int32_t OutputRectForInput(PipelineHead* h, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  int64_t sx, sy;
  if (!Scales(h, &sx, &sy)) return kBadArgument;
  if (int32_t status = h->first.table->output_rect(h->first.producer, x0, y0, x1, y1); status != kCorrectionOk)
    return status;
  *x0 = Clamp32((sx * *x0) >> 16);
  *x1 = Clamp32((sx * *x1) >> 16);
  *y0 = Clamp32((sy * *y0) >> 16);
  *y1 = Clamp32((sy * *y1) >> 16);
  return kCorrectionOk;
}

}  // namespace photo
