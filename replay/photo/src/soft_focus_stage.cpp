// The soft focus stage: a glow. Each pixel is compared with a 9 x 9 blur of
// its neighbourhood and becomes the blur wherever the blur is brighter.
#include <algorithm>
#include <cstdint>

#include "context.h"
#include "memory.h"
#include "stage_parts.h"
#include "stages.h"

namespace photo {

namespace {

constexpr int32_t kWindow = 9;
constexpr int32_t kMargin = 4;
constexpr int32_t kMaxSlots = 2;

struct SoftFocusStage {
  HGLOBAL self;
  CorrectionContext* context;
  StageLink upstream;
  LineSlots<kMaxSlots> slots;
  const uint8_t* window[kWindow];  // upstream byte lines, oldest first; centre at 4
  SoftFocusBlur blur;
  int32_t width, height;
  int32_t x0, y0, sx0, sy0, sx1, sy1;
};

SoftFocusStage* SoftFocus(void* p) { return static_cast<SoftFocusStage*>(p); }

}  // namespace

SoftFocusTaps SoftFocusTapsFor(int32_t level) {
  const int32_t q = level == 0 ? 1 : level == 5 ? 3 : 10;
  SoftFocusTaps t{};
  int32_t sum = 0;
  for (int32_t i = 0; i < 9; ++i) {
    // Symmetric round the centre, whose tap lacks the one the others add.
    const int32_t d = std::min(i, 8 - i);
    t.tap[i] = d == 4 ? 4 / q : d / q + 1;
    sum += t.tap[i];
  }
  t.normaliser = static_cast<uint32_t>(sum * sum);
  return t;
}

void SoftFocusBlurLine(const SoftFocusBlur& b, int32_t n, const uint8_t* const window[9], uint8_t* out) {
  const int32_t* tap = b.taps.tap;
  int32_t* const* columns = b.columns;
  // 1. Column sums of the window, per channel; the taps are symmetric, so
  // lines i and 8 - i share a multiply.
  for (int32_t k = 0; k < n; ++k)
    for (int32_t ch = 0; ch < 3; ++ch) {
      const int32_t j = 3 * k + ch;
      columns[ch][k] = tap[0] * (window[0][j] + window[8][j]) + tap[1] * (window[1][j] + window[7][j]) +
                       tap[2] * (window[2][j] + window[6][j]) + tap[3] * (window[3][j] + window[5][j]) +
                       tap[4] * window[4][j];
    }
  // 2. Along the line, the edges repeating the first and last column; 3. the
  // blur where it is brighter than the pixel, ties keeping the pixel.
  const uint8_t* centre = window[4];
  // Division by the normaliser as a multiply: sums stay below 2^18 and the
  // normaliser below 2^10, so the error of the 2^36 reciprocal never reaches
  // the next whole number.
  const uint64_t reciprocal = (uint64_t{1} << 36) / b.taps.normaliser + 1;
  for (int32_t k = 0; k < n; ++k) {
    uint32_t blur[3];
    const bool inside = k >= 4 && k + 4 < n;
    for (int32_t ch = 0; ch < 3; ++ch) {
      const int32_t* c = columns[ch];
      int32_t sum;
      if (inside) {
        sum = tap[0] * (c[k - 4] + c[k + 4]) + tap[1] * (c[k - 3] + c[k + 3]) + tap[2] * (c[k - 2] + c[k + 2]) +
              tap[3] * (c[k - 1] + c[k + 1]) + tap[4] * c[k];
      } else {
        sum = 0;
        for (int32_t j = -4; j <= 4; ++j) sum += tap[j + 4] * c[std::clamp(k + j, 0, n - 1)];
      }
      blur[ch] = static_cast<uint32_t>((static_cast<uint64_t>(sum) * reciprocal) >> 36);
    }
    const uint8_t* in = centre + 3 * k;
    uint8_t* o = out + 3 * k;
    if (blur[0] + blur[1] + blur[2] > uint32_t{in[0]} + in[1] + in[2]) {
      o[0] = static_cast<uint8_t>(blur[0]);
      o[1] = static_cast<uint8_t>(blur[1]);
      o[2] = static_cast<uint8_t>(blur[2]);
    } else {
      o[0] = in[0], o[1] = in[1], o[2] = in[2];
    }
  }
}

namespace {

int32_t Begin(void* p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  SoftFocusStage* s = SoftFocus(p);
  s->x0 = x0;
  s->y0 = y0;
  s->sx0 = x0, s->sy0 = y0, s->sx1 = x1, s->sy1 = y1;
  GrowInside(s->width, s->height, kMargin, &s->sx0, &s->sy0, &s->sx1, &s->sy1);
  return s->upstream.table->begin(s->upstream.producer, s->sx0, s->sy0, s->sx1, s->sy1);
}

int32_t Fetch(SoftFocusStage* s, bool first, const uint8_t** line) {
  const StageLink& up = s->upstream;
  uint8_t* bytes = nullptr;
  const int32_t status =
      first ? up.table->first_line(up.producer, &bytes, nullptr) : up.table->next_line(up.producer, &bytes, nullptr);
  *line = bytes;
  return status;
}

int32_t Produce(SoftFocusStage* s, uint8_t** bytes, int32_t** values) {
  const SlotLines made = s->slots.Next(true, false);
  // The upstream's pads stay out: the blur repeats the last column itself.
  SoftFocusBlurLine(s->blur, s->sx1 - s->sx0 + 1, s->window, made.bytes);
  if (bytes) *bytes = made.bytes + 3 * (s->x0 - s->sx0);
  if (values) *values = nullptr;  // byte lines only
  return kCorrectionOk;
}

int32_t FirstLine(void* p, uint8_t** bytes, int32_t** values) {
  SoftFocusStage* s = SoftFocus(p);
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
  SoftFocusStage* s = SoftFocus(p);
  std::copy(s->window + 1, s->window + kWindow, s->window);
  // Below the fetched rectangle the upstream repeats its last line.
  if (int32_t status = Fetch(s, false, &s->window[kWindow - 1]); status != kCorrectionOk) return status;
  return Produce(s, bytes, values);
}

void Free(SoftFocusStage* s) {
  s->slots.Free();
  for (Block& b : s->blur.blocks) FreeBlock(b);
  DeleteObject(s);
}

int32_t InputRect(void* p, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  SoftFocusStage* s = SoftFocus(p);
  return MarginInputRect(s->upstream, s->width, s->height, kMargin, x0, y0, x1, y1);
}

int32_t OutputRect(void* p, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  const auto* s = SoftFocus(p);
  return MarginOutputRect(s->upstream, s->width, s->height, kMargin, s->context->margin_before,
                          s->context->margin_after, x0, y0, x1, y1);
}

const StageTable kSoftFocusTable{Begin,     FirstLine, NextLine, DestroyStage<SoftFocusStage, Free>,
                                 InputRect, OutputRect};

}  // namespace

int32_t BuildSoftFocusStage(CorrectionContext* c, StageLink* consumer, int32_t lines, int32_t,
                            StageLink** upstream) {
  SoftFocusStage* s = NewStage<SoftFocusStage>(c);
  if (!s) return kOutOfMemory;
  if (!s->slots.Alloc(lines, static_cast<size_t>(s->width) * 3 + 22, 0)) {
    Free(s);
    return kOutOfMemory;
  }
  for (int32_t ch = 0; ch < 3; ++ch) {
    s->blur.blocks[ch] = AllocBlock(static_cast<size_t>(s->width) * sizeof(int32_t), false);
    if (!s->blur.blocks[ch].data) {
      Free(s);
      return kOutOfMemory;
    }
    s->blur.columns[ch] = static_cast<int32_t*>(s->blur.blocks[ch].data);
  }
  s->blur.taps = SoftFocusTapsFor(c->level);
  return LinkStage(s, &kSoftFocusTable, consumer, upstream);
}

}  // namespace photo
