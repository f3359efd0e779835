#include "error_diffusion.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "dot_writer.h"
#include "one_bit_single_ink.h"
#include "one_bit_single_ink_split.h"
#include "one_bit_six_ink.h"
#include "spread_patterns.h"
#include "two_bit_fast.h"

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

// One dot per plane and position into several planes at once; the planes
// share the position.
template <int Planes>
class PlaneWriter {
 public:
  PlaneWriter(uint8_t* const out[Planes], int phase) : pos_(phase) {
    for (int p = 0; p < Planes; ++p) {
      out_[p] = out[p];
      acc_[p] = phase ? static_cast<uint32_t>(out[p][0] >> (8 - phase)) : 0;
    }
  }
  void Put(int plane, uint32_t dot) { acc_[plane] = (acc_[plane] << 1) | dot; }
  void Next() {
    written_ = true;
    if (++pos_ == 8) {
      for (int p = 0; p < Planes; ++p) {
        *out_[p]++ = static_cast<uint8_t>(acc_[p]);
        acc_[p] = 0;
      }
      pos_ = 0;
    }
  }
  void Finish() {
    if (!written_ || pos_ == 0) return;
    for (int p = 0; p < Planes; ++p) *out_[p] = static_cast<uint8_t>(acc_[p] << (8 - pos_));
  }

 private:
  uint8_t* out_[Planes];
  uint32_t acc_[Planes];
  int pos_;
  bool written_ = false;
};

const uint16_t* MatrixRow(const HalftoneObject& h, int32_t line) {
  int32_t r = line % h.matrixHeight;
  if (r < 0) r += h.matrixHeight;
  return h.matrix + static_cast<size_t>(r) * h.matrixWidth;
}

int32_t* Row(HalftoneObject& h, int k) { return h.rows + static_cast<size_t>(k) * h.rowLength + kRowMargin; }

// One ink's error row as the kernels see it: at each position Incoming, then
// Reset or Spread, and Flush at the end of the call.
//
// RowInk is the reference: every share goes straight to the row.
struct RowInk {
  int32_t* row;
  int32_t carry = 0;

  void Begin(int) {}
  int32_t Incoming(int x) const { return row[x]; }
  // The entry at x is set and nothing travels on.
  void Reset(int x, int32_t value) {
    row[x] = value;
    carry = 0;
  }
  void Spread(uint8_t form, int x, int32_t e, int32_t) { SpreadBy(form, row, x, e, carry); }
  void Spread(uint8_t form, int x, int32_t e) { SpreadBy(form, row, x, e, carry); }
  void Flush(int) {}
};

// The dense forms' weights by offset -4..+5 (the +1 share at offset 1) and
// the next line's +1 weight, as WindowInk applies them.
struct WindowSpread {
  int32_t w[10];  // offsets -4..+5
  int32_t right;
  bool dense;
};

inline constexpr auto kWindowSpreads = [] {
  std::array<WindowSpread, kDenseSpreads.size()> t{};
  for (size_t f = 0; f < t.size(); ++f) {
    const DenseSpread& d = kDenseSpreads[f];
    for (int k = 0; k < 10; ++k) t[f].w[k] = d.w[k];
    t[f].w[5] = d.ahead;
    t[f].right = d.right;
    t[f].dense = d.dense;
  }
  return t;
}();

// Whether form `form` reaches no further than Behind to the left and Ahead
// to the right.
template <int Behind, int Ahead>
constexpr bool FitsWindow(size_t form) {
  const WindowSpread& s = kWindowSpreads[form];
  if (!s.dense) return false;
  for (int k = -4; k <= 5; ++k) {
    if ((k < -Behind || k > Ahead) && s.w[k + 4] != 0) return false;
  }
  return true;
}

template <int Behind, int Ahead>
inline constexpr auto kFitsWindow = [] {
  std::array<bool, kWindowSpreads.size()> t{};
  for (size_t f = 0; f < t.size(); ++f) t[f] = FitsWindow<Behind, Ahead>(f);
  return t;
}();

// Calls f(std::integral_constant<int, I>{}) for I = 0 .. N - 1, unrolled in
// the source so that the window's arrays are indexed by constants only and
// stay in registers.
template <int N, typename F>
inline void Unroll(F&& f) {
  [&]<int... I>(std::integer_sequence<int, I...>) { (f(std::integral_constant<int, I>{}), ...); }(
      std::make_integer_sequence<int, N>{});
}

// The whole of form `form` applied to the row, kept out of line: the kernels
// need it only for the patterns that reach past their window.
[[gnu::noinline]] int32_t SpreadOnRow(uint8_t form, int32_t* row, int32_t x, int32_t e, int32_t carry) {
  SpreadBy(form, row, x, e, carry);
  return carry;
}

