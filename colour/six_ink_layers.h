// The six-ink two-bit engine's per-layer rules: the running values of one
// ink and layer, the decision helpers, and the layer rules of the equal and
// the tall kernels (vertical resolution twice the horizontal).
// Part of six_ink_engine.cpp: included there once, inside its translation unit.
#pragma once

#include <cstdint>

#include "six_ink.h"

namespace mordavin {
namespace {

// Plane of each ink (LUT byte order).
constexpr int kPlaneOfInk[6] = {0, 4, 1, 5, 2, 3};
constexpr int32_t kDot = 1020;  // one printed dot, in quarter levels

// The running values of one ink and layer within a call.
struct Layer {
  int32_t* R;      // error row, entry 0 = column 0
  int32_t u, w;    // carried to the next block's upper-left and lower-left pixel
  int32_t pL, pR;  // pending next-pair values of the previous block's columns
  int32_t acc;     // this block's left-column value so far
  uint32_t H;      // dot patterns of earlier blocks, newest in bits 0-3
  int32_t K;       // empty-block counter
};

// What one layer of one block decides from.
struct LayerInput {
  int32_t a[4];       // amounts of the four pixels (UL, UR, LL, LR)
  int32_t S;          // their sum
  int32_t T;          // threshold by mean amount
  uint32_t X;         // the random reservoir after this layer's refresh
  bool lower;         // the lower layer
  uint32_t upper;     // lower layer: the upper layer's dots in this block
  const int32_t* shared;  // lower layer: the pixels' shared amounts
  int ink;
};

// The coincidence addition of the lower layer at pixel k.
inline int32_t Coincide(const LayerInput& in, int k) {
  return in.lower && (in.upper >> k & 1) ? in.shared[k] : 0;
}

// Threshold of pixel k with history window `mask` (shifted to the pixel).
inline int32_t WindowThreshold(const Layer& s, const LayerInput& in, int32_t t_plus, uint32_t mask, int k) {
  return (s.H & (mask << k)) != 0 ? t_plus : in.T;
}

// A pixel decides: a dot when its value passes the threshold; the residual
// is the value less a dot's worth when it fired.
// Without a jump: whether a pixel fires is close to a coin toss in mid
// tones, so a branch here is mispredicted half the time.
inline int32_t Decide(int32_t value, int32_t threshold, uint32_t& dots, int k) {
  const bool fired = value > threshold;
  dots |= static_cast<uint32_t>(fired) << k;
  const int32_t less = value - kDot;
  return fired ? less : value;
}

// ---- equal resolutions ----

struct EqualKernel {
  static constexpr int32_t kCounterStart = 16;

  // The block takes no dot: a quarter of G to each side.
  static void NoDot(Layer& s, int32_t c, int32_t G) {
    const int32_t q = G >> 2;
    s.w = 0;
    s.u = q;
    s.R[c - 2] = s.pL;
    s.R[c - 1] = q + s.pR;
    s.pR = 0;
    s.pL = q + s.acc;
    s.acc = q;
  }

  // Four pixels in order; `window` 0x111 (three blocks) or 0x11 (two).
  static uint32_t FourPixels(Layer& s, int32_t c, const LayerInput& in, uint32_t window) {
    const int32_t t = in.T;
    const int32_t bias = static_cast<int32_t>(in.X & 31) * 8 + 48;
    const bool mid = in.S > 192 && in.S <= 320;
    const bool heavy = in.S > 576;
    int32_t thr[4];
    for (int k = 0; k < 4; ++k) {
      thr[k] = t + ((s.H & (window << k)) != 0 ? bias : 0);
      if (!in.lower) continue;
      int32_t add = Coincide(in, k);
      if (mid && k == 0 && (in.X & 1)) add = 480;
      if (mid && k == 1 && (in.X & 2)) add = 480;
      thr[k] += add;
    }
    uint32_t dots = 0;
    const int32_t e0 = Decide(in.a[0] + s.R[c] + s.u, thr[0], dots, 0);
    const int32_t e1 = Decide(in.a[1] + s.R[c + 1] + (e0 >> 2) + (e0 >> 3), thr[1], dots, 1);
    const int32_t e2 = Decide(in.a[2] + (e0 >> 2) + (e0 >> 3) + (e1 >> 2) + s.w, thr[2], dots, 2);
    // The lower layer of heavy blocks hands the lower-left pixel a little
    // more down and a little less back.
    const int32_t d = in.lower && heavy ? e2 >> 5 : 0;
    const int32_t e3 = Decide(in.a[3] + (e1 >> 2) + (e2 >> 2) + d + (e0 >> 2), thr[3], dots, 3);
    s.u = (e1 >> 2) + (e3 >> 3);
    s.w = (e1 >> 2) + (e3 >> 2);
    s.H = dots | s.H << 4;
    s.R[c - 2] = s.pL;
    s.R[c - 1] = (e2 >> 2) - d + s.pR;
    s.pL = (e2 >> 2) + d + s.acc + (e3 >> 3);
    s.pR = (e2 >> 2) - d + (e3 >> 2);
    s.acc = e3 >> 2;
    return dots;
  }

