#include "spread_patterns.h"

namespace mordavin {
namespace {

constexpr SpreadLine C = SpreadLine::kCurrent;
constexpr SpreadLine N = SpreadLine::kNext;
constexpr Parity Any = Parity::kAny;
constexpr Parity Even = Parity::kEven;
constexpr Parity Odd = Parity::kOdd;

}  // namespace

// {pattern, line, from, to, weight, condition}; a "+1" next-line share goes
// through the carry.
const SpreadTap kSpreadTaps[] = {
    // A: +1:8 +2:4 | -2:4 -1:4 0:8 +1:4
    {kSpreadA, C, 1, 1, 8, Any}, {kSpreadA, C, 2, 2, 4, Any},
    {kSpreadA, N, -2, -1, 4, Any}, {kSpreadA, N, 0, 0, 8, Any}, {kSpreadA, N, 1, 1, 4, Any},
    // B: +1:8 +2:4 | -2:4 -1:8 0:8
    {kSpreadB, C, 1, 1, 8, Any}, {kSpreadB, C, 2, 2, 4, Any},
    {kSpreadB, N, -2, -2, 4, Any}, {kSpreadB, N, -1, 0, 8, Any},
    // C: +1:4 +2:4 +3:2 +4:2, +5:2 even | -4..-2:2 -1:4 0:4 (6 odd) +1:4
    {kSpreadC, C, 1, 2, 4, Any}, {kSpreadC, C, 3, 4, 2, Any}, {kSpreadC, C, 5, 5, 2, Even},
    {kSpreadC, N, -4, -2, 2, Any}, {kSpreadC, N, -1, -1, 4, Any}, {kSpreadC, N, 0, 0, 4, Even},
    {kSpreadC, N, 0, 0, 6, Odd}, {kSpreadC, N, 1, 1, 4, Any},
    // D: +1..+3:3 +4..+7:1 | -7:1 -6:1 -5..-2:2 -1:3 0:3 +1:3
    {kSpreadD, C, 1, 3, 3, Any}, {kSpreadD, C, 4, 7, 1, Any},
    {kSpreadD, N, -7, -6, 1, Any}, {kSpreadD, N, -5, -2, 2, Any}, {kSpreadD, N, -1, 1, 3, Any},
    // E: +1..+4:2 +5..+9:1, +10:1 even / +11:1 odd | -10..-5:1 -4..+1:2
    {kSpreadE, C, 1, 4, 2, Any}, {kSpreadE, C, 5, 9, 1, Any}, {kSpreadE, C, 10, 10, 1, Even},
    {kSpreadE, C, 11, 11, 1, Odd}, {kSpreadE, N, -10, -5, 1, Any}, {kSpreadE, N, -4, 1, 2, Any},
    // F: +1..+14:1 | -15:1 even / -14:1 odd, -13..+1:1 (30)
    {kSpreadF, C, 1, 14, 1, Any}, {kSpreadF, N, -15, -15, 1, Even}, {kSpreadF, N, -14, -14, 1, Odd},
    {kSpreadF, N, -13, 1, 1, Any},
    // G: +1:4 +2:4 +3:2 +4:2 | -4:2 -3:2 -2..+1:4
    {kSpreadG, C, 1, 2, 4, Any}, {kSpreadG, C, 3, 4, 2, Any},
    {kSpreadG, N, -4, -3, 2, Any}, {kSpreadG, N, -2, 1, 4, Any},
    // H: even +1:8 +2:4 | -3..-1:4 0:8; odd +1..+3:4 | -2:4 -1:8 0:8
    {kSpreadH, C, 1, 1, 8, Even}, {kSpreadH, C, 2, 2, 4, Even}, {kSpreadH, N, -3, -1, 4, Even},
    {kSpreadH, N, 0, 0, 8, Even}, {kSpreadH, C, 1, 3, 4, Odd}, {kSpreadH, N, -2, -2, 4, Odd},
    {kSpreadH, N, -1, 0, 8, Odd},
    // I: +1..+3:3 +4:2 +5:2 +6:1 +7:1 | -7:1 -6:1 -5:2 -4:2 -3..-1:3 0:2
    {kSpreadI, C, 1, 3, 3, Any}, {kSpreadI, C, 4, 5, 2, Any}, {kSpreadI, C, 6, 7, 1, Any},
    {kSpreadI, N, -7, -6, 1, Any}, {kSpreadI, N, -5, -4, 2, Any}, {kSpreadI, N, -3, -1, 3, Any},
    {kSpreadI, N, 0, 0, 2, Any},
    // J: +1..+5:2 +6..+10:1 | -10..-6:1 -5..0:2
    {kSpreadJ, C, 1, 5, 2, Any}, {kSpreadJ, C, 6, 10, 1, Any},
    {kSpreadJ, N, -10, -6, 1, Any}, {kSpreadJ, N, -5, 0, 2, Any},
    // K: +1:2 +2..+14:1 | -14..-2:1 -1:2 0:1 +1:1
    {kSpreadK, C, 1, 1, 2, Any}, {kSpreadK, C, 2, 14, 1, Any},
    {kSpreadK, N, -14, -2, 1, Any}, {kSpreadK, N, -1, -1, 2, Any}, {kSpreadK, N, 0, 1, 1, Any},
    // L: +1..+9:1 +10..+20:half | -20..-10:half -9..-1:1 0:half +1:half (30)
    {kSpreadL, C, 1, 9, 1, Any}, {kSpreadL, C, 10, 20, kHalf, Any},
    {kSpreadL, N, -20, -10, kHalf, Any}, {kSpreadL, N, -9, -1, 1, Any}, {kSpreadL, N, 0, 1, kHalf, Any},
    // M: +1:4 +2:4 | -1..+1:8
    {kSpreadM, C, 1, 2, 4, Any}, {kSpreadM, N, -1, 1, 8, Any},
    // N: +1:4 +2:2 | -2:2 -1:4 0:16 +1:4
    {kSpreadN, C, 1, 1, 4, Any}, {kSpreadN, C, 2, 2, 2, Any}, {kSpreadN, N, -2, -2, 2, Any},
    {kSpreadN, N, -1, -1, 4, Any}, {kSpreadN, N, 0, 0, 16, Any}, {kSpreadN, N, 1, 1, 4, Any},
    // O: +1..+4:2 | -4..-2:2 -1:4 0:8 +1:6
    {kSpreadO, C, 1, 4, 2, Any}, {kSpreadO, N, -4, -2, 2, Any}, {kSpreadO, N, -1, -1, 4, Any},
    {kSpreadO, N, 0, 0, 8, Any}, {kSpreadO, N, 1, 1, 6, Any},
    // P: +1..+4:2 +5..+11:1 | -9..-5:1 -4..+1:2
    {kSpreadP, C, 1, 4, 2, Any}, {kSpreadP, C, 5, 11, 1, Any},
    {kSpreadP, N, -9, -5, 1, Any}, {kSpreadP, N, -4, 1, 2, Any},
    // Q: +1:8 | -1:8 0:16
    {kSpreadQ, C, 1, 1, 8, Any}, {kSpreadQ, N, -1, -1, 8, Any}, {kSpreadQ, N, 0, 0, 16, Any},
    // R: +1:4 +2:4 +3..+6:2 | -6..-2:2 -1:4 0:4 (34)
    {kSpreadR, C, 1, 2, 4, Any}, {kSpreadR, C, 3, 6, 2, Any},
    {kSpreadR, N, -6, -2, 2, Any}, {kSpreadR, N, -1, 0, 4, Any},
    // S: +1..+4:2 +5..+9:1 | -11..-5:1 -4..+1:2
    {kSpreadS, C, 1, 4, 2, Any}, {kSpreadS, C, 5, 9, 1, Any},
    {kSpreadS, N, -11, -5, 1, Any}, {kSpreadS, N, -4, 1, 2, Any},
    // T: +1:16 +2:2 +3:2 | -3..-1:2 0:4 +1:2
    {kSpreadT, C, 1, 1, 16, Any}, {kSpreadT, C, 2, 3, 2, Any},
    {kSpreadT, N, -3, -1, 2, Any}, {kSpreadT, N, 0, 0, 4, Any}, {kSpreadT, N, 1, 1, 2, Any},
    // U: +1:2 +2..+13:1 | -13..-2:1 -1..+1:2
    {kSpreadU, C, 1, 1, 2, Any}, {kSpreadU, C, 2, 13, 1, Any},
    {kSpreadU, N, -13, -2, 1, Any}, {kSpreadU, N, -1, 1, 2, Any},
    // V: +1:8 +2:8 +3:4 +4:2 | -4..0:2
    {kSpreadV, C, 1, 2, 8, Any}, {kSpreadV, C, 3, 3, 4, Any}, {kSpreadV, C, 4, 4, 2, Any},
    {kSpreadV, N, -4, 0, 2, Any},
    // W: +1:16 +2:2 +3:2 | -4..-1:2 0:4
    {kSpreadW, C, 1, 1, 16, Any}, {kSpreadW, C, 2, 3, 2, Any},
    {kSpreadW, N, -4, -1, 2, Any}, {kSpreadW, N, 0, 0, 4, Any},
    // X: +1:8 +2:4 | -2:4 -1:4 0:12
    {kSpreadX, C, 1, 1, 8, Any}, {kSpreadX, C, 2, 2, 4, Any},
    {kSpreadX, N, -2, -1, 4, Any}, {kSpreadX, N, 0, 0, 12, Any},
};
const int kSpreadTapCount = static_cast<int>(sizeof(kSpreadTaps) / sizeof(kSpreadTaps[0]));

namespace {

struct CompiledTable {
  CompiledSpread forms[kSpreadPatternCount][2] = {};

