// Constructors of the pipeline's stages. Each fills its consumer's link with
// its own table and hands back the link its producer is to fill; the lines
// count is how many of its lines the consumer keeps at once.
#pragma once

#include <cstdint>

#include "memory.h"
#include "stage.h"

namespace photo {

struct CorrectionContext;

int32_t BuildToneStage(CorrectionContext* context, StageLink* consumer, int32_t lines, int32_t flag,
                       StageLink** upstream);
int32_t BuildNoiseFilterStage(CorrectionContext* context, StageLink* consumer, int32_t lines, int32_t flag,
                              StageLink** upstream);
// The noise filter's kernel by the source image's longer side: 9, 17 or 25
// samples.
int32_t NoiseKernelSamples(int32_t width, int32_t height);

int32_t BuildSharpnessStage(CorrectionContext* context, StageLink* consumer, int32_t lines, int32_t flag,
                            StageLink** upstream);
int32_t BuildSoftFocusStage(CorrectionContext* context, StageLink* consumer, int32_t lines, int32_t flag,
                            StageLink** upstream);
// kTextureMissing when the engine holds no tile for the context's effect.
int32_t BuildTextureStage(CorrectionContext* context, StageLink* consumer, int32_t lines, int32_t flag,
                          StageLink** upstream);

// One sharpened line from five value lines of n pixels (centre at 2): the
// luma pushed from its 5 x 5 blur by gain / 256 where the gradient to the
// right and lower neighbours exceeds the threshold; two pixels at each end
// pass through.
void SharpenLine(const int32_t* const window[5], int32_t n, int32_t gain, int32_t threshold, uint8_t* out);

// The soft focus blur: nine symmetric taps by effect level, the normaliser
// the square of their sum, and a column-sum array per channel.
struct SoftFocusTaps {
  int32_t tap[9];
  uint32_t normaliser;
};
SoftFocusTaps SoftFocusTapsFor(int32_t level);
struct SoftFocusBlur {
  SoftFocusTaps taps;
  Block blocks[3];
  int32_t* columns[3];  // R, G, B; a line's width each
};
// One output line of n pixels from nine byte lines (centre at 4).
void SoftFocusBlurLine(const SoftFocusBlur& blur, int32_t n, const uint8_t* const window[9], uint8_t* out);

// The overlay of one tile: kind 1 a 128-pixel tile (effect 2), kind 0 a
// 256-pixel one (effect 3).
struct TextureRecord {
  int16_t kind;
  int16_t strength;  // 20, 40 or 60
  int16_t pivot;
  int16_t base;
  const uint8_t* pixels;  // the tile's rows as stored
  int16_t tile_width, tile_height;
  uint8_t table[256];
};
// The contrast table, steepened by strength percent round the pivot.
void ContrastCurve(int32_t strength, int32_t pivot, uint8_t table[256]);
int32_t TextureStrength(int32_t level);
void TextureSetup(TextureRecord* texture);
// Overlays n pixels of image row y from column x on.
void TextureLine(int32_t x, int32_t y, int32_t n, const uint8_t* in, uint8_t* out, const TextureRecord& texture);

// Byte pixel of a value pixel (Y, R - Y, B - Y), each channel clamped.
inline void LumaDiffToRgb(const int32_t* v, uint8_t* rgb) {
  auto clamp = [](int32_t x) { return static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x); };
  rgb[0] = clamp(v[0] + v[1]);
  rgb[1] = clamp(v[0] - ((32 * v[1] + 12 * v[2]) >> 6));
  rgb[2] = clamp(v[0] + v[2]);
}

}  // namespace photo
