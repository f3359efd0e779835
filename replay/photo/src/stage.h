// The contract between the stages of a correction pipeline. A consumer pulls
// the lines of a rectangle from its producer through six functions.
//
// Lines come in two forms: byte lines (R, G, B bytes per pixel; from an
// enlargement stage already in the output's byte order) and value lines
// (int32 Y = (38R + 76G + 14B) >> 7, R - Y, B - Y per pixel). A delivered line
// stays valid until the consumer has asked for as many further lines as the
// lines count it gave its producer at construction.
#pragma once

#include <algorithm>
#include <cstdint>

#include "photo/correction.h"

namespace photo {

struct StageTable {
  // The inclusive rectangle, in the producer's output coordinates, whose lines
  // are pulled next, top to bottom.
  int32_t (*begin)(void* producer, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  // Either out pointer may be null.
  int32_t (*first_line)(void* producer, uint8_t** bytes, int32_t** values);
  int32_t (*next_line)(void* producer, uint8_t** bytes, int32_t** values);
  // Destroys the producer and every stage behind it.
  int32_t (*destroy)(void* producer);
  // The rectangle of the image an output rectangle needs, margins included.
  int32_t (*input_rect)(void* producer, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1);
  // The reverse; -1 when the rectangle falls outside or becomes empty.
  int32_t (*output_rect)(void* producer, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1);
};

// What a consumer holds of its producer. A stage constructor fills its
// consumer's link and hands back its own, which the next constructor fills.
struct StageLink {
  void* producer;
  const StageTable* table;
};

// Destroys the stages behind a link; nothing to do when it was never filled.
inline int32_t DestroyChain(const StageLink& link) {
  return link.producer ? link.table->destroy(link.producer) : kCorrectionOk;
}

// Destroys a stage and every stage behind it. `Stage` holds its producer's
// link as `upstream`; `Release` frees the stage's own memory.
template <class Stage, void (*Release)(Stage*)>
int32_t DestroyStage(void* producer) {
  Stage* s = static_cast<Stage*>(producer);
  const int32_t status = DestroyChain(s->upstream);
  Release(s);
  return status;
}

// A rectangle grown by `margin` on every side, kept inside a width x height
// image.
inline void GrowInside(int32_t width, int32_t height, int32_t margin, int32_t* x0, int32_t* y0, int32_t* x1,
                       int32_t* y1) {
  *x0 = std::max(0, *x0 - margin);
  *y0 = std::max(0, *y0 - margin);
  *x1 = std::min(width - 1, *x1 + margin);
  *y1 = std::min(height - 1, *y1 + margin);
}

// The input rectangle of a stage that reads `margin` pixels round each output
// pixel of a width x height image: grown, kept inside the image, then mapped
// by the stages behind it.
inline int32_t MarginInputRect(const StageLink& upstream, int32_t width, int32_t height, int32_t margin, int32_t* x0,
                               int32_t* y0, int32_t* x1, int32_t* y1) {
  GrowInside(width, height, margin, x0, y0, x1, y1);
  upstream.table->input_rect(upstream.producer, x0, y0, x1, y1);
  return kCorrectionOk;
}

// The output rectangle of such a stage for an input rectangle: mapped by the
// stages behind it, refused when it reaches past the image and its context's
// margins (`before`, `after`), then shrunk by `margin` each way. The outputs
// are written only when the answer is 0.
inline int32_t MarginOutputRect(const StageLink& upstream, int32_t width, int32_t height, int32_t margin,
                                int32_t before, int32_t after, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  int32_t a = *x0, b = *y0, c = *x1, d = *y1;
  upstream.table->output_rect(upstream.producer, &a, &b, &c, &d);
  if (a < -before || b < -before || c > width - 1 + after || d > height - 1 + after) return -1;
  a += margin, b += margin, c -= margin, d -= margin;
  if (a > c || b > d) return -1;
  *x0 = a, *y0 = b, *x1 = c, *y1 = d;
  return kCorrectionOk;
}

// A rectangle mapping that keeps the rectangle as it is.
int32_t ReturnZero(void* producer, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1);

}  // namespace photo
