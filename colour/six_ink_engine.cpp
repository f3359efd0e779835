// The six-ink two-bit engine. A kernel takes a line pair in blocks of two
// columns by two lines: one colour lookup per block when its pixels are
// close, then per ink an upper layer (the code's high bit) and a lower layer
// (the low bit), each diffused over blocks with its own error row and its
// own running values. The kernels share the frame below and differ only in
// how a layer decides and spreads (one function per kernel).
#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "six_ink.h"

// The kernels' lane form is built for 64-bit x86 outside Windows only (the
// Windows compilers do not keep the stack aligned for spilled vectors) and
// used on processors with AVX-512 (VL, BW, VBMI) and BMI2, chosen at run time.
// It is written with GCC's target pragma and vector conditionals, which
// clang (the fuzzing build) does not take: there the scalar frame runs.
#if defined(__x86_64__) && !defined(_WIN32) && !defined(__clang__)
#define MORDAVIN_MODE7_LANES 1
#include <immintrin.h>
#endif

namespace mordavin {
namespace {

bool mode7_lanes_wanted = true;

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

// ---- horizontal resolution twice the vertical ----

struct WideKernel {
  static constexpr int32_t kCounterStart = 64;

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
    const int32_t q0 = r0 >> 2, t = q0 + (q0 >> 1);
    const int32_t r1 = Decide(in.a[1] + s.R[c + 1] + t, thr[1], dots, 1), s1 = r1 >> 2;
    const int32_t r2 = Decide(in.a[2] + t + s1 + s.w, thr[2], dots, 2);
    const int32_t b = uneven ? (r2 >> 2) + (r2 >> 5) : r2 >> 2;
    const int32_t b2 = uneven ? (r2 >> 2) - (r2 >> 5) : r2 >> 2;
    const int32_t r3 = Decide(in.a[3] + s1 + b + q0, thr[3], dots, 3), s3 = r3 >> 2;
    s.R[c - 2] = s.pL;
    s.R[c - 1] = s.pR + b2;
    s.pL = s.acc + b + (r3 >> 3);
    s.acc = s3;
    s.pR = b2 + s3;
    s.w = s1 + s3;
    s.u = s1 + (r3 >> 3);
    s.H = s.H << 4 | dots;
    return dots;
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
    s.K = (s.K | 128) >> 1;
    const int32_t F = S + s.R[c] + s.R[c + 1] + s.u + s.w;
    if (S == 4080) {
      PassOn(s, c, F - S);
      return 15;
    }
    const int32_t tp = T + 48 + 8 * static_cast<int32_t>(X & 31);
    const uint32_t up = in.upper;
    if (S <= 208) {
      if (F <= T + static_cast<int32_t>(X & 15)) {
        PassOn(s, c, F);
        return 0;
      }
      const int32_t a = F - kDot, e = a >> 3, h = a >> 4;
      if (S <= 128) {
        if (!in.lower) {
          LightFar(s, c, e, h);
          return 8;
        }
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
        return (X & 1) ? 2 : 8;
      }
      const int pos = (!(up & 1) && (X & 3)) ? 0 : !(up & 2) ? 1 : 2;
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
    auto thr = [&](uint32_t mask, int k) { return WindowThreshold(s, in, tp, mask, k) + Coincide(in, k); };
    if (!in.lower) {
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
      const int32_t g = (r1 >> 1) + r2 + r3 - (r2 >> 2), e = g >> 3, h = g >> 4;
      s.u = e;
      const int32_t acc = s.acc;
      if (dots != 0) {
        s.R[c - 2] = s.pL + e + h;
        s.R[c + 3] += e + h;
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
  static constexpr int32_t kCounterStart = 2048;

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
    const int32_t bound = 16 * (21 + static_cast<int32_t>(X & 15));
    static constexpr uint32_t kLastBlock[4] = {0x1f, 0x3f, 0x4f, 0xcf};
    static constexpr uint32_t kOwnPixel[4] = {0x11, 0x22, 0x44, 0x88};
    static constexpr uint32_t kLastTwo[4] = {0x1ff, 0x3ff, 0x4ff, 0xcff};
    const bool rule3 = in.lower && S > bound && S > 2048 && S <= 2880;
    const uint32_t* masks = S > bound ? (rule3 ? kOwnPixel : kLastBlock) : kLastTwo;
    int32_t thr[4];
    for (int k = 0; k < 4; ++k) thr[k] = ((s.H & masks[k]) != 0 ? tp : T) + Coincide(in, k);
    uint32_t dots = 0;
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
    s.u = (r1 >> 3) + s.w;
    s.H = s.H << 4 | dots;
    return dots;
  }
};

// ---- the frame ----

// Plane lines of a call: [line][plane].
struct PlaneLines {
  uint8_t* p[2][6];
};

struct KernelCall {
  const uint8_t* colour[2];
  const uint8_t* selector[2];
  PlaneLines out;
  int32_t bitPhase, width, x0, line;
};

int32_t* RowOf(HalftoneObject& h, int k) {
  return h.rows + static_cast<ptrdiff_t>(k) * h.rowLength + kRowMargin;
}

void ClearRows(HalftoneObject& h, int32_t from, int32_t to) {
  if (from >= to) return;
  for (int k = 0; k < 12; ++k) {
    int32_t* r = RowOf(h, k);
    std::memset(r + from, 0, sizeof(int32_t) * static_cast<size_t>(to - from));
  }
}

// What the rows keep from the previous call, by its line and end column.
void KeepRows(HalftoneObject& h, int32_t e, int32_t x0, int32_t end) {
  const int32_t W = HalftoneWidth(h);
  const int64_t P = h.lastLine;
  const int32_t Q = h.lastEnd == W ? 0 : h.lastEnd;
  h.lastLine = e;
  // The odd last dot's white partner may lie just past the line: the line
  // still ends at W.
  h.lastEnd = end < W ? end : W;
  auto clear_one = [&](int32_t x) { ClearRows(h, x, x + 1); };
  if (P + 2 < e) {
    ClearRows(h, 0, W);
  } else if (e == P + 1 && e % 16 == 15 && x0 > 0) {
    ClearRows(h, 0, x0);
  } else if (e == P && Q < x0) {
    if (e % 16 == 15) {
      ClearRows(h, Q, x0);
    } else {
      clear_one(Q);
      clear_one(x0 - 1);
    }
  } else if (e == P + 1 && e % 16 == 0 && Q > 0) {
    ClearRows(h, Q, W);
  }
  if (e == 0) ClearRows(h, Q, W);
}

struct Pixel {
  const uint8_t* p;
  uint8_t selector;
};

inline int32_t Weight(const uint8_t* p) { return p[0] + 4 * p[2] + 8 * p[1]; }

// The block's two pixels of a line, by the replication type.
inline void Fetch(const uint8_t* line, const uint8_t* sel, int32_t b, int32_t replication, int bytes, bool single,
                  Pixel out[2]) {
  if (bytes == 6) {
    if (replication == 0) {
      out[0] = {line + 12 * static_cast<ptrdiff_t>(b), sel[2 * b]};
      out[1] = single ? out[0] : Pixel{line + 12 * static_cast<ptrdiff_t>(b) + 6, sel[2 * b + 1]};
    } else {
      const int32_t i = replication == 3 ? b / 2 : b;
      out[0] = out[1] = {line + 6 * static_cast<ptrdiff_t>(i), sel[i]};
    }
    return;
  }
  switch (replication) {
    case 0:
      out[0] = {line + 6 * static_cast<ptrdiff_t>(b), sel[2 * b]};
      out[1] = single ? out[0] : Pixel{line + 6 * static_cast<ptrdiff_t>(b) + 3, sel[2 * b + 1]};
      return;
    case -1: {
      for (int k = 0; k < (single ? 1 : 2); ++k) {
        const int32_t i = 4 * b + 2 * k;
        const uint8_t* a = line + 3 * static_cast<ptrdiff_t>(i);
        const bool second = Weight(a + 3) < Weight(a);
        out[k] = second ? Pixel{a + 3, sel[i + 1]} : Pixel{a, sel[i]};
      }
      if (single) out[1] = out[0];
      return;
    }
    default: {
      const int32_t i = replication == 3 ? b / 2 : b;
      out[0] = out[1] = {line + 3 * static_cast<ptrdiff_t>(i), sel[i]};
      return;
    }
  }
}

// Ink levels of one looked-up grid node.
inline const uint8_t* Node(const HalftoneObject& h, const uint8_t* px, uint8_t selector, uint32_t g) {
  const GridStep* steps = h.levels->gridStep;
  int32_t idx[3];
  for (int b = 0; b < 3; ++b) {
    const GridStep& st = steps[px[b]];
    idx[b] = st.cell + (g >= st.weight ? 1 : 0);
  }
  const uint8_t* grid = selector == 1 ? h.grid[0] : h.grid[1];
  return grid + 6 * ((static_cast<ptrdiff_t>(idx[2]) * 64 + idx[1]) * 64 + idx[0]);
}

inline bool Close(int a, int b) { return a - b >= -23 && a - b <= 23; }

template <class Kernel>
void RunBlocks(HalftoneObject& h, const KernelCall& call) {
  const int32_t x0 = call.x0, end = call.x0 + call.width;
  const int bytes = SixInkPixelBytes(h.setup.pixelKind);
  const int32_t replication = h.setup.replication;
  const int16_t* thresholds = h.levels->sixInkThreshold;
  const uint16_t(*codes)[4] = h.levels->sixInkCodes[0];

  Layer layers[6][2];
  for (int i = 0; i < 6; ++i) {
    for (int l = 0; l < 2; ++l) layers[i][l] = Layer{RowOf(h, 2 * i + l), 0, 0, 0, 0, 0, 0, Kernel::kCounterStart};
  }

  // Output words of 32 pixels, first pixel in the top bits; the bit-phase
  // pixels already in the first byte are kept. A block adds two pixels and
  // the top 16 are written as four bytes once they are complete.
  uint64_t words[2][6];
  uint8_t* dst[2][6];
  const int phase = call.bitPhase;
  const uint64_t keep = phase ? ~uint64_t{0} << (64 - 2 * phase) : 0;
  for (int l = 0; l < 2; ++l) {
    for (int p = 0; p < 6; ++p) {
      dst[l][p] = call.out.p[l][p];
      words[l][p] = phase ? (uint64_t{dst[l][p][0]} << 56) & keep : 0;
    }
  }
  int pos = phase;
  auto flush_full = [&] {
    for (int l = 0; l < 2; ++l) {
      for (int p = 0; p < 6; ++p) {
        uint8_t* d = dst[l][p];
        const uint64_t v = words[l][p];
        d[0] = static_cast<uint8_t>(v >> 56);
        d[1] = static_cast<uint8_t>(v >> 48);
        d[2] = static_cast<uint8_t>(v >> 40);
        d[3] = static_cast<uint8_t>(v >> 32);
        dst[l][p] = d + 4;
        words[l][p] = v << 32;
      }
    }
    pos -= 16;
  };

  RandomRun random;
  uint32_t X = 0;
  for (int32_t c = x0, b = 0; c < end; c += 2, ++b) {
    const bool single = c + 1 >= end;
    Pixel px[4];
    Fetch(call.colour[0], call.selector[0], b, replication, bytes, single, px);
    Fetch(call.colour[1], call.selector[1], b, replication, bytes, single, px + 2);
    // Ink levels of the four pixels (UL, UR, LL, LR).
    const uint8_t* ink[4];
    if (bytes == 6) {
      for (int k = 0; k < 4; ++k) ink[k] = px[k].p;
    } else {
      const uint32_t g = static_cast<uint32_t>(random.Next()) & 0xFE;
      bool flat = true;
      for (int byte = 2; byte >= 0 && flat; --byte) {
        const int ul = px[0].p[byte], ur = px[1].p[byte], ll = px[2].p[byte], lr = px[3].p[byte];
        flat = Close(ur, ul) && Close(ul, lr) && Close(ur, ll);
      }
      if (flat) {
        uint8_t mean[3];
        for (int byte = 0; byte < 3; ++byte) {
          mean[byte] = static_cast<uint8_t>(
              (px[0].p[byte] + px[1].p[byte] + px[2].p[byte] + px[3].p[byte]) >> 2);
        }
        ink[0] = ink[1] = ink[2] = ink[3] = Node(h, mean, px[0].selector, g);
      } else {
        for (int k = 0; k < 4; ++k) ink[k] = Node(h, px[k].p, px[k].selector, g);
      }
    }
    const int shift = 62 - 2 * pos;
    for (int i = 0; i < 6; ++i) {
      LayerInput upper{}, lower{};
      int32_t shared[4];
      for (int k = 0; k < 4; ++k) {
        const uint16_t* e = codes[2 * ink[k][i]];
        lower.a[k] = 4 * e[0];
        upper.a[k] = 4 * e[1];
        shared[k] = 4 * e[2];
      }
      upper.S = upper.a[0] + upper.a[1] + upper.a[2] + upper.a[3];
      lower.S = lower.a[0] + lower.a[1] + lower.a[2] + lower.a[3];
      upper.T = thresholds[upper.S >> 4];
      lower.T = thresholds[lower.S >> 4];
      upper.ink = lower.ink = i;
      X >>= 4;
      if (X == 0) X = static_cast<uint32_t>(random.Next());
      upper.X = X;
      const uint32_t high = Kernel::Run(layers[i][0], c, upper);
      X >>= 4;
      if (X == 0) X = static_cast<uint32_t>(random.Next());
      lower.X = X;
      lower.lower = true;
      lower.upper = high;
      lower.shared = shared;
      const uint32_t low = Kernel::Run(layers[i][1], c, lower);
      const int plane = kPlaneOfInk[i];
      // Codes of the left and right column, two bits each, left first.
      const uint32_t top = (high & 1) << 3 | (low & 1) << 2 | (high & 2) | (low >> 1 & 1);
      const uint32_t bottom = (high >> 2 & 1) << 3 | (low >> 2 & 1) << 2 | (high >> 2 & 2) | (low >> 3 & 1);
      const int keep_right = single ? ~3 : ~0;
      words[0][plane] |= uint64_t{top & static_cast<uint32_t>(keep_right)} << (shift - 2);
      words[1][plane] |= uint64_t{bottom & static_cast<uint32_t>(keep_right)} << (shift - 2);
    }
    pos += single ? 1 : 2;
    if (pos >= 16) flush_full();
  }
  for (int i = 0; i < 6; ++i) {
    for (int l = 0; l < 2; ++l) {
      Layer& s = layers[i][l];
      s.R[end - 2] = s.pL;
      s.R[end - 1] = s.pR;
    }
  }
  if (pos != 0) {
    const int n = (pos + 3) / 4;
    for (int l = 0; l < 2; ++l) {
      for (int p = 0; p < 6; ++p) {
        for (int k = 0; k < n; ++k) dst[l][p][k] = static_cast<uint8_t>(words[l][p] >> (56 - 8 * k));
      }
    }
  }
}

// The fast frame: the same blocks, in chunks, with the work of a chunk
// reordered. The random sequence's draws do not depend on the pixels, so a
// chunk first fetches, looks up and draws for all its blocks in the order
// the plain frame draws; then each ink runs its two layers over the chunk,
// block by block, with their running values in registers; then the codes
// are packed. Every layer touches only its own row and values, so the order
// across inks does not change a dot or an entry.
constexpr int32_t kChunkBlocks = 64;

// The two codes of a line's pixel pair, left first, by the upper layer's
// dots (bits 0-1, left and right) and the lower layer's (bits 2-3).
constexpr auto kCodePair = [] {
  std::array<uint8_t, 16> t{};
  for (uint32_t v = 0; v < 16; ++v) {
    const uint32_t high = v & 3, low = v >> 2;
    t[v] = static_cast<uint8_t>((high & 1) << 3 | (low & 1) << 2 | (high & 2) | (low >> 1 & 1));
  }
  return t;
}();

// A chunk's blocks as the frame leaves them to the layers: the ink levels
// of the four pixels (UL, UR, LL, LR; six bytes from each) and the random
// reservoir of each ink and layer; the layers leave their dots.
struct Chunk {
  const uint8_t* levels[kChunkBlocks][4];
  uint32_t X[6][2][kChunkBlocks];
  uint32_t dots[6][2][kChunkBlocks];
  // The lane form's reservoirs and dots: [block][layer][ink], lanes 6 and
  // 7 zero (reservoirs) or unused (dots).
  alignas(32) uint32_t laneX[kChunkBlocks][2][8];
  // The lane form's codes of each block and ink: the upper line's pair in
  // bits 0-3 and the lower line's in bits 4-7, as kCodePair gives them.
  alignas(64) uint8_t laneCodes[kChunkBlocks][8];
};

// A level's three amounts in one word: lower, upper (bits 16-31) and shared
// (bits 32-47), each at most 1020, so that four add up without carries.
inline uint64_t PackAmounts(const uint16_t e[4]) {
  return uint64_t{4u * e[0]} | uint64_t{4u * e[1]} << 16 | uint64_t{4u * e[2]} << 32;
}

// The per-level tables of the fast frame.
struct FastTables {
  uint64_t amounts[256];
  const int16_t* thresholds;
};

// The amounts of ink i's four pixels in block b, and their sums.
struct BlockAmounts {
  uint64_t v[4];
  uint64_t sum;
};

inline BlockAmounts AmountsOf(const FastTables& t, const Chunk& ch, int32_t b, int i) {
  BlockAmounts m;
  for (int k = 0; k < 4; ++k) m.v[k] = t.amounts[ch.levels[b][k][i]];
  m.sum = m.v[0] + m.v[1] + m.v[2] + m.v[3];
  return m;
}

// What layer l (0 upper, 1 lower) of ink i decides block b from. The loads
// and sums are beside the chain of running values, so they come at little
// cost here.
inline LayerInput InputOf(const FastTables& t, const Chunk& ch, const BlockAmounts& m, int32_t b, int i, int l,
                          uint32_t upper, int32_t shared[4]) {
  LayerInput in;
  const int shift = l == 1 ? 0 : 16;
  for (int k = 0; k < 4; ++k) {
    in.a[k] = static_cast<int32_t>(m.v[k] >> shift & 0xFFFF);
    if (l == 1) shared[k] = static_cast<int32_t>(m.v[k] >> 32 & 0xFFFF);
  }
  in.S = static_cast<int32_t>(m.sum >> shift & 0xFFFF);
  in.T = t.thresholds[in.S >> 4];
  in.X = ch.X[i][l][b];
  in.lower = l == 1;
  in.upper = upper;
  in.shared = shared;
  in.ink = i;
  return in;
}

// One ink's two layers over a chunk, block by block: the lower layer of a
// block needs the upper one's dots, but their chains of running values are
// apart, so the one's work fills the other's waits.
template <class Kernel>
[[gnu::noinline]] void RunInk(Layer layer[2], const FastTables& t, Chunk& ch, int32_t c0, int32_t n, int i) {
  Layer up = layer[0], lo = layer[1];
  for (int32_t b = 0; b < n; ++b) {
    int32_t shared[4];
    const BlockAmounts m = AmountsOf(t, ch, b, i);
    const uint32_t high = Kernel::Run(up, c0 + 2 * b, InputOf(t, ch, m, b, i, 0, 0, shared));
    ch.dots[i][0][b] = high;
    ch.dots[i][1][b] = Kernel::Run(lo, c0 + 2 * b, InputOf(t, ch, m, b, i, 1, high, shared));
  }
  layer[0] = up;
  layer[1] = lo;
}

// ---- the kernels with the six inks in vector lanes ----
//
// The inks share only their position and the colour lookup, so eight lanes
// carry a layer's running values for all six inks (lanes 6 and 7 idle on
// white) and a block decides every ink at once. One vector of sixteen lanes
// holds two such layers: the lower layer of a block and the upper layer of
// the next (see RunLanePairs), so that one pass works a block's two layers.
// Every way a block can go is worked out in every lane and the lane's own
// picked by select; an entry a way does not touch gets zero added. The rows
// of a chunk are moved into lane order (entry x of the six inks side by
// side) and back.
// Built for 64-bit x86 outside Windows only (see the top of the file).

// The kernels with a lane form.
template <class Kernel>
constexpr bool kHasLanes = std::is_same_v<Kernel, EqualKernel> || std::is_same_v<Kernel, TallKernel> ||
                           std::is_same_v<Kernel, WideKernel> || std::is_same_v<Kernel, QuadWideKernel>;

#ifdef MORDAVIN_MODE7_LANES

bool Mode7LanesUsable() {
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
                           __builtin_cpu_supports("avx512f") &&
                           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") &&
                           __builtin_cpu_supports("avx512vbmi");
  return have && mode7_lanes_wanted;
}

#pragma GCC push_options
#pragma GCC target("avx2,bmi2,avx512f,avx512vl,avx512bw,avx512vbmi")

typedef int32_t Lanes __attribute__((vector_size(32)));

// Reach of the kernels' spreads either side of a block's left column: the
// equal, tall and wide kernels', and the 2880 x 720 kernel's.
constexpr int32_t kEqualReach = 10;
constexpr int32_t kQuadReach = 18;
constexpr int32_t kLaneColumns = 2 * kChunkBlocks + 2 * kQuadReach + 2;

// A layer's eight lanes (the six inks, lanes 6 and 7 idle) and the pair
// form's sixteen: the lower layer of one block in lanes 0-7 and the upper
// layer of the next in lanes 8-15.
typedef int32_t PairLanes __attribute__((vector_size(64)));

// What a pass decides from, and the running values, for the six inks.
template <class V>
struct LaneInputOf {
  V a[4], S, T, X;
};
template <class V>
struct LaneLayerOf {
  V u, w, pL, pR, acc, H, K;
};

// The per-level codes as bytes (upper, lower, shared; every code of the
// tables is at most 255, a dot in quarters) and the thresholds by sum as
// words, for the lanes' lookups.
struct LaneTables {
  alignas(64) uint8_t code[3][256];
  int32_t threshold[256];
};

// A byte lookup in a 256-entry table held in four registers.
inline __m512i LookUp(const __m512i t[4], __m512i index) {
  const __m512i low = _mm512_permutex2var_epi8(t[0], index, t[1]);
  const __m512i high = _mm512_permutex2var_epi8(t[2], index, t[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

template <class V>
constexpr int LaneCount = static_cast<int>(sizeof(V) / sizeof(int32_t));
template <class V>
inline V SplatOf(int32_t v) {
  return V{} + v;
}
template <class V>
inline V LoadOf(const int32_t* p) {
  V v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
template <class V>
inline void StoreOf(int32_t* p, V v) {
  __builtin_memcpy(p, &v, sizeof v);
}
// The history words moved up a block, lane by lane.
template <class V>
inline V ShiftUp4Of(V v) {
  typedef uint32_t U __attribute__((vector_size(sizeof(V))));
  return reinterpret_cast<V>(reinterpret_cast<U>(v) << 4);
}
// Whether any lane of a mask is set.
inline bool Any(PairLanes m) {
  return _mm512_test_epi32_mask(reinterpret_cast<__m512i>(m), reinterpret_cast<__m512i>(m)) != 0;
}
// Eight lanes' values repeated in every group of eight.
template <class V>
inline V EveryInk(const std::array<int32_t, 8>& p) {
  V v{};
  for (int i = 0; i < LaneCount<V>; ++i) v[i] = p[i % 8];
  return v;
}
// The lanes of the lower layer.
template <class V>
inline V LowerLayerLanes() {
  V v{};
  for (int i = 0; i < LaneCount<V>; ++i) v[i] = i < 8 ? -1 : 0;
  return v;
}

// One pass of the equal kernel for the six inks and both layers: `R` is the
// chunk's rows in lane order at the block's left column; `up` the upper
// layer's dots in the lower layer's lanes (zero in the upper layer's).
template <class Lanes>
[[gnu::always_inline]] inline Lanes EqualLanes(LaneLayerOf<Lanes>& s, int32_t* R, const LaneInputOf<Lanes>& in,
                                                 const Lanes* shared, Lanes up) {
  constexpr int kWidth = LaneCount<Lanes>;
  const Lanes zero = SplatOf<Lanes>(0), dot = SplatOf<Lanes>(kDot);
  const Lanes low = LowerLayerLanes<Lanes>();
  auto pick = [&](Lanes lower, Lanes upper) { return low ? lower : upper; };
  auto Splat = [&](int32_t v) { return v + zero; };
  const Lanes S = in.S, T = in.T, X = in.X;
  auto at = [&](int32_t o) { return LoadOf<Lanes>(R + kWidth * o); };
  auto add_at = [&](int32_t o, Lanes v) { StoreOf(R + kWidth * o, at(o) + v); };
  const Lanes R0 = at(0), R1 = at(1);
  const Lanes G0 = R0 + R1 + s.u + s.w, G = G0 + S;

  const Lanes white = S == 0;
  const Lanes idle = white & (s.K == 0);
  const Lanes full = S == 4080;
  const Lanes light = ~white & (S <= 192);
  const Lanes fire = G > T + (X & 15);
  const Lanes unfired = light & ~fire;
  const Lanes lightest = light & fire & (S <= 96);
  const Lanes lightish = light & fire & (S > 96);
  const Lanes midS = (S > 192) & (S <= 320);
  const Lanes passed = ~white & midS & (T >= G);
  const Lanes pixels = ~white & ~full & (S > 192) & ~passed;
  // No dot, a quarter each way: white blocks that still carry, full ones and
  // unfired light ones.
  const Lanes nodot = (white & ~idle) | full | unfired;

  s.K = white ? (idle ? s.K : s.K >> 1) : (s.K | 32) >> 1;

  // Four pixels in order.
  const Lanes bias = (X & 31) * 8 + 48;
  const Lanes window = (S <= 576) ? Splat(0x111) : Splat(0x11);
  Lanes thr[4];
  for (int k = 0; k < 4; ++k) {
    Lanes add = ((up >> k & 1) != 0) & shared[k];
    if (k == 0) add = (low & midS & ((X & 1) != 0)) ? Splat(480) : add;
    if (k == 1) add = (low & midS & ((X & 2) != 0)) ? Splat(480) : add;
    thr[k] = T + (((s.H & (window << k)) != 0) & bias) + add;
  }
  Lanes dots = zero;
  auto decide = [&](Lanes v, Lanes t, int k) {
    const Lanes fired = v > t;
    dots |= fired & (1 << k);
    return fired ? v - dot : v;
  };
  const Lanes e0 = decide(in.a[0] + R0 + s.u, thr[0], 0);
  const Lanes e1 = decide(in.a[1] + R1 + (e0 >> 2) + (e0 >> 3), thr[1], 1);
  const Lanes e2 = decide(in.a[2] + (e0 >> 2) + (e0 >> 3) + (e1 >> 2) + s.w, thr[2], 2);
  const Lanes d = low & (S > 576) & (e2 >> 5);
  const Lanes e3 = decide(in.a[3] + (e1 >> 2) + (e2 >> 2) + d + (e0 >> 2), thr[3], 3);

  // The light dot's residual and its shares.
  const Lanes e = G - dot, e8 = e >> 3, e16 = e >> 4, e4 = e >> 2;
  // The no-dot quarter.
  const Lanes q = (unfired ? G : G0) >> 2;
  const Lanes g8 = G >> 3, g16 = G >> 4;

  // The far entries.
  const Lanes le32 = S <= 32, le16 = S <= 16;
  Lanes far5 = lightest & e16, far6 = lightest & e16;
  // The lower layer's second light way reaches one side only, and further.
  const Lanes reach6 = pick((S <= 147) | ((X & 3) == 0), S <= 144);
  far5 |= ~low & lightish & (S <= 144) & e16;
  far6 |= lightish & reach6 & e16;
  // Added in every block, zero in the lanes that do not spread: whether
  // some lane of a block does is too close to a coin toss on noisy pictures
  // for a jump here (the tall kernel's jumps measured faster and stay).
  add_at(-9, lightest & le16 & (e16 >> 1));
  add_at(-7, lightest & le32 & e16);
  add_at(-5, far5);
  add_at(-3, (lightest & e8) | (lightish & e16));
  add_at(4, (lightest & e16) | (lightish & e8));
  add_at(6, far6);
  add_at(8, lightest & le32 & e16);
  add_at(10, lightest & le16 & (e16 >> 1));
  add_at(3, passed & g8);

  // The two finished entries and the new running values, by the way taken.
  const Lanes pL = s.pL, pR = s.pR, acc = s.acc;
  const Lanes r2 = passed ? pL + g16 : pL;
  Lanes r1 = pixels ? (e2 >> 2) - d + pR : pR;
  r1 = nodot ? q + pR : r1;
  r1 = (lightest | lightish) ? pR + e8 : r1;
  r1 = passed ? g8 + pR : r1;
  StoreOf(R - 2 * kWidth, r2);
  StoreOf(R - kWidth, r1);

  Lanes npL = pixels ? (e2 >> 2) + d + acc + (e3 >> 3) : acc;
  npL = nodot ? q + acc : npL;
  npL = lightest ? acc + e8 : npL;
  Lanes lightish_pl = e16 + acc + e4;
  lightish_pl -= low & reach6 & e16;
  npL = lightish ? lightish_pl : npL;
  npL = passed ? g8 + acc : npL;

  Lanes npR = pixels ? (e2 >> 2) - d + (e3 >> 2) : pR;
  npR = (nodot | lightish) ? zero : npR;
  npR = lightest ? (le16 ? zero : le32 ? e16 : e8) : npR;
  npR = passed ? g8 : npR;

  Lanes nacc = pixels ? e3 >> 2 : zero;
  nacc = nodot ? q : nacc;
  nacc = (lightest | lightish) ? e8 : nacc;
  nacc = passed ? g16 : nacc;

  Lanes nu = pixels ? (e1 >> 2) + (e3 >> 3) : zero;
  nu = nodot ? q : nu;
  nu = lightest ? e8 : nu;
  nu = lightish ? e4 : nu;
  nu = passed ? G >> 2 : nu;

  Lanes nw = pixels ? (e1 >> 2) + (e3 >> 2) : s.w;
  nw = (nodot | lightish) ? zero : nw;
  nw = lightest ? (le32 ? zero : e16) : nw;
  nw = passed ? g8 : nw;

  s.H = pixels ? (dots | ShiftUp4Of(s.H)) : passed ? ShiftUp4Of(s.H) : s.H;
  s.pL = npL;
  s.pR = npR;
  s.acc = nacc;
  s.u = nu;
  s.w = nw;

  // The light dot's pixel.
  const Lanes pos_lightest =
      pick(((up & 8) == 0) & ((X & 3) != 0) ? Splat(8) : (up & 4) != 0 ? Splat(4) : Splat(2), Splat(8));
  const Lanes pos_lightish = pick(((up & 1) == 0) & ((X & 3) != 0) ? Splat(1) : (up & 2) != 0 ? Splat(4) : Splat(2),
                                  (X & 1) != 0 ? Splat(2) : Splat(8));
  Lanes out = pixels & dots;
  out |= full & 15;
  out |= lightest & pos_lightest;
  out |= lightish & pos_lightish;
  return out;
}

// One pass of the tall kernel, in the same manner. The ways of a block with
// four decisions (middle, heavier, heavy) share one chain of decisions whose
// hand-ons are picked by the way; the kernel's special inks (1 and 3) in the
// middle sums are lanes of `special`.
template <class Lanes>
[[gnu::always_inline]] inline Lanes TallLanes(LaneLayerOf<Lanes>& s, int32_t* R, const LaneInputOf<Lanes>& in,
                                                const Lanes* shared, Lanes up) {
  constexpr int kWidth = LaneCount<Lanes>;
  const Lanes zero = SplatOf<Lanes>(0), dot = SplatOf<Lanes>(kDot);
  const Lanes special = EveryInk<Lanes>({0, -1, 0, -1, 0, 0, 0, 0});
  const Lanes low = LowerLayerLanes<Lanes>();
  auto pick = [&](Lanes lower, Lanes upper) { return low ? lower : upper; };
  auto Splat = [&](int32_t v) { return v + zero; };
  const Lanes S = in.S, T = in.T, X = in.X;
  auto at = [&](int32_t o) { return LoadOf<Lanes>(R + kWidth * o); };
  auto add_at = [&](int32_t o, Lanes v) { StoreOf(R + kWidth * o, at(o) + v); };
  const Lanes R0 = at(0), R1 = at(1);
  const Lanes F0 = R0 + R1 + s.u + s.w, F = F0 + S;

  const Lanes white = S == 0;
  const Lanes idle = white & (s.K == 0);
  const Lanes full = S == 4080;
  const Lanes light1 = ~white & (S <= 96);
  const Lanes light2 = (S > 96) & (S <= 208);
  const Lanes fireL = F > T + (X & 15);
  const Lanes fired1 = light1 & fireL, fired2 = light2 & fireL;
  const Lanes pass = (white & ~idle) | full | ((light1 | light2) & ~fireL);
  const Lanes mid = (S > 208) & (S <= 320);
  const Lanes quiet = mid & (F <= T);
  const Lanes midA = mid & ~quiet & ~special, midB = mid & ~quiet & special;
  const Lanes mid2 = (S > 320) & (S <= 512);
  const Lanes heavy = (S > 512) & ~full;

  s.K = white ? (idle ? s.K : s.K >> 1) : (s.K | 16) >> 1;

  // Thresholds by the history window, plus the lower layer's coincidences.
  const Lanes tp = T + 48 + 8 * (X & 31);
  const Lanes window = heavy ? ((S > 1632) & (S <= 2880) ? Splat(0x1) : Splat(0x11)) : Splat(0x111);
  Lanes thr[4];
  for (int k = 0; k < 4; ++k) {
    const Lanes wt = (s.H & (window << k)) != 0 ? tp : T;
    thr[k] = wt + (((up >> k & 1) != 0) & shared[k]);
    if (k == 1) thr[k] = low & mid & ((X & 2) != 0) ? wt + 480 : thr[k];
  }
  Lanes dots = zero;
  auto decide = [&](Lanes v, Lanes t, int k) {
    const Lanes fired = v > t;
    dots |= fired & (1 << k);
    return fired ? v - dot : v;
  };
  const Lanes r0 = decide(R0 + s.u + in.a[0], thr[0], 0);
  const Lanes q0 = r0 >> 2, t = q0 + (q0 >> 1), h0 = r0 >> 1;
  const Lanes odd = (X & 1) != 0;
  Lanes add1 = mid2 ? q0 : t;
  add1 = low & heavy ? (odd ? q0 : h0) : add1;
  const Lanes r1 = decide(in.a[1] + R1 + add1, thr[1], 1);
  const Lanes e1 = r1 >> 3, s1 = r1 >> 2;
  Lanes add2 = mid ? t + s1 : e1 + h0;
  add2 = heavy ? pick((odd ? h0 : q0) + e1, t + e1 + s1) : add2;
  const Lanes r2 = decide(in.a[2] + add2 + s.w, thr[2], 2);
  const Lanes q2 = r2 >> 2;
  Lanes add3 = mid ? s1 + q2 + q0 : q2 + (r1 >> 1) + q0;
  add3 = heavy & ~low ? e1 + s1 + q2 + q0 : add3;
  const Lanes r3 = decide(in.a[3] + add3, thr[3], 3);
  const Lanes n3 = r3 >> 3, s3 = r3 >> 2;

  // Light dots.
  const Lanes a = F - dot, ae = a >> 3, aq = a >> 2, ah = a >> 4;
  const Lanes near1 = S > 32;
  const Lanes Fp = (light1 | light2) ? F : F0;

  if (Any(fired1)) {
    add_at(-5, fired1 & ~near1 & ah);
    add_at(-3, fired1 & (near1 ? ae : ah));
    add_at(4, fired1 & (near1 ? ae : ah));
    add_at(6, fired1 & ~near1 & ah);
  }

  const Lanes pL = s.pL, pR = s.pR, acc = s.acc;
  // The lower layer's heavy way.
  const Lanes d8 = (dots & 8) != 0, x3 = (X & 3) != 0;
  const Lanes dL = d8 ? (x3 ? s3 : s3 + n3) : r3 >> 1;

  // The ways with four decisions first; the ways of light blocks and the
  // special inks' middle way (the ways are apart) only where a lane takes
  // them.
  Lanes r2e = pL;
  Lanes r1e = pR;
  r1e = quiet ? pR + (F >> 2) : r1e;
  r1e = (midA | mid2 | heavy) ? pR + q2 : r1e;

  Lanes npL = acc;  // idle
  npL = quiet ? acc + (F >> 2) : npL;
  npL = midA ? acc + q2 + n3 : npL;
  npL = mid2 ? acc + (r2 >> 3) + q2 + n3 : npL;
  npL = heavy ? pick(acc + (r2 >> 3) + s3 + q2, acc + n3 + s3 + q2) : npL;

  Lanes npR = (pass | fired2) ? zero : pR;
  npR = quiet ? F >> 3 : npR;
  npR = midA ? q2 + s3 : npR;
  npR = mid2 ? (r2 >> 3) + (r3 >> 1) : npR;
  npR = heavy ? pick((r2 >> 3) + dL, n3 + s3 + q2) : npR;

  Lanes nacc = zero;
  nacc = quiet ? F >> 3 : nacc;
  nacc = midA ? s3 : nacc;
  nacc = (mid2 | heavy) ? n3 : nacc;

  Lanes nu = zero;
  nu = quiet ? F >> 2 : nu;
  nu = midA ? s1 + n3 : nu;
  nu = mid2 ? n3 + s1 : nu;
  nu = heavy ? pick(s1 + (d8 & n3), e1) : nu;

  Lanes nw = idle ? s.w : zero;
  nw = midA ? s1 + s3 : nw;
  nw = mid2 ? e1 + n3 : nw;
  nw = heavy ? pick(e1 + (d8 & x3 ? s3 : n3), e1 + n3) : nw;

  const Lanes four = midA | mid2 | heavy;
  Lanes nH = s.H;
  nH = quiet ? ShiftUp4Of(s.H) : nH;
  nH = four ? (ShiftUp4Of(s.H) | dots) : nH;

  if (Any(pass | fired1 | fired2)) {
    r1e = pass ? pR + (Fp >> 2) : r1e;
    r1e = fired1 ? pR + ae : r1e;
    r1e = fired2 ? pR + aq : r1e;
    npL = pass ? acc + (Fp >> 1) : npL;
    npL = fired1 ? acc + ae : npL;
    npL = fired2 ? acc + (a >> 3) + aq : npL;
    npR = fired1 ? ae : npR;
    nacc = pass ? Fp >> 3 : nacc;
    nacc = fired1 ? ae : nacc;
    nacc = fired2 ? a >> 3 : nacc;
    nu = pass ? Fp >> 3 : nu;
    nu = fired1 ? ae : nu;
    nu = fired2 ? aq : nu;
    nw = fired1 ? ae : nw;
  }
  // The special inks' middle way, worked out only where a lane takes it.
  Lanes outB = zero;
  if (Any(midB)) {
    const Lanes first = (dots & 1) != 0;
    const Lanes dotsB = first ? (odd ? Splat(4) : Splat(1)) : dots;
    const Lanes g = first ? F - dot : (r1 >> 1) + r2 - (r2 >> 2) + r3;
    const Lanes gq = g >> 2, ge = g >> 3, gh = g >> 4;
    const Lanes noneB = midB & (dotsB == 0), someB = midB & ~noneB;
    const Lanes b1 = (dotsB & 1) != 0, b2 = ~b1 & ((dotsB & 2) != 0), b4 = ~b1 & ~b2 & ((dotsB & 4) != 0);
    const Lanes b14 = b1 | b4;
    r2e = someB ? pL + (b14 ? gq - gh : gh) : r2e;
    r1e = noneB ? pR + ge : r1e;
    r1e = someB ? pR + ((dotsB & 7) != 0 ? ge : gh) : r1e;
    npL = noneB ? acc + gq : npL;
    npL = someB ? acc + (b14 ? gq + gh : b2 ? ge + gh : gq - gh) : npL;
    npR = noneB ? ge : npR;
    npR = someB ? (b1 ? gq - gh : b2 ? gq + gh : b4 ? ge + gh : gq + gh) : npR;
    nacc = noneB ? ge : nacc;
    nacc = someB ? (b1 ? zero : (b2 | b4) ? gh : ge) : nacc;
    nu = noneB ? gq : nu;
    nu = someB ? (b14 ? gq - gh : gq) : nu;
    nw = noneB ? ge : nw;
    nH = someB ? (ShiftUp4Of(s.H) | dotsB) : nH;
    outB = someB & dotsB;
  }
  StoreOf(R - 2 * kWidth, r2e);
  StoreOf(R - kWidth, r1e);
  s.H = nH;
  s.pL = npL;
  s.pR = npR;
  s.acc = nacc;
  s.u = nu;
  s.w = nw;

  const Lanes pos1 = pick(((up & 8) == 0) & x3 ? Splat(8) : (up & 4) != 0 ? Splat(4) : Splat(2), Splat(8));
  const Lanes pos2 =
      pick(((up & 1) == 0) & x3 ? Splat(1) : (up & 2) == 0 ? Splat(2) : Splat(4), odd ? Splat(2) : Splat(8));
  Lanes out = four & dots;
  out |= outB;
  out |= full & 15;
  out |= fired1 & pos1;
  out |= fired2 & pos2;
  return out;
}

// One pass of the wide kernel, in the same manner: the
// ways with four decisions share one chain whose hand-ons are picked by the
// way.
template <class Lanes>
[[gnu::always_inline]] inline Lanes WideLanes(LaneLayerOf<Lanes>& s, int32_t* R, const LaneInputOf<Lanes>& in,
                                                const Lanes* shared,
                                              Lanes up) {
  constexpr int kWidth = LaneCount<Lanes>;
  const Lanes zero = SplatOf<Lanes>(0), dot = SplatOf<Lanes>(kDot);
  const Lanes special = EveryInk<Lanes>({0, -1, 0, -1, 0, 0, 0, 0});
  const Lanes low = LowerLayerLanes<Lanes>();
  auto pick = [&](Lanes lower, Lanes upper) { return low ? lower : upper; };
  auto Splat = [&](int32_t v) { return v + zero; };
  const Lanes S = in.S, T = in.T, X = in.X;
  auto at = [&](int32_t o) { return LoadOf<Lanes>(R + kWidth * o); };
  auto add_at = [&](int32_t o, Lanes v) { StoreOf(R + kWidth * o, at(o) + v); };
  const Lanes R0 = at(0), R1 = at(1);
  const Lanes F0 = R0 + R1 + s.u + s.w, F = F0 + S;

  const Lanes white = S == 0;
  const Lanes idle = white & (s.K == 0);
  const Lanes full = S == 4080;
  const Lanes light = ~white & (S <= 208);
  const Lanes fireL = light & (F > T + (X & 15));
  const Lanes pass = (white & ~idle) | full | (light & ~fireL);
  const Lanes first = S <= 128;
  // Light dots: the far spread, the lower layer's near one, the upper and
  // lower layers' second forms.
  const Lanes far = fireL & first & ((S <= 80) | ~low);
  const Lanes nearL = low & fireL & first & (S > 80);
  const Lanes second = fireL & ~first;
  const Lanes upto448 = (S > 208) & (S <= 448);
  const Lanes quiet = upto448 & (F <= T);
  const Lanes midB = low & upto448 & ~quiet & special;
  const Lanes mid2 = low & (S > 448) & (S <= 768);
  const Lanes heavy = (S > 768) & ~full;
  const Lanes pix = pick((upto448 & ~quiet & ~special) | heavy, (S > 208) & ~quiet & ~full);
  const Lanes uneven = low & heavy;

  s.K = white ? (idle ? s.K : s.K >> 1) : (s.K | 128) >> 1;

  const Lanes tp = T + 48 + 8 * (X & 31);
  const Lanes window = S <= 768 ? Splat(0x111) : Splat(0x11);
  Lanes thr[4];
  for (int k = 0; k < 4; ++k) {
    const Lanes wt = (s.H & (window << k)) != 0 ? tp : T;
    thr[k] = wt + (((up >> k & 1) != 0) & shared[k]);
    if (k < 2) thr[k] = low & (S <= 448) & ((X & (1 << k)) != 0) ? wt + 480 : thr[k];
  }
  Lanes dots = zero;
  auto decide = [&](Lanes v, Lanes t, int k) {
    const Lanes fired = v > t;
    dots |= fired & (1 << k);
    return fired ? v - dot : v;
  };
  const Lanes r0 = decide(R0 + s.u + in.a[0], thr[0], 0);
  const Lanes q0 = r0 >> 2, t = q0 + (q0 >> 1);
  const Lanes r1 = decide(in.a[1] + R1 + (mid2 ? r0 >> 1 : t), thr[1], 1);
  const Lanes s1 = r1 >> 2;
  const Lanes r2 = decide(in.a[2] + (mid2 ? q0 : t) + s1 + s.w, thr[2], 2);
  const Lanes q2 = r2 >> 2, r2e = r2 >> 3, r2t = r2 >> 5;
  const Lanes b = uneven ? q2 + r2t : q2, b2 = uneven ? q2 - r2t : q2;
  const Lanes x2 = (X & 2) != 0;
  const Lanes split = ((dots & 4) != 0) & x2;
  const Lanes down = split ? r2e + q2 : r2 >> 1, back = split ? r2e + q2 : q2;
  const Lanes r3 = decide(in.a[3] + (mid2 ? (r1 >> 3) + down : s1 + b) + q0, thr[3], 3);
  const Lanes s3 = r3 >> 2, n3 = r3 >> 3;

  // The special inks' middle way.
  const Lanes g = (r1 >> 1) + r2 + r3 - (r2 >> 2), ge = g >> 3, gh = g >> 4;
  const Lanes someB = midB & (dots != 0), noneB = midB & ~someB;

  const Lanes a = F - dot, e = a >> 3, h = a >> 4;
  const Lanes Fp = light ? F : F0;
  const Lanes p8 = Fp >> 3, p4 = Fp >> 2;
  const Lanes nearU = ~low & second;  // the upper layer's second form
  const Lanes L2 = low & second;

  if (Any(fireL)) {
    add_at(-7, far & h);
    add_at(-5, (far & e) | ((nearL | nearU) & h));
    add_at(-3, (far & h) | ((nearL | nearU | L2) & e));
    add_at(4, ((far | nearU) & e) | (nearL & h) | (L2 & (e + h)));
    add_at(6, (far | nearL | nearU) & h);
    add_at(8, far & h);
  }
  add_at(3, (L2 & e) | pick(someB & (ge + gh), quiet & (F >> 3)));

  const Lanes pL = s.pL, pR = s.pR, acc = s.acc;
  Lanes e2 = pL;
  e2 = L2 ? pL + e : e2;
  e2 = ~low & quiet ? pL + (F >> 4) : e2;
  e2 = someB ? pL + ge + gh : e2;
  StoreOf(R - 2 * kWidth, e2);

  Lanes e1 = pR;
  e1 = pass ? pR + p8 + p4 : e1;
  e1 = (far | nearL | L2) ? pR + e : e1;
  e1 = nearU ? pR + h + e : e1;
  e1 = quiet ? pR + pick(F >> 2, F >> 3) : e1;
  e1 = pix ? pR + b2 : e1;
  e1 = someB ? pR + ge + (x2 & gh) : e1;
  e1 = noneB ? pR + (g >> 2) : e1;
  e1 = mid2 ? pR + back : e1;
  StoreOf(R - kWidth, e1);

  Lanes npL = acc;
  npL = pass ? acc + p8 : npL;
  npL = far ? acc + h : npL;
  npL = (nearL | nearU) ? acc + e : npL;
  npL = L2 ? acc + (a >> 5) : npL;
  npL = quiet ? acc + (F >> 3) : npL;
  npL = pix ? acc + b + n3 : npL;
  npL = someB ? acc + gh : npL;
  npL = noneB ? acc + ge : npL;
  npL = mid2 ? acc + r2e + s3 : npL;

  Lanes nacc = zero;
  nacc = pass ? p8 : nacc;
  nacc = (far | L2) ? h : nacc;
  nacc = nearL ? h + 2 * e : nacc;
  nacc = nearU ? h + e : nacc;
  nacc = quiet ? pick(F >> 3, F >> 4) : nacc;
  nacc = pix ? s3 : nacc;
  nacc = someB ? (x2 ? ge : ge + gh) : nacc;
  nacc = noneB ? ge : nacc;
  nacc = mid2 ? n3 : nacc;

  Lanes npR = (idle) ? pR : zero;
  npR = far ? h : npR;
  npR = L2 ? a >> 5 : npR;
  npR = quiet ? F >> 3 : npR;
  npR = pix ? b2 + s3 : npR;
  npR = someB ? gh : npR;
  npR = noneB ? ge : npR;
  npR = mid2 ? r2e + n3 : npR;

  Lanes nw = idle ? s.w : zero;
  nw = (far | L2) ? h : nw;
  nw = quiet ? F >> 3 : nw;
  nw = pix ? s1 + s3 : nw;
  nw = someB ? gh : nw;
  nw = noneB ? ge : nw;
  nw = mid2 ? s1 + s3 : nw;

  Lanes nu = zero;
  nu = pass ? p8 + p4 : nu;
  nu = (far | nearL | nearU | L2) ? e : nu;
  nu = quiet ? F >> 2 : nu;
  nu = pix ? s1 + n3 : nu;
  nu = someB ? ge : nu;
  nu = noneB ? g >> 2 : nu;
  nu = mid2 ? (r1 >> 3) + s1 + s3 : nu;

  Lanes nH = s.H;
  nH = quiet ? ShiftUp4Of(s.H) : nH;
  nH = (pix | someB | mid2) ? (ShiftUp4Of(s.H) | dots) : nH;
  s.H = nH;
  s.pL = npL;
  s.pR = npR;
  s.acc = nacc;
  s.u = nu;
  s.w = nw;

  Lanes out = (pix | midB | mid2) & dots;
  out |= full & 15;
  out |= ~low & far & 8;
  out |= nearU & ((X & 1) != 0 ? Splat(2) : Splat(8));
  const Lanes x3 = (X & 3) != 0;
  const Lanes pos1 = ((up & 8) == 0) & x3 ? Splat(8) : (up & 4) != 0 ? Splat(4) : Splat(2);
  const Lanes pos2 = ((up & 1) == 0) & x3 ? Splat(1) : (up & 2) == 0 ? Splat(2) : Splat(4);
  out |= low & (far | nearL) & pos1;
  out |= L2 & pos2;
  return out;
}

// One pass of the 2880 x 720 kernel. A light block's one
// dot spreads by its sum in eight widths; every entry of the widest reach
// gets its share of the lane's width (zero where the width has none).
template <class Lanes>
[[gnu::always_inline]] inline Lanes QuadWideLanes(LaneLayerOf<Lanes>& s, int32_t* R, const LaneInputOf<Lanes>& in,
                                                const Lanes* shared,
                                                  Lanes up) {
  constexpr int kWidth = LaneCount<Lanes>;
  const Lanes zero = SplatOf<Lanes>(0), dot = SplatOf<Lanes>(kDot);
  const Lanes low = LowerLayerLanes<Lanes>();
  auto pick = [&](Lanes lower, Lanes upper) { return low ? lower : upper; };
  auto Splat = [&](int32_t v) { return v + zero; };
  const Lanes S = in.S, T = in.T, X = in.X;
  auto at = [&](int32_t o) { return LoadOf<Lanes>(R + kWidth * o); };
  auto add_at = [&](int32_t o, Lanes v) { StoreOf(R + kWidth * o, at(o) + v); };
  const Lanes R0 = at(0), R1 = at(1);
  const Lanes F0 = R0 + R1 + s.u + s.w, F = F0 + S;

  const Lanes white = S == 0;
  const Lanes idle = white & (s.K == 0);
  const Lanes full = S == 4080;
  const Lanes light = ~white & (S <= 272);
  const Lanes fired = light & (F > T + (X & 15));
  const Lanes pass = (white & ~idle) | full | (light & ~fired);
  const Lanes four = (S > 272) & ~full;

  s.K = white ? (idle ? s.K : s.K >> 1) : (s.K | 4096) >> 1;

  // Four pixels.
  const Lanes tp = T + 96 + 8 * (X & 31);
  const Lanes bound = 16 * (21 + (X & 15));
  const Lanes over = S > bound;
  const Lanes rule3 = low & over & (S > 2048) & (S <= 2880);
  Lanes thr[4];
  constexpr int32_t kLastBlock[4] = {0x1f, 0x3f, 0x4f, 0xcf};
  constexpr int32_t kOwnPixel[4] = {0x11, 0x22, 0x44, 0x88};
  constexpr int32_t kLastTwo[4] = {0x1ff, 0x3ff, 0x4ff, 0xcff};
  for (int k = 0; k < 4; ++k) {
    const Lanes mask = over ? (rule3 ? Splat(kOwnPixel[k]) : Splat(kLastBlock[k])) : Splat(kLastTwo[k]);
    thr[k] = (s.H & mask) != 0 ? tp : T;
    thr[k] += ((up >> k & 1) != 0) & shared[k];
  }
  Lanes dots = zero;
  auto decide = [&](Lanes v, Lanes t, int k) {
    const Lanes f = v > t;
    dots |= f & (1 << k);
    return f ? v - dot : v;
  };
  const Lanes r0 = decide(R0 + s.u + in.a[0], thr[0], 0);
  const Lanes q0 = r0 >> 2, t = q0 + (q0 >> 1);
  const Lanes r1 = decide(in.a[1] + R1 + (rule3 ? t : r0 >> 1), thr[1], 1);
  const Lanes s1 = r1 >> 2;
  const Lanes r2 = decide(in.a[2] + (rule3 ? t + s1 : q0 + s1) + s.w, thr[2], 2);
  const Lanes q2 = r2 >> 2, r2e = r2 >> 3, r2t = r2 >> 5;
  const Lanes split = ((dots & 4) != 0) & ((X & 2) != 0);
  const Lanes down = split ? r2e + q2 : r2 >> 1, back = split ? r2e + q2 : q2;
  const Lanes b = q2 + r2t, b2 = q2 - r2t;
  const Lanes r3 = decide(in.a[3] + (rule3 ? b + s1 : down + (r1 >> 3)) + q0, thr[3], 3);
  const Lanes s3 = r3 >> 2, n3 = r3 >> 3;

  // The light dot's spread, by width.
  const Lanes a = F - dot, e = a >> 3, h = a >> 4, m = a >> 5, k6 = a >> 6, z = a >> 7;
  const Lanes w1 = fired & (S > 176), w2 = fired & (S >= 113) & (S <= 176), w3 = fired & (S >= 81) & (S < 113),
              w4 = fired & (S >= 65) & (S < 81), w5 = fired & (S >= 49) & (S < 65), w6 = fired & (S >= 33) & (S < 49),
              w7 = fired & (S >= 17) & (S < 33), w8 = fired & (S < 17);
  const Lanes mk = m + k6, em = (e + m) >> 2;
  // The pass-on of the layer's own form.
  const Lanes Fp = light ? F : F0;
  const Lanes pv = (Fp >> 3) + (Fp >> 4);
  // Most blocks of a stretch fire in no lane, or pass on in none: the
  // entries are left alone then.
  if (Any(pass)) {
    add_at(-4, low & pass & pv);
    add_at(-3, ~low & pass & (Fp >> 2));
    add_at(4, pass & pick(pv, Fp >> 2));
  }
  if (Any(fired)) {
    add_at(-17, w8 & m);
    add_at(-15, (w7 | w8) & m);
    add_at(-13, ((w6 | w7 | w8) & m));
    add_at(-11, (w5 & ((h + k6) >> 1)) | ((w6 | w7) & mk) | (w8 & em));
    add_at(-9, (w4 & (h - k6)) | (w5 & (h - k6)) | ((w6 | w7) & mk) | (w8 & em));
    add_at(-7, (w3 & m) | (w4 & (h - z)) | (w5 & (h - k6)) | ((w6 | w7 | w8) & mk));
    add_at(-5, (w2 & m) | (w3 & (h - k6)) | (w4 & h) | (w5 & (h - z)) | ((w6 | w7 | w8) & mk));
    add_at(-3, ((w1 | w2 | w3 | w5) & h) | (w4 & (h + z)) | ((w6 | w7 | w8) & mk));
    add_at(4, (w1 & (h + e - m)) | (w2 & (m + e)) | (w3 & (k6 + e)) | ((w4 | w5) & (h + m)) | (w6 & (h + k6)) |
                  ((w7 | w8) & h));
    add_at(6, ((w1 | w2) & e) | (w3 & (e - k6)) | (w4 & (h + m)) | (w5 & (h + k6 + z)) | (w6 & (h + k6)) |
                  ((w7 | w8) & h));
    add_at(8, (w2 & h) | ((w3 | w4 | w5) & (h + k6)) | (w6 & h) | ((w7 | w8) & mk));
    add_at(10, ((w4 | w5 | w6) & h) | (w7 & mk) | (w8 & em));
    add_at(12, (w5 & (h - z)) | ((w6 | w7) & mk) | (w8 & em));
    add_at(14, (w6 | w7 | w8) & m);
    add_at(16, (w7 | w8) & m);
    add_at(18, w8 & m);
  }

  const Lanes pL = s.pL, pR = s.pR, acc = s.acc;
  // The ways with four decisions first; the light ways (the ways are
  // apart) only where a lane takes them.
  Lanes e2 = pL;
  Lanes e1 = four ? pR + (rule3 ? b2 : back) : pR;
  Lanes npL = four ? (rule3 ? acc + b + n3 : acc + r2e + s3) : acc;
  Lanes nacc = four ? (rule3 ? s3 : n3) : zero;
  Lanes npR = idle ? pR : zero;
  npR = four ? (rule3 ? b2 + s3 : r2e + n3) : npR;
  Lanes nw = idle ? s.w : zero;
  const Lanes w4p = s1 + s3;
  nw = four ? w4p : nw;
  Lanes nu = four ? (rule3 ? s1 + n3 : (r1 >> 3) + w4p) : zero;
  if (Any(pass)) {
    e2 = low & pass ? pL + pv : e2;
    e1 = ~low & pass ? pR + (Fp >> 3) : e1;
    npL = pass ? acc + (Fp >> 3) : npL;
    nacc = pass ? Fp >> 3 : nacc;
    nu = pass ? pick(pv, Fp >> 3) : nu;
  }
  if (Any(fired)) {
    // The light dot's running values, by width.
    Lanes lback = h, lleft = h, lu = h, lpr = h, ln = h;
    lback = w1 ? e - m : w2 ? h + m : w3 ? h + k6 : lback;
    lleft = w1 ? e : w2 ? h + k6 : w3 ? h + m : w4 ? h + k6 : lleft;
    lu = w1 ? e : w2 ? k6 + e : w3 ? e : w4 ? e - k6 : lu;
    lpr = w1 ? e - m : (w2 | w3) ? h + k6 : w8 ? h - k6 : lpr;
    ln = w1 ? e : (w2 | w3) ? h + k6 : ln;
    e1 = fired ? pR + lback : e1;
    npL = fired ? acc + lleft : npL;
    nacc = fired ? ln : nacc;
    npR = fired ? lpr : npR;
    nw = fired ? lpr : nw;
    nu = fired ? lu : nu;
  }
  StoreOf(R - 2 * kWidth, e2);
  StoreOf(R - kWidth, e1);

  s.H = four ? (ShiftUp4Of(s.H) | dots) : s.H;
  s.pL = npL;
  s.pR = npR;
  s.acc = nacc;
  s.u = nu;
  s.w = nw;

  Lanes out = four & dots;
  out |= full & 15;
  const Lanes x1 = (X & 1) != 0, x2 = (X & 2) != 0;
  const Lanes pos =
      x1 ? ((x2 | ((up & 2) != 0)) ? Splat(8) : Splat(2)) : ((x2 | ((up & 1) != 0)) ? Splat(4) : Splat(1));
  out |= fired & pick(pos, Splat(2));
  return out;
}

// The lane forms of the kernels, by kernel.
template <class Kernel>
struct LaneKernel;
template <>
struct LaneKernel<EqualKernel> {
  static constexpr int32_t kReach = kEqualReach;
  [[gnu::always_inline]] static PairLanes RunPair(LaneLayerOf<PairLanes>& s, int32_t* R,
                                                  const LaneInputOf<PairLanes>& in, const PairLanes* shared,
                                                  PairLanes up) {
    return EqualLanes<PairLanes>(s, R, in, shared, up);
  }
};
template <>
struct LaneKernel<TallKernel> {
  static constexpr int32_t kReach = kEqualReach;
  [[gnu::always_inline]] static PairLanes RunPair(LaneLayerOf<PairLanes>& s, int32_t* R, const LaneInputOf<PairLanes>& in,
                           const PairLanes* shared, PairLanes up) {
    return TallLanes<PairLanes>(s, R, in, shared, up);
  }
};

template <>
struct LaneKernel<WideKernel> {
  static constexpr int32_t kReach = kEqualReach;
  [[gnu::always_inline]] static PairLanes RunPair(LaneLayerOf<PairLanes>& s, int32_t* R,
                                                  const LaneInputOf<PairLanes>& in, const PairLanes* shared,
                                                  PairLanes up) {
    return WideLanes<PairLanes>(s, R, in, shared, up);
  }
};

template <>
struct LaneKernel<QuadWideKernel> {
  static constexpr int32_t kReach = kQuadReach;
  [[gnu::always_inline]] static PairLanes RunPair(LaneLayerOf<PairLanes>& s, int32_t* R,
                                                  const LaneInputOf<PairLanes>& in, const PairLanes* shared,
                                                  PairLanes up) {
    return QuadWideLanes<PairLanes>(s, R, in, shared, up);
  }
};

// Eight rows of eight words turned into eight columns.
inline void Transpose8(__m256i v[8]) {
  __m256i t[8], u[8];
  for (int k = 0; k < 4; ++k) {
    t[2 * k] = _mm256_unpacklo_epi32(v[2 * k], v[2 * k + 1]);
    t[2 * k + 1] = _mm256_unpackhi_epi32(v[2 * k], v[2 * k + 1]);
  }
  for (int k = 0; k < 2; ++k) {
    u[4 * k] = _mm256_unpacklo_epi64(t[4 * k], t[4 * k + 2]);
    u[4 * k + 1] = _mm256_unpackhi_epi64(t[4 * k], t[4 * k + 2]);
    u[4 * k + 2] = _mm256_unpacklo_epi64(t[4 * k + 1], t[4 * k + 3]);
    u[4 * k + 3] = _mm256_unpackhi_epi64(t[4 * k + 1], t[4 * k + 3]);
  }
  for (int k = 0; k < 4; ++k) {
    v[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
    v[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
  }
}

// A block's code pair bytes for the six inks from the two layers' dots
// (bits 0-3: upper left, upper right, lower left, lower right): a 16-entry
// lookup per layer, the two ORed.
constexpr auto kUpperCodeBits = [] {
  std::array<uint8_t, 16> t{};
  for (uint32_t x = 0; x < 16; ++x) t[x] = static_cast<uint8_t>((x & 1) << 3 | (x & 2) | (x & 4) << 5 | (x & 8) << 2);
  return t;
}();
constexpr auto kLowerCodeBits = [] {
  std::array<uint8_t, 16> t{};
  for (uint32_t y = 0; y < 16; ++y) t[y] = static_cast<uint8_t>((y & 1) << 2 | (y & 2) >> 1 | (y & 4) << 4 | (y & 8) << 1);
  return t;
}();

inline void StoreCodes(uint8_t out[8], Lanes high, Lanes low) {
  const __m256i upper = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kUpperCodeBits.data())));
  const __m256i lower = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kLowerCodeBits.data())));
  const __m256i h = reinterpret_cast<__m256i>(high & 15), l = reinterpret_cast<__m256i>(low & 15);
  const __m256i code = _mm256_or_si256(_mm256_shuffle_epi8(upper, h), _mm256_shuffle_epi8(lower, l));
    // The zero-masked forms: GCC warns on the plain ones' undefined source.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm256_maskz_cvtepi32_epi8(0xFF, code));
}

// Packs the chunk's first `blocks` blocks (a multiple of eight, none of them
// a single column) into the planes, sixteen pixels of each ink and line at a
// time. The codes of eight blocks are regrouped by ink, last block first in
// each word, so that taking every low (upper line) or high (lower line)
// nibble gives the sixteen pixels in output order.
void PackLaneGroups(const Chunk& ch, int32_t blocks, uint64_t words[2][6], uint8_t* dst[2][6], int pos) {
  alignas(64) static constexpr auto kByInk = [] {
    std::array<uint8_t, 64> t{};
    for (int i = 0; i < 8; ++i) {
      for (int m = 0; m < 8; ++m) t[8 * i + m] = static_cast<uint8_t>(8 * (7 - m) + i);
    }
    return t;
  }();
  const __m512i by_ink = _mm512_load_si512(kByInk.data());
  const int shift = 32 - 2 * pos;
  for (int32_t j = 0; j < blocks; j += 8) {
    alignas(64) uint64_t ink[8];
    _mm512_store_si512(ink, _mm512_maskz_permutexvar_epi8(~__mmask64{0}, by_ink, _mm512_load_si512(ch.laneCodes[j])));
    for (int i = 0; i < 6; ++i) {
      const int plane = kPlaneOfInk[i];
      words[0][plane] |= _pext_u64(ink[i], 0x0F0F0F0F0F0F0F0Full) << shift;
      words[1][plane] |= _pext_u64(ink[i], 0xF0F0F0F0F0F0F0F0ull) << shift;
    }
    for (int l = 0; l < 2; ++l) {
      for (int p = 0; p < 6; ++p) {
        const uint32_t v = __builtin_bswap32(static_cast<uint32_t>(words[l][p] >> 32));
        __builtin_memcpy(dst[l][p], &v, 4);
        dst[l][p] += 4;
        words[l][p] <<= 32;
      }
    }
  }
}

// The pair form of the lane loop: the lower layer of block j - 1 and the
// upper layer of block j side by side in one vector of sixteen lanes, so
// that one pass of the kernel's code works a block's two layers, and the
// lower layer's wait for the upper one's dots is a pass, not the chain of
// decisions within one. The rows go in the same pairs: entry x holds the
// lower layer's column x in lanes 0-7 and the upper layer's column x + 2 in
// lanes 8-15, so that both halves find their block's entries at the same
// offsets. The first pass has only an upper layer's block and the last only
// a lower one's; there the other half's rows and values are put back.
template <class Kernel>
void RunLanePairs(Layer layers[6][2], const LaneTables& t, Chunk& ch, int32_t c0, int32_t n) {
  constexpr int32_t kReach = LaneKernel<Kernel>::kReach;
  typedef PairLanes V;
  // The levels of block b at levels[b + 1] (eight bytes a pixel, the last
  // two 0), none before the first block and after the last; then each pass's
  // codes, sixteen bytes a pixel: bytes 0-7 the lower layer's block j - 1,
  // bytes 8-15 the upper layer's block j.
  alignas(64) uint8_t levels[kChunkBlocks + 2][4][8];
  alignas(64) uint8_t amounts[kChunkBlocks + 1][4][16];
  alignas(64) uint8_t shares[kChunkBlocks + 1][4][16];
  __builtin_memset(levels, 0, sizeof levels[0] * static_cast<size_t>(n + 2));
  for (int32_t b = 0; b < n; ++b) {
    for (int k = 0; k < 4; ++k) __builtin_memcpy(levels[b + 1][k], ch.levels[b][k], 6);
  }
  {
    __m512i upper[4], lower[4], shared[4];
    for (int q = 0; q < 4; ++q) {
      upper[q] = _mm512_load_si512(t.code[0] + 64 * q);
      lower[q] = _mm512_load_si512(t.code[1] + 64 * q);
      shared[q] = _mm512_load_si512(t.code[2] + 64 * q);
    }
    const __mmask64 upper_bytes = 0xFF00FF00FF00FF00ull;
    // Pass j's pixels from blocks j - 1 and j, pixel by pixel.
    const __m512i by_pixel = _mm512_set_epi64(7, 3, 6, 2, 5, 1, 4, 0);
    for (int32_t j = 0; j <= n; ++j) {
      const __m512i index = _mm512_maskz_permutexvar_epi64(0xFF, by_pixel, _mm512_loadu_si512(levels[j]));
      _mm512_store_si512(amounts[j], _mm512_mask_blend_epi8(upper_bytes, LookUp(lower, index), LookUp(upper, index)));
      _mm512_store_si512(shares[j], LookUp(shared, index));
    }
  }
  // Columns c0 - reach .. c0 + 2n + reach of the twelve rows; entry x at
  // rows[x + 2], so that the upper layer's first two columns have a place.
  const int32_t first = c0 - kReach, count = 2 * n + 2 * kReach;
  alignas(64) int32_t rows[kLaneColumns + 2][16];
  auto slot = [&](int l, int32_t x) { return l == 1 ? rows[x + 2] : rows[x] + 8; };
  const int32_t whole = count / 8 * 8;
  for (int l = 0; l < 2; ++l) {
    for (int32_t x = 0; x < whole; x += 8) {
      __m256i v[8];
      for (int i = 0; i < 6; ++i) v[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(layers[i][l].R + first + x));
      v[6] = v[7] = _mm256_setzero_si256();
      Transpose8(v);
      for (int m = 0; m < 8; ++m) _mm256_store_si256(reinterpret_cast<__m256i*>(slot(l, x + m)), v[m]);
    }
    for (int32_t x = whole; x < count; ++x) {
      int32_t* d = slot(l, x);
      for (int i = 0; i < 6; ++i) d[i] = layers[i][l].R[first + x];
      d[6] = d[7] = 0;
    }
  }
  // The halves no column fills.
  for (int m = 0; m < 2; ++m) {
    __builtin_memset(rows[m], 0, 8 * sizeof(int32_t));
    __builtin_memset(rows[count + m] + 8, 0, 8 * sizeof(int32_t));
  }
  alignas(64) int32_t values[7][16] = {};
  for (int i = 0; i < 6; ++i) {
    for (int l = 0; l < 2; ++l) {
      const Layer& d = layers[i][l];
      const int lane = l == 1 ? i : 8 + i;
      values[0][lane] = d.u;
      values[1][lane] = d.w;
      values[2][lane] = d.pL;
      values[3][lane] = d.pR;
      values[4][lane] = d.acc;
      values[5][lane] = static_cast<int32_t>(d.H);
      values[6][lane] = d.K;
    }
  }
  LaneLayerOf<V> s{LoadOf<V>(values[0]), LoadOf<V>(values[1]), LoadOf<V>(values[2]), LoadOf<V>(values[3]),
                   LoadOf<V>(values[4]), LoadOf<V>(values[5]), LoadOf<V>(values[6])};
  // (The zero-masked forms of the intrinsics: GCC warns on the plain ones'
  // undefined source.)
  auto widen = [&](const uint8_t* p) {
    return reinterpret_cast<V>(_mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(p))))
           << 2;
  };
  V last{};  // the previous pass's dots
  for (int32_t j = 0; j <= n; ++j) {
    int32_t* R = rows[2 + kReach + 2 * (j - 1)];
    LaneInputOf<V> in;
    V shared[4];
    for (int k = 0; k < 4; ++k) {
      in.a[k] = widen(amounts[j][k]);
      shared[k] = widen(shares[j][k]);
    }
    in.S = in.a[0] + in.a[1] + in.a[2] + in.a[3];
    in.T = reinterpret_cast<V>(_mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF,
                                                           reinterpret_cast<__m512i>(in.S >> 4), t.threshold, 4));
    // The upper layer's dots of block j - 1, for the lower layer's lanes.
    const V up = reinterpret_cast<V>(
        _mm512_maskz_shuffle_i64x2(0x0F, reinterpret_cast<__m512i>(last), reinterpret_cast<__m512i>(last), 0x0E));
    const bool edge = j == 0 || j == n;
    alignas(64) int32_t saved[2 * kReach + 1][16];
    const LaneLayerOf<V> before = s;
    if (!edge) {
      // The lower layer's reservoirs of block j - 1 lie just before the
      // upper layer's of block j.
      in.X = LoadOf<V>(reinterpret_cast<const int32_t*>(ch.laneX[j - 1][1]));
    } else {
      alignas(64) int32_t x[16] = {};
      if (j > 0) __builtin_memcpy(x, ch.laneX[j - 1][1], sizeof ch.laneX[j - 1][1]);
      if (j < n) __builtin_memcpy(x + 8, ch.laneX[j][0], sizeof ch.laneX[j][0]);
      in.X = LoadOf<V>(x);
      __builtin_memcpy(saved, R - 16 * kReach, sizeof saved);
    }
    const V out = LaneKernel<Kernel>::RunPair(s, R, in, shared, up);
    if (edge) {
      const __mmask16 keep = j == 0 ? 0x00FF : 0xFF00;
      for (int e = 0; e <= 2 * kReach; ++e) {
        _mm512_mask_storeu_epi32(R + 16 * (e - kReach), keep, _mm512_load_si512(saved[e]));
      }
      auto back = [&](V& now, V old) {
        now = reinterpret_cast<V>(
            _mm512_mask_blend_epi32(keep, reinterpret_cast<__m512i>(now), reinterpret_cast<__m512i>(old)));
      };
      back(s.u, before.u);
      back(s.w, before.w);
      back(s.pL, before.pL);
      back(s.pR, before.pR);
      back(s.acc, before.acc);
      back(s.H, before.H);
      back(s.K, before.K);
    }
    if (j > 0) {
      Lanes high, low;
      __builtin_memcpy(&high, reinterpret_cast<const int32_t*>(&last) + 8, sizeof high);
      __builtin_memcpy(&low, &out, sizeof low);
      StoreCodes(ch.laneCodes[j - 1], high, low);
    }
    last = out;
  }
  for (int l = 0; l < 2; ++l) {
    for (int32_t x = 0; x < whole; x += 8) {
      __m256i v[8];
      for (int m = 0; m < 8; ++m) v[m] = _mm256_load_si256(reinterpret_cast<const __m256i*>(slot(l, x + m)));
      Transpose8(v);
      for (int i = 0; i < 6; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(layers[i][l].R + first + x), v[i]);
    }
    for (int32_t x = whole; x < count; ++x) {
      const int32_t* d = slot(l, x);
      for (int i = 0; i < 6; ++i) layers[i][l].R[first + x] = d[i];
    }
  }
  StoreOf(values[0], s.u);
  StoreOf(values[1], s.w);
  StoreOf(values[2], s.pL);
  StoreOf(values[3], s.pR);
  StoreOf(values[4], s.acc);
  StoreOf(values[5], s.H);
  StoreOf(values[6], s.K);
  for (int i = 0; i < 6; ++i) {
    for (int l = 0; l < 2; ++l) {
      Layer& d = layers[i][l];
      const int lane = l == 1 ? i : 8 + i;
      d.u = values[0][lane];
      d.w = values[1][lane];
      d.pL = values[2][lane];
      d.pR = values[3][lane];
      d.acc = values[4][lane];
      d.H = static_cast<uint32_t>(values[5][lane]);
      d.K = values[6][lane];
    }
  }
}

#pragma GCC pop_options

#else

bool Mode7LanesUsable() { return false; }
struct LaneTables {};
template <class Kernel>
void RunLanePairs(Layer[6][2], const LaneTables&, Chunk&, int32_t, int32_t) {}
void PackLaneGroups(const Chunk&, int32_t, uint64_t[2][6], uint8_t*[2][6], int) {}

#endif

// The fast frame's grid lookup: Node's, from the tables themselves.
struct GridNodes {
  const GridStep* steps;
  const uint8_t* grid[2];

