// Constructors of the pipeline's stages. Each fills its consumer's link with
// its own table and hands back the link its producer is to fill; the lines
// count is how many of its lines the consumer keeps at once.
#pragma once

#include <cstdint>

#include "stage.h"

namespace photo {

struct CorrectionContext;

int32_t BuildToneStage(CorrectionContext* context, StageLink* consumer, int32_t lines, int32_t flag,
                       StageLink** upstream);
int32_t BuildNoiseFilterStage(CorrectionContext* context, StageLink* consumer, int32_t lines, int32_t flag,
                              StageLink** upstream);

// Byte pixel of a value pixel (Y, R - Y, B - Y), each channel clamped.
inline void LumaDiffToRgb(const int32_t* v, uint8_t* rgb) {
  auto clamp = [](int32_t x) { return static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x); };
  rgb[0] = clamp(v[0] + v[1]);
  rgb[1] = clamp(v[0] - ((32 * v[1] + 12 * v[2]) >> 6));
  rgb[2] = clamp(v[0] + v[2]);
}

}  // namespace photo
