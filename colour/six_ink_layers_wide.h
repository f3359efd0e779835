// The six-ink two-bit engine's layer rules of the wide kernel (horizontal
// resolution twice the vertical) and of the 2880 x 720 kernel.
// Part of six_ink_engine.cpp: included there once, inside its translation unit.
#pragma once

#include <cstdint>

#include "six_ink_layers.h"

namespace mordavin {
namespace {

// ---- horizontal resolution twice the vertical ----

struct WideKernel {
  // Also the least K a block with ink leaves behind. From 64 it takes seven halvings to reach 0,
  // so seven empty blocks in a row still hand the error on before it is dropped.
  static constexpr int32_t kCounterStart = 64;

  // Moves the whole of F on when no residual is left in the block: 3/8 to the next block, 3/8 back
  // and 1/8 to each of two next-pair columns. F = 800 gives 300, 300, 100 and 100. The old pL and
  // acc must be used before they are replaced. H is not shifted here.
  static void PassOn(Layer& s, int32_t c, int32_t F) {
    s.R[c - 2] = s.pL;
    s.R[c - 1] = s.pR + (F >> 3) + (F >> 2);
    s.u = (F >> 3) + (F >> 2);
    s.pL = s.acc + (F >> 3);
    s.acc = F >> 3;
    s.pR = 0;
    s.w = 0;
  }

  // The far spread of a light dot's residual.
  static void LightFar(Layer& s, int32_t c, int32_t e, int32_t h) {
    // The shares are eight of h and four of e, which make up the whole residual: -320 gives 8 x
    // -20 and 4 x -40. Entries below c already belong to the next pair of lines, those from c + 2
    // on to this one. The row must have room from c - 7 to c + 8, also at both ends of a line.
    s.R[c - 7] += h;
    s.R[c - 5] += e;
    s.R[c - 3] += h;
    s.R[c - 2] = s.pL;
    s.R[c - 1] = s.pR + e;
    s.R[c + 4] += e;
    s.R[c + 6] += h;
    s.R[c + 8] += h;
    s.pL = s.acc + h;
    s.acc = h;
    s.pR = h;
    s.w = h;
    s.u = e;
  }

  // Upper-left, upper-right, lower-left, lower-right, each handing a quarter
  // on; the lower-left residual's down and back shares are b and b2.
  static uint32_t Pixels(Layer& s, int32_t c, const LayerInput& in, const int32_t thr[4], bool uneven) {
    uint32_t dots = 0;
    const int32_t r0 = Decide(s.R[c] + s.u + in.a[0], thr[0], dots, 0);
    // The upper-left residual stays wholly inside the block: t to the right, t down and q0 across,
    // so 400 splits into 150, 150 and 100.
    const int32_t q0 = r0 >> 2, t = q0 + (q0 >> 1);
    const int32_t r1 = Decide(in.a[1] + s.R[c + 1] + t, thr[1], dots, 1), s1 = r1 >> 2;
    const int32_t r2 = Decide(in.a[2] + t + s1 + s.w, thr[2], dots, 2);
    // Each of b and b2 is handed out twice, so the uneven split still adds up to r2: 320 gives 90
    // and 70, and 2 x 90 + 2 x 70 = 320.
    const int32_t b = uneven ? (r2 >> 2) + (r2 >> 5) : r2 >> 2;
    const int32_t b2 = uneven ? (r2 >> 2) - (r2 >> 5) : r2 >> 2;
    const int32_t r3 = Decide(in.a[3] + s1 + b + q0, thr[3], dots, 3), s3 = r3 >> 2;
    s.R[c - 2] = s.pL;
    s.R[c - 1] = s.pR + b2;
    // Takes the acc left by the previous block, so it has to come before acc is set for the next
    // one.
    s.pL = s.acc + b + (r3 >> 3);
    s.acc = s3;
    s.pR = b2 + s3;
    s.w = s1 + s3;
    s.u = s1 + (r3 >> 3);
    s.H = s.H << 4 | dots;
    return dots;
  }