  const uint8_t* Of(const uint8_t* px, uint8_t selector, uint32_t g) const {
    int32_t idx[3];
    for (int b = 0; b < 3; ++b) {
      const GridStep& st = steps[px[b]];
      idx[b] = st.cell + (g >= st.weight ? 1 : 0);
    }
    return (selector == 1 ? grid[0] : grid[1]) + 6 * ((static_cast<ptrdiff_t>(idx[2]) * 64 + idx[1]) * 64 + idx[0]);
  }
};

// Close without a jump.
inline bool Near(int a, int b) { return static_cast<unsigned>(a - b + 23) <= 46u; }

template <class Kernel>
void RunBlocksFast(HalftoneObject& h, const KernelCall& call) {
  const int32_t x0 = call.x0, end = call.x0 + call.width;
  const int bytes = SixInkPixelBytes(h.setup.pixelKind);
  const int32_t replication = h.setup.replication;
  const int16_t* thresholds = h.levels->sixInkThreshold;
  const uint16_t(*codes)[4] = h.levels->sixInkCodes[0];

  Layer layers[6][2];
  for (int i = 0; i < 6; ++i) {
    for (int l = 0; l < 2; ++l) layers[i][l] = Layer{RowOf(h, 2 * i + l), 0, 0, 0, 0, 0, 0, Kernel::kCounterStart};
  }

  uint64_t words[2][6];
  uint8_t* dst[2][6];
  const int phase = call.bitPhase;
  const uint64_t keep = phase ? ~uint64_t{0} << (64 - 2 * phase) : 0;
  for (int l = 0; l < 2; ++l) {
    for (int p = 0; p < 6; ++p) {
      dst[l][p] = call.out.p[l][p];
      words[l][p] = phase ? (uint64_t{dst[l][p][0]} << 56) & keep : 0;
    }
  }
  int pos = phase;

  // The three amounts of each level; 256 words against a line's thousands
  // of ink blocks.
  FastTables tables;
  for (int v = 0; v < 256; ++v) tables.amounts[v] = PackAmounts(codes[2 * v]);
  tables.thresholds = thresholds;
  bool lanes = kHasLanes<Kernel> && Mode7LanesUsable();
  LaneTables lane_tables;
#ifdef MORDAVIN_MODE7_LANES
  if (lanes) {
    for (int v = 0; v < 256; ++v) {
      for (int c = 0; c < 3; ++c) lane_tables.code[c][v] = static_cast<uint8_t>(codes[2 * v][c == 0 ? 1 : c == 1 ? 0 : 2]);
      if (codes[2 * v][0] > 255 || codes[2 * v][1] > 255 || codes[2 * v][2] > 255) lanes = false;
      lane_tables.threshold[v] = thresholds[v];
    }
  }
#endif

  Chunk chunk;
  for (int32_t j = 0; j < kChunkBlocks; ++j) {
    for (int l = 0; l < 2; ++l) chunk.laneX[j][l][6] = chunk.laneX[j][l][7] = 0;
  }
  // The grid and its steps, apart from the object: the chunk's stores
  // cannot change them, so they stay in registers.
  const GridNodes nodes{h.levels->gridStep, {h.grid[0], h.grid[1]}};
  RandomRun random;
  uint32_t X = 0;
  const int32_t blocks = (call.width + 1) / 2;
  for (int32_t b0 = 0; b0 < blocks; b0 += kChunkBlocks) {
    const int32_t n = blocks - b0 < kChunkBlocks ? blocks - b0 : kChunkBlocks;
    const int32_t c0 = x0 + 2 * b0;
    for (int32_t j = 0; j < n; ++j) {
      const int32_t b = b0 + j, c = c0 + 2 * j;
      const bool single = c + 1 >= end;
      Pixel px[4];
      Fetch(call.colour[0], call.selector[0], b, replication, bytes, single, px);
      Fetch(call.colour[1], call.selector[1], b, replication, bytes, single, px + 2);
      const uint8_t* ink[4];
      if (bytes == 6) {
        for (int k = 0; k < 4; ++k) ink[k] = px[k].p;
      } else {
        const uint32_t g = static_cast<uint32_t>(random.Next()) & 0xFE;
        // All nine tests at once and one jump: whether a block is flat is
        // close to a coin toss on noisy pictures.
        unsigned flat = 1;
        for (int byte = 0; byte < 3; ++byte) {
          const int ul = px[0].p[byte], ur = px[1].p[byte], ll = px[2].p[byte], lr = px[3].p[byte];
          flat &= unsigned{Near(ur, ul)} & unsigned{Near(ul, lr)} & unsigned{Near(ur, ll)};
        }
        if (flat) {
          uint8_t mean[3];
          for (int byte = 0; byte < 3; ++byte) {
            mean[byte] = static_cast<uint8_t>(
                (px[0].p[byte] + px[1].p[byte] + px[2].p[byte] + px[3].p[byte]) >> 2);
          }
          ink[0] = ink[1] = ink[2] = ink[3] = nodes.Of(mean, px[0].selector, g);
        } else {
          for (int k = 0; k < 4; ++k) ink[k] = nodes.Of(px[k].p, px[k].selector, g);
        }
      }
      for (int k = 0; k < 4; ++k) chunk.levels[j][k] = ink[k];
      if (lanes) {
        for (int i = 0; i < 6; ++i) {
          X = random.Refill(X >> 4);
          chunk.laneX[j][0][i] = X;
          X = random.Refill(X >> 4);
          chunk.laneX[j][1][i] = X;
        }
      } else {
        for (int i = 0; i < 6; ++i) {
          X = random.Refill(X >> 4);
          chunk.X[i][0][j] = X;
          X = random.Refill(X >> 4);
          chunk.X[i][1][j] = X;
        }
      }
    }
    if constexpr (kHasLanes<Kernel>) {
      if (lanes) RunLanePairs<Kernel>(layers, lane_tables, chunk, c0, n);
    }
    if (!lanes) {
      for (int i = 0; i < 6; ++i) RunInk<Kernel>(layers[i], tables, chunk, c0, n, i);
    }
    // The lane form's blocks in whole groups of eight, the call's single
    // last column excepted, sixteen pixels at a time; the rest one by one.
    int32_t packed = 0;
    if (lanes) {
      const int32_t pairs = (end - c0) / 2 < n ? (end - c0) / 2 : n;
      packed = pairs / 8 * 8;
      PackLaneGroups(chunk, packed, words, dst, pos);
    }
    for (int32_t j = packed; j < n; ++j) {
      const bool single = c0 + 2 * j + 1 >= end;
      const int shift = 62 - 2 * pos;
      const uint32_t keep_right = single ? ~3u : ~0u;
      for (int i = 0; i < 6; ++i) {
        const int plane = kPlaneOfInk[i];
        uint32_t top, bottom;
        if (lanes) {
          top = chunk.laneCodes[j][i] & 15u;
          bottom = chunk.laneCodes[j][i] >> 4;
        } else {
          const uint32_t high = chunk.dots[i][0][j], low = chunk.dots[i][1][j];
          top = kCodePair[(high & 3) | (low & 3) << 2];
          bottom = kCodePair[(high >> 2 & 3) | (low >> 2 & 3) << 2];
        }
        words[0][plane] |= uint64_t{top & keep_right} << (shift - 2);
        words[1][plane] |= uint64_t{bottom & keep_right} << (shift - 2);
      }
      pos += single ? 1 : 2;
      if (pos >= 16) {
        for (int l = 0; l < 2; ++l) {
          for (int p = 0; p < 6; ++p) {
            uint8_t* d = dst[l][p];
            const uint64_t v = words[l][p];
            d[0] = static_cast<uint8_t>(v >> 56);
            d[1] = static_cast<uint8_t>(v >> 48);
            d[2] = static_cast<uint8_t>(v >> 40);
            d[3] = static_cast<uint8_t>(v >> 32);
            dst[l][p] = d + 4;
            words[l][p] = v << 32;
          }
        }
        pos -= 16;
      }
    }
  }
  for (int i = 0; i < 6; ++i) {
    for (int l = 0; l < 2; ++l) {
      Layer& s = layers[i][l];
      s.R[end - 2] = s.pL;
      s.R[end - 1] = s.pR;
    }
  }
  if (pos != 0) {
    const int n = (pos + 3) / 4;
    for (int l = 0; l < 2; ++l) {
      for (int p = 0; p < 6; ++p) {
        for (int k = 0; k < n; ++k) dst[l][p][k] = static_cast<uint8_t>(words[l][p] >> (56 - 8 * k));
      }
    }
  }
}

// Checks, row upkeep and the blocks. `tail`: the driver's odd last dot,
// whose second (white) column may lie just past the object's width.
int32_t RunKernel(HalftoneObject& h, SixInkKernel kernel, const KernelCall& call, int32_t lines, bool tail) {
  if (call.colour[0] == nullptr || call.colour[1] == nullptr || call.selector[0] == nullptr ||
      call.selector[1] == nullptr) {
    return 514;
  }
  for (int l = 0; l < 2; ++l) {
    for (int p = 0; p < 6; ++p) {
      if (call.out.p[l][p] == nullptr) return 515;
    }
  }
  const int64_t end = int64_t{call.x0} + call.width;
  if (call.x0 < 0 || call.width < 0 || end > HalftoneWidth(h) + (tail ? 1 : 0)) return 518;
  if (h.setup.bitsPerDot != 2) return 522;
  if (lines != 2) return 520;
  if (call.bitPhase < 0 || call.bitPhase > 3) return 518;
  KeepRows(h, call.line, call.x0, static_cast<int32_t>(end));
  if (call.width == 0) return 0;
  // The plain frame is the reference the fast one must equal.
  const bool plain = h.referenceSpreads;
  switch (kernel) {
    case SixInkKernel::kEqual: (plain ? RunBlocks<EqualKernel> : RunBlocksFast<EqualKernel>)(h, call); break;
    case SixInkKernel::kTall: (plain ? RunBlocks<TallKernel> : RunBlocksFast<TallKernel>)(h, call); break;
    case SixInkKernel::kWide: (plain ? RunBlocks<WideKernel> : RunBlocksFast<WideKernel>)(h, call); break;
    case SixInkKernel::kQuadWide:
      (plain ? RunBlocks<QuadWideKernel> : RunBlocksFast<QuadWideKernel>)(h, call);
      break;
  }
  return 0;
}

// Copies a line's first `pixels` input pixels `times` times each.
// A line of `width` dots with every input pixel copied `times` times ahead of
// the kernel's own replication. The input holds width / ((replication + 1) x
// times) whole pixels; the dots past them (a width that is no multiple)
// repeat the last one rather than whatever the line held before.
const uint8_t* PreReplicate(const uint8_t* in, uint8_t* out, int32_t width, int32_t replication, int32_t times,
                            int bytes) {
  const int32_t positions = (width + replication) / (replication + 1);
  const int32_t pixels = std::max<int32_t>(1, width / ((replication + 1) * times));
  for (int32_t i = 0; i < positions; ++i) {
    const int32_t from = std::min(i / times, pixels - 1);
    std::memcpy(out + static_cast<ptrdiff_t>(i) * bytes, in + static_cast<ptrdiff_t>(from) * bytes, bytes);
  }
  return out;
}

}  // namespace

