// The six-ink two-bit kernels checked against a model written here from the
// rules alone, sharing no code with the engine: its own random sequence,
// block fetch, colour lookup, both layers of every kernel and the codes of
// each pixel. Over random lines (fixed seed) and several line pairs, the
// engine, in its plain frame (the reference) and in its fast one, must give
// the model's codes dot for dot and its rows entry for entry.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "engine_fixture.h"
#include "halftone_tables.h"
#include "six_ink.h"

namespace {

using mordavin::SixInkKernel;

// ---- the model ----

struct Lcg {
  uint32_t state = 1;
  // The product wraps modulo 2^32, as unsigned arithmetic does, and the mask keeps 15 bits, so a
  // draw lies in 0..32767. From state 1 the first step gives 2745024, whose upper half is the draw
  // 41. One draw too many or too few shifts the rest of the sequence, so callers must keep the
  // order of their draws.
  int32_t Next() {
    state = state * 214013u + 2531011u;
    return static_cast<int32_t>((state >> 16) & 0x7FFF);
  }
};

// One ink and layer: c1..c5 are the equal kernel's carries (upper-left,
// lower-left, pending left, pending right, accumulator).
struct Cell {
  // Points 30 entries into its row, so small negative indexes are valid. Entries ahead of the
  // block hold error from the pair above plus what earlier blocks threw forward; entries behind it
  // collect error for the next pair. R[c - 2] and R[c - 1] are therefore assigned, since their old
  // values have been consumed, while the further ones are added to.
  int32_t* R;
  int32_t c1 = 0, c2 = 0, c3 = 0, c4 = 0, c5 = 0;
  // Four bits a block, the newest in bits 0-3, bit k for pixel k. Light, empty and full blocks
  // leave it unshifted, so a test after such a stretch still sees the patterns from before it.
  uint32_t history = 0;
  // Limits how many empty blocks in a row still pass error on. An inked block sets a high bit and
  // halves, an empty one only halves. In the equal kernel inked blocks keep it in 16..31, and both
  // 16, 8, 4, 2, 1 and 31, 15, 7, 3, 1 allow five empty blocks before it reaches 0.
  int32_t counter = 0;
};

// One two-by-two block of one ink and layer, its pixels in the order upper left, upper right,
// lower left, lower right. Amounts are four times the table's, so a full pixel of 255 is 1020,
// just what one dot takes away, and the sum S ends at 4080. T is the threshold looked up for S, X
// the random bits of this layer.
struct Block {
  int32_t a[4];
  int32_t S, T;
  uint32_t X;
  bool lower;
  int up[4];        // lower layer: the upper layer's dots
  int32_t sh[4];    // lower layer: 4 x shared amount
  int ink;
};

// Strict: a value equal to its threshold gives no dot.
int Fires(int32_t v, int32_t t) { return v > t ? 1 : 0; }
// The residue is often negative: 700 with a dot leaves -320. The shifts that divide it must round
// downwards, so that -5 >> 2 is -2; replacing them by divisions would change the dots.
int32_t Res(int32_t v, int fired) { return fired ? v - 1020 : v; }
// Raises a lower-layer threshold where the upper layer already has a dot, which makes two dots on
// one pixel less likely. Upper blocks get 0.
int32_t P(const Block& b, int k) { return b.lower && b.up[k] ? b.sh[k] : 0; }
// The window is written for pixel 0 and shifted to pixel k: 0x11 << 2 is 0x44, pixel 2 in each of
// the last two patterns.
bool Hist(const Cell& s, uint32_t window, int k) { return (s.history & (window << k)) != 0; }

// Equal resolutions.
void EqNoDot(Cell& s, int c, int32_t G) {
  // Four equal quarters go below left, straight below, below right and to the next block. The
  // remainder is lost: G = 10 passes on 8. The old c3, c4 and c5 must be used before they are
  // replaced.
  const int32_t q = G >> 2;
  s.c2 = 0;
  s.c1 = q;
  s.R[c - 2] = s.c3;
  s.R[c - 1] = q + s.c4;
  s.c4 = 0;
  s.c3 = q + s.c5;
  s.c5 = q;
}

// Spreads a lone dot's residue as six eighths and four sixteenths. Entries at x + 4 and x + 6 are
// read by later blocks of this same pair, those behind x by the next pair.
void EqLight(Cell& s, int x, int32_t e, int32_t S) {
  const int32_t a = e >> 3, b = e >> 4;
  s.R[x - 5] += b;
  s.R[x - 3] += a;
  s.R[x - 2] = s.c3;
  s.R[x - 1] = a + s.c4;
  s.c3 = a + s.c5;
  s.c4 = a;
  s.c5 = a;
  s.R[x + 4] += b;
  s.R[x + 6] += b;
  s.c1 = a;
  s.c2 = b;
  // The lighter the block, the wider the spread, with the total unchanged: two sixteenths go out
  // to x - 7 and x + 8, one taken from c2 and one from c4 (an eighth down to a sixteenth). At 16
  // and below the last sixteenth of c4 is halved out to x - 9 and x + 10.
  if (S <= 32) {
    s.R[x - 7] += b;
    s.R[x + 8] += b;
    s.c2 = 0;
    s.c4 = b;
  }
  if (S <= 16) {
    s.R[x - 9] += b >> 1;
    s.R[x + 10] += b >> 1;
    s.c4 = 0;
  }
}

// Decides the pixels in order, since each residue feeds the pixels after it: the first one's is
// used up inside the block, the others' partly leave through the carries.
std::array<int, 4> EqFour(Cell& s, int x, const Block& b, int blocks) {
  const uint32_t window = blocks == 3 ? 0x111 : 0x11;
  // A recent dot at the same pixel raises the threshold by 48 to 296 at random, which breaks up
  // repeating patterns. Low bits of 5 give 5 * 8 + 48 = 88.
  const int32_t bias = static_cast<int32_t>(b.X & 31) * 8 + 48;
  int32_t t[4];
  for (int k = 0; k < 4; ++k) {
    t[k] = b.T + (Hist(s, window, k) ? bias : 0);
    if (b.lower) {
      // In this range a random bit puts a fixed 480 in place of the shared amount for the two top
      // pixels, whether or not the upper layer has a dot there.
      if (b.S > 192 && b.S <= 320 && k == 0 && (b.X & 1)) {
        t[k] += 480;
      } else if (b.S > 192 && b.S <= 320 && k == 1 && (b.X & 2)) {
        t[k] += 480;
      } else {
        t[k] += P(b, k);
      }
    }
  }
  std::array<int, 4> f{};
  const int32_t v0 = b.a[0] + s.R[x] + s.c1;
  f[0] = Fires(v0, t[0]);
  const int32_t e0 = Res(v0, f[0]);
  const int32_t v1 = b.a[1] + s.R[x + 1] + (e0 >> 2) + (e0 >> 3);
  f[1] = Fires(v1, t[1]);
  const int32_t e1 = Res(v1, f[1]);
  const int32_t v2 = b.a[2] + (e0 >> 2) + (e0 >> 3) + (e1 >> 2) + s.c2;
  f[2] = Fires(v2, t[2]);
  const int32_t e2 = Res(v2, f[2]);
  // Dark lower blocks move a thirty-second of the third residue from the entry below left and c4
  // to the fourth pixel and c3. For e2 = 320 the four parts are 90, 70, 90 and 70, which is still
  // 320.
  const bool alt = b.lower && b.S > 576;
  const int32_t to3 = alt ? (e2 >> 2) + (e2 >> 5) : e2 >> 2;
  const int32_t v3 = b.a[3] + (e1 >> 2) + to3 + (e0 >> 2);
  f[3] = Fires(v3, t[3]);
  const int32_t e3 = Res(v3, f[3]);
  // Kept because c5 belongs in the new c3, whichever order the carries are rewritten in.
  const int32_t old_c5 = s.c5;
  s.c1 = (e1 >> 2) + (e3 >> 3);
  s.c2 = (e1 >> 2) + (e3 >> 2);
  s.history = static_cast<uint32_t>(f[0] | f[1] << 1 | f[2] << 2 | f[3] << 3) | s.history << 4;
  s.R[x - 2] = s.c3;
  if (alt) {
    s.R[x - 1] = (e2 >> 2) - (e2 >> 5) + s.c4;
    s.c3 = (e2 >> 2) + (e2 >> 5) + old_c5 + (e3 >> 3);
    s.c4 = (e2 >> 2) - (e2 >> 5) + (e3 >> 2);
  } else {
    s.R[x - 1] = (e2 >> 2) + s.c4;
    s.c3 = (e2 >> 2) + old_c5 + (e3 >> 3);
    s.c4 = (e2 >> 2) + (e3 >> 2);
  }
  s.c5 = e3 >> 2;
  return f;
}

std::array<int, 4> EqualLayer(Cell& s, int x, const Block& b) {
  std::array<int, 4> none{};
  const uint32_t r = b.X;
  if (b.S == 0) {
    // The counter has run out: R[x] and R[x + 1] are not read, so the error from the pair above
    // ends here. Only what is already pending is still written out.
    if (s.counter == 0) {
      s.R[x - 2] = s.c3;
      s.R[x - 1] = s.c4;
      s.c3 = s.c5;
      s.c5 = 0;
      s.c1 = 0;
    } else {
      s.counter >>= 1;
      EqNoDot(s, x, s.R[x] + s.R[x + 1] + s.c1 + s.c2);
    }
    return none;
  }
  s.counter = (s.counter | 32) >> 1;
  const int32_t G = s.R[x] + s.R[x + 1] + s.c1 + s.c2 + b.S;
  // Light blocks are decided as a whole: the summed amount and incoming error give at most one
  // dot, against a threshold with 0 to 15 of random noise.
  if (b.S <= 192) {
    if (b.T + static_cast<int32_t>(r & 15) >= G) {
      EqNoDot(s, x, G);
      return none;
    }
    const int32_t e = G - 1020;
    std::array<int, 4> f{};
    if (b.S <= 96) {
      int pos = 3;
      // The lower layer steers by the upper layer's dots. With an upper dot on pixel 3 and none on
      // pixel 2 it takes pixel 1; with pixel 3 free it takes 3 in three of the four values of r &
      // 3.
      if (b.lower) pos = (!b.up[3] && (r & 3) != 0) ? 3 : (b.up[2] ? 2 : 1);
      f[pos] = 1;
      EqLight(s, x, e, b.S);
      return f;
    }
    int pos = (r & 1) ? 1 : 3;
    if (b.lower) pos = (!b.up[0] && (r & 3) != 0) ? 0 : (b.up[1] ? 2 : 1);
    f[pos] = 1;
    const int32_t old_c5 = s.c5;
    s.R[x - 3] += e >> 4;
    s.R[x - 2] = s.c3;
    s.R[x - 1] = s.c4 + (e >> 3);
    s.c3 = (e >> 4) + old_c5 + (e >> 2);
    s.c5 = e >> 3;
    s.c4 = 0;
    s.R[x + 4] += e >> 3;
    s.c1 = e >> 2;
    s.c2 = 0;
    if (!b.lower && b.S <= 144) {
      s.R[x - 5] += e >> 4;
      s.R[x + 6] += e >> 4;
    }
    // Moves a sixteenth from the entry straight below to the third block ahead, at x + 6, without
    // changing the total.
    if (b.lower && (b.S <= 147 || (r & 3) == 0)) {
      s.R[x + 6] += e >> 4;
      s.c3 -= e >> 4;
    }
    return f;
  }
  if (b.S <= 320) {
    // Too little in the block for a dot, so the whole sum is spread in sixteenths: 1, 2, 2, 4, 2,
    // 2, 1 and 2. The history still shifts, recording an empty pattern.
    if (b.T >= G) {
      s.R[x - 2] = s.c3 + (G >> 4);
      s.R[x + 3] += G >> 3;
      s.R[x - 1] = (G >> 3) + s.c4;
      s.c1 = G >> 2;
      s.c4 = G >> 3;
      s.c3 = (G >> 3) + s.c5;
      s.c5 = G >> 4;
      s.c2 = G >> 3;
      s.history <<= 4;
      return none;
    }
    return EqFour(s, x, b, 3);
  }
  if (b.S <= 576) return EqFour(s, x, b, 3);
  if (b.S < 4080) return EqFour(s, x, b, 2);
  // At 4080 four dots take exactly the block's own amount, so no threshold is asked and only the
  // incoming error goes on.
  EqNoDot(s, x, s.R[x] + s.R[x + 1] + s.c1 + s.c2);
  return {1, 1, 1, 1};
}

// The other kernels in the names of their rules: u = c1, w = c2, pL = c3,
// pR = c4, acc (n) = c5; H = history, K = counter.
struct Names {
  // References into the cell, so writing through an accessor changes the carry itself. A value
  // needed after such a write must be used or saved first.
  Cell& s;
  int32_t& u() { return s.c1; }
  int32_t& w() { return s.c2; }
  int32_t& pL() { return s.c3; }
  int32_t& pR() { return s.c4; }
  int32_t& acc() { return s.c5; }
};

int32_t Thr(const Cell& s, const Block& b, int32_t tplus, uint32_t window, int k) {
  return Hist(s, window, k) ? tplus : b.T;
}

// Entered once the counter is 0, which only a run of pass_on calls brings about. Those calls leave
// c2 and c4 at 0, so neither needs clearing here.
void ZeroDrop(Cell& s, int c) {
  s.R[c - 2] = s.c3;
  s.R[c - 1] = s.c4;
  s.c3 = s.c5;
  s.c5 = 0;
  s.c1 = 0;
}

uint32_t Pattern(const std::array<int, 4>& f) {
  return static_cast<uint32_t>(f[0] | f[1] << 1 | f[2] << 2 | f[3] << 3);
}

// Vertical twice the horizontal.
std::array<int, 4> TallLayer(Cell& cell, int c, const Block& b) {
  Names n{cell};
  int32_t* R = cell.R;
  // Half the error goes straight below, a quarter below left and an eighth each below right and to
  // the next block.
  auto pass_on = [&](int32_t F) {
    R[c - 2] = n.pL();
    R[c - 1] = n.pR() + (F >> 2);
    n.pL() = n.acc() + (F >> 1);
    n.acc() = F >> 3;
    n.u() = F >> 3;
    n.pR() = 0;
    n.w() = 0;
  };
  std::array<int, 4> f{};
  const uint32_t X = b.X;
  if (b.S == 0) {
    if (cell.counter == 0) {
      ZeroDrop(cell, c);
    } else {
      cell.counter >>= 1;
      pass_on(R[c] + R[c + 1] + n.u() + n.w());
    }
    return f;
  }
  cell.counter = (cell.counter | 16) >> 1;
  const int32_t F = b.S + R[c] + R[c + 1] + n.u() + n.w();
  // Computed before any pixel is decided, so the four pixels of a block share one random raise.
  const int32_t tplus = b.T + 48 + 8 * static_cast<int32_t>(X % 32);
  if (b.S <= 96) {
    if (!(F > b.T + static_cast<int32_t>(X % 16))) {
      pass_on(F);
      return f;
    }
    if (!b.lower) {
      f[3] = 1;
    } else if (!b.up[3] && X % 4 != 0) {
      f[3] = 1;
    } else if (b.up[2]) {
      f[2] = 1;
    } else {
      f[1] = 1;
    }
    const int32_t a = F - 1020, e = a >> 3;
    R[c - 2] = n.pL();
    R[c - 1] = n.pR() + e;
    n.pL() = n.acc() + e;
    n.acc() = e;
    n.u() = e;
    n.pR() = e;
    n.w() = e;
    // Both arms send out the last quarter of the residue: two entries of an eighth, or for the
    // lightest blocks four of a sixteenth that reach further.
    if (b.S > 32) {
      R[c - 3] += e;
      R[c + 4] += e;
    } else {
      for (int d : {-5, -3, 4, 6}) R[c + d] += a >> 4;
    }
    return f;
  }
  if (b.S <= 208) {
    if (!(F > b.T + static_cast<int32_t>(X % 16))) {
      pass_on(F);
      return f;
    }
    if (!b.lower) {
      f[(X % 2) ? 1 : 3] = 1;
    } else if (!b.up[0] && X % 4 != 0) {
      f[0] = 1;
    } else if (!b.up[1]) {
      f[1] = 1;
    } else {
      f[2] = 1;
    }
    const int32_t a = F - 1020;
    R[c - 2] = n.pL();
    R[c - 1] = n.pR() + (a >> 2);
    n.u() = a >> 2;
    n.pL() = n.acc() + (a >> 3) + (a >> 2);
    n.acc() = a >> 3;
    n.pR() = 0;
    n.w() = 0;
    return f;
  }
  // Reads the history when called, so it must be called before the block's own pattern is shifted
  // in.
  auto t = [&](uint32_t window, int k) { return Thr(cell, b, tplus, window, k) + P(b, k); };
  if (b.S <= 320) {
    const int32_t t1 = b.lower && (X & 2) ? Thr(cell, b, tplus, 0x111, 1) + 480 : t(0x111, 1);
    const int32_t y0 = R[c] + n.u() + b.a[0];
    if (F <= b.T) {
      R[c - 2] = n.pL();
      R[c - 1] = n.pR() + (F >> 2);
      n.u() = F >> 2;
      n.pL() = n.acc() + (F >> 2);
      n.acc() = F >> 3;
      n.pR() = F >> 3;
      n.w() = 0;
      cell.history <<= 4;
      return f;
    }
    // Inks 1 and 3 follow rules of their own in this range: they gather the block's leftover error
    // into one sum and spread it by where the first dot fell.
    const bool seven_b = b.ink == 1 || b.ink == 3;
    if (!seven_b) {
      f[0] = Fires(y0, t(0x111, 0));
      const int32_t r0 = Res(y0, f[0]);
      const int32_t q0 = r0 >> 2, tt = q0 + (q0 >> 1);
      const int32_t y1 = b.a[1] + R[c + 1] + tt;
      f[1] = Fires(y1, t1);
      const int32_t r1 = Res(y1, f[1]), s1 = r1 >> 2;
      const int32_t y2 = b.a[2] + tt + s1 + n.w();
      f[2] = Fires(y2, t(0x111, 2));
      const int32_t r2 = Res(y2, f[2]), s2 = r2 >> 2;
      const int32_t y3 = b.a[3] + s1 + s2 + q0;
      f[3] = Fires(y3, t(0x111, 3));
      const int32_t r3 = Res(y3, f[3]), s3 = r3 >> 2;
      R[c - 2] = n.pL();
      R[c - 1] = n.pR() + s2;
      n.pL() = n.acc() + s2 + (r3 >> 3);
      n.acc() = s3;
      n.pR() = s2 + s3;
      n.w() = s1 + s3;
      n.u() = s1 + (r3 >> 3);
      cell.history = (cell.history << 4) | Pattern(f);
      return f;
    }
    int32_t g;
    // A dot won by the first pixel is the block's only one, and the random bit sets it on pixel 0
    // or 2. The residue is then taken from the whole block's sum F rather than pixel by pixel.
    if (y0 > t(0x111, 0)) {
      f[(X % 2 == 0) ? 0 : 2] = 1;
      g = F - 1020;
    } else {
      const int32_t p = y0 >> 2, tt = p + (p >> 1);
      const int32_t y1 = b.a[1] + R[c + 1] + tt;
      f[1] = Fires(y1, t1);
      const int32_t r1 = Res(y1, f[1]);
      const int32_t y2 = b.a[2] + tt + (r1 >> 2) + n.w();
      f[2] = Fires(y2, t(0x111, 2));
      const int32_t r2 = Res(y2, f[2]);
      const int32_t y3 = b.a[3] + (r1 >> 2) + (r2 >> 2) + p;
      f[3] = Fires(y3, t(0x111, 3));
      const int32_t r3 = Res(y3, f[3]);
      // What the pixels have not already passed among themselves: half of r1, three quarters of r2
      // and all of r3. The first residue was fully shared out inside the block.
      g = (r1 >> 1) + r2 - (r2 >> 2) + r3;
    }
    const int32_t q = g >> 2, e = g >> 3, h = g >> 4;
    // Returns before the history is shifted, unlike the F <= T case above, so the next block tests
    // the same three patterns again.
    if (Pattern(f) == 0) {
      R[c - 2] = n.pL();
      R[c - 1] = n.pR() + e;
      n.u() = q;
      n.w() = e;
      n.pL() = n.acc() + q;
      n.acc() = e;
      n.pR() = e;
      return f;
    }
    n.w() = 0;
    cell.history = (cell.history << 4) | Pattern(f);
    // By the first dot: R[c - 2], R[c - 1], u, new pL, pR, new acc.
    int32_t row[6];
    // The lowest-numbered dot picks the row when several are set. The six values are worked out in
    // full before any is stored, because they read the old pL, pR and acc.
    if (f[0]) {
      const int32_t v[6] = {n.pL() + q - h, n.pR() + e, q - h, n.acc() + q + h, q - h, 0};
      std::copy(v, v + 6, row);
    } else if (f[1]) {
      const int32_t v[6] = {n.pL() + h, n.pR() + e, q, n.acc() + e + h, q + h, h};
      std::copy(v, v + 6, row);
    } else if (f[2]) {
      const int32_t v[6] = {n.pL() + q - h, n.pR() + e, q - h, n.acc() + q + h, e + h, h};
      std::copy(v, v + 6, row);
    } else {
      const int32_t v[6] = {n.pL() + h, n.pR() + h, q, n.acc() + q - h, q + h, e};
      std::copy(v, v + 6, row);
    }
    R[c - 2] = row[0];
    R[c - 1] = row[1];
    n.u() = row[2];
    n.pL() = row[3];
    n.pR() = row[4];
    n.acc() = row[5];
    return f;
  }
  if (b.S <= 512) {
    const int32_t y0 = R[c] + n.u() + b.a[0];
    f[0] = Fires(y0, t(0x111, 0));
    const int32_t r0 = Res(y0, f[0]), q0 = r0 >> 2;
    const int32_t y1 = b.a[1] + q0 + R[c + 1];
    f[1] = Fires(y1, t(0x111, 1));
    const int32_t r1 = Res(y1, f[1]);
    // The tall grid favours the vertical neighbour: pixel 2 takes half of the residue of pixel 0
    // above it, and pixel 3 half of that of pixel 1.
    const int32_t y2 = b.a[2] + (r1 >> 3) + (r0 >> 1) + n.w();
    f[2] = Fires(y2, t(0x111, 2));
    const int32_t r2 = Res(y2, f[2]);
    const int32_t y3 = b.a[3] + (r2 >> 2) + (r1 >> 1) + q0;
    f[3] = Fires(y3, t(0x111, 3));
    const int32_t r3 = Res(y3, f[3]);
    R[c - 2] = n.pL();
    R[c - 1] = n.pR() + (r2 >> 2);
    const int32_t old_acc = n.acc();
    n.acc() = r3 >> 3;
    n.pL() = old_acc + (r2 >> 3) + (r2 >> 2) + (r3 >> 3);
    n.u() = (r3 >> 3) + (r1 >> 2);
    n.pR() = (r2 >> 3) + (r3 >> 1);
    n.w() = (r1 >> 3) + (r3 >> 3);
    cell.history = (cell.history << 4) | Pattern(f);
    return f;
  }
  if (b.S < 4080) {
    // Between 1632 and 2880 only the last block's pattern is tested. On either side of that range
    // it is the last two.
    const uint32_t window = (b.S > 1632 && b.S <= 2880) ? 0x1 : 0x11;
    const int32_t y0 = R[c] + n.u() + b.a[0];
    f[0] = Fires(y0, t(window, 0));
    const int32_t r0 = Res(y0, f[0]), q0 = r0 >> 2;
    if (!b.lower) {
      const int32_t tt = q0 + (q0 >> 1);
      const int32_t y1 = b.a[1] + tt + R[c + 1];
      f[1] = Fires(y1, t(window, 1));
      const int32_t r1 = Res(y1, f[1]), e1 = r1 >> 3;
      const int32_t y2 = b.a[2] + tt + e1 + (r1 >> 2) + n.w();
      f[2] = Fires(y2, t(window, 2));
      const int32_t r2 = Res(y2, f[2]), q2 = r2 >> 2;
      const int32_t y3 = b.a[3] + e1 + (r1 >> 2) + q2 + q0;
      f[3] = Fires(y3, t(window, 3));
      const int32_t r3 = Res(y3, f[3]);
      R[c - 2] = n.pL();
      R[c - 1] = n.pR() + q2;
      n.pR() = (r3 >> 3) + (r3 >> 2) + q2;
      // Reuses the new pR as the same three parts are due here, so this line must follow the one
      // above and come before acc is replaced.
      n.pL() = n.acc() + n.pR();
      n.acc() = r3 >> 3;
      n.u() = e1;
      n.w() = e1 + (r3 >> 3);
      cell.history = (cell.history << 4) | Pattern(f);
      return f;
    }
    const int32_t h0 = r0 >> 1;
    // The random bit decides which neighbour of pixel 0 gets half of its residue and which a
    // quarter. Pixel 3 takes the remaining quarter either way.
    const int32_t ur = (X % 2) ? q0 : h0, ll = (X % 2) ? h0 : q0;
    const int32_t y1 = b.a[1] + R[c + 1] + ur;
    f[1] = Fires(y1, t(window, 1));
    const int32_t r1 = Res(y1, f[1]);
    const int32_t y2 = b.a[2] + ll + (r1 >> 3) + n.w();
    f[2] = Fires(y2, t(window, 2));
    const int32_t r2 = Res(y2, f[2]);
    const int32_t y3 = b.a[3] + (r2 >> 2) + (r1 >> 1) + q0;
    f[3] = Fires(y3, t(window, 3));
    const int32_t r3 = Res(y3, f[3]);
    n.u() = r1 >> 2;
    const int32_t nn = r3 >> 3;
    n.w() = (r1 >> 3) + nn;
    const int32_t h3 = r3 >> 2;
    int32_t d;
    // With a dot on pixel 3 an eighth of its residue moves to u. The rest is split between w and
    // pR as 1/4 and 1/4, or as 1/8 and 3/8 when the two low bits of X are 0.
    if (f[3]) {
      n.u() = n.u() + nn;
      if (X % 4 != 0) {
        d = h3;
        n.w() = (r1 >> 3) + h3;
      } else {
        d = h3 + nn;
      }
    } else {
      d = r3 >> 1;
    }
    R[c - 2] = n.pL();
    R[c - 1] = n.pR() + (r2 >> 2);
    n.pR() = (r2 >> 3) + d;
    n.pL() = n.acc() + (r2 >> 3) + h3 + (r2 >> 2);
    n.acc() = nn;
    cell.history = (cell.history << 4) | Pattern(f);
    return f;
  }
  pass_on(R[c] + R[c + 1] + n.u() + n.w());
  return {1, 1, 1, 1};
}

// Horizontal twice the vertical.
std::array<int, 4> WideLayer(Cell& cell, int c, const Block& b) {
  Names n{cell};
  int32_t* R = cell.R;
  // Three eighths go below left and three eighths to the next block, with an eighth each straight
  // below and below right.
  auto pass_on = [&](int32_t F) {
    R[c - 2] = n.pL();
    R[c - 1] = n.pR() + (F >> 3) + (F >> 2);
    n.u() = (F >> 3) + (F >> 2);
    n.pL() = n.acc() + (F >> 3);
    n.acc() = F >> 3;
    n.pR() = 0;
    n.w() = 0;
  };
  std::array<int, 4> f{};
  const uint32_t X = b.X;
  if (b.S == 0) {
    if (cell.counter == 0) {
      ZeroDrop(cell, c);
    } else {
      cell.counter >>= 1;
      pass_on(R[c] + R[c + 1] + n.u() + n.w());
    }
    return f;
  }
  cell.counter = (cell.counter | 128) >> 1;
  const int32_t F = b.S + R[c] + R[c + 1] + n.u() + n.w();
  if (b.S == 4080) {
    pass_on(R[c] + R[c + 1] + n.u() + n.w());
    return {1, 1, 1, 1};
  }
  const int32_t tplus = b.T + 48 + 8 * static_cast<int32_t>(X % 32);
  auto t = [&](uint32_t window, int k) { return Thr(cell, b, tplus, window, k) + P(b, k); };
  // The upper layer's pixel procedure, with the lower layer's thresholds
  // where asked, and the lower-left residual split evenly or not.
  auto pixels = [&](const int32_t th[4], bool uneven) {
    const int32_t y0 = R[c] + n.u() + b.a[0];
    f[0] = Fires(y0, th[0]);
    const int32_t r0 = Res(y0, f[0]), q0 = r0 >> 2, tt = q0 + (q0 >> 1);
    const int32_t y1 = b.a[1] + R[c + 1] + tt;
    f[1] = Fires(y1, th[1]);
    const int32_t r1 = Res(y1, f[1]), s1 = r1 >> 2;
    const int32_t y2 = b.a[2] + tt + s1 + n.w();
    f[2] = Fires(y2, th[2]);
    const int32_t r2 = Res(y2, f[2]);
    // The uneven split shifts a thirty-second of r2 from each backward part to each downward one.
    // The four parts still add up to r2, apart from rounding.
    const int32_t down = uneven ? (r2 >> 2) + (r2 >> 5) : r2 >> 2;
    const int32_t back = uneven ? (r2 >> 2) - (r2 >> 5) : r2 >> 2;
    const int32_t y3 = b.a[3] + s1 + down + q0;
    f[3] = Fires(y3, th[3]);
    const int32_t r3 = Res(y3, f[3]), s3 = r3 >> 2;
    R[c - 2] = n.pL();
    R[c - 1] = n.pR() + back;
    n.pL() = n.acc() + down + (r3 >> 3);
    n.acc() = s3;
    n.pR() = back + s3;
    n.w() = s1 + s3;
    n.u() = s1 + (r3 >> 3);
    cell.history = (cell.history << 4) | Pattern(f);
    return f;
  };
  if (b.S <= 208) {
    if (!(F > b.T + static_cast<int32_t>(X % 16))) {
      pass_on(F);
      return f;
    }
    const int32_t a = F - 1020, e = a >> 3, h = a >> 4;
    // The widest spread of this kernel: four eighths and eight sixteenths, from c - 7 to c + 8. It
    // reads the old carries, so it must run before any of them is changed.
    auto far = [&] {
      R[c - 7] += h;
      R[c - 5] += e;
      R[c - 3] += h;
      R[c - 2] = n.pL();
      R[c - 1] = n.pR() + e;
      R[c + 4] += e;
      R[c + 6] += h;
      R[c + 8] += h;
      n.pL() = n.acc() + h;
      n.acc() = h;
      n.pR() = h;
      n.w() = h;
      n.u() = e;
    };
    if (b.S <= 128) {
      if (!b.lower) {
        f[3] = 1;
        far();
        return f;
      }
      if (!b.up[3] && X % 4 != 0) {
        f[3] = 1;
      } else if (b.up[2]) {
        f[2] = 1;
      } else {
        f[1] = 1;
      }
      // The darker part of this range keeps the residue closer: nothing goes to c - 7 or c + 8,
      // and acc takes five sixteenths.
      if (b.S > 80) {
        R[c - 5] += h;
        R[c - 3] += e;
        R[c - 2] = n.pL();
        R[c - 1] = n.pR() + e;
        R[c + 4] += h;
        R[c + 6] += h;
        n.pL() = n.acc() + e;
        n.acc() = h + 2 * e;
        n.pR() = 0;
        n.w() = 0;
        n.u() = e;
      } else {
        far();
      }
      return f;
    }
    if (!b.lower) {
      f[(X % 2) ? 1 : 3] = 1;
      R[c - 5] += h;
      R[c - 3] += e;
      R[c - 2] = n.pL();
      R[c - 1] = n.pR() + h + e;
      R[c + 4] += e;
      R[c + 6] += h;
      n.pL() = n.acc() + e;
      n.acc() = h + e;
      n.pR() = 0;
      n.w() = 0;
      n.u() = e;
      return f;
    }
    if (!b.up[0] && X % 4 != 0) {
      f[0] = 1;
    } else if (!b.up[1]) {
      f[1] = 1;
    } else {
      f[2] = 1;
    }
    R[c + 4] += e + h;
    R[c + 3] += e;
    R[c - 3] += e;
    R[c - 2] = n.pL() + e;
    R[c - 1] = n.pR() + e;
    // a >> 5 is half a sixteenth, so pR and pL together take one sixteenth of the residue.
    n.pR() = a >> 5;
    n.pL() = n.acc() + (a >> 5);
    n.acc() = h;
    n.w() = h;
    n.u() = e;
    return f;
  }
  if (!b.lower) {
    if (b.S <= 448 && F <= b.T) {
      R[c - 2] = n.pL() + (F >> 4);
      R[c + 3] += F >> 3;
      R[c - 1] = n.pR() + (F >> 3);
      n.pL() = n.acc() + (F >> 3);
      n.acc() = F >> 4;
      n.pR() = F >> 3;
      n.w() = F >> 3;
      n.u() = F >> 2;
      cell.history <<= 4;
      return f;
    }
    const uint32_t window = b.S <= 768 ? 0x111 : 0x11;
    // The thresholds are worked out here because the procedure shifts the history at its end.
    const int32_t th[4] = {Thr(cell, b, tplus, window, 0), Thr(cell, b, tplus, window, 1),
                           Thr(cell, b, tplus, window, 2), Thr(cell, b, tplus, window, 3)};
    return pixels(th, false);
  }
  if (b.S <= 448) {
    // For the two top pixels a random bit swaps the shared amount for 480, as in the equal kernel,
    // but tied to this kernel's limits of 208 and 448.
    const int32_t t0 = Thr(cell, b, tplus, 0x111, 0) + ((X & 1) ? 480 : P(b, 0));
    const int32_t t1 = Thr(cell, b, tplus, 0x111, 1) + ((X & 2) ? 480 : P(b, 1));
    if (F <= b.T) {
      R[c - 2] = n.pL();
      n.u() = F >> 2;
      R[c - 1] = n.pR() + (F >> 2);
      const int32_t old_acc = n.acc();
      n.acc() = F >> 3;
      n.pL() = old_acc + (F >> 3);
      n.pR() = F >> 3;
      n.w() = F >> 3;
      cell.history <<= 4;
      return f;
    }
    if (b.ink != 1 && b.ink != 3) {
      const int32_t th[4] = {t0, t1, t(0x111, 2), t(0x111, 3)};
      return pixels(th, false);
    }
    const int32_t y0 = R[c] + n.u() + b.a[0];
    f[0] = Fires(y0, t0);
    const int32_t r0 = Res(y0, f[0]), q0 = r0 >> 2, tt = q0 + (q0 >> 1);
    const int32_t y1 = b.a[1] + R[c + 1] + tt;
    f[1] = Fires(y1, t1);
    const int32_t r1 = Res(y1, f[1]);
    const int32_t y2 = b.a[2] + tt + (r1 >> 2) + n.w();
    f[2] = Fires(y2, t(0x111, 2));
    const int32_t r2 = Res(y2, f[2]);
    const int32_t y3 = b.a[3] + (r1 >> 2) + (r2 >> 2) + q0;
    f[3] = Fires(y3, t(0x111, 3));
    const int32_t r3 = Res(y3, f[3]);
    const int32_t g = (r1 >> 1) + r2 + r3 - (r2 >> 2), e = g >> 3, h = g >> 4;
    n.u() = e;
    const int32_t old_acc = n.acc();
    // With a dot the gathered error is spread in sixteenths as far as c + 3, and the history
    // shifts. Without one it goes out in quarters and eighths and the history stays.
    if (Pattern(f) != 0) {
      R[c - 2] = n.pL() + e + h;
      R[c + 3] += e + h;
      // The bit only chooses where one sixteenth lands, below left or in acc.
      if (!(X & 2)) {
        R[c - 1] = n.pR() + e;
        n.acc() = e + h;
      } else {
        R[c - 1] = n.pR() + e + h;
        n.acc() = e;
      }
      n.pR() = h;
      n.pL() = old_acc + h;
      n.w() = h;
      cell.history = (cell.history << 4) | Pattern(f);
    } else {
      R[c - 2] = n.pL();
      n.u() = g >> 2;
      R[c - 1] = n.pR() + (g >> 2);
      n.pR() = e;
      n.acc() = e;
      n.pL() = old_acc + e;
      n.w() = e;
    }
    return f;
  }
  if (b.S <= 768) {
    const int32_t y0 = R[c] + n.u() + b.a[0];
    f[0] = Fires(y0, t(0x111, 0));
    const int32_t r0 = Res(y0, f[0]), q0 = r0 >> 2;
    const int32_t y1 = b.a[1] + R[c + 1] + (r0 >> 1);
    f[1] = Fires(y1, t(0x111, 1));
    const int32_t r1 = Res(y1, f[1]);
    const int32_t y2 = b.a[2] + q0 + (r1 >> 2) + n.w();
    f[2] = Fires(y2, t(0x111, 2));
    const int32_t r2 = Res(y2, f[2]);
    int32_t to_lr, to_back;
    // When pixel 2 has a dot and the bit is set, its residue goes out as 3/8 and 3/8; otherwise
    // pixel 3 gets 1/2 and the entry below left 1/4. The other quarter is shared by pL and pR in
    // both cases.
    if (f[2] && (X & 2)) {
      to_lr = to_back = (r2 >> 3) + (r2 >> 2);
    } else {
      to_lr = r2 >> 1;
      to_back = r2 >> 2;
    }
    const int32_t y3 = b.a[3] + (r1 >> 3) + to_lr + q0;
    f[3] = Fires(y3, t(0x111, 3));
    const int32_t r3 = Res(y3, f[3]);
    R[c - 2] = n.pL();
    R[c - 1] = n.pR() + to_back;
    const int32_t old_acc = n.acc();
    n.acc() = r3 >> 3;
    n.w() = (r1 >> 2) + (r3 >> 2);
    n.pL() = old_acc + (r2 >> 3) + (r3 >> 2);
    n.pR() = (r2 >> 3) + (r3 >> 3);
    n.u() = (r1 >> 3) + (r1 >> 2) + (r3 >> 2);
    cell.history = (cell.history << 4) | Pattern(f);
    return f;
  }
  const int32_t th[4] = {t(0x11, 0), t(0x11, 1), t(0x11, 2), t(0x11, 3)};
  return pixels(th, true);
}

// 2880 x 720.
std::array<int, 4> QuadLayer(Cell& cell, int c, const Block& b) {
  Names n{cell};
  int32_t* R = cell.R;
  // The two layers spread differently: the upper one sends quarters to c - 3 and c + 4, the lower
  // one four parts of 3/16, to c - 4, c - 2, c + 4 and u.
  auto pass_on = [&](int32_t F) {
    if (!b.lower) {
      R[c - 3] += F >> 2;
      R[c - 2] = n.pL();
      R[c - 1] = n.pR() + (F >> 3);
      R[c + 4] += F >> 2;
      n.pL() = n.acc() + (F >> 3);
      n.acc() = F >> 3;
      n.u() = F >> 3;
    } else {
      const int32_t v = (F >> 3) + (F >> 4);
      R[c - 4] += v;
      R[c - 2] = n.pL() + v;
      R[c - 1] = n.pR();
      R[c + 4] += v;
      n.pL() = n.acc() + (F >> 3);
      n.acc() = F >> 3;
      n.u() = v;
    }
    n.pR() = 0;
    n.w() = 0;
  };
  std::array<int, 4> f{};
  const uint32_t X = b.X;
  if (b.S == 0) {
    if (cell.counter == 0) {
      ZeroDrop(cell, c);
    } else {
      cell.counter >>= 1;
      pass_on(R[c] + R[c + 1] + n.u() + n.w());
    }
    return f;
  }
  cell.counter = (cell.counter | 4096) >> 1;
  const int32_t F = b.S + R[c] + R[c + 1] + n.u() + n.w();
  if (b.S <= 272) {
    if (!(F > b.T + static_cast<int32_t>(X % 16))) {
      pass_on(F);
      return f;
    }
    if (!b.lower) {
      f[1] = 1;
    } else if (X % 2) {
      // The low bit of X picks the column, and the next bit or an upper dot on the top pixel sends
      // the dot to the bottom one. X = 5 gives pixel 1, or pixel 3 if the upper layer has a dot on
      // pixel 1.
      f[((X & 2) || b.up[1]) ? 3 : 1] = 1;
    } else {
      f[((X & 2) || b.up[0]) ? 2 : 0] = 1;
    }
    const int32_t a = F - 1020, e = a >> 3, h = a >> 4, m = a >> 5, k = a >> 6, z = a >> 7;
    struct Add {
      int d;
      int32_t v;
    };
    // Offsets here stay clear of c - 2 to c + 3, whose entries are assigned below or handled
    // through the carries. The lighter the block, the further they reach: 6 entries ahead above
    // 176, 18 at 16 and below.
    std::vector<Add> adds;
    int32_t back, left, uu, prw, nn;
    const int32_t S = b.S;
    const int32_t em = (e + m) >> 2, mk = m + k;
    if (S > 176) {
      // Worked with a residue of -640: e is -80, h -40 and m -20. The adds are -40, -100 and -80,
      // back is -60, left, uu and nn are -80 each, and prw is -60 and used twice, for pR and w.
      // Together they make -640.
      adds = {{-3, h}, {4, h + e - m}, {6, e}};
      back = e - m, left = e, uu = e, prw = e - m, nn = e;
    } else if (S >= 113) {
      adds = {{-5, m}, {-3, h}, {4, m + e}, {6, e}, {8, h}};
      back = h + m, left = h + k, uu = k + e, prw = h + k, nn = h + k;
    } else if (S >= 81) {
      adds = {{-7, m}, {-5, h - k}, {-3, h}, {4, k + e}, {6, e - k}, {8, h + k}};
      back = h + k, left = h + m, uu = e, prw = h + k, nn = h + k;
    } else if (S >= 65) {
      adds = {{-9, h - k}, {-7, h - z}, {-5, h}, {-3, h + z}, {4, h + m}, {6, h + m}, {8, h + k}, {10, h}};
      back = h, left = h + k, uu = e - k, prw = h, nn = h;
    } else if (S >= 49) {
      adds = {{-11, (h + k) >> 1}, {-9, h - k}, {-7, h - k}, {-5, h - z}, {-3, h},
              {4, h + m},          {6, h + k + z}, {8, h + k}, {10, h},    {12, h - z}};
      back = left = uu = prw = nn = h;
    } else if (S >= 33) {
      adds = {{-13, m}, {-11, mk}, {-9, mk}, {-7, mk}, {-5, mk}, {-3, mk},
              {4, h + k}, {6, h + k}, {8, h}, {10, h}, {12, mk}, {14, m}};
      back = left = uu = prw = nn = h;
    } else if (S >= 17) {
      adds = {{-15, m}, {-13, m}, {-11, mk}, {-9, mk}, {-7, mk}, {-5, mk}, {-3, mk}, {4, h},
              {6, h},   {8, mk},  {10, mk},  {12, mk}, {14, m},  {16, m}};
      back = left = uu = prw = nn = h;
    } else {
      adds = {{-17, m}, {-15, m}, {-13, m}, {-11, em}, {-9, em}, {-7, mk}, {-5, mk}, {-3, mk},
              {4, h},   {6, h},   {8, mk},  {10, em},  {12, em}, {14, m},  {16, m},  {18, m}};
      back = left = uu = nn = h;
      prw = h - k;
    }
    for (const Add& ad : adds) R[c + ad.d] += ad.v;
    R[c - 2] = n.pL();
    R[c - 1] = n.pR() + back;
    n.pL() = n.acc() + left;
    n.u() = uu;
    n.pR() = prw;
    n.w() = prw;
    n.acc() = nn;
    return f;
  }
  if (b.S == 4080) {
    pass_on(R[c] + R[c + 1] + n.u() + n.w());
    return {1, 1, 1, 1};
  }
  const int32_t tplus = b.T + 96 + 8 * static_cast<int32_t>(X % 32);
  // A random limit from 336 to 576, so blocks pass gradually from the long history masks to the
  // short ones. S = 400 takes the short ones when X % 16 is 3 (limit 384) and the long ones when
  // it is 5 (limit 416).
  const int32_t B = 16 * (21 + static_cast<int32_t>(X % 16));
  // Each mask holds all dots of the last two blocks plus some of the third: the top pixels look at
  // its top row, the bottom ones at its bottom row. The short masks have the same shape one block
  // nearer.
  uint32_t masks[4] = {0x1ff, 0x3ff, 0x4ff, 0xcff};
  bool rule3 = false;
  if (b.S > B) {
    if (b.lower && b.S > 2048 && b.S <= 2880) {
      // Here each pixel tests only its own place in the last two blocks, and the residues follow
      // the uneven split further down.
      const uint32_t own[4] = {0x11, 0x22, 0x44, 0x88};
      std::copy(own, own + 4, masks);
      rule3 = true;
    } else {
      const uint32_t last[4] = {0x1f, 0x3f, 0x4f, 0xcf};
      std::copy(last, last + 4, masks);
    }
  }
  int32_t th[4];
  for (int k = 0; k < 4; ++k) th[k] = ((cell.history & masks[k]) ? tplus : b.T) + P(b, k);
  const int32_t y0 = R[c] + n.u() + b.a[0];
  f[0] = Fires(y0, th[0]);
  const int32_t r0 = Res(y0, f[0]);
  if (rule3) {
    const int32_t q0 = r0 >> 2, tt = q0 + (q0 >> 1);
    const int32_t y1 = b.a[1] + R[c + 1] + tt;
    f[1] = Fires(y1, th[1]);
    const int32_t r1 = Res(y1, f[1]), s1 = r1 >> 2;
    const int32_t y2 = b.a[2] + tt + s1 + n.w();
    f[2] = Fires(y2, th[2]);
    const int32_t r2 = Res(y2, f[2]);
    const int32_t bb = (r2 >> 2) + (r2 >> 5), bb2 = (r2 >> 2) - (r2 >> 5);
    const int32_t y3 = b.a[3] + bb + s1 + q0;
    f[3] = Fires(y3, th[3]);
    const int32_t r3 = Res(y3, f[3]);
    R[c - 2] = n.pL();
    R[c - 1] = n.pR() + bb2;
    n.pL() = n.acc() + bb + (r3 >> 3);
    n.pR() = bb2 + (r3 >> 2);
    n.acc() = r3 >> 2;
    n.w() = s1 + (r3 >> 2);
    n.u() = s1 + (r3 >> 3);
  } else {
    const int32_t y1 = b.a[1] + R[c + 1] + (r0 >> 1);
    f[1] = Fires(y1, th[1]);
    const int32_t r1 = Res(y1, f[1]);
    const int32_t y2 = b.a[2] + (r0 >> 2) + (r1 >> 2) + n.w();
    f[2] = Fires(y2, th[2]);
    const int32_t r2 = Res(y2, f[2]);
    int32_t to_lr, to_back;
    if (f[2] && (X & 2)) {
      to_lr = to_back = (r2 >> 3) + (r2 >> 2);
    } else {
      to_lr = r2 >> 1;
      to_back = r2 >> 2;
    }
    const int32_t y3 = b.a[3] + to_lr + (r1 >> 3) + (r0 >> 2);
    f[3] = Fires(y3, th[3]);
    const int32_t r3 = Res(y3, f[3]);
    R[c - 2] = n.pL();
    R[c - 1] = n.pR() + to_back;
    n.pL() = n.acc() + (r2 >> 3) + (r3 >> 2);
    n.pR() = (r2 >> 3) + (r3 >> 3);
    n.acc() = r3 >> 3;
    n.w() = (r1 >> 2) + (r3 >> 2);
    // Takes in the new w, so it must come after it: u gets 3/8 of r1 and a quarter of r3.
    n.u() = (r1 >> 3) + n.w();
  }
  cell.history = (cell.history << 4) | Pattern(f);
  return f;
}

// The model of one kernel call over lines of `width` pixels (even, from x
// offset x0): codes[line][x] per ink; rows as the engine keeps them.
struct Model {
  SixInkKernel kernel;
  int bytes;  // 3 (colour, looked up) or 6 (ink amounts)
  const int16_t* T;
  const uint16_t (*codes)[4];
  const uint8_t* grid;
  const mordavin::GridStep* steps;
  // Runs on from one call of Run to the next, while the cells start afresh.
  Lcg rng;