  CompiledTable() {
    for (int i = 0; i < kSpreadTapCount; ++i) {
      const SpreadTap& t = kSpreadTaps[i];
      for (int odd = 0; odd < 2; ++odd) {
        if ((t.when == Parity::kEven && odd) || (t.when == Parity::kOdd && !odd)) continue;
        CompiledSpread& s = forms[t.pattern][odd];
        for (int k = t.from; k <= t.to; ++k) {
          if (t.line == SpreadLine::kNext && k == 0) {
            if (t.weight == kHalf) s.hereHalf = true; else s.here = static_cast<int8_t>(s.here + t.weight);
          } else if (t.line == SpreadLine::kNext && k == 1) {
            if (t.weight == kHalf) s.rightHalf = true; else s.right = static_cast<int8_t>(s.right + t.weight);
          } else if (t.weight == kHalf) {
            s.halfOffset[s.halfCount++] = static_cast<int8_t>(k);
          } else {
            s.offset[s.count] = static_cast<int8_t>(k);
            s.weight[s.count++] = t.weight;
          }
        }
      }
    }
  }
};

const CompiledTable& Table() {
  static const CompiledTable table;
  return table;
}

}  // namespace

const CompiledSpread& Spread(SpreadPattern p, int odd) { return Table().forms[p][odd ? 1 : 0]; }

int SpreadSum64(const CompiledSpread& s) {
  int sum = 0;
  for (int i = 0; i < s.count; ++i) sum += 2 * s.weight[i];
  sum += s.halfCount + 2 * s.here + 2 * s.right + (s.hereHalf ? 1 : 0) + (s.rightHalf ? 1 : 0);
  return sum;
}

}  // namespace mordavin