void UseSixInkTwoBitLanes(bool on) { mode7_lanes_wanted = on; }

int32_t ChooseSixInkTwoBitKernel(int32_t x, int32_t y, SixInkKernel* kernel) {
  const int64_t X = x, Y = y;
  if (X == 2 * Y) {
    *kernel = SixInkKernel::kWide;
  } else if (x == 2880 && y == 720) {
    *kernel = SixInkKernel::kQuadWide;
  } else if (x == y) {
    *kernel = SixInkKernel::kEqual;
  } else if (2 * X == Y) {
    *kernel = SixInkKernel::kTall;
  } else {
    return 512;
  }
  return 0;
}

int32_t SixInkKernelCall(HalftoneObject& h, SixInkKernel kernel, const uint8_t* const inputs[4],
                         uint8_t* const outputs[2], int32_t stride, int32_t bit_phase, int32_t width, int32_t x_offset,
                         int32_t lines, int32_t line) {
  if (inputs == nullptr) return 514;
  KernelCall call{};
  for (int l = 0; l < 2; ++l) {
    call.colour[l] = inputs[l];
    call.selector[l] = inputs[2 + l];
    uint8_t* line = outputs == nullptr ? nullptr : outputs[l];
    for (int p = 0; p < 6; ++p) call.out.p[l][p] = line == nullptr ? nullptr : line + static_cast<ptrdiff_t>(p) * stride;
  }
  call.bitPhase = bit_phase;
  call.width = width;
  call.x0 = x_offset;
  call.line = line;
  return RunKernel(h, kernel, call, lines, false);
}