  // Picks the rule by the block sum S: empty, full, light (at most 208, one decision for the whole
  // block) or one decision per pixel. The result has bit k set for a dot at pixel k, in the order
  // UL, UR, LL, LR.
  [[gnu::always_inline]] static uint32_t Run(Layer& s, int32_t c, const LayerInput& in) {
    const int32_t S = in.S, T = in.T;
    const uint32_t X = in.X;
    if (S == 0) {
      // After a long empty run the pending values are still written out, but the error waiting at
      // this block is dropped. K falls to 0 only in the step below, whose PassOn leaves pR and w
      // at 0, so they need no clearing here.
      if (s.K == 0) {
        s.R[c - 2] = s.pL;
        s.R[c - 1] = s.pR;
        s.pL = s.acc;
        s.acc = 0;
        s.u = 0;
        return 0;
      }
      s.K >>= 1;
      PassOn(s, c, s.R[c] + s.R[c + 1] + s.u + s.w);
      return 0;
    }
    // Sets K to between 64 and 127 whatever it was: 0 becomes 64, 64 becomes 96.
    s.K = (s.K | 128) >> 1;
    const int32_t F = S + s.R[c] + s.R[c + 1] + s.u + s.w;
    // 4080 is four dots' worth (4 x 1020), so all four pixels fire and only the error that came
    // in, F - S, is passed on.
    if (S == 4080) {
      PassOn(s, c, F - S);
      return 15;
    }
    // The raised threshold for pixels with a recent dot lies 48 to 296 above T, in random steps of
    // 8.
    const int32_t tp = T + 48 + 8 * static_cast<int32_t>(X & 31);
    const uint32_t up = in.upper;
    if (S <= 208) {
      // A light block is decided as a whole: its total F, with the error that came in, must pass T
      // plus a random 0 to 15.
      if (F <= T + static_cast<int32_t>(X & 15)) {
        PassOn(s, c, F);
        return 0;
      }
      // The residual is negative when F is below a dot's worth: F = 700 gives a = -320, e = -40
      // and h = -20.
      const int32_t a = F - kDot, e = a >> 3, h = a >> 4;
      if (S <= 128) {
        if (!in.lower) {
          LightFar(s, c, e, h);
          return 8;
        }
        // The lower layer prefers the lower-right pixel if the upper layer left it free, for three
        // of the four values of X & 3. With an upper dot there alone (up = 8) it takes the
        // upper-right one instead.
        const int pos = (!(up & 8) && (X & 3)) ? 3 : (up & 4) ? 2 : 1;
        if (S <= 80) {
          LightFar(s, c, e, h);
        } else {
          s.R[c - 5] += h;
          s.R[c - 3] += e;
          s.R[c - 2] = s.pL;
          s.R[c - 1] = s.pR + e;
          s.R[c + 4] += h;
          s.R[c + 6] += h;
          s.pL = s.acc + e;
          // This column takes 5/16 of the residual; with the other shares the total is again 4h +
          // 6e, the whole of it.
          s.acc = h + 2 * e;
          s.pR = 0;
          s.w = 0;
          s.u = e;
        }
        return 1u << pos;
      }
      if (!in.lower) {
        s.R[c - 5] += h;
        s.R[c - 3] += e;
        s.R[c - 2] = s.pL;
        s.R[c - 1] = s.pR + h + e;
        s.R[c + 4] += e;
        s.R[c + 6] += h;
        s.pL = s.acc + e;
        s.acc = h + e;
        s.pR = 0;
        s.w = 0;
        s.u = e;
        // These are dot masks, not positions: 2 is the upper-right pixel, 8 the lower-right.
        return (X & 1) ? 2 : 8;
      }
      const int pos = (!(up & 1) && (X & 3)) ? 0 : !(up & 2) ? 1 : 2;
      // Unlike the upper layer's spread, this also feeds the next block's upper-right pixel (c +
      // 3) and the previous block's left column (c - 2).
      s.R[c + 4] += e + h;
      s.R[c + 3] += e;
      s.R[c - 3] += e;
      s.R[c - 2] = s.pL + e;
      s.R[c - 1] = s.pR + e;
      s.pR = a >> 5;
      s.pL = s.acc + (a >> 5);
      s.acc = h;
      s.w = h;
      s.u = e;
      return 1u << pos;
    }
    // The window looks for a dot at the same pixel in earlier blocks: 0x111 covers three, 0x11
    // two. An upper-layer dot at the pixel raises the lower layer's threshold further, which makes
    // dots on top of each other rarer.
    auto thr = [&](uint32_t mask, int k) { return WindowThreshold(s, in, tp, mask, k) + Coincide(in, k); };
    if (!in.lower) {
      // The block as a whole stays below T, so no pixel is tried. The shift of H records it as an
      // empty block, so older dots still move out of the window.
      if (S <= 448 && F <= T) {
        s.R[c - 2] = s.pL + (F >> 4);
        s.R[c + 3] += F >> 3;
        s.R[c - 1] = s.pR + (F >> 3);
        s.pL = s.acc + (F >> 3);
        s.acc = F >> 4;
        s.pR = F >> 3;
        s.w = F >> 3;
        s.u = F >> 2;
        s.H <<= 4;
        return 0;
      }
      const uint32_t window = S <= 768 ? 0x111 : 0x11;
      const int32_t t4[4] = {thr(window, 0), thr(window, 1), thr(window, 2), thr(window, 3)};
      return Pixels(s, c, in, t4, false);
    }
    if (S <= 448) {
      // A random bit replaces the upper layer's dot as the reason to raise the two upper pixels: X
      // & 1 adds 480 to the left one, X & 2 to the right one.
      const int32_t thr0 = (X & 1) ? WindowThreshold(s, in, tp, 0x111, 0) + 480 : thr(0x111, 0);
      const int32_t thr1 = (X & 2) ? WindowThreshold(s, in, tp, 0x111, 1) + 480 : thr(0x111, 1);
      if (F <= T) {
        s.R[c - 2] = s.pL;
        s.u = F >> 2;
        s.R[c - 1] = s.pR + (F >> 2);
        s.pL = s.acc + (F >> 3);
        s.acc = F >> 3;
        s.pR = F >> 3;
        s.w = F >> 3;
        s.H <<= 4;
        return 0;
      }
      // Inks 1 and 3 decide their pixels in the same order, but pool what is left over and spread
      // it by whether the block got a dot.
      if (in.ink != 1 && in.ink != 3) {
        const int32_t t4[4] = {thr0, thr1, thr(0x111, 2), thr(0x111, 3)};
        return Pixels(s, c, in, t4, false);
      }
      uint32_t dots = 0;
      const int32_t r0 = Decide(s.R[c] + s.u + in.a[0], thr0, dots, 0);
      const int32_t q0 = r0 >> 2, t = q0 + (q0 >> 1);
      const int32_t r1 = Decide(in.a[1] + s.R[c + 1] + t, thr1, dots, 1);
      const int32_t r2 = Decide(in.a[2] + t + (r1 >> 2) + s.w, thr(0x111, 2), dots, 2);
      const int32_t r3 = Decide(in.a[3] + (r1 >> 2) + (r2 >> 2) + q0, thr(0x111, 3), dots, 3);
      // Only what was not yet handed on inside the block: half of r1, three quarters of r2 and all
      // of r3. With r1 = 200, r2 = 160 and r3 = 100, g is 100 + 160 + 100 - 40 = 320.
      const int32_t g = (r1 >> 1) + r2 + r3 - (r2 >> 2), e = g >> 3, h = g >> 4;
      s.u = e;
      const int32_t acc = s.acc;
      if (dots != 0) {
        s.R[c - 2] = s.pL + e + h;
        s.R[c + 3] += e + h;
        // A random bit decides which of the two next-pair columns gets the extra h; the total
        // stays 5e + 6h, the whole of g.
        if (X & 2) {
          s.R[c - 1] = s.pR + e + h;
          s.acc = e;
        } else {
          s.R[c - 1] = s.pR + e;
          s.acc = e + h;
        }
        s.pR = h;
        s.pL = acc + h;
        s.w = h;
        s.H = s.H << 4 | dots;
        return dots;
      }
      s.R[c - 2] = s.pL;
      s.u = g >> 2;
      s.R[c - 1] = s.pR + (g >> 2);
      s.pR = e;
      s.acc = e;
      s.pL = acc + e;
      s.w = e;
      return 0;
    }
    if (S <= 768) {
      uint32_t dots = 0;
      const int32_t r0 = Decide(s.R[c] + s.u + in.a[0], thr(0x111, 0), dots, 0), q0 = r0 >> 2;
      const int32_t r1 = Decide(in.a[1] + s.R[c + 1] + (r0 >> 1), thr(0x111, 1), dots, 1);
      const int32_t r2 = Decide(in.a[2] + q0 + (r1 >> 2) + s.w, thr(0x111, 2), dots, 2);
      int32_t down, back;
      // Needs the lower-left decision already made. If that pixel fired and X & 2 is set, its
      // residual goes 3/8 down and 3/8 back instead of 1/2 and 1/4: -400 gives -150 twice, not
      // -200 and -100.
      if ((dots & 4) && (X & 2)) {
        down = back = (r2 >> 3) + (r2 >> 2);
      } else {
        down = r2 >> 1;
        back = r2 >> 2;
      }
      const int32_t r3 = Decide(in.a[3] + (r1 >> 3) + down + q0, thr(0x111, 3), dots, 3);
      s.R[c - 2] = s.pL;
      s.R[c - 1] = s.pR + back;
      s.pL = s.acc + (r2 >> 3) + (r3 >> 2);
      s.acc = r3 >> 3;
      s.w = (r1 >> 2) + (r3 >> 2);
      s.pR = (r2 >> 3) + (r3 >> 3);
      s.u = (r1 >> 3) + (r1 >> 2) + (r3 >> 2);
      s.H = s.H << 4 | dots;
      return dots;
    }
    const int32_t t4[4] = {thr(0x11, 0), thr(0x11, 1), thr(0x11, 2), thr(0x11, 3)};
    return Pixels(s, c, in, t4, true);
  }
};

// ---- 2880 x 720 ----

struct QuadWideKernel {
  // Twelve halvings bring 2048 to 0, so the error survives longer empty runs here than in the wide
  // kernel.
  static constexpr int32_t kCounterStart = 2048;

