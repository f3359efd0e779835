// The six-ink bi-level engine's reference form against a model written from
// the rules alone, sharing no code with the engine: its own jitter, its own
// list of spread patterns A to D entry by entry, its own row upkeep, grid
// lookup, smoothing and dot packing. The engine's fast forms are held to the
// reference elsewhere; this holds the reference itself, dot for dot and row
// entry for row entry, over random calls (fixed seed): both lines of a call
// and one, consecutive lines, jumps, a line continued with and without a
// gap, every bit phase, replication, both records by selector, white runs,
// pixels near the one before (smoothed) and far from it, and two matrix
// sizes (the colour rounding's shift 0 and 3).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine_fixture.h"

namespace {

// ---- the model ----

// J(i): the jitter by index.
int Jitter(int i) {
  if (i <= 7) return 24;
  if (i <= 128) return 20;
  if (i <= 247) return -20;
  return -24;
}

// One share of a spread pattern: next line (true) or current line, offset,
// weight in 32nds.
struct Share {
  bool next;
  int offset, weight;
};

// Patterns A to D as listed, for m even or odd.
std::vector<Share> Pattern(char p, bool m_even) {
  std::vector<Share> s;
  auto cur = [&](int o, int w) { s.push_back({false, o, w}); };
  auto nxt = [&](int o, int w) { s.push_back({true, o, w}); };
  switch (p) {
    case 'A':
      cur(1, 8), cur(2, 4);
      nxt(-2, 4), nxt(-1, 4), nxt(0, 8), nxt(1, 4);
      break;
    case 'B':
      cur(1, 8), cur(2, 4);
      nxt(-2, 4), nxt(-1, 8), nxt(0, 8);
      break;
    case 'C':
      cur(1, 4), cur(2, 4), cur(3, 2), cur(4, 2);
      if (m_even) cur(5, 2);
      nxt(-4, 2), nxt(-3, 2), nxt(-2, 2), nxt(-1, 4), nxt(0, m_even ? 4 : 6), nxt(1, 4);
      break;
    case 'D':
      for (int o = 1; o <= 3; ++o) cur(o, 3);
      for (int o = 4; o <= 7; ++o) cur(o, 1);
      nxt(-7, 1), nxt(-6, 1);
      for (int o = -5; o <= -2; ++o) nxt(o, 2);
      nxt(-1, 3), nxt(0, 3), nxt(1, 3);
      break;
  }
  return s;
}

struct Tables {
  const int32_t* T;                      // threshold base, by level
  const mordavin::GridStep* steps;       // {cell, weight} by byte
  const uint8_t* grid[2];                // 32^3 nodes of six inks; [0] for selector 1
  const uint16_t* matrix;
  int matrixWidth, matrixHeight;
  int32_t P[4];
};

class Model {
 public:
  Model(const Tables& t, int max_width, int replication)
      : t_(t), W_(max_width), replication_(replication), rows_(6, std::vector<int32_t>(W_ + 60, 0)) {}

  // Entry x of ink k's row.
  int32_t& R(int k, int x) { return rows_[k][30 + x]; }

  // Row upkeep before a line: the same line continued clears the gap since
  // the previous end (whose first entry also holds the line's own spill),
  // the next line what lies outside the previous call and this one, any
  // other line everything.
  void Keep(int line, int x0, int end) {
    for (int k = 0; k < 6; ++k) {
      if (line == last_line_) {
        for (int x = last_end_; x < x0; ++x) R(k, x) = 0;
      } else if (line == last_line_ + 1) {
        for (int x = 0; x < std::min(x0, W_); ++x) R(k, x) = 0;
        for (int x = last_end_; x < W_; ++x) R(k, x) = 0;
      } else {
        for (int x = 0; x < W_; ++x) R(k, x) = 0;
      }
    }
    last_line_ = line;
    last_end_ = end;
  }

