// The enlargement stages: a small image doubled by cubic interpolation, or
// tripled with its edges kept sharp. Either one sits next to the sink and
// delivers lines already in the output's byte order and pixel size.
#pragma once

#include <algorithm>
#include <cstdint>

#include "context.h"
#include "memory.h"
#include "settings.h"
#include "stage.h"

namespace photo {

int32_t BuildCubicEnlargeStage(CorrectionContext* context, StageLink* consumer, int32_t lines, int32_t flag,
                               StageLink** upstream);
int32_t BuildEdgeEnlargeStage(CorrectionContext* context, StageLink* consumer, int32_t lines, int32_t flag,
                              StageLink** upstream);

// Stages built from now on use the plain per-group cubic kernel instead of
// the column-sharing one (for tests, which compare the two).
void UseReferenceCubicKernels(bool on);

// Which cubic kernel stages built from now on use: the plain per-group one,
// the column-sharing one (the portable fast form), the eight-elements-a-step
// AVX2 one, or the fastest this processor runs (the default). False, and no
// change, when the processor cannot run the form asked for.
enum class CubicKernelForm { kPlain, kColumns, kAvx2, kFastest };
bool UseCubicKernelForm(CubicKernelForm form);

// Which of the three diagonal tap sets an enlargement uses: 0, 1 or 2 for
// sharpness levels 0, 5 and 10; without sharpening, the level-0 set.
inline int32_t EnlargeVariant(const CorrectionParams& p) {
  if (!p.sharpen) return 0;
  return p.sharpen_level == 10 ? 2 : p.sharpen_level == 5 ? 1 : 0;
}

// The output lines an enlargement stage fills for one input row, one per
// output row, each (enlarged width + 20) pixels of the output's size.
struct EnlargedLines {
  Block line[3];

  // Zero-filled, so a fourth byte of a pixel stays 0; false when the system
  // has no memory (what was taken stays for Free).
  bool Alloc(int32_t count, size_t bytes) {
    for (int32_t i = 0; i < count; ++i) {
      line[i] = AllocBlock(bytes, true);
      if (!line[i].data) return false;
    }
    return true;
  }
  void Free() {
    for (Block& b : line) FreeBlock(b);
  }
  uint8_t* operator[](int32_t i) const { return static_cast<uint8_t*>(line[i].data); }
};

// The line plumbing both enlargement stages share, as the six functions of
// their stage tables less the destructor. One input pixel becomes `Factor`
// output pixels each way; the kernel reads `Before` input rows and columns
// before its own and always two after. `Stage` holds its producer's link as `upstream`, the input's `width` and `height`,
// the output's `enlarged_width`, `enlarged_height`, `out_bpp` and `out`, the
// rectangle's `phase`, `column_byte`, `xa`, `ya`, `xb`, `yb`, `row` and
// `first_column`, the upstream rows y - Before .. y + 2 of the current input
// row y in `window`, and the `kernel` that fills `out` from them.
template <class Stage, int32_t Factor, int32_t Before>
struct EnlargeLines {
  static constexpr int32_t kFactor = Factor;
  static constexpr int32_t kBefore = Before;
  static constexpr int32_t kRows = kBefore + 3;
  static_assert(sizeof(Stage::window) / sizeof(Stage::window[0]) == kRows);

  static Stage* Of(void* p) { return static_cast<Stage*>(p); }

  static int32_t Begin(void* p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    Stage* s = Of(p);
    s->xa = x0 / kFactor, s->ya = y0 / kFactor, s->xb = x1 / kFactor, s->yb = y1 / kFactor;
    s->phase = y0 - s->ya * kFactor;
    s->column_byte = (x0 - s->xa * kFactor) * s->out_bpp;
    s->first_column = std::max(s->xa - kBefore, 0);
    return s->upstream.table->begin(s->upstream.producer, s->first_column, std::max(s->ya - kBefore, 0),
                                    std::min(s->xb + 3, s->width - 1), std::min(s->yb + 2, s->height - 1));
  }

  static int32_t Pull(Stage* s, bool first, const uint8_t** line) {
    uint8_t* bytes = nullptr;
    const StageLink& up = s->upstream;
    const int32_t status =
        first ? up.table->first_line(up.producer, &bytes, nullptr) : up.table->next_line(up.producer, &bytes, nullptr);
    *line = bytes;
    return status;
  }

  static uint8_t* Deliver(Stage* s, int32_t which) {
    ++s->row;
    return s->out[which] + s->column_byte;
  }

