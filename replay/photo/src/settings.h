// Settings of the photo correction engine: validation, the two parameter
// records derived from them, layout codes and channel offsets.
#pragma once

#include <cstdint>

#include "photo/correction.h"

namespace photo {

struct CorrectionParams {
  int32_t tone_mode;
  int32_t noise;           // noise filter on
  int32_t sharpen;         // the effect is sharpness
  int32_t sharpen_level;   // its level, else 0
  int32_t memory_colours;  // bit 0 foliage, bit 1 sky, bit 2 skin
  int32_t carried_a;
  int32_t carried_b;
  int32_t flags;           // bit 1 colour balance, bit 2 saturation boost
};

inline constexpr int32_t kCorrectionFlagsAll = 7;
inline constexpr int32_t kFlagSaturationBoost = 4;

struct CurveParams {
  int32_t output_black;
  int32_t output_white;
  int32_t black_divisor;
  int32_t white_divisor;
  int32_t gamma_percent;
  int32_t key_target;
  int32_t shadow_strength;
  int32_t saturation_target;
  int32_t balance_strength;
  int32_t edge_threshold_strength;
  int32_t sharpen_strength;
};

// 0 or kBadArgument. Kind 0 settings are used with level 5: the level of
// `settings` is rewritten, so callers validate a copy of what they were given.
int32_t ValidateSettings(CorrectionSettings* settings);
// The derived parameters; the correction flags are left for the caller.
CorrectionParams DeriveParams(const CorrectionSettings& settings);
// Presets from the derived parameters; may clear bits of `params`.
CurveParams PresetCurveParams(CorrectionParams* params);
// Derivation as every creating call does it: flags 7, then the presets.
void DeriveAll(const CorrectionSettings& settings, CorrectionParams* params, CurveParams* curves);

struct QueryNeedsResult {
  int32_t analysis;
  int32_t correction;
  int32_t resize;
};
// The needs decision of CorrectionQueryNeeds after its checks; `settings` is
// read only for correction mode 1.
QueryNeedsResult DecideNeeds(int32_t preview, int32_t correctionMode, int32_t resizeMode,
                             const CorrectionSettings* settings);

inline constexpr uint32_t LayoutCode(uint32_t layout) { return layout & 0xFFFF; }
inline constexpr bool IsLayoutCode(uint32_t code) { return code == 1 || code == 2 || code == 4 || code == 8; }
inline constexpr bool IsBottomUp(uint32_t layout) { return (layout & kLayoutBottomUp) != 0; }
// Bits per pixel that go with a layout code.
inline constexpr int32_t LayoutBits(uint32_t code) { return code == 4 || code == 8 ? 32 : 24; }

// A piece whose pixels can be read as its format says: a layout code, the
// bits per pixel of that code, and lines that hold the piece's width. The
// caller's buffer size is not known here; the format must at least agree
// with itself before any line is read.
inline bool PieceFormatFits(const ImageFormat& piece) {
  const uint32_t code = LayoutCode(piece.layout);
  if (!IsLayoutCode(code) || piece.bits_per_pixel != LayoutBits(code)) return false;
  const int64_t needed = int64_t{piece.width} * (piece.bits_per_pixel / 8);
  return piece.width <= 0 || int64_t{piece.bytes_per_line} >= needed;
}

struct ChannelOffsets {
  int32_t r, g, b;
  int32_t bytes_per_pixel;
};
// Offsets of R, G and B in a pixel; any code but 1, 2, 4, 8 is taken as 2.
ChannelOffsets OffsetsFor(uint32_t code);

// 0, kBadInputLayout, kBadOutputLayout or kLayoutsDiffer.
int32_t CheckLayouts(const ImageFormat& input, const ImageFormat& output);

}  // namespace photo