  [[gnu::always_inline]] static uint32_t Run(Layer& s, int32_t c, const LayerInput& in) {
    const int32_t S = in.S;
    const uint32_t r = in.X;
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
      NoDot(s, c, s.R[c] + s.R[c + 1] + s.u + s.w);
      return 0;
    }
    s.K = (s.K | 32) >> 1;
    const int32_t G = s.R[c] + s.R[c + 1] + s.u + s.w + S;
    if (S == 4080) {
      NoDot(s, c, G - S);
      return 15;
    }
    if (S <= 192) {
      if (in.T + static_cast<int32_t>(r & 15) >= G) {
        NoDot(s, c, G);
        return 0;
      }
      const int32_t e = G - kDot;
      int pos;
      if (S <= 96) {
        if (!in.lower) {
          pos = 3;
        } else {
          pos = !(in.upper & 8) && (r & 3) ? 3 : (in.upper & 4) ? 2 : 1;
        }
        SpreadLightError(c, e, S, s.R, s.pL, s.pR, s.acc, s.u, s.w);
        return 1u << pos;
      }
      if (!in.lower) {
        pos = (r & 1) ? 1 : 3;
      } else {
        pos = !(in.upper & 1) && (r & 3) ? 0 : (in.upper & 2) ? 2 : 1;
      }
      s.R[c - 3] += e >> 4;
      s.R[c - 2] = s.pL;
      s.R[c - 1] = s.pR + (e >> 3);
      s.pL = (e >> 4) + s.acc + (e >> 2);
      s.acc = e >> 3;
      s.pR = 0;
      s.R[c + 4] += e >> 3;
      s.u = e >> 2;
      s.w = 0;
      if (!in.lower) {
        if (S <= 144) {
          s.R[c - 5] += e >> 4;
          s.R[c + 6] += e >> 4;
        }
      } else if (S <= 147 || (r & 3) == 0) {
        s.R[c + 6] += e >> 4;
        s.pL -= e >> 4;
      }
      return 1u << pos;
    }
    if (S <= 320) {
      if (in.T >= G) {
        s.R[c - 2] = s.pL + (G >> 4);
        s.R[c + 3] += G >> 3;
        s.R[c - 1] = (G >> 3) + s.pR;
        s.u = G >> 2;
        s.pR = G >> 3;
        s.pL = (G >> 3) + s.acc;
        s.acc = G >> 4;
        s.w = G >> 3;
        s.H <<= 4;
        return 0;
      }
      return FourPixels(s, c, in, 0x111);
    }
    return FourPixels(s, c, in, S <= 576 ? 0x111 : 0x11);
  }
};

// ---- vertical resolution twice the horizontal ----

struct TallKernel {
  static constexpr int32_t kCounterStart = 8;

  static void PassOn(Layer& s, int32_t c, int32_t F) {
    s.R[c - 2] = s.pL;
    s.R[c - 1] = s.pR + (F >> 2);
    s.pL = s.acc + (F >> 1);
    s.acc = F >> 3;
    s.u = F >> 3;
    s.pR = 0;
    s.w = 0;
  }