  // The two layers send F to different columns, but both hand on all of it. For the lower layer F
  // = 800 gives v = 150 four times and 100 twice.
  static void PassOn(Layer& s, int32_t c, int32_t F, bool lower) {
    if (!lower) {
      s.R[c - 3] += F >> 2;
      s.R[c - 2] = s.pL;
      s.R[c - 1] = s.pR + (F >> 3);
      s.R[c + 4] += F >> 2;
      s.u = F >> 3;
    } else {
      const int32_t v = (F >> 3) + (F >> 4);
      s.R[c - 4] += v;
      s.R[c - 2] = s.pL + v;
      s.R[c - 1] = s.pR;
      s.R[c + 4] += v;
      s.u = v;
    }
    s.pL = s.acc + (F >> 3);
    s.acc = F >> 3;
    s.pR = 0;
    s.w = 0;
  }

  // A light block's one dot: the residual spread by the block sum, wider the
  // lighter the block.
  static void LightSpread(Layer& s, int32_t c, int32_t S, int32_t a) {
    // Successive halvings of the residual, from 1/8 down to 1/128. The row must have room from c -
    // 17 to c + 18 for the lightest blocks.
    const int32_t e = a >> 3, h = a >> 4, m = a >> 5, k = a >> 6, z = a >> 7;
    int32_t* R = s.R;
    int32_t back, left, u, pr, n;
    if (S > 176) {
      R[c - 3] += h;
      R[c + 4] += h + e - m;
      R[c + 6] += e;
      back = e - m, left = e, u = e, pr = e - m, n = e;
    } else if (S >= 113) {
      R[c - 5] += m;
      R[c - 3] += h;
      R[c + 4] += m + e;
      R[c + 6] += e;
      R[c + 8] += h;
      back = h + m, left = h + k, u = k + e, pr = h + k, n = h + k;
    } else if (S >= 81) {
      R[c - 7] += m;
      R[c - 5] += h - k;
      R[c - 3] += h;
      R[c + 4] += k + e;
      R[c + 6] += e - k;
      R[c + 8] += h + k;
      back = h + k, left = h + m, u = e, pr = h + k, n = h + k;
    } else if (S >= 65) {
      R[c - 9] += h - k;
      R[c - 7] += h - z;
      R[c - 5] += h;
      R[c - 3] += h + z;
      R[c + 4] += h + m;
      R[c + 6] += h + m;
      R[c + 8] += h + k;
      R[c + 10] += h;
      back = h, left = h + k, u = e - k, pr = h, n = h;
    } else if (S >= 49) {
      R[c - 11] += (h + k) >> 1;
      R[c - 9] += h - k;
      R[c - 7] += h - k;
      R[c - 5] += h - z;
      R[c - 3] += h;
      R[c + 4] += h + m;
      R[c + 6] += h + k + z;
      R[c + 8] += h + k;
      R[c + 10] += h;
      R[c + 12] += h - z;
      back = left = u = pr = n = h;
    } else if (S >= 33) {
      R[c - 13] += m;
      for (int d = 11; d >= 3; d -= 2) R[c - d] += m + k;
      R[c + 4] += h + k;
      R[c + 6] += h + k;
      R[c + 8] += h;
      R[c + 10] += h;
      R[c + 12] += m + k;
      R[c + 14] += m;
      back = left = u = pr = n = h;
    } else if (S >= 17) {
      R[c - 15] += m;
      R[c - 13] += m;
      for (int d = 11; d >= 3; d -= 2) R[c - d] += m + k;
      R[c + 4] += h;
      R[c + 6] += h;
      R[c + 8] += m + k;
      R[c + 10] += m + k;
      R[c + 12] += m + k;
      R[c + 14] += m;
      R[c + 16] += m;
      back = left = u = pr = n = h;
    } else {
      R[c - 17] += m;
      R[c - 15] += m;
      R[c - 13] += m;
      // A quarter of e + m is 5/128 of the residual, a step between m (4/128) and m + k (6/128).
      R[c - 11] += (e + m) >> 2;
      R[c - 9] += (e + m) >> 2;
      R[c - 7] += m + k;
      R[c - 5] += m + k;
      R[c - 3] += m + k;
      R[c + 4] += h;
      R[c + 6] += h;
      R[c + 8] += m + k;
      R[c + 10] += (e + m) >> 2;
      R[c + 12] += (e + m) >> 2;
      R[c + 14] += m;
      R[c + 16] += m;
      R[c + 18] += m;
      back = left = u = n = h;
      pr = h - k;
    }
    R[c - 2] = s.pL;
    R[c - 1] = s.pR + back;
    s.pL = s.acc + left;
    s.u = u;
    // pr is handed out twice, to this block's right column in the next pair and to the next
    // block's lower-left pixel, so it counts double in each spread.
    s.pR = s.w = pr;
    s.acc = n;
  }