  static int32_t FirstLine(void* p, uint8_t** bytes, int32_t**) {
    Stage* s = Of(p);
    s->row = s->phase;
    // Rows above the image repeat row 0; the upstream's first line is row
    // ya - above. Rows below always come from the upstream, which repeats its
    // last line below the image: a rectangle of one input row then gives the
    // same pixels as that row inside a taller rectangle.
    const int32_t above = std::min(s->ya, kBefore);
    if (int32_t status = Pull(s, true, &s->window[0]); status != kCorrectionOk) return status;
    int32_t k = 1;
    for (; k <= kBefore - above; ++k) s->window[k] = s->window[0];
    for (; k < kRows; ++k)
      if (int32_t status = Pull(s, false, &s->window[k]); status != kCorrectionOk) return status;
    s->kernel(*s);
    *bytes = Deliver(s, s->phase);
    return kCorrectionOk;
  }

  static int32_t NextLine(void* p, uint8_t** bytes, int32_t**) {
    Stage* s = Of(p);
    const int32_t which = s->row % kFactor;
    if (which == 0) {
      // A new input row: below the rectangle the upstream repeats its last line.
      std::copy(s->window + 1, s->window + kRows, s->window);
      if (int32_t status = Pull(s, false, &s->window[kRows - 1]); status != kCorrectionOk) return status;
      s->kernel(*s);
    }
    *bytes = Deliver(s, which);
    return kCorrectionOk;
  }

  static int32_t InputRect(void* p, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
    Stage* s = Of(p);
    *x0 = std::max(*x0 / kFactor - kBefore, 0);
    *y0 = std::max(*y0 / kFactor - kBefore, 0);
    *x1 = std::min(*x1 / kFactor + 3, s->width - 1);
    *y1 = std::min(*y1 / kFactor + 3, s->height - 1);
    s->upstream.table->input_rect(s->upstream.producer, x0, y0, x1, y1);
    return kCorrectionOk;
  }

  // The output an input rectangle fully determines: kBefore columns and rows
  // are given up at the left and top, two at the right and bottom unless they
  // are the image's own edges.
  static int32_t OutputRect(void* p, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
    Stage* s = Of(p);
    s->upstream.table->output_rect(s->upstream.producer, x0, y0, x1, y1);
    const int64_t a = *x0, b = *y0, c = *x1, d = *y1;
    if (a + kBefore < 0 || b + kBefore < 0 || c - 2 > s->width - 1 || d - 2 > s->height - 1 ||
        a + kBefore > c - 2 || b + kBefore > d - 2)
      return -1;
    *x0 = static_cast<int32_t>(kFactor * (a + kBefore));
    *y0 = static_cast<int32_t>(kFactor * (b + kBefore));
    *x1 = c - 2 >= s->width - 1 ? s->enlarged_width - 1 : static_cast<int32_t>(kFactor * (c - 1) - 1);
    *y1 = d - 2 >= s->height - 1 ? s->enlarged_height - 1 : static_cast<int32_t>(kFactor * (d - 1) - 1);
    return kCorrectionOk;
  }

  // A new stage for the context's image with its output lines; null when
  // the system has no memory. What was taken is given back through `release`.
  static Stage* New(CorrectionContext* c, void (*release)(Stage*)) {
    Stage* s = NewObject<Stage>();
    if (!s) return nullptr;
    s->context = c;
    s->width = c->input.width;
    s->height = c->input.height;
    s->enlarged_width = c->enlarged.width;
    s->enlarged_height = c->enlarged.height;
    s->out_bpp = c->enlarged_bpp;
    s->offsets = c->offsets;
    const size_t line_bytes = (static_cast<size_t>(s->enlarged_width) + 20) * s->out_bpp;
    if (!s->out.Alloc(kFactor, line_bytes)) {
      release(s);
      return nullptr;
    }
    return s;
  }

  // The stage's table around its destructor.
  static constexpr StageTable Table(int32_t (*destroy)(void*)) {
    return StageTable{Begin, FirstLine, NextLine, destroy, InputRect, OutputRect};
  }
};

inline uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The edge-directed method's pieces, on planes of 5 x 5 bytes row by row
// (the centre pixel at index 12) and blocks of 3 x 3 values row by row.
//
// The fill code of a neighbourhood from its mean plane; 0 when it matches no
// pattern of light and dark.
int32_t EdgeFillCode(const uint8_t mean[25]);
// One channel's block filled by a fill code; 0 and unknown codes give the
// centre pixel everywhere.
void FillEdgeBlock(int32_t code, const uint8_t plane[25], int32_t block[9]);
// Classifies the neighbourhood and fills one block per channel.
void ClassifyEdgeBlock(const uint8_t mean[25], const uint8_t* const planes[3], int32_t* const blocks[3]);

// The centre patterns and the whole-neighbourhood lines the classification
// tries, in order; shown so that tests can check them against their pictures.
struct EdgePattern {
  uint32_t mask, value;
  int32_t code;
  uint32_t dark;  // bits of the whole neighbourhood's code that must also be 0
};
struct EdgePatterns {
  const EdgePattern* centre;
  int32_t centre_count;
  const EdgePattern* lines;
  int32_t line_count;
};
EdgePatterns EdgePatternTables();

}  // namespace photo
