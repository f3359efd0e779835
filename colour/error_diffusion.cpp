#include "error_diffusion.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "spread_patterns.h"

namespace mordavin {
namespace {

struct JitterTable {
  int32_t v[256];
  JitterTable() {
    for (int i = 0; i < 256; ++i) v[i] = i <= 7 ? 24 : (i <= 128 ? 20 : (i <= 247 ? -20 : -24));
  }
};
const JitterTable kJitter;

// Dots or two-bit codes into output bytes, most significant first, from the
// bit phase of the first byte; the positions before the phase keep what they
// hold and a partly filled last byte ends in zeros.
template <int Bits>
class DotWriter {
 public:
  DotWriter() = default;
  DotWriter(uint8_t* out, int phase) : out_(out), pos_(phase) {
    acc_ = phase ? static_cast<uint32_t>(out[0] >> (8 - phase * Bits)) : 0;
  }
  void Put(uint32_t code) {
    acc_ = (acc_ << Bits) | code;
    written_ = true;
    if (++pos_ == 8 / Bits) {
      *out_++ = static_cast<uint8_t>(acc_);
      acc_ = 0;
      pos_ = 0;
    }
  }
  void Finish() {
    if (written_ && pos_ > 0) *out_ = static_cast<uint8_t>(acc_ << (8 - pos_ * Bits));
  }