  [[gnu::always_inline]] static uint32_t Run(Layer& s, int32_t c, const LayerInput& in) {
    const int32_t S = in.S, T = in.T;
    const uint32_t X = in.X;
    if (S == 0) {
      if (s.K == 0) {
        s.R[c - 2] = s.pL;
        s.R[c - 1] = s.pR;
        s.pL = s.acc;
        s.acc = 0;
        s.u = 0;
        return 0;
      }
      s.K >>= 1;
      PassOn(s, c, s.R[c] + s.R[c + 1] + s.u + s.w, in.lower);
      return 0;
    }
    s.K = (s.K | 4096) >> 1;
    const int32_t F = S + s.R[c] + s.R[c + 1] + s.u + s.w;
    if (S == 4080) {
      PassOn(s, c, F - S, in.lower);
      return 15;
    }
    const uint32_t up = in.upper;
    if (S <= 272) {
      if (F <= T + static_cast<int32_t>(X & 15)) {
        PassOn(s, c, F, in.lower);
        return 0;
      }
      int pos;
      if (!in.lower) {
        pos = 1;
      } else if (X & 1) {
        pos = (X & 2) || (up & 2) ? 3 : 1;
      } else {
        pos = (X & 2) || (up & 1) ? 2 : 0;
      }
      LightSpread(s, c, S, F - kDot);
      return 1u << pos;
    }
    const int32_t tp = T + 96 + 8 * static_cast<int32_t>(X & 31);
    // A random limit from 336 to 576 in steps of 16, so the change of history masks is not tied to
    // one fixed block sum.
    const int32_t bound = 16 * (21 + static_cast<int32_t>(X & 15));
    // One mask per pixel, already in place and not to be shifted by k. These take any dot of the
    // last block plus chosen pixels of the one before: 0x1f is bits 0-3 and bit 4. kLastTwo does
    // the same one block further back.
    static constexpr uint32_t kLastBlock[4] = {0x1f, 0x3f, 0x4f, 0xcf};
    static constexpr uint32_t kOwnPixel[4] = {0x11, 0x22, 0x44, 0x88};
    static constexpr uint32_t kLastTwo[4] = {0x1ff, 0x3ff, 0x4ff, 0xcff};
    const bool rule3 = in.lower && S > bound && S > 2048 && S <= 2880;
    const uint32_t* masks = S > bound ? (rule3 ? kOwnPixel : kLastBlock) : kLastTwo;
    int32_t thr[4];
    for (int k = 0; k < 4; ++k) thr[k] = ((s.H & masks[k]) != 0 ? tp : T) + Coincide(in, k);
    uint32_t dots = 0;
    // Shares out the residuals as the wide kernel's Pixels does with its uneven split.
    if (rule3) {
      const int32_t r0 = Decide(s.R[c] + s.u + in.a[0], thr[0], dots, 0);
      const int32_t q0 = r0 >> 2, t = q0 + (q0 >> 1);
      const int32_t r1 = Decide(in.a[1] + s.R[c + 1] + t, thr[1], dots, 1), s1 = r1 >> 2;
      const int32_t r2 = Decide(in.a[2] + t + s1 + s.w, thr[2], dots, 2);
      const int32_t b = (r2 >> 2) + (r2 >> 5), b2 = (r2 >> 2) - (r2 >> 5);
      const int32_t r3 = Decide(in.a[3] + b + s1 + q0, thr[3], dots, 3);
      s.R[c - 2] = s.pL;
      s.R[c - 1] = s.pR + b2;
      s.pL = s.acc + b + (r3 >> 3);
      s.pR = b2 + (r3 >> 2);
      s.acc = r3 >> 2;
      s.w = s1 + (r3 >> 2);
      s.u = s1 + (r3 >> 3);
      s.H = s.H << 4 | dots;
      return dots;
    }
    const int32_t r0 = Decide(s.R[c] + s.u + in.a[0], thr[0], dots, 0);
    const int32_t r1 = Decide(in.a[1] + s.R[c + 1] + (r0 >> 1), thr[1], dots, 1);
    const int32_t r2 = Decide(in.a[2] + (r0 >> 2) + (r1 >> 2) + s.w, thr[2], dots, 2);
    int32_t down, back;
    if ((dots & 4) && (X & 2)) {
      down = back = (r2 >> 3) + (r2 >> 2);
    } else {
      down = r2 >> 1;
      back = r2 >> 2;
    }
    const int32_t r3 = Decide(in.a[3] + down + (r1 >> 3) + (r0 >> 2), thr[3], dots, 3);
    s.R[c - 2] = s.pL;
    s.R[c - 1] = s.pR + back;
    s.pL = s.acc + (r2 >> 3) + (r3 >> 2);
    s.pR = (r2 >> 3) + (r3 >> 3);
    s.acc = r3 >> 3;
    s.w = (r1 >> 2) + (r3 >> 2);
    // Reuses the w just set, so it must follow that line; the next upper-left pixel gets 3/8 of r1
    // and 1/4 of r3.
    s.u = (r1 >> 3) + s.w;
    s.H = s.H << 4 | dots;
    return dots;
  }
};

}  // namespace
}  // namespace mordavin