  // One line: pixels of three bytes and their selectors; dots[k][i] of
  // position x0 + i.
  void Line(const uint8_t* in, const uint8_t* sel, int width, int x0, int line, std::vector<int> dots[6]) {
    Keep(line, x0, x0 + width);
    int carry[6] = {};
    bool have_prev = false;
    int prev_index[3] = {}, prev[6] = {};
    int bits = 0;
    for (int v = (t_.matrixWidth * t_.matrixHeight + 1) >> 9; v != 0; v >>= 1) ++bits;
    const int mrow = ((line % t_.matrixHeight) + t_.matrixHeight) % t_.matrixHeight;
    for (int k = 0; k < 6; ++k) dots[k].assign(static_cast<size_t>(width), 0);
    for (int i = 0; i < width; ++i) {
      const int x = x0 + i;
      const int p = i / (replication_ + 1);
      const uint8_t* px = in + 3 * p;
      if (px[0] == 255 && px[1] == 255 && px[2] == 255) {
        for (int k = 0; k < 6; ++k) {
          R(k, x) = 0;
          carry[k] = 0;
        }
        continue;
      }
      const int m = t_.matrix[mrow * t_.matrixWidth + (x & (t_.matrixWidth - 1))];
      const int m2 = t_.matrix[mrow * t_.matrixWidth + ((x + 24) & (t_.matrixWidth - 1))];
      const int s = (m2 >> bits) & 0xFE;
      // Byte 2 on axis 1 (slowest), byte 1 on axis 2, byte 0 on axis 3.
      int index[3];
      for (int a = 0; a < 3; ++a) {
        const mordavin::GridStep g = t_.steps[px[2 - a]];
        index[a] = g.cell + (s >= g.weight ? 1 : 0);
      }
      const uint8_t* node = t_.grid[sel[p] == 1 ? 0 : 1] + 6 * ((index[0] * 32 + index[1]) * 32 + index[2]);
      bool near = have_prev;
      for (int a = 0; a < 3; ++a) near = near && std::abs(index[a] - prev_index[a]) <= 1;
      int level[6];
      for (int k = 0; k < 6; ++k) {
        level[k] = near ? (prev[k] + node[k] + (m % 2 == 0 ? 1 : 0)) >> 1 : node[k];
        prev[k] = level[k];
      }
      for (int a = 0; a < 3; ++a) prev_index[a] = index[a];
      have_prev = true;
      for (int k = 0; k < 6; ++k) {
        const int value = level[k] + ((R(k, x) + 16) >> 5);
        const int j = k >= 4 ? Jitter(m & 255) : Jitter(s);
        const int threshold = (k == 0 || k == 1 || k == 4) ? t_.T[level[k]] + j : t_.T[level[k]] - j;
        const bool dot = value >= threshold;
        const int e = dot ? value - 255 : value;
        char pattern;
        if (level[k] > t_.P[0]) {
          pattern = 'A';
        } else if (!dot) {
          pattern = 'B';
        } else {
          pattern = level[k] > t_.P[1] ? 'C' : 'D';
        }
        // The entry at x now holds the next line's error there: the share
        // handed on by the position before, then this position's own.
        R(k, x) = carry[k];
        carry[k] = 0;
        for (const Share& sh : Pattern(pattern, m % 2 == 0)) {
          if (sh.next && sh.offset == 1) {
            carry[k] += sh.weight * e;
          } else {
            R(k, x + sh.offset) += sh.weight * e;
          }
        }
        dots[k][static_cast<size_t>(i)] = dot ? 1 : 0;
      }
    }
  }

 private:
  Tables t_;
  int W_;
  int replication_;
  std::vector<std::vector<int32_t>> rows_;
  int last_line_ = 0, last_end_ = 0;
};

// Ink k's plane (inks 0, 2, 4, 5, 1, 3 in planes 0 to 5).
constexpr int kPlane[6] = {0, 4, 1, 5, 2, 3};

// The bytes a line's dots make, from bit phase `phase` of the first byte:
// the bits before the phase as they were, the rest of the last byte 0,
// most significant bit first.
void Pack(const std::vector<int>& dots, int phase, uint8_t* out) {
  const int n = static_cast<int>(dots.size());
  if (n == 0) return;
  const int bytes = (phase + n + 7) / 8;
  for (int b = 0; b < bytes; ++b) {
    uint8_t v = b == 0 ? static_cast<uint8_t>(out[0] & (0xFF00 >> phase)) : uint8_t{0};
    for (int bit = 0; bit < 8; ++bit) {
      const int i = 8 * b + bit - phase;
      if (i >= 0 && i < n && dots[static_cast<size_t>(i)]) v = static_cast<uint8_t>(v | (0x80 >> bit));
    }
    out[b] = v;
  }
}

// ---- the comparison ----

struct Case {
  const char* name;
  int replication;
  int matrixWidth, matrixHeight;
  int32_t P[4];
};

class SixInkOneBitModel : public testing::TestWithParam<Case> {};

constexpr int kMaxWidth = 300;  // the object is one wider

uint8_t Near(std::mt19937& rng, uint8_t v) {
  return static_cast<uint8_t>(std::clamp(static_cast<int>(v) + static_cast<int>(rng() % 17) - 8, 0, 254));
}

TEST_P(SixInkOneBitModel, ReferenceEqualsTheModelOverRandomCalls) {
  const Case& c = GetParam();
  colour_test::EngineFixture f(8, 3, 720, 720, kMaxWidth);
  HalftoneObject& h = f.h();
  h.referenceSpreads = true;
  h.setup.replication = c.replication;
  h.lutCount = 2;
  std::mt19937 rng(0x51a5 + 7u * static_cast<uint32_t>(c.replication) + static_cast<uint32_t>(c.matrixWidth));
  std::vector<uint16_t> matrix(static_cast<size_t>(c.matrixWidth) * c.matrixHeight);
  for (uint16_t& v : matrix) v = static_cast<uint16_t>(rng() % (matrix.size() + 1));
  f.SetMatrix(c.matrixWidth, c.matrixHeight, matrix);
  f.RealLevels(100, 100);
  f.Limits(c.P[0], c.P[1], c.P[2], c.P[3]);
  const uint8_t zero[6] = {};
  f.UniformGrids(zero);  // also the grid steps of a 32-point grid
  for (auto& g : f.grids) {
    // Light levels, whose patterns reach furthest, among the others.
    for (uint8_t& v : g) v = static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 12 : rng());
  }
  h.grid[0] = f.grids[0].data();
  h.grid[1] = f.grids[1].data();
  const int W = h.setup.maxWidth;
  const Tables tables{f.levels->threshold, f.levels->gridStep, {h.grid[0], h.grid[1]}, f.matrix.data(),
                      c.matrixWidth, c.matrixHeight, {c.P[0], c.P[1], c.P[2], c.P[3]}};
  Model model(tables, W, c.replication);

