// The spread patterns of the error-diffusion engines: how the error of one dot
// position is shared among the positions still to come on the current line
// and the positions of the next line. Each pattern is data, {line, offset,
// weight, parity condition} records, compiled once into the two forms (m even,
// m odd) that the kernels apply.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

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

// Every record of every pattern: {pattern, line, from, to, weight,
// condition}; a "+1" next-line share goes through the carry.
namespace spread_table {
constexpr SpreadLine kCur = SpreadLine::kCurrent;
constexpr SpreadLine kNext = SpreadLine::kNext;
constexpr Parity kAny = Parity::kAny;
constexpr Parity kEven = Parity::kEven;
constexpr Parity kOdd = Parity::kOdd;

inline constexpr SpreadTap kTaps[] = {
    // A: +1:8 +2:4 | -2:4 -1:4 0:8 +1:4
    {kSpreadA, kCur, 1, 1, 8, kAny}, {kSpreadA, kCur, 2, 2, 4, kAny},
    {kSpreadA, kNext, -2, -1, 4, kAny}, {kSpreadA, kNext, 0, 0, 8, kAny}, {kSpreadA, kNext, 1, 1, 4, kAny},
    // B: +1:8 +2:4 | -2:4 -1:8 0:8
    {kSpreadB, kCur, 1, 1, 8, kAny}, {kSpreadB, kCur, 2, 2, 4, kAny},
    {kSpreadB, kNext, -2, -2, 4, kAny}, {kSpreadB, kNext, -1, 0, 8, kAny},
    // C: +1:4 +2:4 +3:2 +4:2, +5:2 even | -4..-2:2 -1:4 0:4 (6 odd) +1:4
    {kSpreadC, kCur, 1, 2, 4, kAny}, {kSpreadC, kCur, 3, 4, 2, kAny}, {kSpreadC, kCur, 5, 5, 2, kEven},
    {kSpreadC, kNext, -4, -2, 2, kAny}, {kSpreadC, kNext, -1, -1, 4, kAny}, {kSpreadC, kNext, 0, 0, 4, kEven},
    {kSpreadC, kNext, 0, 0, 6, kOdd}, {kSpreadC, kNext, 1, 1, 4, kAny},
    // D: +1..+3:3 +4..+7:1 | -7:1 -6:1 -5..-2:2 -1:3 0:3 +1:3
    {kSpreadD, kCur, 1, 3, 3, kAny}, {kSpreadD, kCur, 4, 7, 1, kAny},
    {kSpreadD, kNext, -7, -6, 1, kAny}, {kSpreadD, kNext, -5, -2, 2, kAny}, {kSpreadD, kNext, -1, 1, 3, kAny},
    // E: +1..+4:2 +5..+9:1, +10:1 even / +11:1 odd | -10..-5:1 -4..+1:2
    {kSpreadE, kCur, 1, 4, 2, kAny}, {kSpreadE, kCur, 5, 9, 1, kAny}, {kSpreadE, kCur, 10, 10, 1, kEven},
    {kSpreadE, kCur, 11, 11, 1, kOdd}, {kSpreadE, kNext, -10, -5, 1, kAny}, {kSpreadE, kNext, -4, 1, 2, kAny},
    // F: +1..+14:1 | -15:1 even / -14:1 odd, -13..+1:1 (30)
    {kSpreadF, kCur, 1, 14, 1, kAny}, {kSpreadF, kNext, -15, -15, 1, kEven}, {kSpreadF, kNext, -14, -14, 1, kOdd},
    {kSpreadF, kNext, -13, 1, 1, kAny},
    // G: +1:4 +2:4 +3:2 +4:2 | -4:2 -3:2 -2..+1:4
    {kSpreadG, kCur, 1, 2, 4, kAny}, {kSpreadG, kCur, 3, 4, 2, kAny},
    {kSpreadG, kNext, -4, -3, 2, kAny}, {kSpreadG, kNext, -2, 1, 4, kAny},
    // H: even +1:8 +2:4 | -3..-1:4 0:8; odd +1..+3:4 | -2:4 -1:8 0:8
    {kSpreadH, kCur, 1, 1, 8, kEven}, {kSpreadH, kCur, 2, 2, 4, kEven}, {kSpreadH, kNext, -3, -1, 4, kEven},
    {kSpreadH, kNext, 0, 0, 8, kEven}, {kSpreadH, kCur, 1, 3, 4, kOdd}, {kSpreadH, kNext, -2, -2, 4, kOdd},
    {kSpreadH, kNext, -1, 0, 8, kOdd},
    // I: +1..+3:3 +4:2 +5:2 +6:1 +7:1 | -7:1 -6:1 -5:2 -4:2 -3..-1:3 0:2
    {kSpreadI, kCur, 1, 3, 3, kAny}, {kSpreadI, kCur, 4, 5, 2, kAny}, {kSpreadI, kCur, 6, 7, 1, kAny},
    {kSpreadI, kNext, -7, -6, 1, kAny}, {kSpreadI, kNext, -5, -4, 2, kAny}, {kSpreadI, kNext, -3, -1, 3, kAny},
    {kSpreadI, kNext, 0, 0, 2, kAny},
    // J: +1..+5:2 +6..+10:1 | -10..-6:1 -5..0:2
    {kSpreadJ, kCur, 1, 5, 2, kAny}, {kSpreadJ, kCur, 6, 10, 1, kAny},
    {kSpreadJ, kNext, -10, -6, 1, kAny}, {kSpreadJ, kNext, -5, 0, 2, kAny},
    // K: +1:2 +2..+14:1 | -14..-2:1 -1:2 0:1 +1:1
    {kSpreadK, kCur, 1, 1, 2, kAny}, {kSpreadK, kCur, 2, 14, 1, kAny},
    {kSpreadK, kNext, -14, -2, 1, kAny}, {kSpreadK, kNext, -1, -1, 2, kAny}, {kSpreadK, kNext, 0, 1, 1, kAny},
    // L: +1..+9:1 +10..+20:half | -20..-10:half -9..-1:1 0:half +1:half (30)
    {kSpreadL, kCur, 1, 9, 1, kAny}, {kSpreadL, kCur, 10, 20, kHalf, kAny},
    {kSpreadL, kNext, -20, -10, kHalf, kAny}, {kSpreadL, kNext, -9, -1, 1, kAny}, {kSpreadL, kNext, 0, 1, kHalf, kAny},
    // M: +1:4 +2:4 | -1..+1:8
    {kSpreadM, kCur, 1, 2, 4, kAny}, {kSpreadM, kNext, -1, 1, 8, kAny},
    // N: +1:4 +2:2 | -2:2 -1:4 0:16 +1:4
    {kSpreadN, kCur, 1, 1, 4, kAny}, {kSpreadN, kCur, 2, 2, 2, kAny}, {kSpreadN, kNext, -2, -2, 2, kAny},
    {kSpreadN, kNext, -1, -1, 4, kAny}, {kSpreadN, kNext, 0, 0, 16, kAny}, {kSpreadN, kNext, 1, 1, 4, kAny},
    // O: +1..+4:2 | -4..-2:2 -1:4 0:8 +1:6
    {kSpreadO, kCur, 1, 4, 2, kAny}, {kSpreadO, kNext, -4, -2, 2, kAny}, {kSpreadO, kNext, -1, -1, 4, kAny},
    {kSpreadO, kNext, 0, 0, 8, kAny}, {kSpreadO, kNext, 1, 1, 6, kAny},
    // P: +1..+4:2 +5..+11:1 | -9..-5:1 -4..+1:2
    {kSpreadP, kCur, 1, 4, 2, kAny}, {kSpreadP, kCur, 5, 11, 1, kAny},
    {kSpreadP, kNext, -9, -5, 1, kAny}, {kSpreadP, kNext, -4, 1, 2, kAny},
    // Q: +1:8 | -1:8 0:16
    {kSpreadQ, kCur, 1, 1, 8, kAny}, {kSpreadQ, kNext, -1, -1, 8, kAny}, {kSpreadQ, kNext, 0, 0, 16, kAny},
    // R: +1:4 +2:4 +3..+6:2 | -6..-2:2 -1:4 0:4 (34)
    {kSpreadR, kCur, 1, 2, 4, kAny}, {kSpreadR, kCur, 3, 6, 2, kAny},
    {kSpreadR, kNext, -6, -2, 2, kAny}, {kSpreadR, kNext, -1, 0, 4, kAny},
    // S: +1..+4:2 +5..+9:1 | -11..-5:1 -4..+1:2
    {kSpreadS, kCur, 1, 4, 2, kAny}, {kSpreadS, kCur, 5, 9, 1, kAny},
    {kSpreadS, kNext, -11, -5, 1, kAny}, {kSpreadS, kNext, -4, 1, 2, kAny},
    // T: +1:16 +2:2 +3:2 | -3..-1:2 0:4 +1:2
    {kSpreadT, kCur, 1, 1, 16, kAny}, {kSpreadT, kCur, 2, 3, 2, kAny},
    {kSpreadT, kNext, -3, -1, 2, kAny}, {kSpreadT, kNext, 0, 0, 4, kAny}, {kSpreadT, kNext, 1, 1, 2, kAny},
    // U: +1:2 +2..+13:1 | -13..-2:1 -1..+1:2
    {kSpreadU, kCur, 1, 1, 2, kAny}, {kSpreadU, kCur, 2, 13, 1, kAny},
    {kSpreadU, kNext, -13, -2, 1, kAny}, {kSpreadU, kNext, -1, 1, 2, kAny},
    // V: +1:8 +2:8 +3:4 +4:2 | -4..0:2
    {kSpreadV, kCur, 1, 2, 8, kAny}, {kSpreadV, kCur, 3, 3, 4, kAny}, {kSpreadV, kCur, 4, 4, 2, kAny},
    {kSpreadV, kNext, -4, 0, 2, kAny},
    // W: +1:16 +2:2 +3:2 | -4..-1:2 0:4
    {kSpreadW, kCur, 1, 1, 16, kAny}, {kSpreadW, kCur, 2, 3, 2, kAny},
    {kSpreadW, kNext, -4, -1, 2, kAny}, {kSpreadW, kNext, 0, 0, 4, kAny},
    // X: +1:8 +2:4 | -2:4 -1:4 0:12
    {kSpreadX, kCur, 1, 1, 8, kAny}, {kSpreadX, kCur, 2, 2, 4, kAny},
    {kSpreadX, kNext, -2, -1, 4, kAny}, {kSpreadX, kNext, 0, 0, 12, kAny},
};
}  // namespace spread_table

