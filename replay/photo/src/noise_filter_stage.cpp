// The noise filter: on value lines, the luma smoothed along edges and
// averaged with itself, each colour difference replaced by a local mean
// where it is flat and by a local median where it is not.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "context.h"
#include "stage_parts.h"
#include "memory.h"
#include "stages.h"

namespace photo {

namespace {

constexpr int32_t kWindow = 9;
constexpr int32_t kMargin = 4;
constexpr int32_t kMaxSlots = 5;

struct NoiseFilterStage;
using NoiseKernel = void (*)(const NoiseFilterStage& s, int32_t n, uint8_t* bytes, int32_t* values);

struct NoiseFilterStage {
  HGLOBAL self;
  CorrectionContext* context;
  StageLink upstream;
  LineSlots<kMaxSlots> slots;
  int32_t* window[kWindow];  // upstream value lines, oldest first; centre at 4
  Block column_block;  // per colour difference, the column sums of the square
  int32_t width, height;
  int32_t x0, y0, sx0, sy0, sx1, sy1;
  int32_t count;  // pixels per fetched line, pads included
  NoiseKernel kernel;
};

NoiseFilterStage* Noise(void* p) { return static_cast<NoiseFilterStage*>(p); }

// Geometry of the three kernels: the square whose sum gives the flat mean,
// with its divisor, and the sample positions of the flat test and median.
template <int kSamples>
struct Geometry;
template <>
struct Geometry<9> {
  static constexpr int kHalf = 1, kDivisor = 8;
  static constexpr std::array<int, 3> kOffsets{-1, 0, 1};
  static constexpr bool kCentreExtra = false;
  static constexpr bool kExtraTerms = false;
};
template <>
struct Geometry<17> {
  static constexpr int kHalf = 3, kDivisor = 47;
  static constexpr std::array<int, 4> kOffsets{-3, -1, 1, 3};
  static constexpr bool kCentreExtra = true;
  static constexpr bool kExtraTerms = true;
};
template <>
struct Geometry<25> {
  static constexpr int kHalf = 4, kDivisor = 78;
  static constexpr std::array<int, 5> kOffsets{-4, -2, 0, 2, 4};
  static constexpr bool kCentreExtra = false;
  static constexpr bool kExtraTerms = true;
};

template <int kSamples>
void NoiseKernelN(const NoiseFilterStage& s, int32_t n, uint8_t* bytes, int32_t* values) {
  using G = Geometry<kSamples>;
  int32_t* const* w = s.window;
  // v(dy, dx) of channel ch around pixel i.
  auto v = [w](int32_t dy, int32_t i, int32_t dx, int32_t ch) { return w[4 + dy][3 * (i + dx) + ch]; };
  auto put = [&](int32_t i, const int32_t* px) {
    if (values) std::copy(px, px + 3, values + 3 * i);
    if (bytes) LumaDiffToRgb(px, bytes + 3 * i);
  };
  if (n < 9) {
    for (int32_t i = 0; i < n; ++i) put(i, w[4] + 3 * i);
    return;
  }
  // Running sums of the square: column sums once per line, then a window
  // that slides one column per pixel.
  int32_t* columns[2] = {static_cast<int32_t*>(s.column_block.data),
                         static_cast<int32_t*>(s.column_block.data) + (s.width + 4)};
  for (int32_t ch = 1; ch < 3; ++ch)
    for (int32_t j = 0; j < n; ++j) {
      int32_t sum = 0;
      for (int32_t dy = -G::kHalf; dy <= G::kHalf; ++dy) sum += w[4 + dy][3 * j + ch];
      columns[ch - 1][j] = sum;
    }
  int32_t square[2] = {0, 0};
  for (int32_t ch = 0; ch < 2; ++ch)
    for (int32_t dx = -G::kHalf; dx <= G::kHalf; ++dx) square[ch] += columns[ch][4 + dx];

  for (int32_t i = 0; i < n; ++i) {
    if (i < 4 || i > n - 5) {
      put(i, w[4] + 3 * i);  // the edges of the fetched line pass through
      continue;
    }
    if (i > 4)
      for (int32_t ch = 0; ch < 2; ++ch) square[ch] += columns[ch][i + G::kHalf] - columns[ch][i - 1 - G::kHalf];
    // 1. Direction of the luma.
    int32_t e1 = 0, e2 = 0;
    if constexpr (G::kExtraTerms) {
      e1 = v(-2, i, 1, 0) - v(-1, i, 2, 0) + v(1, i, -2, 0) - v(2, i, -1, 0);
      e2 = v(1, i, 2, 0) - v(2, i, 1, 0) + v(-2, i, -1, 0) - v(-1, i, -2, 0);
    }
    const int32_t d1 = std::abs(v(0, i, -1, 0) - v(0, i, 1, 0) + v(-1, i, 0, 0) - v(1, i, 0, 0) + e1);
    const int32_t d2 = std::abs(v(0, i, 1, 0) - v(0, i, -1, 0) + v(-1, i, 0, 0) - v(1, i, 0, 0) + e2);
    // 2. Smoothed values, one branch for all three channels.
    int32_t smooth[3];
    for (int32_t ch = 0; ch < 3; ++ch) {
      if (d1 > d2 && d1 > 64) {
        smooth[ch] = (v(-1, i, 1, ch) + v(1, i, -1, ch) + v(0, i, 0, ch)) / 3;
      } else if (d2 > d1 && d2 > 64) {
        smooth[ch] = (v(-1, i, -1, ch) + v(1, i, 1, ch) + v(0, i, 0, ch)) / 3;
      } else {
        const int32_t ring = v(-1, i, -1, ch) + v(-1, i, 0, ch) + v(-1, i, 1, ch) + v(0, i, -1, ch) + v(0, i, 1, ch) +
                             v(1, i, -1, ch) + v(1, i, 0, ch) + v(1, i, 1, ch);
        smooth[ch] = (ring + 24 * v(0, i, 0, ch)) >> 5;
      }
    }
    int32_t out[3];
    // 3. Luma: the rounded mean of the smoothed and the unfiltered value.
    out[0] = (smooth[0] + v(0, i, 0, 0) + 1) >> 1;
    // 4. Colour differences: mean where flat, median where not. The flat
    // test takes the centre with its own value and stops once past 32.
    for (int32_t ch = 1; ch < 3; ++ch) {
      const int32_t centre = v(0, i, 0, ch);
      int32_t lo = centre, hi = centre;
      bool flat = true;
      for (int32_t dy : G::kOffsets) {
        for (int32_t dx : G::kOffsets) {
          const int32_t x = v(dy, i, dx, ch);
          lo = std::min(lo, x);
          hi = std::max(hi, x);
        }
        if (hi - lo > 32) {
          flat = false;
          break;
        }
      }
      if (flat) {
        out[ch] = (square[ch - 1] - centre + smooth[ch]) / G::kDivisor;
        continue;
      }
      std::array<int32_t, kSamples> samples;
      int32_t k = 0;
      for (int32_t dy : G::kOffsets)
        for (int32_t dx : G::kOffsets) samples[k++] = (dy == 0 && dx == 0) ? smooth[ch] : v(dy, i, dx, ch);
      if constexpr (G::kCentreExtra) samples[k++] = smooth[ch];
      std::nth_element(samples.begin(), samples.begin() + kSamples / 2, samples.end());
      out[ch] = samples[kSamples / 2];
    }
    put(i, out);
  }
}

int32_t Begin(void* p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  NoiseFilterStage* s = Noise(p);
  s->x0 = x0;
  s->y0 = y0;
  s->sx0 = x0, s->sy0 = y0, s->sx1 = x1, s->sy1 = y1;
  GrowInside(s->width, s->height, kMargin, &s->sx0, &s->sy0, &s->sx1, &s->sy1);
  s->count = s->sx1 - s->sx0 + 1 + (s->sx1 == s->width - 1 ? kMargin : 0);
  return s->upstream.table->begin(s->upstream.producer, s->sx0, s->sy0, s->sx1, s->sy1);
}

// Reads the upstream's next value line; at the image's right edge it gets
// four copies of its last real pixel.
int32_t Fetch(NoiseFilterStage* s, bool first, int32_t** line) {
  const StageLink& up = s->upstream;
  if (int32_t status = first ? up.table->first_line(up.producer, nullptr, line)
                             : up.table->next_line(up.producer, nullptr, line);
      status != kCorrectionOk)
    return status;
  if (s->sx1 == s->width - 1) {
    int32_t* last = *line + 3 * (s->count - kMargin - 1);
    for (int32_t k = 1; k <= kMargin; ++k) std::copy(last, last + 3, last + 3 * k);
  }
  return kCorrectionOk;
}

int32_t Produce(NoiseFilterStage* s, uint8_t** bytes, int32_t** values) {
  const SlotLines made = s->slots.Next(bytes != nullptr, values != nullptr);
  s->kernel(*s, s->count, made.bytes, made.values);
  Deliver(made, s->x0 - s->sx0, bytes, values);
  return kCorrectionOk;
}

int32_t FirstLine(void* p, uint8_t** bytes, int32_t** values) {
  NoiseFilterStage* s = Noise(p);
  s->slots.produced = 0;
  int32_t k = 0;
  if (int32_t status = Fetch(s, true, &s->window[k++]); status != kCorrectionOk) return status;
  // Rows above the image are copies of its first row.
  for (int32_t missing = kMargin - (s->y0 - s->sy0); missing > 0 && k < kWindow; --missing, ++k)
    s->window[k] = s->window[k - 1];
  for (; k < kWindow; ++k)
    if (int32_t status = Fetch(s, false, &s->window[k]); status != kCorrectionOk) return status;
  return Produce(s, bytes, values);
}

int32_t NextLine(void* p, uint8_t** bytes, int32_t** values) {
  NoiseFilterStage* s = Noise(p);
  std::copy(s->window + 1, s->window + kWindow, s->window);
  // Below the fetched rectangle the upstream repeats its last line.
  if (int32_t status = Fetch(s, false, &s->window[kWindow - 1]); status != kCorrectionOk) return status;
  return Produce(s, bytes, values);
}

void Free(NoiseFilterStage* s) {
  s->slots.Free();
  FreeBlock(s->column_block);
  DeleteObject(s);
}

int32_t InputRect(void* p, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  NoiseFilterStage* s = Noise(p);
  return MarginInputRect(s->upstream, s->width, s->height, kMargin, x0, y0, x1, y1);
}

int32_t OutputRect(void* p, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  const auto* s = Noise(p);
  return MarginOutputRect(s->upstream, s->width, s->height, kMargin, s->context->margin_before,
                          s->context->margin_after, x0, y0, x1, y1);
}

const StageTable kNoiseTable{Begin, FirstLine, NextLine, DestroyStage<NoiseFilterStage, Free>, InputRect, OutputRect};

}  // namespace

int32_t NoiseKernelSamples(int32_t width, int32_t height) {
  const int32_t longer = std::max(width, height);
  return longer >= 1000 ? 25 : longer >= 500 ? 17 : 9;
}

int32_t BuildNoiseFilterStage(CorrectionContext* c, StageLink* consumer, int32_t lines, int32_t,
                              StageLink** upstream) {
  NoiseFilterStage* s = NewStage<NoiseFilterStage>(c);
  if (!s) return kOutOfMemory;
  const size_t w = static_cast<size_t>(s->width) + 4;
  if (!s->slots.Alloc(lines, w * 3 + 10, w * 12 + 40)) {
    Free(s);
    return kOutOfMemory;
  }
  s->column_block = AllocBlock(w * 2 * sizeof(int32_t), true);
  if (!s->column_block.data) {
    Free(s);
    return kOutOfMemory;
  }
  const int32_t samples = NoiseKernelSamples(s->width, s->height);
  s->kernel = samples == 25 ? NoiseKernelN<25> : samples == 17 ? NoiseKernelN<17> : NoiseKernelN<9>;
  return LinkStage(s, &kNoiseTable, consumer, upstream);
}

}  // namespace photo
