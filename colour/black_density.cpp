#include "black_density.h"

namespace mordavin {

int32_t BuildBlackDensity(int32_t a, int32_t b, BlackDensityCurves* out) {
  for (int c = 0; c < 256; ++c) {
    const int64_t d = int64_t{b} * 255 + ((int64_t{a} - b) * (255 - c) * (255 - c) + 1) / 255;
    if (d / 100 <= 0 || d > INT32_MAX) return 768;
    out->density[c] = static_cast<int32_t>(d);
  }
  for (int c = 0; c < 256; ++c) {
    const int32_t d = out->density[c];
    out->linear[c] = static_cast<uint8_t>((c * 255 + d / 200) / (d / 100));
    out->correction[c] = static_cast<uint8_t>((d / 200 + c * 255) / (d / 100));
  }
  // Li scans upward from the previous level's position; L(i - 1) < j <= L(i)
  // holds whenever the formula is used, so its divisor is never 0.
  const uint8_t* L = out->linear;
  out->inverse[0] = 0;
  int i = 1;
  for (int j = 1; j < 256; ++j) {
    while (i < 255 && L[i] < j) ++i;
    if (i >= 255) {
      out->inverse[j] = 255;
      continue;
    }
    const int v = ((L[i] - j) * (i - 1) + i * (j - L[i - 1])) / (L[i] - L[i - 1]);
    out->inverse[j] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
  // Li': L in floating point, with the integer densities Dn as divisors,
  // inverted by linear interpolation and truncated.
  double Lf[256];
  for (int c = 0; c < 256; ++c) {
    const int32_t d = out->density[c];
    Lf[c] = (c * 255.0 + d / 200.0) / static_cast<double>(d / 100);
  }
  out->inverseFloat[0] = 0;
  int k = 1;
  for (int v = 1; v < 256; ++v) {
    while (k < 256 && Lf[k] < v) ++k;
    if (k >= 256) {
      out->inverseFloat[v] = 255;
      continue;
    }
    const double span = Lf[k] - Lf[k - 1];
    const double x = span > 0 ? (k - 1) + (v - Lf[k - 1]) / span : k;
    out->inverseFloat[v] = static_cast<uint8_t>(x >= 255.0 ? 255 : (x < 0 ? 0 : static_cast<int>(x)));
  }
  return 0;
}

}  // namespace mordavin