inline constexpr auto& kSpreadTaps = spread_table::kTaps;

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

constexpr CompiledSpread CompileSpread(SpreadPattern p, int odd) {
  CompiledSpread s{};
  for (const SpreadTap& t : kSpreadTaps) {
    if (t.pattern != p || (t.when == Parity::kEven && odd) || (t.when == Parity::kOdd && !odd)) continue;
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
  return s;
}

// [pattern][0 = m even, 1 = m odd]
inline constexpr auto kCompiledSpreads = [] {
  std::array<std::array<CompiledSpread, 2>, kSpreadPatternCount> a{};
  for (int p = 0; p < kSpreadPatternCount; ++p) {
    for (int odd = 0; odd < 2; ++odd) a[p][odd] = CompileSpread(static_cast<SpreadPattern>(p), odd);
  }
  return a;
}();

inline const CompiledSpread& Spread(SpreadPattern p, int odd) { return kCompiledSpreads[p][odd ? 1 : 0]; }

// Sum of a compiled pattern in 64ths (halves count 1).
int SpreadSum64(const CompiledSpread& s);

// The reference: applies a compiled pattern of error e at row position x
// (row points at the entry of x = 0) by walking its taps.
inline void ApplySpread(const CompiledSpread& s, int32_t* row, int32_t x, int32_t e, int32_t& carry) {
  int32_t* at = row + x;
  for (int i = 0; i < s.count; ++i) at[s.offset[i]] += s.weight[i] * e;
  const int32_t half = e >> 1;
  for (int i = 0; i < s.halfCount; ++i) at[s.halfOffset[i]] += half;
  at[0] = s.here * e + (s.hereHalf ? half : 0) + carry;
  carry = s.right * e + (s.rightHalf ? half : 0);
}

// The same with every tap unrolled at compile time, one function per pattern
// and parity; equal to ApplySpread for every input.
template <int P, int Odd>
void ApplySpreadFixed(int32_t* at, int32_t e, int32_t& carry) {
  constexpr CompiledSpread s = kCompiledSpreads[P][Odd];
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((at[s.offset[I]] += s.weight[I] * e), ...);
  }(std::make_index_sequence<static_cast<size_t>(s.count)>{});
  const int32_t half = e >> 1;
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((at[s.halfOffset[I]] += half), ...);
  }(std::make_index_sequence<static_cast<size_t>(s.halfCount)>{});
  at[0] = s.here * e + (s.hereHalf ? half : 0) + carry;
  carry = s.right * e + (s.rightHalf ? half : 0);
}