  static void NoDotMid(Layer& s, int32_t c, int32_t F) {
    s.R[c - 2] = s.pL;
    s.R[c - 1] = s.pR + (F >> 2);
    s.u = F >> 2;
    s.pL = s.acc + (F >> 2);
    s.acc = F >> 3;
    s.pR = F >> 3;
    s.w = 0;
    s.H <<= 4;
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
      PassOn(s, c, s.R[c] + s.R[c + 1] + s.u + s.w);
      return 0;
    }
    s.K = (s.K | 16) >> 1;
    const int32_t F = S + s.R[c] + s.R[c + 1] + s.u + s.w;
    if (S == 4080) {
      PassOn(s, c, F - S);
      return 15;
    }
    const int32_t tp = T + 48 + 8 * static_cast<int32_t>(X & 31);
    const uint32_t up = in.upper;
    if (S <= 96) {
      if (F <= T + static_cast<int32_t>(X & 15)) {
        PassOn(s, c, F);
        return 0;
      }
      const int pos = !in.lower ? 3 : (!(up & 8) && (X & 3)) ? 3 : (up & 4) ? 2 : 1;
      const int32_t a = F - kDot, e = a >> 3;
      s.R[c - 2] = s.pL;
      s.R[c - 1] = s.pR + e;
      s.pL = s.acc + e;
      s.acc = e;
      s.u = e;
      s.pR = e;
      s.w = e;
      if (S > 32) {
        s.R[c - 3] += e;
        s.R[c + 4] += e;
      } else {
        s.R[c - 5] += a >> 4;
        s.R[c - 3] += a >> 4;
        s.R[c + 4] += a >> 4;
        s.R[c + 6] += a >> 4;
      }
      return 1u << pos;
    }
    if (S <= 208) {
      if (F <= T + static_cast<int32_t>(X & 15)) {
        PassOn(s, c, F);
        return 0;
      }
      const int pos = !in.lower ? ((X & 1) ? 1 : 3) : (!(up & 1) && (X & 3)) ? 0 : !(up & 2) ? 1 : 2;
      const int32_t a = F - kDot;
      s.R[c - 2] = s.pL;
      s.R[c - 1] = s.pR + (a >> 2);
      s.u = a >> 2;
      s.pL = s.acc + (a >> 3) + (a >> 2);
      s.acc = a >> 3;
      s.pR = 0;
      s.w = 0;
      return 1u << pos;
    }
    uint32_t dots = 0;
    auto thr = [&](uint32_t mask, int k) { return WindowThreshold(s, in, tp, mask, k) + Coincide(in, k); };
    if (S <= 320) {
      // The upper-right pixel of the lower layer is raised by random bits
      // rather than by the upper layer's dot.
      const int32_t thr1 =
          in.lower && (X & 2) ? WindowThreshold(s, in, tp, 0x111, 1) + 480 : thr(0x111, 1);
      const int32_t y0 = s.R[c] + s.u + in.a[0];
      if (F <= T) {
        NoDotMid(s, c, F);
        return 0;
      }
      if (in.ink != 1 && in.ink != 3) {
        const int32_t r0 = Decide(y0, thr(0x111, 0), dots, 0);
        const int32_t q0 = r0 >> 2, t = q0 + (q0 >> 1);
        const int32_t r1 = Decide(in.a[1] + s.R[c + 1] + t, thr1, dots, 1), s1 = r1 >> 2;
        const int32_t r2 = Decide(in.a[2] + t + s1 + s.w, thr(0x111, 2), dots, 2), s2 = r2 >> 2;
        const int32_t r3 = Decide(in.a[3] + s1 + s2 + q0, thr(0x111, 3), dots, 3), s3 = r3 >> 2;
        s.R[c - 2] = s.pL;
        s.R[c - 1] = s.pR + s2;
        s.pL = s.acc + s2 + (r3 >> 3);
        s.acc = s3;
        s.pR = s2 + s3;
        s.w = s1 + s3;
        s.u = s1 + (r3 >> 3);
        s.H = s.H << 4 | dots;
        return dots;
      }
      int32_t g;
      if (y0 > thr(0x111, 0)) {
        dots = (X & 1) ? 4 : 1;
        g = F - kDot;
      } else {
        const int32_t p = y0 >> 2, t = p + (p >> 1);
        const int32_t r1 = Decide(in.a[1] + s.R[c + 1] + t, thr1, dots, 1);
        const int32_t r2 = Decide(in.a[2] + t + (r1 >> 2) + s.w, thr(0x111, 2), dots, 2);
        const int32_t r3 = Decide(in.a[3] + (r1 >> 2) + (r2 >> 2) + p, thr(0x111, 3), dots, 3);
        g = (r1 >> 1) + r2 - (r2 >> 2) + r3;
      }
      const int32_t q = g >> 2, e = g >> 3, h = g >> 4;
      if (dots == 0) {
        s.R[c - 2] = s.pL;
        s.R[c - 1] = s.pR + e;
        s.u = q;
        s.w = e;
        s.pL = s.acc + q;
        s.acc = e;
        s.pR = e;
        return 0;
      }
      s.w = 0;
      s.H = s.H << 4 | dots;
      const int32_t acc = s.acc;
      s.R[c - 1] = s.pR + ((dots & 7) ? e : h);
      if (dots & 1) {
        s.R[c - 2] = s.pL + q - h;
        s.u = q - h;
        s.pL = acc + q + h;
        s.pR = q - h;
        s.acc = 0;
      } else if (dots & 2) {
        s.R[c - 2] = s.pL + h;
        s.u = q;
        s.pL = acc + e + h;
        s.pR = q + h;
        s.acc = h;
      } else if (dots & 4) {
        s.R[c - 2] = s.pL + q - h;
        s.u = q - h;
        s.pL = acc + q + h;
        s.pR = e + h;
        s.acc = h;
      } else {
        s.R[c - 2] = s.pL + h;
        s.u = q;
        s.pL = acc + q - h;
        s.pR = q + h;
        s.acc = e;
      }
      return dots;
    }
    if (S <= 512) {
      const int32_t r0 = Decide(s.R[c] + s.u + in.a[0], thr(0x111, 0), dots, 0), q0 = r0 >> 2;
      const int32_t r1 = Decide(in.a[1] + q0 + s.R[c + 1], thr(0x111, 1), dots, 1);
      const int32_t r2 = Decide(in.a[2] + (r1 >> 3) + (r0 >> 1) + s.w, thr(0x111, 2), dots, 2);
      const int32_t r3 = Decide(in.a[3] + (r2 >> 2) + (r1 >> 1) + q0, thr(0x111, 3), dots, 3);
      s.R[c - 2] = s.pL;
      s.R[c - 1] = s.pR + (r2 >> 2);
      s.pL = s.acc + (r2 >> 3) + (r2 >> 2) + (r3 >> 3);
      s.acc = r3 >> 3;
      s.u = (r3 >> 3) + (r1 >> 2);
      s.pR = (r2 >> 3) + (r3 >> 1);
      s.w = (r1 >> 3) + (r3 >> 3);
      s.H = s.H << 4 | dots;
      return dots;
    }
    const uint32_t window = S > 1632 && S <= 2880 ? 0x1 : 0x11;
    if (!in.lower) {
      const int32_t r0 = Decide(s.R[c] + s.u + in.a[0], thr(window, 0), dots, 0);
      const int32_t q0 = r0 >> 2, t = q0 + (q0 >> 1);
      const int32_t r1 = Decide(in.a[1] + t + s.R[c + 1], thr(window, 1), dots, 1), e1 = r1 >> 3;
      const int32_t r2 = Decide(in.a[2] + t + e1 + (r1 >> 2) + s.w, thr(window, 2), dots, 2), q2 = r2 >> 2;
      const int32_t r3 = Decide(in.a[3] + e1 + (r1 >> 2) + q2 + q0, thr(window, 3), dots, 3);
      s.R[c - 2] = s.pL;
      s.R[c - 1] = s.pR + q2;
      s.pR = (r3 >> 3) + (r3 >> 2) + q2;
      s.pL = s.acc + s.pR;
      s.acc = r3 >> 3;
      s.u = e1;
      s.w = e1 + (r3 >> 3);
      s.H = s.H << 4 | dots;
      return dots;
    }
    const int32_t r0 = Decide(s.R[c] + s.u + in.a[0], thr(window, 0), dots, 0);
    const int32_t q0 = r0 >> 2, h0 = r0 >> 1;
    const int32_t to_ur = (X & 1) ? q0 : h0, to_ll = (X & 1) ? h0 : q0;
    const int32_t r1 = Decide(in.a[1] + s.R[c + 1] + to_ur, thr(window, 1), dots, 1);
    const int32_t r2 = Decide(in.a[2] + to_ll + (r1 >> 3) + s.w, thr(window, 2), dots, 2);
    const int32_t r3 = Decide(in.a[3] + (r2 >> 2) + (r1 >> 1) + q0, thr(window, 3), dots, 3);
    const int32_t n = r3 >> 3, h3 = r3 >> 2;
    s.u = r1 >> 2;
    s.w = (r1 >> 3) + n;
    int32_t d;
    if (dots & 8) {
      s.u += n;
      if (X & 3) {
        d = h3;
        s.w = (r1 >> 3) + h3;
      } else {
        d = h3 + n;
      }
    } else {
      d = r3 >> 1;
    }
    s.R[c - 2] = s.pL;
    s.R[c - 1] = s.pR + (r2 >> 2);
    s.pR = (r2 >> 3) + d;
    s.pL = s.acc + (r2 >> 3) + h3 + (r2 >> 2);
    s.acc = n;
    s.H = s.H << 4 | dots;
    return dots;
  }
};


}  // namespace
}  // namespace mordavin
