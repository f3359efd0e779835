// The sharpness stage: an unsharp mask on the luma where the local gradient
// is steep, the colour differences kept as they are.
#include <algorithm>
#include <cstdint>

#include "context.h"
#include "memory.h"
#include "stage_parts.h"
#include "stages.h"

namespace photo {

namespace {

constexpr int32_t kWindow = 5;
constexpr int32_t kMargin = 2;
constexpr int32_t kMaxSlots = 2;

struct SharpnessStage {
  HGLOBAL self;
  CorrectionContext* context;
  StageLink upstream;
  LineSlots<kMaxSlots> slots;
  const int32_t* window[kWindow];  // upstream value lines, oldest first; centre at 2
  int32_t width, height;
  int32_t x0, y0, sx0, sy0, sx1, sy1;
  int32_t count;  // pixels per fetched line, pads included
  int32_t gain;   // in 1/256
  int32_t threshold;
};

SharpnessStage* Sharpness(void* p) { return static_cast<SharpnessStage*>(p); }

}  // namespace

void SharpenLine(const int32_t* const window[5], int32_t n, int32_t gain, int32_t threshold, uint8_t* out) {
  const int32_t* c = window[2];
  // The luma at row offset dy, column offset dx of pixel k.
  auto y = [window](int32_t dy, int32_t k, int32_t dx) { return window[2 + dy][3 * (k + dx)]; };
  // floor(sqrt(d)) > t holds exactly when d >= (t + 1)^2, so no root is taken.
  const int64_t limit = threshold < 0 ? 0 : (int64_t{threshold} + 1) * (threshold + 1);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t* v = c + 3 * k;
    if (k < 2 || k > n - 3) {
      LumaDiffToRgb(v, out + 3 * k);
      continue;
    }
    const int32_t yc = v[0];
    const int64_t down = yc - y(1, k, 0), right = yc - y(0, k, 1);
    int32_t luma = yc;
    if (down * down + right * right >= limit) {
      // The weights by class: centre 64, axis neighbours 32, diagonals 16,
      // axis at two 8, knight's moves 4, corners 1.
      const int32_t axis = y(-1, k, 0) + y(1, k, 0) + y(0, k, -1) + y(0, k, 1);
      const int32_t diagonal = y(-1, k, -1) + y(-1, k, 1) + y(1, k, -1) + y(1, k, 1);
      const int32_t distant = y(-2, k, 0) + y(2, k, 0) + y(0, k, -2) + y(0, k, 2);
      const int32_t knight = y(-2, k, -1) + y(-2, k, 1) + y(2, k, -1) + y(2, k, 1) + y(-1, k, -2) + y(1, k, -2) +
                             y(-1, k, 2) + y(1, k, 2);
      const int32_t corner = y(-2, k, -2) + y(-2, k, 2) + y(2, k, -2) + y(2, k, 2);
      const int32_t sum = (yc << 6) + (axis << 5) + (diagonal << 4) + (distant << 3) + (knight << 2) + corner;
      const int32_t blur = sum / 324;
      luma = std::clamp(yc + ((gain * (yc - blur)) >> 8), 0, 255);
    }
    const int32_t sharpened[3] = {luma, v[1], v[2]};
    LumaDiffToRgb(sharpened, out + 3 * k);
  }
}

namespace {

int32_t Begin(void* p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  SharpnessStage* s = Sharpness(p);
  s->x0 = x0;
  s->y0 = y0;
  s->sx0 = x0, s->sy0 = y0, s->sx1 = x1, s->sy1 = y1;
  GrowInside(s->width, s->height, kMargin, &s->sx0, &s->sy0, &s->sx1, &s->sy1);
  // At the image's right edge the upstream's two pad pixels let the last
  // real columns be sharpened.
  s->count = s->sx1 - s->sx0 + 1 + (s->sx1 == s->width - 1 ? 2 : 0);
  return s->upstream.table->begin(s->upstream.producer, s->sx0, s->sy0, s->sx1, s->sy1);
}

int32_t Fetch(SharpnessStage* s, bool first, const int32_t** line) {
  const StageLink& up = s->upstream;
  int32_t* values = nullptr;
  const int32_t status =
      first ? up.table->first_line(up.producer, nullptr, &values) : up.table->next_line(up.producer, nullptr, &values);
  *line = values;
  return status;
}

int32_t Produce(SharpnessStage* s, uint8_t** bytes, int32_t** values) {
  const SlotLines made = s->slots.Next(true, false);
  SharpenLine(s->window, s->count, s->gain, s->threshold, made.bytes);
  if (bytes) *bytes = made.bytes + 3 * (s->x0 - s->sx0);
  if (values) *values = nullptr;  // byte lines only
  return kCorrectionOk;
}

int32_t FirstLine(void* p, uint8_t** bytes, int32_t** values) {
  SharpnessStage* s = Sharpness(p);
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
  SharpnessStage* s = Sharpness(p);
  std::copy(s->window + 1, s->window + kWindow, s->window);
  // Below the fetched rectangle the upstream repeats its last line.
  if (int32_t status = Fetch(s, false, &s->window[kWindow - 1]); status != kCorrectionOk) return status;
  return Produce(s, bytes, values);
}

void Free(SharpnessStage* s) {
  s->slots.Free();
  DeleteObject(s);
}

int32_t InputRect(void* p, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  SharpnessStage* s = Sharpness(p);
  return MarginInputRect(s->upstream, s->width, s->height, kMargin, x0, y0, x1, y1);
}

int32_t OutputRect(void* p, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  const auto* s = Sharpness(p);
  return MarginOutputRect(s->upstream, s->width, s->height, kMargin, s->context->margin_before,
                          s->context->margin_after, x0, y0, x1, y1);
}

const StageTable kSharpnessTable{Begin,     FirstLine, NextLine, DestroyStage<SharpnessStage, Free>,
                                 InputRect, OutputRect};

}  // namespace

int32_t BuildSharpnessStage(CorrectionContext* c, StageLink* consumer, int32_t lines, int32_t,
                            StageLink** upstream) {
  SharpnessStage* s = NewStage<SharpnessStage>(c);
  if (!s) return kOutOfMemory;
  if (!s->slots.Alloc(lines, static_cast<size_t>(s->width) * 3 + 22, 0)) {
    Free(s);
    return kOutOfMemory;
  }
  s->gain = c->curve_set.sharpen_gain;
  s->threshold = c->curve_set.sharpen_threshold;
  return LinkStage(s, &kSharpnessTable, consumer, upstream);
}

}  // namespace photo