using SpreadFn = void (*)(int32_t* at, int32_t e, int32_t& carry);

template <size_t... I>
constexpr std::array<SpreadFn, sizeof...(I)> MakeSpreadFns(std::index_sequence<I...>) {
  return {&ApplySpreadFixed<static_cast<int>(I / 2), static_cast<int>(I % 2)>...};
}
// [pattern x 2 + odd]
inline constexpr std::array<SpreadFn, 2 * kSpreadPatternCount> kSpreadFns =
    MakeSpreadFns(std::make_index_sequence<2 * kSpreadPatternCount>{});

// A pattern form by number: 2 x pattern + (1 when m is odd).
constexpr uint8_t SpreadForm(SpreadPattern p, int odd) { return static_cast<uint8_t>(2 * p + (odd & 1)); }

// The short patterns (reach -4..+5, no halves) as dense weights at offsets
// -4..+5 (offset 0 the next line's), so that they apply without a branch or
// a call. The current line's +1 share is kept apart: a kernel holds it in a
// register for the next position rather than storing and reloading it.
struct DenseSpread {
  int32_t w[10];   // w[5], the +1 share, is in `ahead`
  int32_t ahead;   // current line +1; 0 for a pattern that is not dense
  int32_t right;   // next line +1 (the carry)
  bool dense;
  bool narrow;     // dense within -2..+2
};