// WindowInk gives the same rows as RowInk but keeps the entries near the
// position in registers: the current line's entries x .. x + Ahead, which
// the positions before x have added to, and the next line's entries x - 1
// .. x - Behind, which later positions still add to, with the carry. Each
// position reads the one entry that enters the window and writes the one
// that leaves it, instead of a read and a write per tap, and no entry waits
// on a store to be read back. Callers step x by one: every position calls
// Reset or Spread once. A pattern that reaches past the window (the light
// levels', whose dots are few) writes the window back, goes to the row as in
// the reference, and reads the window again.
template <int Behind, int Ahead>
struct WindowInk {
  int32_t* __restrict row;
  int32_t carry = 0;
  int32_t cur[Ahead + 1] = {};     // cur[k]: entry x + k
  int32_t next[Behind + 1] = {};   // next[k]: entry x - k; next[0] unused

  void Begin(int x) {
    Unroll<Ahead + 1>([&](auto k) { cur[k] = row[x + k]; });
    Unroll<Behind>([&](auto k) { next[k + 1] = row[x - k - 1]; });
  }
  int32_t Incoming(int) const { return cur[0]; }
  // The entry at x is set and nothing travels on.
  void Reset(int x, int32_t value) {
    row[x - Behind] = next[Behind];
    Unroll<Behind - 1>([&](auto i) { next[Behind - i] = next[Behind - i - 1]; });
    next[1] = value;
    carry = 0;
    Unroll<Ahead>([&](auto k) { cur[k] = cur[k + 1]; });
    cur[Ahead] = row[x + Ahead + 1];
  }
  // Error e spread by pattern form `form`; `ahead` is the share for x + 1,
  // kDenseSpreads[form].ahead x e, worked out by the caller beside the
  // decision so that it does not wait for it.
  void Spread(uint8_t form, int x, int32_t e, int32_t ahead) {
    if (!kFitsWindow<Behind, Ahead>[form]) [[unlikely]] {
      Flush(x);
      carry = SpreadOnRow(form, row, x, e, carry);
      Begin(x + 1);
      return;
    }
    const int32_t* w = kWindowSpreads[form].w + 4;  // w[k]: offset k
    row[x - Behind] = next[Behind] + w[-Behind] * e;
    Unroll<Behind - 1>([&](auto i) {
      constexpr int k = Behind - i;
      next[k] = next[k - 1] + w[1 - k] * e;
    });
    next[1] = carry + w[0] * e;
    carry = kWindowSpreads[form].right * e;
    cur[0] = cur[1] + ahead;
    Unroll<Ahead - 1>([&](auto i) {
      constexpr int k = i + 1;
      cur[k] = cur[k + 1] + w[k + 1] * e;
    });
    cur[Ahead] = row[x + Ahead + 1];
  }
  void Spread(uint8_t form, int x, int32_t e) { Spread(form, x, e, kWindowSpreads[form].w[5] * e); }
  void Flush(int end) {
    Unroll<Behind>([&](auto k) { row[end - k - 1] = next[k + 1]; });
    Unroll<Ahead + 1>([&](auto k) { row[end + k] = cur[k]; });
  }
};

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

