// The spread patterns of the error-diffusion engines: how the error of one dot
// position is shared among the positions still to come on the current line
// and the positions of the next line. Each pattern is data, {line, offset,
// weight, parity condition} records, compiled once into the two forms (m even,
// m odd) that the kernels apply.
#pragma once

#include <cstdint>

namespace mordavin {

// Patterns A to X, in that order.
enum SpreadPattern : uint8_t {
  kSpreadA, kSpreadB, kSpreadC, kSpreadD, kSpreadE, kSpreadF, kSpreadG, kSpreadH,
  kSpreadI, kSpreadJ, kSpreadK, kSpreadL, kSpreadM, kSpreadN, kSpreadO, kSpreadP,
  kSpreadQ, kSpreadR, kSpreadS, kSpreadT, kSpreadU, kSpreadV, kSpreadW, kSpreadX,
  kSpreadPatternCount
};

// Weights are in 32nds of the error; kHalf stands for the error shifted right
// by one bit.
constexpr int8_t kHalf = -1;

enum class SpreadLine : uint8_t { kCurrent, kNext };
enum class Parity : uint8_t { kAny, kEven, kOdd };

struct SpreadTap {
  SpreadPattern pattern;
  SpreadLine line;
  int8_t from, to;  // offsets, inclusive
  int8_t weight;    // 32nds, or kHalf
  Parity when;
};

// Every record of every pattern.
extern const SpreadTap kSpreadTaps[];
extern const int kSpreadTapCount;

// One pattern in one parity, ready to apply at row position x: row[x + k] +=
// weight x e for each tap (current line to the right, next line to the left),
// row[x] = here x e + carry, carry = right x e.
struct CompiledSpread {
  int8_t count;
  int8_t halfCount;
  int8_t offset[32];
  int8_t weight[32];
  int8_t halfOffset[24];
  int8_t here, right;          // next-line weights at 0 and +1
  bool hereHalf, rightHalf;    // those weights are (also) a half
};

// [pattern][0 = m even, 1 = m odd]
const CompiledSpread& Spread(SpreadPattern p, int odd);

// Sum of a compiled pattern in 64ths (halves count 1).
int SpreadSum64(const CompiledSpread& s);

// Applies a compiled pattern of error e at row position x (row already points
// at entry 30 for x = 0).
inline void ApplySpread(const CompiledSpread& s, int32_t* row, int32_t x, int32_t e, int32_t& carry) {
  int32_t* at = row + x;
  for (int i = 0; i < s.count; ++i) at[s.offset[i]] += s.weight[i] * e;
  const int32_t half = e >> 1;
  for (int i = 0; i < s.halfCount; ++i) at[s.halfOffset[i]] += half;
  at[0] = s.here * e + (s.hereHalf ? half : 0) + carry;
  carry = s.right * e + (s.rightHalf ? half : 0);
}

}  // namespace mordavin
