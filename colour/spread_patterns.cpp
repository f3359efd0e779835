/*
 * Totals a compiled spread: each 32nd counts two, each half one, 64 the whole error.
 */
#include "spread_patterns.h"

namespace mordavin {

int SpreadSum64(const CompiledSpread& s) {
  int sum = 0;
  for (int i = 0; i < s.count; ++i) sum += 2 * s.weight[i];
  sum += s.halfCount + 2 * s.here + 2 * s.right + (s.hereHalf ? 1 : 0) + (s.rightHalf ? 1 : 0);
  return sum;
}

}  // namespace mordavin
