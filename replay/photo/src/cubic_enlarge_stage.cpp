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

// The same pixels as CubicEnlarge2Kernel, which looks every tap up again in
// each of the four groups that share a column: here the column sums
// (vertical taps of all four rows) and the middle row's two taps are made
// once per column, a block of columns at a time, and each group adds up its
// four neighbours'.
template <int32_t D0, int32_t D1>
void CubicEnlarge2Columns(const CubicEnlargeStage& s) {
  constexpr int32_t kBlock = 64;  // groups per block; a block reads kBlock + 3 columns
  const int32_t* t0 = s.t0;
  const int32_t* t1 = s.t1;
  const int32_t groups = s.xb - s.xa + 2;
  const int32_t bpp = s.out_bpp;
  const int32_t channel[3] = {s.offsets.r, s.offsets.g, s.offsets.b};
  const uint8_t* w0 = s.window[0];
  const uint8_t* w1 = s.window[1];
  const uint8_t* w2 = s.window[2];
  const uint8_t* w3 = s.window[3];
  int32_t vertical[3 * (kBlock + 3)], outer[3 * (kBlock + 3)], inner[3 * (kBlock + 3)];
  uint8_t centre[3 * (kBlock + 3)];
  uint8_t* even = s.out[0];
  uint8_t* odd = s.out[1];
  for (int32_t g0 = 0; g0 < groups; g0 += kBlock) {
    const int32_t n = std::min(kBlock, groups - g0);
    // Column k of the block is x - 1 of group g0 + k.
    for (int32_t k = 0; k < n + 3; ++k) {
      const int32_t at = 3 * (std::max(s.xa + g0 + k - 1, 0) - s.first_column);
      for (int32_t ch = 0; ch < 3; ++ch) {
        const int32_t i = 3 * k + ch;
        const uint8_t m = w1[at + ch];
        centre[i] = m;
        outer[i] = t0[m];
        inner[i] = t1[m];
        vertical[i] = t0[w0[at + ch]] + t1[m] + t1[w2[at + ch]] + t0[w3[at + ch]];
      }
    }
    for (int32_t k = 0; k < n; ++k, even += kFactor * bpp, odd += kFactor * bpp) {
      for (int32_t ch = 0; ch < 3; ++ch) {
        const int32_t i = 3 * k + ch;
        const int32_t o = channel[ch];
        even[o] = centre[i + 3];
        even[bpp + o] = ClampByte((outer[i] + inner[i + 3] + inner[i + 6] + outer[i + 9] + 512) >> 10);
        odd[o] = ClampByte((vertical[i + 3] + 512) >> 10);
        odd[bpp + o] = ClampByte(
            (D1 * (vertical[i + 3] + vertical[i + 6]) + D0 * (vertical[i] + vertical[i + 9]) + 524288) >> 20);
      }
    }
  }
}

constexpr CubicKernel kReferenceKernels[3] = {CubicEnlarge2Kernel<-192, 704>, CubicEnlarge2Kernel<-256, 768>,
                                              CubicEnlarge2Kernel<-384, 896>};
constexpr CubicKernel kKernels[3] = {CubicEnlarge2Columns<-192, 704>, CubicEnlarge2Columns<-256, 768>,
                                     CubicEnlarge2Columns<-384, 896>};

bool g_reference_kernels = false;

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
  s->kernel = (g_reference_kernels ? kReferenceKernels : kKernels)[EnlargeVariant(c->params)];
  const EnlargementTaps* taps = nullptr;
  if (int32_t status = GetEnlargementTaps(c->engine, kFactor, &taps); status != kCorrectionOk) {
    Free(s);
    return status;
  }
  s->t0 = taps->table[0];
  s->t1 = taps->table[1];
  return LinkStage(s, &kCubicTable, consumer, upstream);
}

void UseReferenceCubicKernels(bool on) { g_reference_kernels = on; }

}  // namespace photo