  // Walks a line pair block by block, each ink's upper layer before its lower one because the
  // lower reads the upper's dots. Only the rows and the random state carry over to the next pair,
  // so pairs must be run in order.
  void Run(std::vector<int32_t>& rows, int row_length, const uint8_t* l0, const uint8_t* l1, int width, int x0,
           std::vector<std::array<int, 6>> out[2]) {
    Cell cells[6][2];
    // Each start value has the top bit an inked block would leave, so empty blocks at the start of
    // a line still pass error on: five for the equal kernel, four for the tall, seven for the wide
    // and twelve for the last.
    const int32_t start = kernel == SixInkKernel::kEqual      ? 16
                          : kernel == SixInkKernel::kTall     ? 8
                          : kernel == SixInkKernel::kWide     ? 64
                                                              : 2048;
    for (int i = 0; i < 6; ++i) {
      for (int l = 0; l < 2; ++l) {
        cells[i][l].R = rows.data() + static_cast<size_t>(2 * i + l) * row_length + 30;
        cells[i][l].counter = start;
      }
    }
    out[0].assign(width, {});
    out[1].assign(width, {});
    uint32_t X = 0;
    for (int b = 0; b < width / 2; ++b) {
      const int c = x0 + 2 * b;
      const uint8_t* px[4] = {l0 + bytes * 2 * b, l0 + bytes * (2 * b + 1), l1 + bytes * 2 * b,
                              l1 + bytes * (2 * b + 1)};
      int level[4][6];
      if (bytes == 6) {
        for (int k = 0; k < 4; ++k)
          for (int i = 0; i < 6; ++i) level[k][i] = px[k][i];
      } else {
        // Drawn before the layers' bits and once a block, whether one lookup follows or four.
        // Blocks given as ink amounts make no such draw.
        const int r = rng.Next() & 0xFE;
        auto lookup = [&](const int v[3], int dst) {
          int idx[3];
          // Picks one of two neighbouring nodes at random instead of blending them. r is even, 0
          // to 254, so a weight of 100 takes the next node for 78 of its 128 values.
          for (int j = 0; j < 3; ++j) idx[j] = steps[v[j]].cell + (r >= steps[v[j]].weight ? 1 : 0);
          const uint8_t* node = grid + 6 * ((idx[2] * 64 + idx[1]) * 64 + idx[0]);
          for (int i = 0; i < 6; ++i) level[dst][i] = node[i];
        };
        bool flat = true;
        for (int j = 0; j < 3; ++j) {
          // Three differences stand for the block; the two lower pixels are not compared with each
          // other. A difference of 23 still counts as flat, 24 does not.
          const int d[3] = {px[1][j] - px[0][j], px[0][j] - px[3][j], px[1][j] - px[2][j]};
          for (int v : d) flat = flat && v >= -23 && v <= 23;
        }
        if (flat) {
          int mean[3];
          for (int j = 0; j < 3; ++j) mean[j] = (px[0][j] + px[1][j] + px[2][j] + px[3][j]) >> 2;
          lookup(mean, 0);
          for (int k = 1; k < 4; ++k)
            for (int i = 0; i < 6; ++i) level[k][i] = level[0][i];
        } else {
          for (int k = 0; k < 4; ++k) {
            const int v[3] = {px[k][0], px[k][1], px[k][2]};
            lookup(v, k);
          }
        }
      }
      for (int i = 0; i < 6; ++i) {
        Block up{}, lo{};
        for (int k = 0; k < 4; ++k) {
          // Entry 1 is the upper layer's amount, entry 0 the lower's and entry 2 the shared one.
          // The table has two entries a level, and the even one is read.
          const uint16_t* e = codes[2 * level[k][i]];
          up.a[k] = 4 * e[1];
          lo.a[k] = 4 * e[0];
          lo.sh[k] = 4 * e[2];
        }
        up.S = up.a[0] + up.a[1] + up.a[2] + up.a[3];
        lo.S = lo.a[0] + lo.a[1] + lo.a[2] + lo.a[3];
        up.T = T[up.S >> 4];
        lo.T = T[lo.S >> 4];
        up.ink = lo.ink = i;
        lo.lower = true;
        // One draw serves several layers, four bits dropped each time: 0x1234, 0x123, 0x12, 0x1,
        // then a new draw. The bits run on across inks and blocks, so the order of the loops is
        // part of the result.
        X = X >> 4;
        if (X == 0) X = static_cast<uint32_t>(rng.Next());
        up.X = X;
        const auto hi = Layer(cells[i][0], c, up);
        X = X >> 4;
        if (X == 0) X = static_cast<uint32_t>(rng.Next());
        lo.X = X;
        for (int k = 0; k < 4; ++k) lo.up[k] = hi[k];
        const auto lw = Layer(cells[i][1], c, lo);
        for (int k = 0; k < 4; ++k) out[k / 2][2 * b + k % 2][i] = 2 * hi[k] + lw[k];
      }
    }
    for (auto& ink : cells) {
      for (Cell& s : ink) {
        // The last block has no successor to write out its pending left and right, so they are
        // stored here. The other carries end with the line.
        s.R[x0 + width - 2] = s.c3;
        s.R[x0 + width - 1] = s.c4;
      }
    }
  }

