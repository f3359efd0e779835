// Correction curves: per-channel tone curves, memory-colour variants and the
// scalars of the saturation boost and the sharpness stage.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "analysis.h"
#include "memory.h"
#include "settings.h"

namespace photo {

enum CurveSetIndex : int32_t {
  kBaseCurves = 0,     // levels, gamma, balance or tint, shadow
  kFoliageCurves = 1,  // base, then the green-foliage curve
  kSkinCurves = 2,     // base, then the skin curve
  kSkyCurves = 3,      // base, then the sky curve
};

struct CurveSet {
  int32_t saturation_boost;   // 256 = 100 %
  int32_t sharpen_gain;       // 128..512
  int32_t sharpen_threshold;  // 0..20
  Block block[4][3];
  uint8_t* table[4][3];  // [set][red, green, blue], 256 entries each
};

// 0, or 1 when a table cannot be allocated (nothing is left allocated) or
// the sharpness parameters cannot be computed. Rewrites the gamma percent
// of `curve_params` and results words 92-94.
int32_t ComputeCurves(const AnalysisGrid& grid, AnalysisResults* results, CurveSet* curves,
                      const CorrectionParams& params, CurveParams* curve_params);
inline void FreeCurves(CurveSet* curves) {
  for (auto& set : curves->block)
    for (Block& b : set) FreeBlock(b);
  for (auto& set : curves->table)
    for (uint8_t*& t : set) t = nullptr;
}

// 255 * (i / 255) ^ (a / 2048), within one, through the fixed-point logarithm.
void BuildGammaLut(int32_t a, uint8_t lut[256]);

// A natural cubic spline through up to four knots, in integers; y is scaled
// by 1 000 000 in place.
struct Spline {
  int32_t n;
  int64_t x[4];
  int64_t y[4];
  int64_t m[4];  // second derivatives / 6
};
void SplineSetup(Spline* spline);
int64_t SplineEval(const Spline& spline, int64_t v);
Spline MakeSpline(std::initializer_list<std::pair<int32_t, int32_t>> knots);

}  // namespace photo
