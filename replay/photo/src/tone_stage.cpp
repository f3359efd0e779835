// The tone and colour stage: base curves, memory colours and the saturation
// step, one input line to one output line.
#include <algorithm>

#include "analysis.h"
#include "context.h"
#include "curves.h"
#include "stage_parts.h"
#include "memory.h"
#include "stages.h"

namespace photo {

namespace {

// Maps each input pixel through per-channel lookup curves, optionally blends in foliage, sky and
// skin curves, adjusts saturation, and writes bytes, luma-difference values or both.
// BuildToneStage makes the per-image choices once: it stores the curve pointers and picks one
// kernel, so the pixel loop need not test the colour set. Begin clips the rectangle and fixes the
// pixel count per line, which Produce relies on when it pulls a byte line and runs the kernel into
// the next slot. The kernels differ in how they form a colour, but all finish in Emit, which
// clamps it.
constexpr int32_t kMaxSlots = 9;

struct ToneStage;
using ToneKernel = void (*)(const ToneStage& s, const uint8_t* in, int32_t n, uint8_t* bytes, int32_t* values);

struct ToneStage {
  HGLOBAL self;
  CorrectionContext* context;
  StageLink upstream;
  LineSlots<kMaxSlots> slots;
  int32_t width, height;
  int32_t x0, sx0, sx1, sy0, sy1;
  int32_t count;  // pixels per fetched line
  ToneKernel kernel;
  // The luma tables and the curves below are borrowed: Free does not release them, so they must
  // outlive the stage.
  const LumaTables* luma;
  const uint8_t* base[3];
  const uint8_t* green[3];
  const uint8_t* sky[3];
  const uint8_t* skin[3];
  int32_t boost;
  bool saturation_step;
};

ToneStage* Tone(void* p) { return static_cast<ToneStage*>(p); }

struct Rgb {
  int32_t r, g, b;
};

// A memory-colour candidate: the pixel moved towards the colour's curves by
// weight w of `scale`, or the pixel itself.
Rgb Towards(const uint8_t* const curves[3], const uint8_t* in, Rgb c, int32_t w, int32_t shift) {
  // The curves are indexed by the original input byte, not by the base-curve result in c. With
  // shift 8, w = 64, a curve value of 200 and c.r = 100, red becomes (12800 + 19200) >> 8 = 125.
  const int32_t scale = 1 << shift;
  return {(w * curves[0][in[0]] + (scale - w) * c.r) >> shift, (w * curves[1][in[1]] + (scale - w) * c.g) >> shift,
          (w * curves[2][in[2]] + (scale - w) * c.b) >> shift};
}

Rgb Green(const ToneStage& s, const uint8_t* in, Rgb c) {
  if (c.g == 0) return c;
  // The weight is how far green stands above the other two channels together: (80, 140, 100) gives
  // 280 - 180 = 100 of 256. The cap stops the blend at the pure foliage curve; beyond it the share
  // of c would turn negative.
  const int32_t w = std::min(2 * c.g - c.b - c.r, 256);
  return w <= 0 ? c : Towards(s.green, in, c, w, 8);
}

Rgb Sky(const ToneStage& s, const uint8_t* in, Rgb c) {
  if (c.b == 0) return c;
  const int32_t w = std::min(2 * c.b - c.g - c.r, 256);
  return w <= 0 ? c : Towards(s.sky, in, c, w, 8);
}

Rgb Skin(const ToneStage& s, const uint8_t* in, Rgb c) {
  if (c.r <= 128) return c;
  // Only red sets the weight, on a scale of 128: red 192 gives an even blend, and red 255 gives
  // 127 / 128, just short of the full skin curve.
  return Towards(s.skin, in, c, c.r - 128, 7);
}

uint8_t Clamp8(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

void Emit(const ToneStage& s, Rgb c, int32_t i, uint8_t* bytes, int32_t* values) {
  const uint8_t r = Clamp8(c.r), g = Clamp8(c.g), b = Clamp8(c.b);
  if (bytes) {
    bytes[3 * i] = r;
    bytes[3 * i + 1] = g;
    bytes[3 * i + 2] = b;
  }
  if (values) {
    // Luma is taken from the clamped bytes, so both forms describe the same pixel. For (200, 100,
    // 50) the values are 124, 76 and -74.
    const int32_t y = static_cast<int32_t>(s.luma->Luma(r, g, b));
    values[3 * i] = y;
    values[3 * i + 1] = r - y;
    values[3 * i + 2] = b - y;
  }
}

// One kernel per memory-colour set (bit 0 foliage, 1 sky, 2 skin): with two
// or three colours each candidate is diluted by the others.
template <int kSet>
void ToneKernelColours(const ToneStage& s, const uint8_t* in, int32_t n, uint8_t* bytes, int32_t* values) {
  constexpr int kColours = (kSet & 1) + ((kSet >> 1) & 1) + ((kSet >> 2) & 1);
  for (int32_t i = 0; i < n; ++i, in += 3) {
    Rgb c{s.base[0][in[0]], s.base[1][in[1]], s.base[2][in[2]]};
    if constexpr (kColours > 0) {
      Rgb sum{0, 0, 0};
      auto add = [&sum](Rgb v) { sum.r += v.r, sum.g += v.g, sum.b += v.b; };
      // Each candidate starts from the same c, so their order does not matter, and a colour that
      // does not apply adds c unchanged. If foliage gives green 140 and skin leaves it at 100, the
      // mean is 120.
      if constexpr ((kSet & 1) != 0) add(Green(s, in, c));
      if constexpr ((kSet & 2) != 0) add(Sky(s, in, c));
      if constexpr ((kSet & 4) != 0) add(Skin(s, in, c));
      if constexpr (kColours == 1) c = sum;
      else if constexpr (kColours == 2) c = {sum.r >> 1, sum.g >> 1, sum.b >> 1};
      else c = {sum.r / 3, sum.g / 3, sum.b / 3};
    }
    if (s.saturation_step) {
      const int32_t y = (38 * c.r + 76 * c.g + 14 * c.b) >> 7;
      const int32_t sat = Saturation(c.r, c.g, c.b);
      // A parabola over saturation 0 to 256: the full boost at 128, nothing for greys or fully
      // saturated pixels. A boost of 64 at saturation 64 gives 64 - 16 = 48.
      const int32_t gain = s.boost - (((sat - 128) * (sat - 128) * s.boost) >> 14);
      // Moves each channel away from luma by gain / 256 of its distance, 40 above at gain 48
      // adding 7. Results may leave 0 to 255 until Emit clamps them.
      c.r += (gain * (c.r - y)) >> 8;
      c.g += (gain * (c.g - y)) >> 8;
      c.b += (gain * (c.b - y)) >> 8;
    }
    Emit(s, c, i, bytes, values);
  }
}

// Monochrome: the curves of the input's luma.
void ToneKernelMono(const ToneStage& s, const uint8_t* in, int32_t n, uint8_t* bytes, int32_t* values) {
  for (int32_t i = 0; i < n; ++i, in += 3) {
    // The luma weights add up to 128, so y stays within a 256-entry curve. Where the three curves
    // differ, the grey comes out tinted.
    const uint32_t y = s.luma->Luma(in[0], in[1], in[2]);
    Emit(s, {s.base[0][y], s.base[1][y], s.base[2][y]}, i, bytes, values);
  }
}

constexpr ToneKernel kColourKernels[8] = {
    ToneKernelColours<0>, ToneKernelColours<1>, ToneKernelColours<2>, ToneKernelColours<3>,
    ToneKernelColours<4>, ToneKernelColours<5>, ToneKernelColours<6>, ToneKernelColours<7>,
};

int32_t Begin(void* p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  ToneStage* s = Tone(p);
  s->x0 = x0;
  s->sx0 = x0, s->sy0 = y0, s->sx1 = x1, s->sy1 = y1;
  GrowInside(s->width, s->height, 0, &s->sx0, &s->sy0, &s->sx1, &s->sy1);
  // At the image's right edge the upstream's two pad pixels go through too.
  s->count = s->sx1 - s->sx0 + 1 + (s->sx1 == s->width - 1 ? 2 : 0);
  return s->upstream.table->begin(s->upstream.producer, s->sx0, s->sy0, s->sx1, s->sy1);
}

int32_t Produce(ToneStage* s, bool first, uint8_t** bytes, int32_t** values) {
  uint8_t* in = nullptr;
  const StageLink& up = s->upstream;
  if (int32_t status = first ? up.table->first_line(up.producer, &in, nullptr)
                             : up.table->next_line(up.producer, &in, nullptr);
      status != kCorrectionOk)
    return status;
  if (first) s->slots.produced = 0;
  // A form the consumer did not ask for comes back null, and Emit then skips it. Taking the slot
  // only after the fetch succeeded keeps a failed pull from using one up.
  const SlotLines made = s->slots.Next(bytes != nullptr, values != nullptr);
  s->kernel(*s, in, s->count, made.bytes, made.values);
  Deliver(made, s->x0 - s->sx0, bytes, values);
  return kCorrectionOk;
}

int32_t FirstLine(void* p, uint8_t** bytes, int32_t** values) { return Produce(Tone(p), true, bytes, values); }
int32_t NextLine(void* p, uint8_t** bytes, int32_t** values) { return Produce(Tone(p), false, bytes, values); }

void Free(ToneStage* s) {
  // The block handles live inside the object, so they must be released before it is deleted.
  s->slots.Free();
  DeleteObject(s);
}

// One output pixel from one input pixel.
int32_t InputRect(void* p, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  ToneStage* s = Tone(p);
  return MarginInputRect(s->upstream, s->width, s->height, 0, x0, y0, x1, y1);
}

int32_t OutputRect(void* p, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  ToneStage* s = Tone(p);
  s->upstream.table->output_rect(s->upstream.producer, x0, y0, x1, y1);
  const CorrectionContext& c = *s->context;
  if (*x0 < -c.margin_before || *y0 < -c.margin_before || *x1 > s->width - 1 + c.margin_after ||
      *y1 > s->height - 1 + c.margin_after)
    return -1;
  return kCorrectionOk;
}

const StageTable kToneTable{Begin, FirstLine, NextLine, DestroyStage<ToneStage, Free>, InputRect, OutputRect};

}  // namespace

int32_t BuildToneStage(CorrectionContext* c, StageLink* consumer, int32_t lines, int32_t, StageLink** upstream) {
  ToneStage* s = NewStage<ToneStage>(c);
  if (!s) return kOutOfMemory;
  // Begin can ask for width + 2 pixels at the right edge, so the slots need room beyond the image
  // width.
  const size_t w = static_cast<size_t>(s->width) + 4;
  if (!s->slots.Alloc(lines, w * 3 + 20, w * 12 + 80)) {
    Free(s);
    return kOutOfMemory;
  }
  s->luma = c->engine->luma;
  const CurveSet& curves = c->curve_set;
  for (int32_t ch = 0; ch < 3; ++ch) {
    s->base[ch] = curves.table[kBaseCurves][ch];
    s->green[ch] = curves.table[kFoliageCurves][ch];
    s->sky[ch] = curves.table[kSkyCurves][ch];
    s->skin[ch] = curves.table[kSkinCurves][ch];
  }
  s->boost = curves.saturation_boost;
  s->saturation_step = (c->params.flags & kFlagSaturationBoost) != 0;
  const int32_t tone = c->params.tone_mode, set = c->params.memory_colours;
  // Monochrome modes take precedence over the memory colours, and a set outside 0 to 7 falls back
  // to the base curves alone instead of indexing past the array.
  s->kernel = tone == 3 || tone == 4 ? ToneKernelMono : kColourKernels[set >= 0 && set <= 7 ? set : 0];
  return LinkStage(s, &kToneTable, consumer, upstream);
}

}  // namespace photo
