// The black ink's density model of a LUT resource, from its parameters A and
// B: BlackDensity(c) = 255 B + ((A - B)(255 - c)^2 + 1) / 255, and what is
// derived from it (linearisation, its inverse, the density correction).
#pragma once

#include <cstdint>

namespace mordavin {

struct BlackDensityCurves {
  int32_t density[256];     // BlackDensity(c)
  uint8_t linear[256];      // L(c), kept to 8 bits
  uint8_t inverse[256];     // Li(j), integer scan
  uint8_t correction[256];  // density correction of a level
  uint8_t inverseFloat[256];  // Li'(v), the floating-point inverse
};

// 0, or 768 when the parameters make BlackDensity(c) / 100 zero or negative
// for some level (the derived curves would divide by it).
int32_t BuildBlackDensity(int32_t a, int32_t b, BlackDensityCurves* out);

}  // namespace mordavin