  std::array<int, 4> Layer(Cell& s, int c, const Block& b) {
    switch (kernel) {
      case SixInkKernel::kEqual: return EqualLayer(s, c, b);
      case SixInkKernel::kTall: return TallLayer(s, c, b);
      case SixInkKernel::kWide: return WideLayer(s, c, b);
      case SixInkKernel::kQuadWide: return QuadLayer(s, c, b);
    }
    return {};
  }
};

// ---- the comparison ----

constexpr int kPlaneOfInk[6] = {0, 4, 1, 5, 2, 3};

struct KernelCase {
  const char* name;
  SixInkKernel kernel;
  int x, y;
  int pixel_kind;
};

class SixInkModel : public testing::TestWithParam<KernelCase> {};

TEST_P(SixInkModel, EngineEqualsTheModelOverRandomLines) {
  const KernelCase& kc = GetParam();
  // The plain frame (the reference) and the fast one, each against the
  // model.
  for (bool reference : {true, false}) {
    SCOPED_TRACE(reference ? "plain frame" : "fast frame");
    constexpr int kWidth = 384, kX0 = 6;
    colour_test::EngineFixture f(7, 3, kc.x, kc.y, kWidth + 16);
    HalftoneObject& h = f.h();
    h.setup.pixelKind = kc.pixel_kind;
    h.rowCount = 12;
    f.rows.assign(12 * static_cast<size_t>(h.rowLength), 0);
    // Taken after the assign, which may move the vector's storage. The engine then updates f.rows
    // in place, and the comparison at the end reads it there.
    h.rows = f.rows.data();
    h.referenceSpreads = reference;
    const int bytes = mordavin::SixInkPixelBytes(kc.pixel_kind);
    ASSERT_EQ(mordavin::BuildSixInkThresholds(kc.x, kc.y, f.levels->sixInkThreshold), 0);
    // Dot codes with all three amounts, shared ones included.
    std::mt19937 rng(31);
    // Level 200 gives 190, 140 and a shared 40. Level 255 gives 255 after the cap, 194 and 67, so
    // the lower layer can reach full blocks.
    for (int v = 0; v < 512; ++v) {
      const int level = v / 2;
      const int c = level > 120 ? (level - 120) / 2 : 0;
      f.levels->sixInkCodes[0][v][0] = static_cast<uint16_t>(std::min(255, level * 3 / 4 + c));
      f.levels->sixInkCodes[0][v][1] = static_cast<uint16_t>(std::min(255, level / 2 + c));
      f.levels->sixInkCodes[0][v][2] = static_cast<uint16_t>(c);
    }
    std::vector<uint8_t> grid(64 * 64 * 64 * 6);
    for (auto& g : grid) g = static_cast<uint8_t>(rng() % 256);
    // White paper takes no ink, so that colour lines have empty blocks too.
    std::fill_n(grid.end() - 6, 6, uint8_t{0});
    h.grid[0] = h.grid[1] = grid.data();
    mordavin::BuildGridStepTable(mordavin::kHalftoneGrid64, 64, f.levels->gridStep);

    // Holds pointers into the fixture's tables and the grid, so both sides read the same data and
    // these must outlive the model.
    Model model{kc.kernel, bytes, f.levels->sixInkThreshold, f.levels->sixInkCodes[0], grid.data(),
                f.levels->gridStep, {}};
    std::vector<int32_t> model_rows(f.rows.size(), 0);
    // Done once a frame and not once a pair, just as the model's generator is made once and runs
    // on through the twelve pairs.
    mordavin::ResetRandomForTesting();
    const int stride = kWidth / 4 + 4;
    for (int pair = 0; pair < 12; ++pair) {
      SCOPED_TRACE(testing::Message() << "pair " << pair);
      // Lines that mix flat runs at random levels, noise, white and full ink;
      // runs whose second line repeats the first within two levels (blocks
      // that take one lookup); and runs where one byte alone alternates by
      // just under, at or just over the most such a block may differ.
      std::vector<uint8_t> lines[2];
      for (auto& line : lines) line.resize(static_cast<size_t>(bytes) * kWidth);
      int level[2] = {}, edge = 0, edge_byte = 0;
      bool repeat = false;
      for (int x = 0; x < kWidth; ++x) {
        if (x % 24 == 0) {
          for (int& v : level) v = static_cast<int>(rng() % 7);
          repeat = rng() % 2 == 0;
          // Gives 22, 23 or 24, one on each side of the limit of 23 and one on it.
          edge = 22 + static_cast<int>(rng() % 3);
          edge_byte = static_cast<int>(rng() % 3);
        }
        for (int l = 0; l < 2; ++l) {
          const int lv = repeat ? level[0] : level[l];
          for (int j = 0; j < bytes; ++j) {
            const size_t at = static_cast<size_t>(x) * bytes + j;
            int v;
            if (lv == 6) {
              // The alternation is a checkerboard: pixels 1 and 2 of a block are raised by edge, 0
              // and 3 are not. When both lines are at this level, only the difference between
              // pixels 1 and 0 is non-zero, and it decides the lookup.
              v = 60 + 30 * j + (j == edge_byte && (x + l) % 2 != 0 ? edge : 0);
            } else if (repeat && l == 1) {
              v = lines[0][at] + static_cast<int>(rng() % 5) - 2;
            } else {
              const int base = lv == 0 ? 0 : lv == 1 ? 255 : lv == 2 ? static_cast<int>(rng() % 256)
                                                                     : (40 * lv + 31 * j) % 256;
              v = base + static_cast<int>(rng() % 15) - 7;
            }
            lines[l][at] = static_cast<uint8_t>(std::clamp(v, 0, 255));
          }
        }
      }
      // Every other pair starts with a run of empty blocks over the errors
      // the pair before left: the incoming error flows on only while the
      // empty-block counter, from its start value, has not run out (the
      // longest reach, 2880 x 720's, is twelve blocks).
      if (pair % 2 == 1) {
        // Even, so it covers whole blocks: 26 to 34 pixels are 13 to 17 blocks, at least one more
        // than the longest reach.
        const int lead = 26 + 2 * (pair % 5);
        for (auto& line : lines) std::fill_n(line.begin(), static_cast<size_t>(bytes) * lead, bytes == 6 ? 0 : 255);
      }
      std::vector<uint8_t> out(2 * 6 * static_cast<size_t>(stride), 0);
      const uint8_t* in[4] = {lines[0].data(), lines[1].data(), f.selector.data(), f.selector.data()};
      uint8_t* o[2] = {out.data(), out.data() + 6 * stride};
      ASSERT_EQ(mordavin::SixInkKernelCall(h, kc.kernel, in, o, stride, 0, kWidth, kX0, 2, 2 * pair), 0);
      std::vector<std::array<int, 6>> expect[2];
      model.Run(model_rows, h.rowLength, lines[0].data(), lines[1].data(), kWidth, kX0, expect);
      int mismatches = 0;
      // The limit keeps a failure readable. It is tested between dots, so the inks of one dot are
      // all reported.
      for (int l = 0; l < 2 && mismatches < 5; ++l) {
        for (int x = 0; x < kWidth && mismatches < 5; ++x) {
          for (int i = 0; i < 6; ++i) {
            const uint8_t byte = o[l][kPlaneOfInk[i] * stride + x / 4];
            // Four dots a byte, the first in the top bits: x = 5 is in byte 1, shifted down by 4.
            // Planes are counted from the line's start, without kX0.
            const int code = byte >> (6 - 2 * (x % 4)) & 3;
            if (code != expect[l][x][i]) {
              ADD_FAILURE() << "line " << l << " x " << x << " ink " << i << ": " << code << " vs "
                            << expect[l][x][i];
              ++mismatches;
            }
          }
        }
      }
      // Stops here because wrong dots leave wrong rows, and the later pairs would only repeat the
      // failure.
      ASSERT_EQ(mismatches, 0);
      // Covers whole rows, margins included, so an error thrown to the wrong entry shows even if
      // no dot has changed yet. The entry printed is relative to R.
      for (size_t k = 0; k < f.rows.size(); ++k) {
        ASSERT_EQ(f.rows[k], model_rows[k]) << "row " << k / h.rowLength << " entry "
                                             << static_cast<int>(k % h.rowLength) - 30;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, SixInkModel,
    testing::Values(KernelCase{"equal_inks", SixInkKernel::kEqual, 720, 720, 6},
                    KernelCase{"equal_colour", SixInkKernel::kEqual, 720, 720, 2},
                    KernelCase{"tall_inks", SixInkKernel::kTall, 720, 1440, 6},
                    KernelCase{"tall_colour", SixInkKernel::kTall, 720, 1440, 2},
                    KernelCase{"wide_inks", SixInkKernel::kWide, 1440, 720, 6},
                    KernelCase{"wide_colour", SixInkKernel::kWide, 1440, 720, 2},
                    KernelCase{"quad_wide_inks", SixInkKernel::kQuadWide, 2880, 720, 6},
                    KernelCase{"quad_wide_colour", SixInkKernel::kQuadWide, 2880, 720, 2}),
    [](const testing::TestParamInfo<KernelCase>& info) { return std::string(info.param.name); });

}  // namespace