int SignificantBits(uint32_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

template <typename Ink>
void SixInkLine(HalftoneObject& h, const uint8_t* in, const uint8_t* sel, uint8_t* out, int32_t stride, int phase,
                int width, int x0, int line) {
  Ink inks[6] = {{Row(h, 0)}, {Row(h, 1)}, {Row(h, 2)}, {Row(h, 3)}, {Row(h, 4)}, {Row(h, 5)}};
  for (Ink& ink : inks) ink.Begin(x0);
  const uint16_t* mrow = MatrixRow(h, line);
  const int32_t mask = h.matrixWidth - 1;
  const int shift = SignificantBits(static_cast<uint32_t>(h.matrixCells + 1) >> 9);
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
    if (--left == 0) {
      in += 3;
      ++sel;
      left = step;
    }
    if ((b0 & b1 & b2) == 255) {
      for (int k = 0; k < 6; ++k) {
        inks[k].Reset(x, 0);
        w.Put(k, 0);
      }
      w.Next();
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
  const int shift = SignificantBits(static_cast<uint32_t>(h.matrixCells + 1) >> 9);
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
          if (--left == 0) {
            in += 3;
            ++sel;
            left = step;
          }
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
      if (--left == 0) {
        in += 3;
        ++sel;
        left = step;
      }
      const int32_t m = mrow[x & mask];
      const int32_t m2 = mrow[(x + 24) & mask];
      const int32_t s = (m2 >> shift) & 0xFE;
      const int index[3] = {gs[b2].cell + (s >= gs[b2].weight ? 1 : 0), gs[b1].cell + (s >= gs[b1].weight ? 1 : 0),
                            gs[b0].cell + (s >= gs[b0].weight ? 1 : 0)};
      const uint8_t* node =
          (selector == 1 ? h.grid[0] : h.grid[1]) + ((index[0] * 32 + index[1]) * 32 + index[2]) * 6;
      const bool smooth = have_prev && std::abs(index[0] - prev_index[0]) <= 1 &&
                          std::abs(index[1] - prev_index[1]) <= 1 && std::abs(index[2] - prev_index[2]) <= 1;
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

// The pattern forms of one kernel by level (or amount) and parity.
template <typename Fire, typename Rest>
void FillChoices(HalftoneObject& h, int32_t kernel_id, Fire fire, Rest rest) {
  if (h.choiceKernel == kernel_id) return;
  for (int level = 0; level < 256; ++level) {
    for (int odd = 0; odd < 2; ++odd) {
      h.spreadChoice[0][level][odd] = fire(level, odd);
      for (int c = 0; c < 3; ++c) h.spreadChoice[1 + c][level][odd] = rest(c, level, odd);
    }
  }
  h.choiceKernel = kernel_id;
}

uint8_t Form(SpreadPattern p, int odd) { return SpreadForm(p, odd); }

void PrepareSingleInk(HalftoneObject& h, SingleInkKernel k) {
  const int32_t* P = h.diffusionLimits;
  if (k == SingleInkKernel::kGeneral) {
    FillChoices(
        h, 1,
        [P](int level, int odd) {
          const int r = odd ? 0 : 1;
          if (level > P[0]) return Form(kSpreadA, odd);
          if (level > P[1]) return Form(kSpreadC, odd);
          if (level > P[2]) return Form(kSpreadD, odd);
          if (level > P[3] - r) return Form(kSpreadE, odd);
          return Form(kSpreadF, odd);
        },
        [P](int, int level, int odd) { return Form(level > P[0] ? kSpreadA : kSpreadB, odd); });
  } else {
    FillChoices(
        h, 2,
        [P](int level, int odd) {
          if (level > P[0]) return Form(kSpreadG, odd);
          if (level > P[1]) return Form(kSpreadI, odd);
          if (level > P[2]) return Form(kSpreadJ, odd);
          if (level > P[3]) return Form(kSpreadK, odd);
          return Form(kSpreadL, odd);
        },
        [](int, int, int odd) { return Form(kSpreadH, odd); });
  }
}

void PrepareSixInk(HalftoneObject& h) {
  const int32_t* P = h.diffusionLimits;
  FillChoices(
      h, 3,
      [P](int level, int odd) {
        if (level > P[0]) return Form(kSpreadA, odd);
        return Form(level > P[1] ? kSpreadC : kSpreadD, odd);
      },
      [P](int, int level, int odd) { return Form(level > P[0] ? kSpreadA : kSpreadB, odd); });
}

void PrepareTwoBit(HalftoneObject& h, TwoBitKernel k) {
  const int32_t* P = h.diffusionLimits;
  static constexpr SpreadPattern kFire[5][4] = {
      {kSpreadA, kSpreadC, kSpreadD, kSpreadE},  // equal
      {kSpreadM, kSpreadN, kSpreadO, kSpreadP},  // 1:2
      {kSpreadG, kSpreadG, kSpreadR, kSpreadS},  // 720 x 360
      {kSpreadG, kSpreadI, kSpreadJ, kSpreadJ},  // 2:1
      {kSpreadJ, kSpreadS, kSpreadS, kSpreadU},  // 2880 x 720
  };
  auto fire = [P, k](int amount, int odd) {
    const int band = amount > P[0] ? 0 : (amount > P[1] ? 1 : (amount > P[2] ? 2 : 3));
    return Form(kFire[static_cast<int>(k)][band], odd);
  };
  // Channel c tests code 3 - c.
  auto rest = [P, k](int c, int amount, int odd) -> uint8_t {
    const int code = 3 - c;
    if (k != TwoBitKernel::k720x360 && code != 1 && amount == 0) return kFormDrop;
    switch (k) {
      case TwoBitKernel::kEqual:
        if (code == 3) return Form(kSpreadA, odd);
        if (code == 2) return Form(amount > P[0] ? kSpreadA : kSpreadB, odd);
        return Form(kSpreadX, odd);
      case TwoBitKernel::kTall: return Form(amount > P[1] ? kSpreadN : kSpreadQ, odd);
      case TwoBitKernel::k720x360: return Form(kSpreadT, odd);
      case TwoBitKernel::kWide: return Form(kSpreadH, odd);
      case TwoBitKernel::k2880x720:
        if (code == 1 && amount == 0) return Form(kSpreadH, odd);
        return Form(amount > P[0] ? kSpreadV : kSpreadW, odd);
    }
    return Form(kSpreadA, odd);
  };
  FillChoices(h, 10 + static_cast<int32_t>(k), fire, rest);
}

using TwoBitFn = void (*)(HalftoneObject&, const uint8_t*, uint8_t*, int, int, int, int);

template <typename Ink>
TwoBitFn TwoBitKernelFn(TwoBitKernel k) {
  switch (k) {
    case TwoBitKernel::kEqual: return TwoBitLine<TwoBitKernel::kEqual, Ink>;
    case TwoBitKernel::kTall: return TwoBitLine<TwoBitKernel::kTall, Ink>;
    case TwoBitKernel::k720x360: return TwoBitLine<TwoBitKernel::k720x360, Ink>;
    case TwoBitKernel::kWide: return TwoBitLine<TwoBitKernel::kWide, Ink>;
    case TwoBitKernel::k2880x720: return TwoBitLine<TwoBitKernel::k2880x720, Ink>;
  }
  return TwoBitLine<TwoBitKernel::kEqual, Ink>;
}

// Each kernel with a window as wide as the patterns of its most common
// amounts.
TwoBitFn FastTwoBitKernelFn(TwoBitKernel k) {
  switch (k) {
    case TwoBitKernel::kEqual: return TwoBitLine<TwoBitKernel::kEqual, WindowInk<2, 2>>;
    case TwoBitKernel::kTall: return TwoBitLine<TwoBitKernel::kTall, WindowInk<2, 2>>;
    case TwoBitKernel::k720x360: return TwoBitLine<TwoBitKernel::k720x360, WindowInk<4, 4>>;
    case TwoBitKernel::kWide: return TwoBitLine<TwoBitKernel::kWide, WindowInk<4, 4>>;
    case TwoBitKernel::k2880x720: return TwoBitLine<TwoBitKernel::k2880x720, WindowInk<4, 4>>;
  }
  return TwoBitLine<TwoBitKernel::kEqual, WindowInk<2, 2>>;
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
  PrepareSingleInk(h, kernel);
  SingleInkLevel table[256];
  // Where the processor has the vector extension, every kernel runs in two
  // passes per line: the decisions, then the next line's entries.
  if (!h.referenceSpreads && SingleInkLanesSupported() && SingleInkSplitSupported()) {
    const SingleInkSplitTable& split = SingleInkSplitTableFor(h);
    if (split.usable) {
      if (l.lineCount == 2) {
        // Both lines at once (their decisions side by side).
        KeepErrorRows(h, l.line, l.xOffset, l.xOffset + l.width);
        SplitSingleInkLines(h, split, l.inputs, l.outputs, l.bitPhase, l.width, l.xOffset, l.line);
        return 0;
      }
      for (int i = 0; i < l.lineCount; ++i) {
        const int32_t line = l.line + i;
        KeepErrorRows(h, line, l.xOffset, l.xOffset + l.width);
        SplitSingleInkLine(h, split, l.inputs[i], l.outputs[i], l.bitPhase, l.width, l.xOffset, line);
      }
      return 0;
    }
  }
  // Elsewhere (or with the two-pass form off): the vector window pays where
  // the patterns of most levels reach past the scalar window's registers, at
  // 1440 x 720. The general kernel's common patterns fit its scalar window,
  // which runs faster.
  const bool lanes = !h.referenceSpreads && kernel == SingleInkKernel::k1440x720 && SingleInkLanesSupported();
  SingleInkLaneTable* lane_table = nullptr;
  if (lanes) {
    static thread_local SingleInkLaneTable built;
    lane_table = &built;
    BuildSingleInkLaneTable(h, lane_table);
  } else if (!h.referenceSpreads) {
    BuildSingleInkLevels(h, table);
  }
  for (int i = 0; i < l.lineCount; ++i) {
    const int32_t line = l.line + i;
    KeepErrorRows(h, line, l.xOffset, l.xOffset + l.width);
    if (lanes) {
      LaneSingleInkLine(h, *lane_table, l.inputs[i], l.outputs[i], l.bitPhase, l.width, l.xOffset, line);
    } else if (h.referenceSpreads) {
      SingleInkLine<RowInk>(h, l.inputs[i], l.outputs[i], l.bitPhase, l.width, l.xOffset, line);
    } else if (kernel == SingleInkKernel::kGeneral) {
      // The window holds the reach of the patterns of most levels.
      FastSingleInkLine<2, 2>(h, table, l.inputs[i], l.outputs[i], l.bitPhase, l.width, l.xOffset, line);
    } else {
      FastSingleInkLine<4, 4>(h, table, l.inputs[i], l.outputs[i], l.bitPhase, l.width, l.xOffset, line);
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
  PrepareSixInk(h);
  SingleInkLevel table[256];
  // The vector form's table is the page's, kept in the object.
  static const SixInkLaneTable kNoLanes{};
  const SixInkLaneTable& lanes =
      !h.referenceSpreads && SixInkLanesSupported() ? CachedSixInkLaneTable(h) : kNoLanes;
  if (!h.referenceSpreads && !lanes.usable) BuildSingleInkLevels(h, table);
  // Two lines of a call side by side in the vector registers.
  if (l.lineCount == 2 && lanes.usable && SixInkPairSuits(h, lanes, l.inputs, l.width)) {
    const uint8_t* const selectors[2] = {h.lutCount == 2 ? l.inputs[2] : h.defaultSelectorLine,
                                         h.lutCount == 2 ? l.inputs[3] : h.defaultSelectorLine};
    KeepErrorRows(h, l.line, l.xOffset, l.xOffset + l.width);
    KeepErrorRows(h, l.line + 1, l.xOffset, l.xOffset + l.width);
    LaneSixInkPair(h, lanes, l.inputs, selectors, l.outputs, l.planeStride, l.bitPhase, l.width, l.xOffset, l.line);
    return 0;
  }
  for (int i = 0; i < l.lineCount; ++i) {
    const int32_t line = l.line + i;
    const uint8_t* selector = h.lutCount == 2 ? l.inputs[i + 2] : h.defaultSelectorLine;
    KeepErrorRows(h, line, l.xOffset, l.xOffset + l.width);
    if (lanes.usable) {
      LaneSixInkLine(h, lanes, l.inputs[i], selector, l.outputs[i], l.planeStride, l.bitPhase, l.width, l.xOffset,
                     line);
    } else if (h.referenceSpreads) {
      SixInkLine<RowInk>(h, l.inputs[i], selector, l.outputs[i], l.planeStride, l.bitPhase, l.width, l.xOffset, line);
    } else {
      FastSixInkLine(h, table, l.inputs[i], selector, l.outputs[i], l.planeStride, l.bitPhase, l.width, l.xOffset,
                     line);
    }
  }
  return 0;
}

int32_t TwoBitSingleInk(HalftoneObject& h, const HalftoneLines& l) {
  const TwoBitKernel choice = ChooseTwoBitKernel(h.setup.xDpi, h.setup.yDpi);
  PrepareTwoBit(h, choice);
  // The vector form where the CPU has it and the choice's patterns fit it.
  if (!h.referenceSpreads) {
    if (const TwoBitFastTables* tables = CachedTwoBitFastTables(h)) {
      const bool paired = choice == TwoBitKernel::kTall && h.setup.replication == -1;
      // Two lines of a call share the decision's work. The object has one
      // line's room for pre-replication: those lines go one by one.
      if (l.lineCount == 2 && h.preReplication == 1) {
        KeepErrorRows(h, l.line, l.xOffset, l.xOffset + l.width);
        if (TwoBitFastPair(h, *tables, paired, l.inputs, l.outputs, l.bitPhase, l.width, l.xOffset, l.line)) {
          return 0;
        }
        TwoBitFastLine(h, *tables, paired, l.inputs[0], l.outputs[0], l.bitPhase, l.width, l.xOffset, l.line);
        KeepErrorRows(h, l.line + 1, l.xOffset, l.xOffset + l.width);
        TwoBitFastLine(h, *tables, paired, l.inputs[1], l.outputs[1], l.bitPhase, l.width, l.xOffset, l.line + 1);
        return 0;
      }
      for (int i = 0; i < l.lineCount; ++i) {
        const int32_t line = l.line + i;
        const uint8_t* in = l.inputs[i];
        if (h.preReplication != 1 && l.width > 0) in = PreReplicate(h, in, l.width);
        KeepErrorRows(h, line, l.xOffset, l.xOffset + l.width);
        TwoBitFastLine(h, *tables, paired, in, l.outputs[i], l.bitPhase, l.width, l.xOffset, line);
      }
      return 0;
    }
  }
  const TwoBitFn kernel = h.referenceSpreads ? TwoBitKernelFn<RowInk>(choice) : FastTwoBitKernelFn(choice);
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
