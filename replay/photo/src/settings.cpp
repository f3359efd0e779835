/*
 * Checks correction settings and turns them into the two parameter records, and separately decides
 * which steps a job needs and how pixel bytes are laid out. ValidateSettings limits the value
 * combinations; DeriveAll then runs DeriveParams, sets the flags and calls PresetCurveParams,
 * which edits the record it reads. The functions keep no state between calls, and the derivation
 * does no range checks of its own.
 */
#include "settings.h"

namespace photo {

namespace {

bool IsMemoryColourSet(int32_t set) { return set >= 0 && set <= 7; }
bool IsFlag(int32_t v) { return v == 0 || v == 1; }

}  // namespace

int32_t ValidateSettings(CorrectionSettings* s) {
  switch (s->kind) {
    case 0: {
      const int32_t t = s->tone_mode;
      if (t != 0 && t != 1 && t != 3 && t != -1) return kBadArgument;
      if ((t == 0 || t == 1) && !IsMemoryColourSet(s->memory_colours)) return kBadArgument;
      if (s->effect != 0 && s->effect != -1) return kBadArgument;
      // The level is overwritten before the noise check, so settings refused below have already
      // been changed.
      s->effect_level = 5;
      if (!IsFlag(s->noise_filter)) return kBadArgument;
      return kCorrectionOk;
    }
    case 1:
    case 2: {
      const int32_t t = s->tone_mode;
      if (t < -1 || t > 4) return kBadArgument;
      if (t >= 0 && t <= 2 && !IsMemoryColourSet(s->memory_colours)) return kBadArgument;
      if (s->effect < -1 || s->effect > 3) return kBadArgument;
      // With effect -1 any level passes, because DeriveParams copies the level only for effect 0.
      if (s->effect != -1 && s->effect_level != 0 && s->effect_level != 5 && s->effect_level != 10)
        return kBadArgument;
      if (!IsFlag(s->noise_filter)) return kBadArgument;
      return kCorrectionOk;
    }
    default:
      return kBadArgument;
  }
}

CorrectionParams DeriveParams(const CorrectionSettings& s) {
  CorrectionParams p{};
  p.tone_mode = s.tone_mode;
  p.noise = (s.tone_mode == 3 || s.tone_mode == 4) ? 0 : s.noise_filter;
  p.sharpen = s.effect == 0 ? 1 : 0;
  // Zero is also a real sharpness level, so only the sharpen field tells level 0 from no
  // sharpening.
  p.sharpen_level = s.effect == 0 ? s.effect_level : 0;
  p.memory_colours = s.memory_colours;
  p.carried_a = s.carried_a;
  p.carried_b = s.carried_b;
  p.flags = 0;
  return p;
}

CurveParams PresetCurveParams(CorrectionParams* p) {
  CurveParams c{};
  c.output_black = 0;
  c.output_white = 255;
  c.black_divisor = 500;
  c.white_divisor = 500;
  c.key_target = 102;
  c.shadow_strength = 5;
  switch (p->tone_mode) {
    case 0:  // automatic, softer
      c.gamma_percent = 85, c.saturation_target = 112, c.balance_strength = 5, c.edge_threshold_strength = 5;
      break;
    case 2:  // automatic, vivid
      c.gamma_percent = 112, c.saturation_target = 144, c.balance_strength = 5, c.edge_threshold_strength = 5;
      break;
    case 3:  // tinted monochrome
      c.gamma_percent = 100, c.saturation_target = 0, c.balance_strength = 0, c.edge_threshold_strength = 5;
      break;
    case 4:  // neutral monochrome
      c.gamma_percent = 100, c.saturation_target = 0, c.balance_strength = 0, c.edge_threshold_strength = 0;
      break;
    default:  // 1 and -1
      c.gamma_percent = 100, c.saturation_target = 128, c.balance_strength = 5, c.edge_threshold_strength = 5;
      break;
  }
  if (p->tone_mode == 3 || p->tone_mode == 4) {
    // Monochrome has no noise filter, no saturation boost and no memory colours.
    p->noise = 0;
    // With all flags set, 7 becomes 3. The flags must therefore be filled in before this call, or
    // a later assignment would restore the bit.
    p->flags &= ~kFlagSaturationBoost;
    p->memory_colours = 0;
  }
  switch (p->sharpen_level) {
    case 0: c.sharpen_strength = 3; break;
    case 5: c.sharpen_strength = 5; break;
    case 10: c.sharpen_strength = 8; break;
    default: c.sharpen_strength = 4; break;
  }
  // Runs after the monochrome case has cleared noise, so tone modes 3 and 4 never get the extra 2.
  // Level 10 with noise on gives 8 + 2 = 10.
  if (p->noise) c.sharpen_strength += 2;
  return c;
}

void DeriveAll(const CorrectionSettings& settings, CorrectionParams* params, CurveParams* curves) {
  *params = DeriveParams(settings);
  params->flags = kCorrectionFlagsAll;
  *curves = PresetCurveParams(params);
}

QueryNeedsResult DecideNeeds(int32_t preview, int32_t correctionMode, int32_t resizeMode,
                             const CorrectionSettings* s) {
  QueryNeedsResult r{1, 1, 1};
  // Resize mode 1 is dropped only for a preview; other non-zero modes keep the resize even then.
  if (resizeMode == 0 || (resizeMode == 1 && preview == 1)) r.resize = 0;
  bool no_correction = false;
  if (correctionMode == 0) {
    no_correction = true;
  } else if (correctionMode == 1) {
    // A preview never sharpens, never filters noise and never enlarges.
    no_correction = (s->tone_mode == -1 && s->effect == -1 && s->noise_filter == 0) ||
                    (preview == 1 && s->tone_mode == -1 && (s->effect == 0 || s->effect == -1));
  }
  // Analysis and correction are switched off together. A preview with tone mode -1 and effect 0
  // ends here even when its noise filter is on.
  if (no_correction) r.analysis = r.correction = 0;
  return r;
}

ChannelOffsets OffsetsFor(uint32_t code) {
  switch (code) {
    case kLayoutRgb: return {0, 1, 2, 3};
    // Colour starts at byte 1, so writers using these offsets leave byte 0 of each pixel alone.
    case kLayoutXrgb: return {1, 2, 3, 4};
    case kLayoutBgrx: return {2, 1, 0, 4};
    default: return {2, 1, 0, 3};
  }
}

int32_t CheckLayouts(const ImageFormat& input, const ImageFormat& output) {
  // Only the low 16 bits are compared, so formats that differ just in higher bits still match.
  const uint32_t in = LayoutCode(input.layout), out = LayoutCode(output.layout);
  if (!IsLayoutCode(in)) return kBadInputLayout;
  if (!IsLayoutCode(out)) return kBadOutputLayout;
  if (in != out) return kLayoutsDiffer;
  return kCorrectionOk;
}

}  // namespace photo
