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

using Lines = EnlargeLines<CubicEnlargeStage, kFactor, 1>;

void Free(CubicEnlargeStage* s) {
  s->out.Free();
  DeleteObject(s);
}

constexpr StageTable kCubicTable = Lines::Table(DestroyStage<CubicEnlargeStage, Free>);

}  // namespace

int32_t BuildCubicEnlargeStage(CorrectionContext* c, StageLink* consumer, int32_t, int32_t, StageLink** upstream) {
  CubicEnlargeStage* s = Lines::New(c, Free);
  if (!s) return kOutOfMemory;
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
