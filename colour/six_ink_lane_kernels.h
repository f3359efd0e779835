// The six-ink two-bit engine's layer rules with the six inks in vector
// lanes, one form per kernel, and whether the processor takes them.
// Part of six_ink_engine.cpp: included there once, inside its translation unit.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "processor_forms.h"
#include "six_ink_chunk.h"
#include "six_ink_layers_wide.h"

// The kernels' lane form is built for 64-bit x86 outside Windows only (the
// Windows compilers do not keep the stack aligned for spilled vectors) and
// used on processors with AVX-512 (VL, BW, VBMI) and BMI2, chosen at run time
// (kSixInkTwoBitLanesForm). It is written with GCC's target pragma and
// vector conditionals, which clang (the fuzzing build) does not take: there
// the scalar frame runs.
#ifdef MORDAVIN_MODE7_LANES
#include <immintrin.h>
#endif

namespace mordavin {
namespace {

bool mode7_lanes_wanted = true;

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
  static const bool have = cpu_forms::Takes(kSixInkTwoBitLanesForm);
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

#pragma GCC pop_options

#else

bool Mode7LanesUsable() { return false; }
struct LaneTables {};

#endif

}  // namespace
}  // namespace mordavin