 private:
  uint8_t* out_ = nullptr;
  uint32_t acc_ = 0;
  int pos_ = 0;
  bool written_ = false;
};

const uint16_t* MatrixRow(const HalftoneObject& h, int32_t line) {
  int32_t r = line % h.matrixHeight;
  if (r < 0) r += h.matrixHeight;
  return h.matrix + static_cast<size_t>(r) * h.matrixWidth;
}

int32_t* Row(HalftoneObject& h, int k) { return h.rows + static_cast<size_t>(k) * h.rowLength + kRowMargin; }

// ---- single-ink bi-level ----

template <SingleInkKernel K>
void SingleInkLine(HalftoneObject& h, const uint8_t* in, uint8_t* out, int phase, int width, int x0, int line) {
  int32_t* row = Row(h, 0);
  const uint16_t* mrow = MatrixRow(h, line);
  const int32_t mask = h.matrixWidth - 1;
  const int32_t* T = h.levels->threshold;
  const int32_t* D = h.levels->density;
  const uint8_t* curve = h.diagonalCurve;
  const int32_t P1 = h.diffusionLimits[0], P2 = h.diffusionLimits[1], P3 = h.diffusionLimits[2],
                P4 = h.diffusionLimits[3];
  const int step = h.setup.replication + 1;
  int32_t carry = 0;
  DotWriter<1> w(out, phase);
  int left = step;
  for (int x = x0; x < x0 + width; ++x) {
    const int32_t level = curve[*in];
    if (--left == 0) {
      ++in;
      left = step;
    }
    if (level == 0) {
      row[x] = 0;
      carry = 0;
      w.Put(0);
      continue;
    }
    const int32_t m = mrow[x & mask];
    const int32_t value = level + (row[x] >> 5);
    const bool dot = value >= T[level] + kJitter.v[m & 255];
    const int32_t e = dot ? value - D[level] : value;
    SpreadPattern p;
    if constexpr (K == SingleInkKernel::kGeneral) {
      const int32_t r = (m & 1) == 0 ? 1 : 0;
      if (level > P1) p = kSpreadA;
      else if (!dot) p = kSpreadB;
      else if (level > P2) p = kSpreadC;
      else if (level > P3) p = kSpreadD;
      else if (level > P4 - r) p = kSpreadE;
      else p = kSpreadF;
    } else {
      if (level > P1) p = dot ? kSpreadG : kSpreadH;
      else if (!dot) p = kSpreadH;
      else if (level > P2) p = kSpreadI;
      else if (level > P3) p = kSpreadJ;
      else if (level > P4) p = kSpreadK;
      else p = kSpreadL;
    }
    ApplySpread(Spread(p, m & 1), row, x, e, carry);
    w.Put(dot ? 1 : 0);
  }
  w.Finish();
}

// ---- six-ink bi-level ----

// Ink k is written to plane kPlaneOfInk[k]: planes hold inks 0, 2, 4, 5, 1, 3.
constexpr int kPlaneOfInk[6] = {0, 4, 1, 5, 2, 3};

int SignificantBits(uint32_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

void SixInkLine(HalftoneObject& h, const uint8_t* in, const uint8_t* sel, uint8_t* out, int32_t stride, int phase,
                int width, int x0, int line) {
  int32_t* rows[6];
  for (int k = 0; k < 6; ++k) rows[k] = Row(h, k);
  int32_t carry[6] = {};
  const uint16_t* mrow = MatrixRow(h, line);
  const int32_t mask = h.matrixWidth - 1;
  const int shift = SignificantBits(static_cast<uint32_t>(h.matrixCells + 1) >> 9);
  const int32_t* T = h.levels->threshold;
  const GridStep* gs = h.levels->gridStep;
  const int32_t P1 = h.diffusionLimits[0], P2 = h.diffusionLimits[1];
  DotWriter<1> w[6];
  for (int k = 0; k < 6; ++k) w[k] = DotWriter<1>(out + static_cast<ptrdiff_t>(kPlaneOfInk[k]) * stride, phase);
  const int step = h.setup.replication + 1;
  int left = step;
  bool have_prev = false;
  int prev_index[3] = {};
  int32_t prev[6] = {};
  for (int x = x0; x < x0 + width; ++x) {
    const uint8_t b0 = in[0], b1 = in[1], b2 = in[2], selector = *sel;
    if (--left == 0) {
      in += 3;
      ++sel;
      left = step;
    }
    if ((b0 & b1 & b2) == 255) {
      for (int k = 0; k < 6; ++k) {
        rows[k][x] = 0;
        carry[k] = 0;
        w[k].Put(0);
      }
      continue;
    }
    const int32_t m = mrow[x & mask];
    const int32_t m2 = mrow[(x + 24) & mask];
    const int32_t s = (m2 >> shift) & 0xFE;
    const int index[3] = {gs[b2].cell + (s >= gs[b2].weight ? 1 : 0), gs[b1].cell + (s >= gs[b1].weight ? 1 : 0),
                          gs[b0].cell + (s >= gs[b0].weight ? 1 : 0)};
    const uint8_t* node = (selector == 1 ? h.grid[0] : h.grid[1]) + ((index[0] * 32 + index[1]) * 32 + index[2]) * 6;
    int32_t v[6];
    const bool smooth = have_prev && std::abs(index[0] - prev_index[0]) <= 1 &&
                        std::abs(index[1] - prev_index[1]) <= 1 && std::abs(index[2] - prev_index[2]) <= 1;
    const int32_t round = (m & 1) == 0 ? 1 : 0;
    for (int k = 0; k < 6; ++k) {
      v[k] = smooth ? (prev[k] + node[k] + round) >> 1 : node[k];
      prev[k] = v[k];
    }
    std::memcpy(prev_index, index, sizeof index);
    have_prev = true;
    const int32_t j_colour = kJitter.v[s], j_light = kJitter.v[m & 255];
    for (int k = 0; k < 6; ++k) {
      const int32_t level = v[k];
      const int32_t value = level + ((rows[k][x] + 16) >> 5);
      const int32_t j = k >= 4 ? j_light : j_colour;
      const int32_t threshold = (k == 0 || k == 1 || k == 4) ? T[level] + j : T[level] - j;
      const bool dot = value >= threshold;
      const int32_t e = dot ? value - 255 : value;
      const SpreadPattern p = level > P1 ? kSpreadA : (!dot ? kSpreadB : (level > P2 ? kSpreadC : kSpreadD));
      ApplySpread(Spread(p, m & 1), rows[k], x, e, carry[k]);
      w[k].Put(dot ? 1 : 0);
    }
  }
  for (auto& writer : w) writer.Finish();
}

// ---- two-bit single-ink ----

struct Channel {
  int32_t* row;
  int32_t carry;
  int code;  // 3, 2 or 1
};

template <TwoBitKernel K>
SpreadPattern FirePattern(int32_t amount, const int32_t* P) {
  const int band = amount > P[0] ? 0 : (amount > P[1] ? 1 : (amount > P[2] ? 2 : 3));
  static constexpr SpreadPattern kTable[5][4] = {
      {kSpreadA, kSpreadC, kSpreadD, kSpreadE},  // equal
      {kSpreadM, kSpreadN, kSpreadO, kSpreadP},  // 1:2
      {kSpreadG, kSpreadG, kSpreadR, kSpreadS},  // 720 x 360
      {kSpreadG, kSpreadI, kSpreadJ, kSpreadJ},  // 2:1
      {kSpreadJ, kSpreadS, kSpreadS, kSpreadU},  // 2880 x 720
  };
  return kTable[static_cast<int>(K)][band];
}

template <TwoBitKernel K>
SpreadPattern RestPattern(int code, int32_t amount, const int32_t* P) {
  switch (K) {
    case TwoBitKernel::kEqual:
      if (code == 3) return kSpreadA;
      if (code == 2) return amount > P[0] ? kSpreadA : kSpreadB;
      return kSpreadX;
    case TwoBitKernel::kTall: return amount > P[1] ? kSpreadN : kSpreadQ;
    case TwoBitKernel::k720x360: return kSpreadT;
    case TwoBitKernel::kWide: return kSpreadH;
    case TwoBitKernel::k2880x720:
      if (code == 1 && amount == 0) return kSpreadH;
      return amount > P[0] ? kSpreadV : kSpreadW;
  }
  return kSpreadA;
}

template <TwoBitKernel K>
inline void Rest(Channel& c, int x, int32_t value, int32_t amount, const int32_t* P, int odd) {
  // Codes 3 and 2 drop the error of an amount they never print.
  if (K != TwoBitKernel::k720x360 && c.code != 1 && amount == 0) {
    c.row[x] = c.carry;
    c.carry = 0;
    return;
  }
  ApplySpread(Spread(RestPattern<K>(c.code, amount, P), odd), c.row, x, value, c.carry);
}

// A channel after the one that fired: its error goes half along the line,
// half to the next line.
inline void Untested(Channel& c, int x) {
  const int32_t r = c.row[x];
  c.row[x + 1] += r >> 1;
  c.row[x] = (r >> 1) + c.carry;
  c.carry = 0;
}

template <TwoBitKernel K>
void TwoBitLine(HalftoneObject& h, const uint8_t* in, uint8_t* out, int phase, int width, int x0, int line) {
  Channel ch[3] = {{Row(h, 0), 0, 3}, {Row(h, 1), 0, 2}, {Row(h, 2), 0, 1}};
  const uint16_t* mrow = MatrixRow(h, line);
  const int32_t mask = h.matrixWidth - 1;
  const int32_t* T = h.levels->threshold;
  const uint16_t(*codes)[4] = h.levels->dotCodes;
  const uint16_t* curve = h.spreadCurve;
  const int32_t spread = curve[0];
  const int32_t* P = h.diffusionLimits;
  const bool paired = K == TwoBitKernel::kTall && h.setup.replication == -1;
  const int step = h.setup.replication == 1 ? 2 : 1;
  int left = step;
  DotWriter<2> w(out, phase);
  for (int x = x0; x < x0 + width; ++x) {
    int32_t byte;
    bool opposite = false;
    if (paired) {
      const uint8_t a = in[0], b = in[1];
      in += 2;
      byte = std::min(a, b);
      opposite = (a ^ b) == 255;
    } else {
      byte = *in;
      if (--left == 0) {
        ++in;
        left = step;
      }
    }
    if (byte == 255) {
      for (Channel& c : ch) {
        c.row[x] = c.carry;
        c.carry = 0;
      }
      w.Put(0);
      continue;
    }
    const int32_t m = mrow[x & mask];
    const int32_t m2 = mrow[(x + 24) & mask];
    const int odd = m & 1;
    const int32_t n = curve[(m2 % spread) + byte + 1];
    const int32_t amount[3] = {codes[n][2], codes[n][1], codes[n][0]};
    const int32_t j = kJitter.v[m & 0xFE];
    int code = 0;
    for (int i = 0; i < 3; ++i) {
      Channel& c = ch[i];
      const int32_t value = amount[i] + ((c.row[x] + 16) >> 5);
      const int32_t threshold = T[amount[i]] + (i == 0 ? 0 : j);
      if (value > threshold) {
        code = c.code;
        ApplySpread(Spread(FirePattern<K>(amount[i], P), odd), c.row, x, value - 255, c.carry);
        for (int k = i + 1; k < 3; ++k) Untested(ch[k], x);
        break;
      }
      Rest<K>(c, x, value, amount[i], P, odd);
    }
    if (opposite && n == 0) code = 1;
    w.Put(static_cast<uint32_t>(code));
  }
  w.Finish();
}

using TwoBitFn = void (*)(HalftoneObject&, const uint8_t*, uint8_t*, int, int, int, int);

TwoBitFn TwoBitKernelFn(TwoBitKernel k) {
  switch (k) {
    case TwoBitKernel::kEqual: return TwoBitLine<TwoBitKernel::kEqual>;
    case TwoBitKernel::kTall: return TwoBitLine<TwoBitKernel::kTall>;
    case TwoBitKernel::k720x360: return TwoBitLine<TwoBitKernel::k720x360>;
    case TwoBitKernel::kWide: return TwoBitLine<TwoBitKernel::kWide>;
    case TwoBitKernel::k2880x720: return TwoBitLine<TwoBitKernel::k2880x720>;
  }
  return TwoBitLine<TwoBitKernel::kEqual>;
}

// The input line with every pixel repeated preReplication times.
const uint8_t* PreReplicate(HalftoneObject& h, const uint8_t* in, int width) {
  const int per_dot = h.setup.replication == 1 ? 2 : 1;
  const int pre = h.preReplication;
  const int positions = (width + per_dot - 1) / per_dot;
  // The pixels that the dots cover in whole; a dot past them repeats the last.
  const int pixels = std::max(1, width / (per_dot * pre));
  for (int i = 0; i < positions; ++i) h.preLine[i] = in[std::min(i / pre, pixels - 1)];
  return h.preLine;
}

}  // namespace

int32_t Jitter(int32_t index) { return kJitter.v[index & 255]; }

int32_t ChooseSingleInkKernel(int32_t x, int32_t y, SingleInkKernel* kernel) {
  if (x == 2880 && y == 720) return 512;
  *kernel = x == 1440 && y == 720 ? SingleInkKernel::k1440x720 : SingleInkKernel::kGeneral;
  return 0;
}

int32_t ChooseSixInkKernel(int32_t x, int32_t y) { return x == 2880 && y == 720 ? 512 : 0; }

TwoBitKernel ChooseTwoBitKernel(int32_t x, int32_t y) {
  if (x == 2880 && y == 720) return TwoBitKernel::k2880x720;
  if (x == 720 && y == 360) return TwoBitKernel::k720x360;
  if (x == y) return TwoBitKernel::kEqual;
  if (int64_t{x} == 2 * int64_t{y}) return TwoBitKernel::kWide;
  if (2 * int64_t{x} == int64_t{y}) return TwoBitKernel::kTall;
  return TwoBitKernel::kEqual;
}

void KeepErrorRows(HalftoneObject& h, int32_t line, int32_t x0, int32_t end) {
  const int32_t W = h.setup.maxWidth;
  const int64_t last = h.lastLine;
  for (int k = 0; k < h.rowCount; ++k) {
    int32_t* row = Row(h, k);
    // The margins only ever receive spill from the line's ends: never read.
    std::fill(row - kRowMargin, row, 0);
    std::fill(row + W, row + W + kRowMargin, 0);
    if (line == last) {
      // The same line continued: the gap since the previous end was never
      // visited, so it holds this line's spill, not the next line's errors.
      if (x0 > h.lastEnd) std::fill(row + h.lastEnd, row + x0, 0);
    } else if (line == last + 1) {
      std::fill(row, row + std::min(x0, W), 0);
      if (h.lastEnd < W) std::fill(row + h.lastEnd, row + W, 0);
    } else {
      std::fill(row, row + W, 0);
    }
  }
  h.lastLine = line;
  h.lastEnd = end;
}

int32_t SingleInkBiLevel(HalftoneObject& h, const HalftoneLines& l) {
  SingleInkKernel kernel;
  if (const int32_t s = ChooseSingleInkKernel(h.setup.xDpi, h.setup.yDpi, &kernel); s != 0) return s;
  for (int i = 0; i < l.lineCount; ++i) {
    const int32_t line = l.line + i;
    KeepErrorRows(h, line, l.xOffset, l.xOffset + l.width);
    if (kernel == SingleInkKernel::kGeneral) {
      SingleInkLine<SingleInkKernel::kGeneral>(h, l.inputs[i], l.outputs[i], l.bitPhase, l.width, l.xOffset, line);
    } else {
      SingleInkLine<SingleInkKernel::k1440x720>(h, l.inputs[i], l.outputs[i], l.bitPhase, l.width, l.xOffset, line);
    }
  }
  return 0;
}

int32_t SixInkBiLevel(HalftoneObject& h, const HalftoneLines& l) {
  if (const int32_t s = ChooseSixInkKernel(h.setup.xDpi, h.setup.yDpi); s != 0) return s;
  for (int i = 0; i < l.lineCount; ++i) {
    const uint8_t* selector = h.lutCount == 2 ? l.inputs[i + 2] : h.defaultSelectorLine;
    if (selector == nullptr) return 514;
  }
  for (int i = 0; i < l.lineCount; ++i) {
    const int32_t line = l.line + i;
    const uint8_t* selector = h.lutCount == 2 ? l.inputs[i + 2] : h.defaultSelectorLine;
    KeepErrorRows(h, line, l.xOffset, l.xOffset + l.width);
    SixInkLine(h, l.inputs[i], selector, l.outputs[i], l.planeStride, l.bitPhase, l.width, l.xOffset, line);
  }
  return 0;
}

int32_t TwoBitSingleInk(HalftoneObject& h, const HalftoneLines& l) {
  const TwoBitFn kernel = TwoBitKernelFn(ChooseTwoBitKernel(h.setup.xDpi, h.setup.yDpi));
  for (int i = 0; i < l.lineCount; ++i) {
    const int32_t line = l.line + i;
    const uint8_t* in = l.inputs[i];
    if (h.preReplication != 1 && l.width > 0) in = PreReplicate(h, in, l.width);
    KeepErrorRows(h, line, l.xOffset, l.xOffset + l.width);
    kernel(h, in, l.outputs[i], l.bitPhase, l.width, l.xOffset, line);
  }
  return 0;
}

}  // namespace mordavin
