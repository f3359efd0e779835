// The error-diffusion engines' line kernels: the single-ink bi-level line
// (by row or window, and its fast form with white runs in bulk), the six-ink
// bi-level line and its fast form, and the two-bit single-ink line.
// Part of error_diffusion.cpp: included there once, inside its translation unit.
#pragma once

#include <cstdint>

#include "diffusion_inks.h"

namespace mordavin {
namespace {

// a where mask is all ones, b where it is 0: a choice by a decision that
// the branch predictor could not guess.
inline int32_t Pick(int32_t mask, int32_t a, int32_t b) { return b ^ ((a ^ b) & mask); }

// ---- single-ink bi-level ----

// A stretch of white positions at least this long is done in bulk: its
// entries of every row are cleared, the carry dropped and its dots zero.
// Shorter ones are not worth writing the window back for.
constexpr int kLongWhite = 12;

// A white run [from, to) for one ink's window: what Reset at each position
// would leave.
template <typename Ink>
[[gnu::always_inline]] inline void WhiteRun(Ink& ink, int32_t* row, DotBits& w, int from, int to) {
  ink.Flush(from);
  std::fill(row + from, row + to, 0);
  ink.carry = 0;
  ink.Begin(to);
  w.Zeros(to - from);
}

template <typename Ink>
void SingleInkLine(HalftoneObject& h, const uint8_t* in, uint8_t* out, int phase, int width, int x0, int line) {
  Ink ink{Row(h, 0)};
  ink.Begin(x0);
  const uint16_t* mrow = MatrixRow(h, line);
  const int32_t mask = h.matrixWidth - 1;
  const int32_t* T = h.levels->threshold;
  const int32_t* D = h.levels->density;
  const uint8_t* curve = h.diagonalCurve;
  const uint8_t(*fire)[2] = h.spreadChoice[0];
  const uint8_t(*rest)[2] = h.spreadChoice[1];
  const int step = h.setup.replication + 1;
  DotWriter<1> w(out, phase);
  int left = step;
  for (int x = x0; x < x0 + width; ++x) {
    const int32_t level = curve[*in];
    if (--left == 0) {
      ++in;
      left = step;
    }
    if (level == 0) {
      ink.Reset(x, 0);
      w.Put(0);
      continue;
    }
    const int32_t m = mrow[x & mask];
    const int odd = m & 1;
    const int32_t value = level + (ink.Incoming(x) >> 5);
    const uint8_t with_dot = fire[level][odd], without = rest[level][odd];
    const int32_t e_dot = value - D[level];
    const int32_t next_dot = kDenseSpreads[with_dot].ahead * e_dot, next_none = kDenseSpreads[without].ahead * value;
    // The decision is noise to the branch predictor: chosen by a mask.
    const int32_t dot = value >= T[level] + kJitter.v[m & 255];
    const int32_t mask = -dot;
    ink.Spread(static_cast<uint8_t>(Pick(mask, with_dot, without)), x, Pick(mask, e_dot, value),
               Pick(mask, next_dot, next_none));
    w.Put(static_cast<uint32_t>(dot));
  }
  ink.Flush(x0 + width);
  w.Finish();
}

// What the fast single-ink kernel needs of one level, in one record so that
// its loop holds one table pointer: the threshold, the density, and by the
// parity of m and the decision the pattern form and its +1 weight.
struct SingleInkLevel {
  int32_t threshold, density;
  int32_t ahead[2][2];  // [odd][dot]
  uint8_t form[2][2];   // [odd][dot]
};

void BuildSingleInkLevels(const HalftoneObject& h, SingleInkLevel* table) {
  for (int level = 0; level < 256; ++level) {
    SingleInkLevel& t = table[level];
    t.threshold = h.levels->threshold[level];
    t.density = h.levels->density[level];
    for (int odd = 0; odd < 2; ++odd) {
      t.form[odd][1] = h.spreadChoice[0][level][odd];
      t.form[odd][0] = h.spreadChoice[1][level][odd];
      for (int dot = 0; dot < 2; ++dot) t.ahead[odd][dot] = kDenseSpreads[t.form[odd][dot]].ahead;
    }
  }
}

// The matrix row as the kernels use it, once per line: per column the
// jitter of m times two plus the parity of m.
void JitterColumns(const HalftoneObject& h, int32_t line, int32_t* column) {
  const uint16_t* mrow = MatrixRow(h, line);
  for (int i = 0; i < h.matrixWidth; ++i) column[i] = kJitter.v[mrow[i] & 255] * 2 + (mrow[i] & 1);
}

// The positions are taken in stretches whose levels are looked up first, so
// that the decision loop counts no replications.
constexpr int kStretch = 512;

// SingleInkLine with WindowInk, its decision chosen by masks and its tables
// gathered, so that the loop's state fits the registers. Long runs of level
// 0 (white paper) are done in bulk.
template <int Behind, int Ahead>
void FastSingleInkLine(HalftoneObject& h, const SingleInkLevel* table, const uint8_t* in, uint8_t* out, int phase,
                       int width, int x0, int line) {
  int32_t* const row = Row(h, 0);
  WindowInk<Behind, Ahead> ink{row};
  ink.Begin(x0);
  int32_t column[256];
  JitterColumns(h, line, column);
  const int32_t mask = h.matrixWidth - 1;
  const uint8_t* curve = h.diagonalCurve;
  const int step = h.setup.replication + 1;
  DotBits w(out, phase);
  // Per position of the stretch: its column's value times 256 plus its level.
  int32_t stretch[kStretch];
  // The long white runs of the stretch, [start, end) as offsets in it, and
  // a last one at the end of the stretch.
  int run_start[kStretch / kLongWhite + 2], run_end[kStretch / kLongWhite + 2];
  int left = step;
  for (int from = x0; from < x0 + width; from += kStretch) {
    const int n = std::min(kStretch, x0 + width - from);
    int runs = 0, white = 0;
    for (int i = 0; i < n; ++i) {
      const int32_t level = curve[*in];
      if (--left == 0) {
        ++in;
        left = step;
      }
      stretch[i] = column[(from + i) & mask] * 256 + level;
      if (level == 0) {
        ++white;
        continue;
      }
      if (white >= kLongWhite) run_start[runs] = i - white, run_end[runs++] = i;
      white = 0;
    }
    if (white >= kLongWhite) run_start[runs] = n - white, run_end[runs++] = n;
    run_start[runs] = run_end[runs] = n;
    const int32_t* p = stretch - from;
    int x = from;
    for (int r = 0; r <= runs; ++r) {
      for (const int to = from + run_start[r]; x < to; ++x) {
        const int32_t level = p[x] & 255, c = p[x] >> 8;
        if (level == 0) {
          ink.Reset(x, 0);
          w.Put(0);
          continue;
        }
        const int odd = c & 1;
        const SingleInkLevel& l = table[level];
        const int32_t value = level + (ink.Incoming(x) >> 5);
        const int32_t e_dot = value - l.density;
        const int32_t next_dot = l.ahead[odd][1] * e_dot, next_none = l.ahead[odd][0] * value;
        const int32_t dot = value >= l.threshold + (c >> 1);
        const int32_t m = -dot;
        ink.Spread(l.form[odd][dot], x, Pick(m, e_dot, value), Pick(m, next_dot, next_none));
        w.Put(static_cast<uint32_t>(dot));
      }
      if (r < runs) {
        WhiteRun(ink, row, w, x, from + run_end[r]);
        x = from + run_end[r];
      }
    }
  }
  ink.Flush(x0 + width);
  w.Finish(width > 0);
}

// ---- six-ink bi-level ----

// Ink k is written to plane kPlaneOfInk[k]: planes hold inks 0, 2, 4, 5, 1, 3.
constexpr int kPlaneOfInk[6] = {0, 4, 1, 5, 2, 3};


template <typename Ink>
void SixInkLine(HalftoneObject& h, const uint8_t* in, const uint8_t* sel, uint8_t* out, int32_t stride, int phase,
                int width, int x0, int line) {
  Ink inks[6] = {{Row(h, 0)}, {Row(h, 1)}, {Row(h, 2)}, {Row(h, 3)}, {Row(h, 4)}, {Row(h, 5)}};
  for (Ink& ink : inks) ink.Begin(x0);
  const uint16_t* mrow = MatrixRow(h, line);
  const int32_t mask = h.matrixWidth - 1;
  const int shift = RoundingShift(h);
  const int32_t* T = h.levels->threshold;
  const GridStep* gs = h.levels->gridStep;
  const uint8_t(*fire)[2] = h.spreadChoice[0];
  const uint8_t(*rest)[2] = h.spreadChoice[1];
  // Writer slot k is ink k's plane.
  uint8_t* planes[6];
  for (int k = 0; k < 6; ++k) planes[k] = out + static_cast<ptrdiff_t>(kPlaneOfInk[k]) * stride;
  PlaneWriter<6> w(planes, phase);
  const int step = h.setup.replication + 1;
  int left = step;
  bool have_prev = false;
  int prev_index[3] = {};
  int32_t prev[6] = {};
  for (int x = x0; x < x0 + width; ++x) {
    const uint8_t b0 = in[0], b1 = in[1], b2 = in[2], selector = *sel;
    NextPosition(in, sel, left, step);
    if ((b0 & b1 & b2) == 255) {
      for (int k = 0; k < 6; ++k) {
        inks[k].Reset(x, 0);
        w.Put(k, 0);
      }
      w.Next();
      continue;
    }
    const int32_t m = mrow[x & mask];
    const int32_t s = RoundingValue(mrow, x, mask, shift);
    int index[3];
    GridIndices(gs, b0, b1, b2, s, index);
    const uint8_t* node = GridNode(h, selector, index);
    int32_t v[6];
    const bool smooth = have_prev && NearCells(index, prev_index);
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
      const int32_t value = level + ((inks[k].Incoming(x) + 16) >> 5);
      const int32_t j = k >= 4 ? j_light : j_colour;
      const int32_t threshold = (k == 0 || k == 1 || k == 4) ? T[level] + j : T[level] - j;
      const uint8_t with_dot = fire[level][m & 1], without = rest[level][m & 1];
      const int32_t next_dot = kDenseSpreads[with_dot].ahead * (value - 255);
      const int32_t next_none = kDenseSpreads[without].ahead * value;
      const bool dot = value >= threshold;
      inks[k].Spread(dot ? with_dot : without, x, value - (dot ? 255 : 0), dot ? next_dot : next_none);
      w.Put(k, dot ? 1 : 0);
    }
    w.Next();
  }
  for (Ink& ink : inks) ink.Flush(x0 + width);
  w.Finish();
}

// SixInkLine's fast form. The inks share the colour lookup but not their
// errors, so a stretch of positions is looked up first, and then each ink
// runs alone through the stretch with its own window and writer: one ink's
// state fits the registers, six inks' would not.
struct SixInkState {
  WindowInk<2, 2> ink;
  DotBits writer;
};

void FastSixInkLine(HalftoneObject& h, const SingleInkLevel* table, const uint8_t* in, const uint8_t* sel,
                    uint8_t* out, int32_t stride, int phase, int width, int x0, int line) {
  SixInkState state[6] = {{{Row(h, 0)}, {out + kPlaneOfInk[0] * static_cast<ptrdiff_t>(stride), phase}},
                          {{Row(h, 1)}, {out + kPlaneOfInk[1] * static_cast<ptrdiff_t>(stride), phase}},
                          {{Row(h, 2)}, {out + kPlaneOfInk[2] * static_cast<ptrdiff_t>(stride), phase}},
                          {{Row(h, 3)}, {out + kPlaneOfInk[3] * static_cast<ptrdiff_t>(stride), phase}},
                          {{Row(h, 4)}, {out + kPlaneOfInk[4] * static_cast<ptrdiff_t>(stride), phase}},
                          {{Row(h, 5)}, {out + kPlaneOfInk[5] * static_cast<ptrdiff_t>(stride), phase}}};
  for (SixInkState& s : state) s.ink.Begin(x0);
  const uint16_t* mrow = MatrixRow(h, line);
  const int32_t mask = h.matrixWidth - 1;
  const int shift = RoundingShift(h);
  const int32_t* T = h.levels->threshold;
  const GridStep* gs = h.levels->gridStep;
  const int step = h.setup.replication + 1;
  int left = step;
  bool have_prev = false;
  int prev_index[3] = {};
  int32_t prev[6] = {};
  // Per ink and position of the stretch: threshold x 1024, 512 for a white
  // pixel, 256 for m odd, plus the ink value.
  int32_t stretch[6][kStretch];
  constexpr int32_t kWhite = 512;
  int run_start[kStretch / kLongWhite + 2], run_end[kStretch / kLongWhite + 2];
  for (int from = x0; from < x0 + width; from += kStretch) {
    const int n = std::min(kStretch, x0 + width - from);
    int runs = 0;
    for (int i = 0; i < n;) {
      if ((in[0] & in[1] & in[2]) == 255) {
        // A white run: taken eight pixels at a time where nothing repeats.
        const int start = i;
        if (step == 1) {
          for (; i + 8 <= n; i += 8, in += 24, sel += 8) {
            uint64_t q[3];
            std::memcpy(q, in, sizeof q);
            if ((q[0] & q[1] & q[2]) != ~uint64_t{0}) break;
          }
        }
        for (; i < n && (in[0] & in[1] & in[2]) == 255; ++i) {
          NextPosition(in, sel, left, step);
        }
        if (i - start >= kLongWhite) {
          run_start[runs] = start, run_end[runs++] = i;
        } else {
          for (int k = 0; k < 6; ++k) std::fill(stretch[k] + start, stretch[k] + i, kWhite);
        }
        continue;
      }
      const int x = from + i;
      const uint8_t b0 = in[0], b1 = in[1], b2 = in[2], selector = *sel;
      NextPosition(in, sel, left, step);
      const int32_t m = mrow[x & mask];
      const int32_t s = RoundingValue(mrow, x, mask, shift);
      int index[3];
      GridIndices(gs, b0, b1, b2, s, index);
      const uint8_t* node = GridNode(h, selector, index);
      const bool smooth = have_prev && NearCells(index, prev_index);
      const int32_t round = (m & 1) == 0 ? 1 : 0;
      std::memcpy(prev_index, index, sizeof index);
      have_prev = true;
      const int32_t j_colour = kJitter.v[s], j_light = kJitter.v[m & 255];
      const int32_t odd = (m & 1) * 256;
      for (int k = 0; k < 6; ++k) {
        const int32_t v = smooth ? (prev[k] + node[k] + round) >> 1 : node[k];
        prev[k] = v;
        const int32_t j = k >= 4 ? j_light : j_colour;
        const int32_t threshold = (k == 0 || k == 1 || k == 4) ? T[v] + j : T[v] - j;
        stretch[k][i] = threshold * 1024 + odd + v;
      }
      ++i;
    }
    run_start[runs] = run_end[runs] = n;
    for (int k = 0; k < 6; ++k) {
      WindowInk<2, 2> ink = state[k].ink;
      DotBits w = state[k].writer;
      const int32_t* p = stretch[k] - from;
      int x = from;
      for (int r = 0; r <= runs; ++r) {
        for (const int to = from + run_start[r]; x < to; ++x) {
          const int32_t q = p[x];
          if (q & kWhite) {
            ink.Reset(x, 0);
            w.Put(0);
            continue;
          }
          const int32_t level = q & 255, odd = (q >> 8) & 1;
          const SingleInkLevel& l = table[level];
          const int32_t value = level + ((ink.Incoming(x) + 16) >> 5);
          const int32_t e_dot = value - 255;
          const int32_t next_dot = l.ahead[odd][1] * e_dot, next_none = l.ahead[odd][0] * value;
          const int32_t dot = value >= (q >> 10);
          const int32_t m = -dot;
          ink.Spread(l.form[odd][dot], x, Pick(m, e_dot, value), Pick(m, next_dot, next_none));
          w.Put(static_cast<uint32_t>(dot));
        }
        if (r < runs) {
          WhiteRun(ink, ink.row, w, x, from + run_end[r]);
          x = from + run_end[r];
        }
      }
      state[k].ink = ink;
      state[k].writer = w;
    }
  }
  for (SixInkState& s : state) {
    s.ink.Flush(x0 + width);
    s.writer.Finish(width > 0);
  }
}

// ---- two-bit single-ink ----

template <TwoBitKernel K, typename Ink>
void TwoBitLine(HalftoneObject& h, const uint8_t* in, uint8_t* out, int phase, int width, int x0, int line) {
  Ink ch[3] = {{Row(h, 0)}, {Row(h, 1)}, {Row(h, 2)}};  // codes 3, 2, 1
  for (Ink& c : ch) c.Begin(x0);
  const uint16_t* mrow = MatrixRow(h, line);
  const int32_t mask = h.matrixWidth - 1;
  const int32_t* T = h.levels->threshold;
  const uint16_t(*codes)[4] = h.levels->dotCodes;
  const uint16_t* curve = h.spreadCurve;
  const int32_t spread = curve[0];
  // The matrix row's values modulo the spread, once per line.
  int32_t m2_mod[256];
  for (int i = 0; i < h.matrixWidth; ++i) m2_mod[i] = mrow[i] % spread;
  const uint8_t(*fire)[2] = h.spreadChoice[0];
  const uint8_t(*rest3)[2] = h.spreadChoice[1];
  const uint8_t(*rest2)[2] = h.spreadChoice[2];
  const uint8_t(*rest1)[2] = h.spreadChoice[3];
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
      for (Ink& c : ch) c.Reset(x, c.carry);
      w.Put(0);
      continue;
    }
    const int32_t m = mrow[x & mask];
    const int odd = m & 1;
    const int32_t n = curve[m2_mod[(x + 24) & mask] + byte + 1];
    const int32_t a3 = codes[n][2], a2 = codes[n][1], a1 = codes[n][0];
    const int32_t j = kJitter.v[m & 0xFE];
    // All three channels are worked out; which of them is tested, fires or
    // passes its entry on is then a choice of form and error, not a branch.
    const int32_t in3 = ch[0].Incoming(x), in2 = ch[1].Incoming(x), in1 = ch[2].Incoming(x);
    const int32_t v3 = a3 + ((in3 + 16) >> 5), v2 = a2 + ((in2 + 16) >> 5), v1 = a1 + ((in1 + 16) >> 5);
    const bool f3 = v3 > T[a3];
    const bool f2 = !f3 && v2 > T[a2] + j;
    const bool f1 = !f3 && !f2 && v1 > T[a1] + j;
    const bool pass2 = f3, pass1 = f3 || f2;
    const uint8_t form3 = f3 ? fire[a3][odd] : rest3[a3][odd];
    const uint8_t form2 = pass2 ? kFormPassOn : (f2 ? fire[a2][odd] : rest2[a2][odd]);
    const uint8_t form1 = pass1 ? kFormPassOn : (f1 ? fire[a1][odd] : rest1[a1][odd]);
    ch[0].Spread(form3, x, f3 ? v3 - 255 : v3);
    ch[1].Spread(form2, x, pass2 ? in2 >> 1 : (f2 ? v2 - 255 : v2));
    ch[2].Spread(form1, x, pass1 ? in1 >> 1 : (f1 ? v1 - 255 : v1));
    int code = f3 ? 3 : (f2 ? 2 : (f1 ? 1 : 0));
    if (opposite && n == 0) code = 1;
    w.Put(static_cast<uint32_t>(code));
  }
  for (Ink& c : ch) c.Flush(x0 + width);
  w.Finish();
}

}  // namespace
}  // namespace mordavin
