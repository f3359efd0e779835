// The cubic enlargement: W x H pixels become (2W - 1) x (2H - 1). Output
// pixel (2x, 2y) is input pixel (x, y); every pixel between input pixels
// comes from a four-tap filter whose outer taps are negative, so the
// enlargement also sharpens.
#include <algorithm>
#include <cstdint>

#include "context.h"
#include "engine.h"
#include "enlarge.h"
#include "memory.h"
#include "stage.h"
#include "stage_parts.h"

namespace photo {

namespace {

constexpr int32_t kFactor = 2;

struct CubicEnlargeStage;
using CubicKernel = void (*)(const CubicEnlargeStage& s);

struct CubicEnlargeStage {
  HGLOBAL self;
  CorrectionContext* context;
  StageLink upstream;
  int32_t width, height;  // the input image
  int32_t enlarged_width, enlarged_height, out_bpp;
  ChannelOffsets offsets;
  EnlargedLines out;
  const int32_t* t0;  // the two pixels beyond the interpolated position
  const int32_t* t1;  // the two next to it
  CubicKernel kernel;
  // The current rectangle, in input columns and rows, and where its first
  // output pixel lies in its group.
  int32_t phase, column_byte;
  int32_t xa, ya, xb, yb;
  int32_t row;     // output rows delivered since the rectangle's top, plus the phase
  int32_t first_column;  // of the upstream's lines: xa - 1, or 0 at the image's left edge
  const uint8_t* window[4];  // upstream rows y - 1 .. y + 2
};

CubicEnlargeStage* Cubic(void* p) { return static_cast<CubicEnlargeStage*>(p); }

// Both output rows of input row y. The diagonal taps (D0, D1) are the
// context's; the row and column taps are the engine's tables.
template <int32_t D0, int32_t D1>
void CubicEnlarge2Kernel(const CubicEnlargeStage& s) {
  const int32_t* t0 = s.t0;
  const int32_t* t1 = s.t1;
  const int32_t groups = s.xb - s.xa + 2;  // the last one lies right of the rectangle
  const int32_t bpp = s.out_bpp;
  const int32_t channel[3] = {s.offsets.r, s.offsets.g, s.offsets.b};
  uint8_t* even = s.out[0];
  uint8_t* odd = s.out[1];
  for (int32_t g = 0; g < groups; ++g, even += kFactor * bpp, odd += kFactor * bpp) {
    // Columns x - 1 .. x + 2; only left of column 0 does a column repeat.
    const int32_t x = s.xa + g;
    int32_t at[4];
    for (int32_t j = 0; j < 4; ++j) at[j] = 3 * (std::max(x - 1 + j, 0) - s.first_column);
    for (int32_t ch = 0; ch < 3; ++ch) {
      auto p = [&](int32_t r, int32_t j) { return s.window[r][at[j] + ch]; };
      const int32_t o = channel[ch];
      even[o] = p(1, 1);
      even[bpp + o] = ClampByte((t0[p(1, 0)] + t1[p(1, 1)] + t1[p(1, 2)] + t0[p(1, 3)] + 512) >> 10);
      int32_t v[4];
      for (int32_t j = 0; j < 4; ++j) v[j] = t0[p(0, j)] + t1[p(1, j)] + t1[p(2, j)] + t0[p(3, j)];
      odd[o] = ClampByte((v[1] + 512) >> 10);
      odd[bpp + o] = ClampByte((D1 * (v[1] + v[2]) + D0 * (v[0] + v[3]) + 524288) >> 20);
    }
  }
}

constexpr CubicKernel kKernels[3] = {CubicEnlarge2Kernel<-192, 704>, CubicEnlarge2Kernel<-256, 768>,
                                     CubicEnlarge2Kernel<-384, 896>};

int32_t Begin(void* p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  CubicEnlargeStage* s = Cubic(p);
  s->xa = x0 / kFactor, s->ya = y0 / kFactor, s->xb = x1 / kFactor, s->yb = y1 / kFactor;
  s->phase = y0 - s->ya * kFactor;
  s->column_byte = (x0 - s->xa * kFactor) * s->out_bpp;
  s->first_column = std::max(s->xa - 1, 0);
  return s->upstream.table->begin(s->upstream.producer, s->first_column, std::max(s->ya - 1, 0),
                                  std::min(s->xb + 3, s->width - 1), std::min(s->yb + 2, s->height - 1));
}

int32_t Pull(CubicEnlargeStage* s, bool first, const uint8_t** line) {
  uint8_t* bytes = nullptr;
  const StageLink& up = s->upstream;
  const int32_t status =
      first ? up.table->first_line(up.producer, &bytes, nullptr) : up.table->next_line(up.producer, &bytes, nullptr);
  *line = bytes;
  return status;
}

uint8_t* Deliver(CubicEnlargeStage* s, int32_t which) {
  ++s->row;
  return s->out[which] + s->column_byte;
}

int32_t FirstLine(void* p, uint8_t** bytes, int32_t**) {
  CubicEnlargeStage* s = Cubic(p);
  s->row = s->phase;
  // Above row 0 the image repeats its first row.
  const bool above = s->ya > 0;
  if (int32_t status = Pull(s, true, &s->window[0]); status != kCorrectionOk) return status;
  if (above) {
    if (int32_t status = Pull(s, false, &s->window[1]); status != kCorrectionOk) return status;
  } else {
    s->window[1] = s->window[0];
  }
  // Rows ya + 1 and ya + 2 always come from the upstream, which repeats its
  // last line below the image: a rectangle of one input row then gives the
  // same pixels as that row inside a taller rectangle.
  for (int32_t k = 2; k < 4; ++k)
    if (int32_t status = Pull(s, false, &s->window[k]); status != kCorrectionOk) return status;
  s->kernel(*s);
  *bytes = Deliver(s, s->phase);
  return kCorrectionOk;
}

int32_t NextLine(void* p, uint8_t** bytes, int32_t**) {
  CubicEnlargeStage* s = Cubic(p);
  const int32_t which = s->row % kFactor;
  if (which == 0) {
    // A new input row: below the rectangle the upstream repeats its last line.
    std::copy(s->window + 1, s->window + 4, s->window);
    if (int32_t status = Pull(s, false, &s->window[3]); status != kCorrectionOk) return status;
    s->kernel(*s);
  }
  *bytes = Deliver(s, which);
  return kCorrectionOk;
}

void Free(CubicEnlargeStage* s) {
  s->out.Free();
  DeleteObject(s);
}

int32_t InputRect(void* p, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  CubicEnlargeStage* s = Cubic(p);
  *x0 = std::max(*x0 / kFactor - 1, 0);
  *y0 = std::max(*y0 / kFactor - 1, 0);
  *x1 = std::min(*x1 / kFactor + 3, s->width - 1);
  *y1 = std::min(*y1 / kFactor + 3, s->height - 1);
  s->upstream.table->input_rect(s->upstream.producer, x0, y0, x1, y1);
  return kCorrectionOk;
}

// The output an input rectangle fully determines: one column and row are
// given up at the left and top, two at the right and bottom unless they are
// the image's own edges.
int32_t OutputRect(void* p, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  CubicEnlargeStage* s = Cubic(p);
  s->upstream.table->output_rect(s->upstream.producer, x0, y0, x1, y1);
  const int64_t a = *x0, b = *y0, c = *x1, d = *y1;
  if (a + 1 < 0 || b + 1 < 0 || c - 2 > s->width - 1 || d - 2 > s->height - 1 || a + 1 > c - 2 || b + 1 > d - 2)
    return -1;
  *x0 = static_cast<int32_t>(kFactor * (a + 1));
  *y0 = static_cast<int32_t>(kFactor * (b + 1));
  *x1 = c - 2 >= s->width - 1 ? s->enlarged_width - 1 : static_cast<int32_t>(kFactor * (c - 1) - 1);
  *y1 = d - 2 >= s->height - 1 ? s->enlarged_height - 1 : static_cast<int32_t>(kFactor * (d - 1) - 1);
  return kCorrectionOk;
}

const StageTable kCubicTable{Begin, FirstLine, NextLine, DestroyStage<CubicEnlargeStage, Free>, InputRect, OutputRect};

}  // namespace

int32_t BuildCubicEnlargeStage(CorrectionContext* c, StageLink* consumer, int32_t, int32_t, StageLink** upstream) {
  CubicEnlargeStage* s = NewObject<CubicEnlargeStage>();
  if (!s) return kOutOfMemory;
  s->context = c;
  s->width = c->input.width;
  s->height = c->input.height;
  s->enlarged_width = c->enlarged.width;
  s->enlarged_height = c->enlarged.height;
  s->out_bpp = c->enlarged_bpp;
  s->offsets = c->offsets;
  const size_t line_bytes = (static_cast<size_t>(s->enlarged_width) + 20) * s->out_bpp;
  if (!s->out.Alloc(kFactor, line_bytes)) {
    Free(s);
    return kOutOfMemory;
  }
  s->kernel = kKernels[EnlargeVariant(c->params)];
  const EnlargementTaps* taps = nullptr;
  if (int32_t status = GetEnlargementTaps(c->engine, kFactor, &taps); status != kCorrectionOk) {
    Free(s);
    return status;
  }
  s->t0 = taps->table[0];
  s->t1 = taps->table[1];
  return LinkStage(s, &kCubicTable, consumer, upstream);
}

}  // namespace photo