  const int step = c.replication + 1;
  const int stride = W / 8 + 8;
  int line = 0, last_end = 0;
  for (int call = 0; call < 60; ++call) {
    // The call: a line continued (straight on, or after a gap), the next
    // pair, or a jump; one line or two.
    const int kind = static_cast<int>(rng() % 6);
    int x0, width;
    const bool same = kind == 0 && last_end < W - 4;
    if (same) {
      x0 = last_end + (rng() % 2 == 0 ? 0 : 1 + static_cast<int>(rng() % 3));
      width = 1 + static_cast<int>(rng() % static_cast<uint32_t>(W - x0));
    } else {
      width = rng() % 4 == 0 ? W : 1 + static_cast<int>(rng() % static_cast<uint32_t>(W));
      x0 = static_cast<int>(rng() % static_cast<uint32_t>(W - width + 1));
      line += kind == 1 ? 4 : 1;
    }
    const int lines = same ? 1 : (rng() % 3 == 0 ? 1 : 2);
    const int phase = static_cast<int>(rng() % 8);
    SCOPED_TRACE(testing::Message() << "call " << call << " line " << line << " x0 " << x0 << " width " << width
                                    << " lines " << lines << " phase " << phase);
    ASSERT_LE(x0 + width, W);
    // Pixels: runs of white, of near colours (smoothed) and far jumps.
    const int pixels = (width + step - 1) / step + 1;
    std::vector<uint8_t> in[2], sel[2];
    for (int l = 0; l < 2; ++l) {
      in[l].resize(3 * static_cast<size_t>(pixels));
      sel[l].resize(static_cast<size_t>(pixels));
      int run = 0, what = 0;
      uint8_t base[3] = {};
      for (int p = 0; p < pixels; ++p) {
        if (run == 0) {
          run = 1 + static_cast<int>(rng() % 20);
          what = static_cast<int>(rng() % 4);
          for (uint8_t& b : base) b = static_cast<uint8_t>(rng() % 255);
        }
        --run;
        for (int j = 0; j < 3; ++j) {
          uint8_t v = what == 0 ? uint8_t{255} : what == 1 ? static_cast<uint8_t>(rng()) : Near(rng, base[j]);
          if (what == 0 && j == 1 && rng() % 7 == 0) v = 254;  // almost white is not white
          in[l][3 * static_cast<size_t>(p) + j] = v;
        }
        sel[l][static_cast<size_t>(p)] = static_cast<uint8_t>(rng() % 3);
      }
    }
    std::vector<uint8_t> out(2 * 6 * static_cast<size_t>(stride));
    for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> expected = out;
    for (int l = 0; l < lines; ++l) {
      std::vector<int> dots[6];
      model.Line(in[l].data(), sel[l].data(), width, x0, line + l, dots);
      for (int k = 0; k < 6; ++k) {
        uint8_t* plane = expected.data() + (6 * static_cast<size_t>(l) + kPlane[k]) * stride;
        Pack(dots[k], phase, plane);
      }
    }
    const uint8_t* inputs[4] = {in[0].data(), in[1].data(), sel[0].data(), sel[1].data()};
    uint8_t* outputs[2] = {out.data(), out.data() + 6 * static_cast<size_t>(stride)};
    const mordavin::HalftoneLines request{inputs, outputs, stride, phase, width, x0, lines, line, 0};
    ASSERT_EQ(mordavin::HalftoneObjectLines(&h, request), 0);
    for (size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(out[i], expected[i]) << "line " << i / (6 * stride) << " plane " << i / stride % 6 << " byte "
                                     << i % stride;
    }
    for (int k = 0; k < 6; ++k) {
      for (int x = 0; x < W; ++x) {
        ASSERT_EQ(f.Row(k)[x], model.R(k, x)) << "ink " << k << " entry " << x;
      }
    }
    last_end = x0 + width;
    if (lines == 2) ++line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SixInkOneBitModel,
    testing::Values(Case{"plain_16x16", 0, 16, 16, {16, 4, 2, 0}},
                    Case{"replicated_64x32", 1, 64, 32, {32, 8, 4, 0}},
                    Case{"four_dots_a_pixel_16x16", 3, 16, 16, {111, 8, 2, 0}},
                    Case{"plain_64x32_light_limits", 0, 64, 32, {10, 4, 2, 0}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
