/*
 * Builds one picture's correction tables and scalars from its analysis results. ComputeCurves
 * fills each channel's base table in place: levels and gamma, then balance or tint, then the
 * shadow curve. The memory-colour sets follow because they read the finished base tables. The
 * bends are integer splines with their ends fixed at 0 and 255. Some result words and the gamma
 * percent are rewritten on the way, so a second call on the same objects starts from changed
 * values.
 */
#include "curves.h"

#include <algorithm>

#include "fixed_log.h"

namespace photo {

namespace {

// Knot heights are held in millionths so integer slopes keep their fraction: a rise of 53 over 63
// becomes 841269.
constexpr int64_t kScale = 1000000;

uint8_t Clamp8(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

// The three means of a memory colour after the base curves, and its deltas.
struct MemoryRule {
  int32_t bit;
  int32_t set;
  int32_t word;   // first of its four means: luminance, red, green, blue
  int32_t knot;   // x of the middle knot
  int32_t clamp;  // deltas within +-clamp
  int32_t (*delta)(int32_t channel, int32_t mean);
};

constexpr MemoryRule kMemoryRules[] = {
    {4, kSkinCurves, kSkinMeans, 192, 32,
     [](int32_t c, int32_t m) { return c == 0 ? (230 - m) / 3 : c == 1 ? (191 - m) / 3 : (184 - m) / 3; }},
    {2, kSkyCurves, kSkyMeans, 192, 64,
     [](int32_t c, int32_t m) { return c == 0 ? -(m / 6) : c == 1 ? (32 - m) / 6 : (128 - m) / 6; }},
    {1, kFoliageCurves, kGreenMeans, 64, 64,
     [](int32_t c, int32_t m) { return c == 0 ? -(m / 6) : c == 1 ? (192 - m) / 6 : (32 - m) / 6; }},
};

}  // namespace

// Needs two to four knots with strictly increasing x, since SplineSetup divides by the gaps
// between them.
Spline MakeSpline(std::initializer_list<std::pair<int32_t, int32_t>> knots) {
  Spline s{};
  for (const auto& [x, y] : knots) {
    s.x[s.n] = x;
    s.y[s.n] = y;
    ++s.n;
  }
  SplineSetup(&s);
  return s;
}

// Solves for m by forward elimination and back substitution, with m zero at both ends. It scales y
// in place, so it must run once per spline; MakeSpline has already done so.
void SplineSetup(Spline* s) {
  const int32_t n = s->n;
  int64_t h[4] = {}, slope[5] = {}, d[4] = {};
  for (int32_t i = 0; i < n; ++i) s->y[i] *= kScale;
  s->m[0] = s->m[n - 1] = 0;
  for (int32_t i = 0; i + 1 < n; ++i) {
    h[i] = s->x[i + 1] - s->x[i];
    slope[i + 1] = (s->y[i + 1] - s->y[i]) / h[i];
  }
  if (n < 3) return;
  s->m[1] = slope[2] - slope[1];
  d[1] = 2 * (s->x[2] - s->x[0]);
  for (int32_t j = 1; j <= n - 3; ++j) {
    const int64_t q = h[j] / d[j];  // taken before any product: 0 for these spacings
    s->m[j + 1] = slope[j + 2] - slope[j + 1] - q * s->m[j];
    d[j + 1] = 2 * (s->x[j + 2] - s->x[j]) - q * h[j];
  }
  s->m[n - 2] = (s->m[n - 2] - h[n - 2] * s->m[n - 1]) / d[n - 2];
  for (int32_t j = n - 3; j >= 1; --j) s->m[j] = (s->m[j] - h[j] * s->m[j + 1]) / d[j];
}

// Takes the segment left of the first knot with x >= v. Beyond the last knot the last segment is
// extended, and overshoot is not limited, so callers clamp.
int64_t SplineEval(const Spline& s, int64_t v) {
  int32_t lo = 0, hi = s.n - 1;
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (s.x[mid] < v) lo = mid + 1;
    else hi = mid;
  }
  const int32_t i = lo > 0 ? lo - 1 : 0;
  const int64_t h = s.x[i + 1] - s.x[i], t = v - s.x[i];
  const int64_t m0 = s.m[i], m1 = s.m[i + 1];
  const int64_t inner = ((m1 - m0) * t / h + 3 * m0) * t + (s.y[i + 1] - s.y[i]) / h - (m1 + 2 * m0) * h;
  return (s.y[i] + t * inner) / kScale;
}

void BuildGammaLut(int32_t a, uint8_t lut[256]) {
  lut[0] = 0;
  lut[255] = 255;
  // 27706 is 5000 ln 255.
  const int64_t b = 27706LL * a - 63855256LL;
  int32_t k = 1;
  int64_t d = 2048LL * FixedLog(1) + b;
  for (int32_t i = 1; i <= 254; ++i) {
    // k stays odd and k / 2 is the output: 5 gives 2, and the stop at 511 gives 255. It carries
    // over to the next i, so one sweep fills a table that never falls.
    while (k < 511 && d <= static_cast<int64_t>(a) * FixedLog(i)) {
      k += 2;
      d = 2048LL * FixedLog(k) + b;
    }
    lut[i] = static_cast<uint8_t>(k / 2);
  }
}

int32_t ComputeCurves(const AnalysisGrid& grid, AnalysisResults* results, CurveSet* c,
                      const CorrectionParams& params, CurveParams* cp) {
  int32_t* w = results->word;
  // 1. Gamma from the key; a key below 0 counts as 0, the darkest.
  const uint32_t key = static_cast<uint32_t>(std::max(w[kKey], 0));
  // Fourth root of key / target in percent. With gamma_percent 100, a key at a sixteenth of the
  // target goes 625, 25, 2500, 50, and the clamp lifts that to 70. key_target must not be 0.
  const int32_t gamma = static_cast<int32_t>(ISqrt(ISqrt(key * 10000u / static_cast<uint32_t>(cp->key_target)) * 100)) *
                        cp->gamma_percent / 100;
  cp->gamma_percent = std::clamp(gamma, 70, 120);

  // 2. Tables.
  for (int32_t s = 0; s < 4; ++s)
    for (int32_t ch = 0; ch < 3; ++ch) {
      c->block[s][ch] = AllocBlock(256, false);
      if (!c->block[s][ch].data) {
        // This visits all twelve blocks, also those not reached yet, so the caller must pass a set
        // whose blocks hold nothing stale.
        FreeCurves(c);
        return 1;
      }
      c->table[s][ch] = static_cast<uint8_t*>(c->block[s][ch].data);
    }

  // 3, 4. Levels, then gamma.
  uint8_t gamma_lut[256];  // built and used here only, so threads never share it
  BuildGammaLut(cp->gamma_percent * 2048 / 100, gamma_lut);
  for (int32_t ch = 0; ch < 3; ++ch) {
    uint8_t* t = c->table[kBaseCurves][ch];
    t[0] = 0;
    t[255] = 255;
    for (int32_t j = 1; j <= 254; ++j) {
      // Gain is in 256ths and the offset comes off after it: gain 512, offset 20 and black 0 turn
      // 100 into 180. The clamp keeps the result a valid gamma_lut index.
      t[j] = Clamp8(((static_cast<int64_t>(w[kGain + 1 + ch]) * j) >> 8) - w[kOffset + 1 + ch] + cp->output_black);
      t[j] = gamma_lut[t[j]];
    }
  }

  // 5. Colour balance or tint, and the shadow S-curve.
  int32_t shift[3];
  for (int32_t ch = 0; ch < 3; ++ch) {
    if (params.tone_mode == 3) {
      shift[ch] = ch == 0 ? 25 : ch == 1 ? 0 : -25;
    } else if (params.tone_mode == 4) {
      shift[ch] = 0;
    } else {
      int32_t s = (w[kMeans] - w[kMeans + 1 + ch]) >> 1;
      if (s > 32) s = 32;
      shift[ch] = cp->balance_strength * s / 5;
    }
  }
  const int32_t spread = w[kSpread];
  int32_t t = 0;
  Spline shadow{};
  if (spread < 64) {
    // Strength 5 and spread 0 give t = 8, so 64 drops to 56 and 192 rises to 200. The test above
    // keeps the root's unsigned argument positive.
    t = static_cast<int32_t>(static_cast<uint32_t>(cp->shadow_strength) * ISqrt(static_cast<uint32_t>(64 - spread)) / 5);
    shadow = MakeSpline({{0, 0}, {64, 64 - t}, {192, 192 + t}, {255, 255}});
  }
  // The tint of mode 3 applies even when the balance flag is clear.
  const bool balance = (params.flags & 2) != 0 || params.tone_mode == 3;
  for (int32_t ch = 0; ch < 3; ++ch) {
    const Spline curve = MakeSpline({{0, 0}, {192, 192 + shift[ch]}, {255, 255}});
    uint8_t* table = c->table[kBaseCurves][ch];
    for (int32_t j = 1; j <= 254; ++j) {
      int64_t v = table[j];
      if (balance) v = Clamp8(SplineEval(curve, v));
      if (t != 0) v = Clamp8(SplineEval(shadow, v));
      table[j] = static_cast<uint8_t>(v);
    }
  }

  // 6. Memory colours, on top of the base curves.
  for (const MemoryRule& rule : kMemoryRules) {
    // A set whose bit is clear is not filled here, so its table must not be used.
    if (!(params.memory_colours & rule.bit)) continue;
    for (int32_t ch = 0; ch < 3; ++ch) {
      const uint8_t* base = c->table[kBaseCurves][ch];
      const int32_t mean = base[std::clamp(w[rule.word + 1 + ch], 0, 255)];
      // A skin red mean of 200 gives (230 - 200) / 3 = 10; a mean of 0 gives 76, held to 32.
      const int32_t delta = std::clamp(rule.delta(ch, mean), -rule.clamp, rule.clamp);
      const Spline curve = MakeSpline({{0, 0}, {rule.knot, rule.knot + delta}, {255, 255}});
      uint8_t* table = c->table[rule.set][ch];
      table[0] = 0;
      table[255] = 255;
      // The means the analysis allows keep these within 0..255.
      for (int32_t j = 1; j <= 254; ++j) table[j] = Clamp8(SplineEval(curve, base[j]));
    }
  }

  // 7. Saturation boost.
  const int32_t gain = w[kGain];
  const int32_t v = static_cast<int32_t>((static_cast<int64_t>(gain) * w[kMeanSaturation]) >> 8);
  w[kMeanSaturation] = v;
  c->saturation_boost = 0;
  if (v >= 64) {
    // Half the gap to the target, in percent: target 120 and v 80 give 20, stored as 51 of 256.
    const int32_t boost = std::min((cp->saturation_target - v) / 2, 50);
    if (boost >= 1) c->saturation_boost = boost * 256 / 100;
  }

  // Sharpness.
  const int32_t p = static_cast<int32_t>((static_cast<int64_t>(gain) * w[kEdgePercentage]) >> 8);
  const int32_t e = static_cast<int32_t>((static_cast<int64_t>(gain) * w[kEdgePoint]) >> 8);
  w[kEdgePercentage] = p;
  w[kEdgePoint] = e;
  // Checked before the division below; the finished tables are released too, so failure leaves
  // none allocated.
  if (e <= 0) {
    FreeCurves(c);
    return 1;
  }
  int32_t g = 1024 / e;
  int32_t threshold;
  if (p > 0) {
    threshold = 100 / p;
  } else {
    threshold = 255;
    g = 0;
  }
  g = static_cast<int32_t>((static_cast<int64_t>(g) * std::min(grid.width, grid.height)) >> 10);
  threshold = cp->edge_threshold_strength * threshold / 5;
  // The floor of 5 holds even when g was set to 0, so the stored gain is at least 128.
  g = std::clamp(cp->sharpen_strength * g / 5, 5, 20);
  c->sharpen_threshold = std::min(threshold, 20);
  c->sharpen_gain = g * 256 / 10;
  return 0;
}

}  // namespace photo