// Two forms of the two-bit engine that are no pattern: a channel after the
// one that fired passes its entry r on as e = r >> 1 at 0 and +1; a channel
// that drops its error keeps only the carry.
constexpr uint8_t kFormPassOn = 2 * kSpreadPatternCount;
constexpr uint8_t kFormDrop = 2 * kSpreadPatternCount + 1;

inline constexpr auto kDenseSpreads = [] {
  std::array<DenseSpread, 2 * kSpreadPatternCount + 2> d{};
  d[kFormPassOn] = DenseSpread{{0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, 1, 0, true, true};
  d[kFormDrop] = DenseSpread{{}, 0, 0, true, true};
  for (int form = 0; form < 2 * kSpreadPatternCount; ++form) {
    const CompiledSpread& s = kCompiledSpreads[form / 2][form % 2];
    DenseSpread& out = d[form];
    out.dense = s.halfCount == 0 && !s.hereHalf && !s.rightHalf;
    for (int i = 0; i < s.count; ++i) {
      if (s.offset[i] < -4 || s.offset[i] > 5) out.dense = false;
      else out.w[s.offset[i] + 4] = s.weight[i];
    }
    out.w[4] = s.here;
    out.right = s.right;
    out.ahead = out.dense ? out.w[5] : 0;
    out.w[5] = 0;
    if (!out.dense) out = DenseSpread{{}, 0, 0, false, false};
    out.narrow = out.dense && out.w[0] == 0 && out.w[1] == 0 && out.w[7] == 0 && out.w[8] == 0 && out.w[9] == 0;
  }
  return d;
}();

// Everything of pattern form `form` but a dense pattern's +1 share, which the
// caller adds to the next position itself (kDenseSpreads[form].ahead x e).
inline void SpreadRest(uint8_t form, int32_t* row, int32_t x, int32_t e, int32_t& carry) {
  const DenseSpread& d = kDenseSpreads[form];
  if (d.dense) {
    int32_t* at = row + x - 4;
    at[4] = carry;
    for (int k = 0; k < 10; ++k) at[k] += d.w[k] * e;
    carry = d.right * e;
  } else {
    kSpreadFns[form](row + x, e, carry);
  }
}

// The whole pattern form `form`, as the kernels apply it.
inline void SpreadBy(uint8_t form, int32_t* row, int32_t x, int32_t e, int32_t& carry) {
  SpreadRest(form, row, x, e, carry);
  row[x + 1] += kDenseSpreads[form].ahead * e;
}

}  // namespace mordavin