int32_t SixInkTwoBit(HalftoneObject& h, const HalftoneLines& l) {
  const int32_t W = HalftoneWidth(h);
  if (int64_t{l.xOffset} + l.width > W) return 518;
  if (l.lineCount != 1 && l.lineCount != 2) return 512;
  SixInkKernel kernel;
  if (const int32_t s = ChooseSixInkTwoBitKernel(h.setup.xDpi, h.setup.yDpi, &kernel); s != 0) return s;
  const int bytes = SixInkPixelBytes(h.setup.pixelKind);
  const bool two = l.lineCount == 2;
  KernelCall call{};
  for (int i = 0; i < 2; ++i) {
    const uint8_t* colour = i == 0 || two ? l.inputs[i] : h.whiteLine;
    if (h.preReplication != 1 && (i == 0 || two)) {
      colour = PreReplicate(colour, h.colourPre[i], l.width, h.setup.replication, h.preReplication, bytes);
    }
    call.colour[i] = colour;
    const uint8_t* selector = h.defaultSelectorLine;
    if (h.lutCount == 2 && (i == 0 || two)) {
      selector = l.inputs[2 + i];
      // A page with two records names the record of every pixel.
      if (selector == nullptr) return 514;
      if (h.preReplication != 1) {
        selector = PreReplicate(selector, h.selectorPre[i], l.width, h.setup.replication, h.preReplication, 1);
      }
    }
    call.selector[i] = selector;
    for (int p = 0; p < 6; ++p) {
      call.out.p[i][p] = i == 0 || two ? l.outputs[i] + static_cast<ptrdiff_t>(p) * l.planeStride
                                       : h.scratchLine + static_cast<ptrdiff_t>(p) * h.scratchPitch;
    }
  }
  call.bitPhase = l.bitPhase;
  call.line = l.line;
  const int32_t m = l.width & ~1;
  if (m > 0) {
    call.width = m;
    call.x0 = l.xOffset;
    if (const int32_t s = RunKernel(h, kernel, call, 2, false); s != 0) return s;
  }
  if (l.width == m) return 0;
  if (h.setup.replication > 0) return 512;
  // The odd last dot: its pixel and a white one, through the kernel on their
  // own, then merged into the planes. Only the pixels that are there are read.
  const bool paired = h.setup.replication == -1;
  const int per_dot = paired && bytes == 3 ? 2 : 1;
  const int32_t first = paired && bytes == 6 ? m / 2 : m * per_dot;
  const uint8_t white = bytes == 6 ? 0 : 255;
  uint8_t tail_in[2][24];
  uint8_t tail_sel[2][4];
  uint8_t tail_out[2][6] = {};
  KernelCall t{};
  for (int i = 0; i < 2; ++i) {
    std::memset(tail_in[i], white, sizeof tail_in[i]);
    std::memset(tail_sel[i], 1, sizeof tail_sel[i]);
    const size_t n = static_cast<size_t>(bytes) * per_dot;
    std::memcpy(tail_in[i], call.colour[i] + static_cast<ptrdiff_t>(first) * bytes, n);
    for (int k = 0; k < per_dot; ++k) tail_sel[i][k] = call.selector[i][first + k];
    t.colour[i] = tail_in[i];
    t.selector[i] = tail_sel[i];
    for (int p = 0; p < 6; ++p) t.out.p[i][p] = tail_out[i] + p;
  }
  t.bitPhase = 0;
  t.width = 2;
  t.x0 = l.xOffset + m;
  t.line = l.line;
  if (const int32_t s = RunKernel(h, kernel, t, 2, true); s != 0) return s;
  const int32_t q = m + l.bitPhase;
  for (int i = 0; i < 2; ++i) {
    for (int p = 0; p < 6; ++p) {
      uint8_t* d = call.out.p[i][p] + q / 4;
      if (q % 4 == 0) {
        *d = tail_out[i][p];
      } else {
        *d = static_cast<uint8_t>(*d | (tail_out[i][p] >> 6) << (6 - 2 * (q % 4)));
      }
    }
  }
  return 0;
}

}  // namespace mordavin
