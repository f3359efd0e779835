#include "one_bit_six_ink_sse2.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dot_writer.h"
#include "diffusion_grid.h"
#include "error_diffusion.h"
#include "one_bit_six_ink.h"
#include "one_bit_six_ink_avx2.h"
#include "processor_forms.h"
#include "spread_patterns.h"

#ifdef MORDAVIN_SSE2_FORMS
#include <emmintrin.h>
#endif

namespace mordavin {

#ifndef MORDAVIN_SSE2_FORMS

bool SixInkSse2Supported() { return false; }

void UseSixInkSse2(bool) {}

bool SixInkTakesSse2(const HalftoneObject&, SixInkSse2Bands*) { return false; }

void Sse2SixInkLine(HalftoneObject&, const SixInkSse2Bands&, const uint8_t*, const uint8_t*, uint8_t*, int32_t, int,
                    int, int, int) {}

uint64_t SixInkSse2Redone() { return 0; }

#else

namespace {

bool sse2_wanted = true;
std::atomic<uint64_t> redone{0};

// Ink k is written to plane kPlaneOfInk[k]: planes hold inks 0, 2, 4, 5, 1, 3.
constexpr int kPlaneOfInk[6] = {0, 4, 1, 5, 2, 3};
// Positions per stretch: its lookups and entries stay in the first-level
// cache.
constexpr int kStretch = 256;
// A white run at least this long is cleared in the rows themselves.
constexpr int kLongWhite = 16;
// The threshold of a lane that never fires (white positions, the two
// unused lanes): no 16-bit value reaches it.
constexpr int16_t kNever = 32767;
// The thresholds and the jitter must keep their sum within 16 bits.
constexpr int32_t kMaxThreshold = 16000;

// The four pattern forms the six-ink kernel chooses from, as weights by
// tap: taps 0-6 the next line's entries x - 7 .. x - 1, 7 its entry at x,
// 8-14 the current line's x + 1 .. x + 7, 15 the next line's x + 1 (the
// carry).
enum FormIndex { kA, kB, kC, kD };
constexpr int kHere = 7, kCarry = 15;

struct TapWeights {
  int w[16];
};

constexpr TapWeights Weights(SpreadPattern p, int odd) {
  const CompiledSpread& s = kCompiledSpreads[p][odd];
  TapWeights t{};
  for (int i = 0; i < s.count; ++i) t.w[s.offset[i] + 7] += s.weight[i];
  t.w[kHere] = s.here;
  t.w[kCarry] = s.right;
  return t;
}

constexpr bool FitsTaps(SpreadPattern p, int odd) {
  const CompiledSpread& s = kCompiledSpreads[p][odd];
  if (s.halfCount != 0 || s.hereHalf || s.rightHalf) return false;
  for (int i = 0; i < s.count; ++i) {
    if (s.offset[i] < -7 || s.offset[i] > 7 || s.offset[i] == 0) return false;
  }
  return true;
}

// [form][odd]
constexpr std::array<std::array<TapWeights, 2>, 4> kWeights = {{
    {Weights(kSpreadA, 0), Weights(kSpreadA, 1)},
    {Weights(kSpreadB, 0), Weights(kSpreadB, 1)},
    {Weights(kSpreadC, 0), Weights(kSpreadC, 1)},
    {Weights(kSpreadD, 0), Weights(kSpreadD, 1)},
}};

// The near taps (the next line's x - 2 .. x + 1, the current line's x + 1
// and x + 2) are the only ones A and B weigh: a position whose lanes all
// take A or B touches no other entry.
constexpr bool NearOnly() {
  for (int f : {kA, kB}) {
    for (int odd = 0; odd < 2; ++odd) {
      for (int t = 0; t < 16; ++t) {
        const bool near = t == 5 || t == 6 || t == kHere || t == 8 || t == 9 || t == kCarry;
        if (!near && kWeights[f][odd].w[t] != 0) return false;
      }
    }
  }
  return true;
}
static_assert(NearOnly(), "forms A and B reach past the near taps");
constexpr bool SameInBothParities(int f) {
  for (int t = 0; t < 16; ++t) {
    if (kWeights[f][0].w[t] != kWeights[f][1].w[t]) return false;
  }
  return true;
}
// The near positions' shares need no parity.
static_assert(SameInBothParities(kA) && SameInBothParities(kB), "forms A and B differ by parity");
static_assert(FitsTaps(kSpreadA, 0) && FitsTaps(kSpreadA, 1) && FitsTaps(kSpreadB, 0) && FitsTaps(kSpreadB, 1) &&
                  FitsTaps(kSpreadC, 0) && FitsTaps(kSpreadC, 1) && FitsTaps(kSpreadD, 0) && FitsTaps(kSpreadD, 1),
              "a form of the six-ink kernel has halves or reaches past 7");

// The sum over the taps of each tap's largest weight: an entry takes at
// most one share of each tap on top of what it entered with.
constexpr int32_t Reach() {
  int32_t reach = 0;
  for (int t = 0; t < 16; ++t) {
    int most = 0;
    for (int f = 0; f < 4; ++f) {
      for (int odd = 0; odd < 2; ++odd) most = std::max(most, kWeights[f][odd].w[t]);
    }
    reach += most;
  }
  return reach;
}
constexpr int32_t kReach = Reach();

// x times W, a constant: shifts and adds where W is a power of two or small.
template <int W>
inline __m128i Mul(__m128i x) {
  static_assert(W > 0);
  if constexpr (W == 1) {
    return x;
  } else if constexpr (W == 2) {
    return _mm_add_epi16(x, x);
  } else if constexpr (W == 3) {
    return _mm_add_epi16(_mm_add_epi16(x, x), x);
  } else if constexpr ((W & (W - 1)) == 0) {
    return _mm_slli_epi16(x, __builtin_ctz(W));
  } else {
    return _mm_mullo_epi16(x, _mm_set1_epi16(W));
  }
}

// acc + W x x (W may be zero or negative).
template <int W>
inline __m128i Add(__m128i acc, __m128i x) {
  if constexpr (W == 0) {
    return acc;
  } else if constexpr (W > 0) {
    return _mm_add_epi16(acc, Mul<W>(x));
  } else {
    return _mm_sub_epi16(acc, Mul<-W>(x));
  }
}

// A position's shares by tap: B's weight on the lanes taking A or B
// (`near`), A's difference on those taking A (`a`).
template <int T>
inline __m128i NearShare(__m128i near, __m128i a) {
  constexpr int wa = kWeights[kA][0].w[T], wb = kWeights[kB][0].w[T];
  return Add<wa - wb>(Add<wb>(_mm_setzero_si128(), near), a);
}

// The near lanes' shares into the window: c0 and c1 the current line's
// entries x + 1 and x + 2 as they become x and x + 1, `at` the entries
// about x in memory, `carry` the next line's x + 1. These are the only
// entries forms A and B reach.
inline void SpreadNear(__m128i near, __m128i a, __m128i nw, __m128i* at, __m128i& c0, __m128i& c1,
                       __m128i& carry) {
  c0 = _mm_add_epi16(c1, NearShare<8>(near, a));
  c1 = _mm_add_epi16(at[2], NearShare<9>(near, a));
  at[-2] = _mm_add_epi16(at[-2], NearShare<5>(near, a));
  at[-1] = _mm_add_epi16(at[-1], NearShare<6>(near, a));
  at[0] = _mm_and_si128(_mm_add_epi16(NearShare<kHere>(near, a), carry), nw);
  carry = NearShare<kCarry>(near, a);
}

// The shares of the lanes taking C or D (their errors `c` and `d`) on top
// of the near lanes': into the entries in memory, and for the two current
// line entries in registers and the carry into `held` (out of line, so that
// the near positions' loop keeps its values in registers).
template <int Odd>
__attribute__((noinline)) void SpreadFar(__m128i c, __m128i d, __m128i* at, __m128i held[3]) {
  auto share = [&]<int T>(std::integral_constant<int, T>) {
    return Add<kWeights[kC][Odd].w[T]>(Add<kWeights[kD][Odd].w[T]>(_mm_setzero_si128(), d), c);
  };
  held[0] = share(std::integral_constant<int, 8>{});
  held[1] = share(std::integral_constant<int, 9>{});
  held[2] = share(std::integral_constant<int, kCarry>{});
  at[0] = _mm_add_epi16(at[0], share(std::integral_constant<int, kHere>{}));
  [&]<int... K>(std::integer_sequence<int, K...>) {
    ((at[K + 3] = _mm_add_epi16(at[K + 3], share(std::integral_constant<int, 10 + K>{}))), ...);
    ((at[-(K + 1)] = _mm_add_epi16(at[-(K + 1)], share(std::integral_constant<int, 6 - K>{}))), ...);
  }(std::make_integer_sequence<int, 5>{});
  at[-6] = _mm_add_epi16(at[-6], share(std::integral_constant<int, 1>{}));
  at[-7] = _mm_add_epi16(at[-7], share(std::integral_constant<int, 0>{}));
}

// One stretch's lookups: per position each ink's level and threshold less
// one (the jitter in it) in 16-bit lanes, all ones where the position is not white,
// and the parity of m.
struct Lookups {
  alignas(16) int16_t level[kStretch][8];
  alignas(16) int16_t threshold[kStretch][8];
  alignas(16) int16_t nw[kStretch][8];
  uint8_t odd[kStretch];
  uint8_t white[kStretch];
};

// An 8 x 8 transpose of 16-bit entries: t[j] lane k is r[k] lane j.
inline void Transpose8(const __m128i r[8], __m128i t[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  t[0] = _mm_unpacklo_epi64(b0, b4), t[1] = _mm_unpackhi_epi64(b0, b4);
  t[2] = _mm_unpacklo_epi64(b1, b5), t[3] = _mm_unpackhi_epi64(b1, b5);
  t[4] = _mm_unpacklo_epi64(b2, b6), t[5] = _mm_unpackhi_epi64(b2, b6);
  t[6] = _mm_unpacklo_epi64(b3, b7), t[7] = _mm_unpackhi_epi64(b3, b7);
}

inline int16_t Saturate(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

// Entries [at, at + n) of the six rows into lane form (lanes 6 and 7 zero),
// each taken to 16 bits with saturation; the largest magnitude seen (a
// saturated one as large as any that leaves 16 bits).
__attribute__((noinline)) int32_t RowsToLanes(int32_t* const rows[6], int at, int n, __m128i* e) {
  __m128i most = _mm_setzero_si128(), least = _mm_setzero_si128();
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i r[8], t[8];
    for (int k = 0; k < 6; ++k) {
      const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + at + i));
      const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + at + i + 4));
      r[k] = _mm_packs_epi32(lo, hi);
      most = _mm_max_epi16(most, r[k]);
      least = _mm_min_epi16(least, r[k]);
    }
    r[6] = r[7] = _mm_setzero_si128();
    Transpose8(r, t);
    for (int j = 0; j < 8; ++j) _mm_store_si128(e + i + j, t[j]);
  }
  alignas(16) int16_t m[8], l[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(m), most);
  _mm_store_si128(reinterpret_cast<__m128i*>(l), least);
  int32_t largest = 0;
  for (int k = 0; k < 8; ++k) largest = std::max({largest, int32_t{m[k]}, -int32_t{l[k]}});
  for (; i < n; ++i) {
    alignas(16) int16_t v[8] = {};
    for (int k = 0; k < 6; ++k) {
      v[k] = Saturate(rows[k][at + i]);
      largest = std::max(largest, std::abs(int32_t{v[k]}));
    }
    e[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(v));
  }
  return largest;
}

// The lanes' entries back into the six rows, sign-extended.
__attribute__((noinline)) void LanesToRows(int32_t* const rows[6], int at, int n, const __m128i* e) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i t[8];
    Transpose8(e + i, t);
    for (int k = 0; k < 6; ++k) {
      const __m128i sign = _mm_srai_epi16(t[k], 15);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[k] + at + i), _mm_unpacklo_epi16(t[k], sign));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[k] + at + i + 4), _mm_unpackhi_epi16(t[k], sign));
    }
  }
  for (; i < n; ++i) {
    alignas(16) int16_t v[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(v), e[i]);
    for (int k = 0; k < 6; ++k) rows[k][at + i] = v[k];
  }
}

// Positions [p0, p0 + n) of a stretch through the 16-bit window, `e` the
// lane form of the rows' entries from 7 before the first position to 8
// past the last (entry x at e[x - first + 7]), `carry` the next line's
// entry after the one before (32 bits, lanes 6 and 7 zero); each position's
// dot mask into dots. False where a value might have left 16 bits: then
// `carry` is as it was and nothing but `e` and `dots` was written.
__attribute__((noinline)) bool RunNarrow(const Lookups& s, const SixInkSse2Bands& bands, int p0, int n, __m128i* e, int32_t carry[8],
               int32_t entering, uint8_t* dots) {
  const __m128i round = _mm_set1_epi16(16), byte = _mm_set1_epi16(255);
  const __m128i above = _mm_set1_epi16(bands.above), middle = _mm_set1_epi16(bands.middle);
  __m128i k = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(carry)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(carry + 4)));
  __m128i c0 = e[7], c1 = e[8];
  __m128i most = _mm_setzero_si128(), least = _mm_setzero_si128();
  for (int p = 0; p < n; ++p) {
    const int i = p0 + p;
    __m128i* at = e + p + 7;
    const __m128i level = _mm_load_si128(reinterpret_cast<const __m128i*>(s.level[i]));
    const __m128i nw = _mm_load_si128(reinterpret_cast<const __m128i*>(s.nw[i]));
    const __m128i value = _mm_add_epi16(level, _mm_srai_epi16(_mm_add_epi16(c0, round), 5));
    // All ones where the dot fires (the value above the threshold less one).
    const __m128i dot = _mm_cmpgt_epi16(value, _mm_load_si128(reinterpret_cast<const __m128i*>(s.threshold[i])));
    const __m128i err = _mm_and_si128(_mm_sub_epi16(value, _mm_and_si128(dot, byte)), nw);
    most = _mm_max_epi16(most, err);
    least = _mm_min_epi16(least, err);
    dots[p] = static_cast<uint8_t>(_mm_movemask_epi8(_mm_packs_epi16(dot, dot)));
    // A above the top band edge either way; below it, B without a dot and
    // C or D (the far-reaching forms) with one.
    const __m128i a = _mm_cmpgt_epi16(level, above);
    const __m128i far = _mm_andnot_si128(a, dot);
    if (_mm_movemask_epi8(far) == 0) [[likely]] {
      SpreadNear(err, _mm_and_si128(err, a), nw, at, c0, c1, k);
      continue;
    }
    const __m128i ef = _mm_and_si128(err, far);
    SpreadNear(_mm_sub_epi16(err, ef), _mm_and_si128(err, a), nw, at, c0, c1, k);
    const __m128i c = _mm_and_si128(ef, _mm_cmpgt_epi16(level, middle));
    __m128i held[3];
    if (s.odd[i]) {
      SpreadFar<1>(c, _mm_sub_epi16(ef, c), at, held);
    } else {
      SpreadFar<0>(c, _mm_sub_epi16(ef, c), at, held);
    }
    c0 = _mm_add_epi16(c0, held[0]);
    c1 = _mm_add_epi16(c1, held[1]);
    k = _mm_add_epi16(k, held[2]);
  }
  e[n + 7] = c0;
  e[n + 8] = c1;
  alignas(16) int16_t m[8], l[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(m), most);
  _mm_store_si128(reinterpret_cast<__m128i*>(l), least);
  int32_t error = 0;
  for (int j = 0; j < 8; ++j) error = std::max({error, int32_t{m[j]}, -int32_t{l[j]}});
  if (!SixInkNarrowFits(kReach, entering, error)) return false;
  const __m128i sign = _mm_srai_epi16(k, 15);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(carry), _mm_unpacklo_epi16(k, sign));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(carry + 4), _mm_unpackhi_epi16(k, sign));
  return true;
}

// The same positions in 32 bits straight on the rows, as the reference
// applies its forms.
__attribute__((noinline)) void RunWide(const HalftoneObject& h, const Lookups& s, int32_t* const rows[6], int x, int p0, int n,
             int32_t carry[8], uint8_t* dots) {
  for (int p = 0; p < n; ++p, ++x) {
    const int i = p0 + p;
    if (s.white[i]) {
      for (int k = 0; k < 6; ++k) rows[k][x] = 0, carry[k] = 0;
      dots[p] = 0;
      continue;
    }
    uint8_t d = 0;
    for (int k = 0; k < 6; ++k) {
      const int32_t level = s.level[i][k];
      const int32_t value = level + ((rows[k][x] + 16) >> 5);
      const bool dot = value > s.threshold[i][k];
      SpreadBy(h.spreadChoice[dot ? 0 : 1][level][s.odd[i]], rows[k], x, dot ? value - 255 : value, carry[k]);
      d = static_cast<uint8_t>(d | (dot ? 1 : 0) << k);
    }
    dots[p] = d;
  }
}

// The per-position dot masks (bit k ink k) into the six planes, 32
// positions at a time: the bytes in reverse order (the first position's to
// the top), a byte's bit k to its top by a shift, then one byte-sign mask
// per ink.
__attribute__((noinline)) void PackDots(const uint8_t* dots, int n, DotBits bits[6]) {
  auto reversed = [](__m128i v) {
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B);
    return _mm_shuffle_epi32(v, 0x4E);
  };
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dots + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dots + i + 16));
    // White paper: whole bytes of zeros per plane, the whole run of such
    // blocks at once.
    auto none = [&](int at) {
      const __m128i v = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dots + at)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(dots + at + 16)));
      return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF;
    };
    if (none(i)) {
      int j = i + 32;
      while (j + 32 <= n && none(j)) j += 32;
      for (int k = 0; k < 6; ++k) bits[k].Zeros(j - i);
      i = j - 32;
      continue;
    }
    const __m128i ra = reversed(a), rb = reversed(b);
    auto plane = [&](int shift) {
      const __m128i c = _mm_set_epi64x(0, shift);
      const uint32_t first = static_cast<uint32_t>(_mm_movemask_epi8(_mm_sll_epi64(ra, c)));
      const uint32_t second = static_cast<uint32_t>(_mm_movemask_epi8(_mm_sll_epi64(rb, c)));
      return first << 16 | second;
    };
    for (int k = 0; k < 6; ++k) bits[k].Put32(plane(7 - k));
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, dots + i, 8);
    // The first position into the top byte.
    word = __builtin_bswap64(word);
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&word));
    for (int k = 0; k < 6; ++k) {
      bits[k].Put8(static_cast<uint32_t>(_mm_movemask_epi8(_mm_sll_epi64(v, _mm_set_epi64x(0, 7 - k)))) & 255u);
    }
  }
  for (; i < n; ++i) {
    for (int k = 0; k < 6; ++k) bits[k].Put((dots[i] >> k) & 1u);
  }
}


int32_t* InkRow(HalftoneObject& h, int k) { return h.rows + static_cast<size_t>(k) * h.rowLength + kRowMargin; }

bool SixInkSse2Fits(const HalftoneObject& h, SixInkSse2Bands* bands);

// The widest matrix whose columns a line lays out for the eight-position
// lookup.
constexpr int kMaxColumns = 1024;

// Each ink's threshold by its level (lanes 0-5 of `levels`), with the
// position's jitter by ink (which holds the unused lanes' threshold).
inline __m128i Thresholds(const int16_t* T, __m128i levels, __m128i jitter) {
  __m128i t = _mm_setzero_si128();
  [&]<int... K>(std::integer_sequence<int, K...>) {
    ((t = _mm_insert_epi16(t, T[_mm_extract_epi16(levels, K)], K)), ...);
  }(std::make_integer_sequence<int, 6>{});
  return _mm_add_epi16(t, jitter);
}

// Eight positions' lookups from position i of the stretch (matrix column c),
// where none of their pixels is white (false: one is, and nothing was
// written): the grid indices, node offsets and each position's nearness to
// the one before in vectors, then each position's levels (smoothed with the
// position before where near it) and thresholds in turn.
bool EightLookups(const HalftoneObject& h, const int16_t* T, const uint16_t* mcol, const int16_t* scol,
                  const int16_t (*jcol)[8], const uint16_t* grid_step, const uint8_t* in, const uint8_t* sel, int c,
                  int i, bool& have_prev, int prev_index[3], __m128i& prev, Lookups& s) {
  const __m128i ones = _mm_set1_epi8(-1), zero = _mm_setzero_si128();
  // A pixel is white where its three bytes are all ones.
  const uint32_t full =
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), ones))) |
      static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 16)), ones)))
          << 16;
  if ((full & (full >> 1) & (full >> 2) & 0x249249u) != 0) return false;
  // The grid steps of each pixel's three bytes: g[2 - b] from byte b.
  __m128i g[3] = {zero, zero, zero};
  [&]<int... P>(std::integer_sequence<int, P...>) {
    ((g[0] = _mm_insert_epi16(g[0], grid_step[in[3 * P + 2]], P), g[1] = _mm_insert_epi16(g[1], grid_step[in[3 * P + 1]], P),
      g[2] = _mm_insert_epi16(g[2], grid_step[in[3 * P]], P)),
     ...);
  }(std::make_integer_sequence<int, 8>{});
  const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scol + c));
  const __m128i low = _mm_set1_epi16(255), one = _mm_set1_epi16(1), two = _mm_set1_epi16(2), less = _mm_set1_epi16(-2);
  __m128i index[3], near = ones;
  for (int k = 0; k < 3; ++k) {
    // cell + (s >= weight): cell + 1 less one where weight > s.
    index[k] = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(g[k], low), one), _mm_cmpgt_epi16(_mm_srli_epi16(g[k], 8), sv));
    // Each position's index against the one before (the first against the
    // last position looked up): within one.
    const __m128i before = _mm_insert_epi16(_mm_slli_si128(index[k], 2), prev_index[k], 0);
    const __m128i d = _mm_sub_epi16(index[k], before);
    near = _mm_and_si128(near, _mm_and_si128(_mm_cmpgt_epi16(d, less), _mm_cmpgt_epi16(two, d)));
  }
  uint32_t smooth = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(near, near))) & 255u;
  if (!have_prev) smooth &= ~1u;
  // The node offsets, (i0 x 32 + i1) x 32 + i2 nodes of six bytes.
  alignas(16) int32_t offset[8];
  {
    const __m128i w01 = _mm_set1_epi32(192 << 16 | 6144);
    const __m128i i2 = _mm_mullo_epi16(index[2], _mm_set1_epi16(6));
    _mm_store_si128(reinterpret_cast<__m128i*>(offset),
                    _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(index[0], index[1]), w01), _mm_unpacklo_epi16(i2, zero)));
    _mm_store_si128(reinterpret_cast<__m128i*>(offset + 4),
                    _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(index[0], index[1]), w01), _mm_unpackhi_epi16(i2, zero)));
  }
  for (int k = 0; k < 3; ++k) prev_index[k] = _mm_extract_epi16(index[k], 7);
  have_prev = true;
  for (int p = 0; p < 8; ++p) {
    const uint8_t* node = (sel[p] == 1 ? h.grid[0] : h.grid[1]) + offset[p];
    const uint16_t m = mcol[c + p];
    uint32_t lo;
    uint16_t hi;
    std::memcpy(&lo, node, 4);
    std::memcpy(&hi, node + 4, 2);
    const __m128i plain = _mm_unpacklo_epi8(_mm_insert_epi16(_mm_cvtsi32_si128(static_cast<int>(lo)), hi, 2), zero);
    const __m128i smoothed =
        _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(prev, plain), _mm_set1_epi16((m & 1) == 0 ? 1 : 0)), 1);
    const __m128i pick = _mm_set1_epi16(static_cast<int16_t>(-static_cast<int>((smooth >> p) & 1)));
    prev = _mm_or_si128(_mm_and_si128(pick, smoothed), _mm_andnot_si128(pick, plain));
    _mm_store_si128(reinterpret_cast<__m128i*>(s.level[i + p]), prev);
    _mm_store_si128(reinterpret_cast<__m128i*>(s.threshold[i + p]),
                    Thresholds(T, prev, _mm_load_si128(reinterpret_cast<const __m128i*>(jcol[c + p]))));
    _mm_store_si128(reinterpret_cast<__m128i*>(s.nw[i + p]), ones);
    s.odd[i + p] = static_cast<uint8_t>(m & 1);
    s.white[i + p] = 0;
  }
  return true;
}

}  // namespace

bool SixInkSse2Supported() {
  static const bool have = cpu_forms::Takes(kSixInkSse2Form);
  return have && sse2_wanted;
}

void UseSixInkSse2(bool on) { sse2_wanted = on; }

uint64_t SixInkSse2Redone() { return redone.load(std::memory_order_relaxed); }

// Taken where no wider form is: the 256-bit and 512-bit forms run these
// pages faster.
bool SixInkTakesSse2(const HalftoneObject& h, SixInkSse2Bands* bands) {
  if (!SixInkSse2Supported() || SixInkAvx2Supported() || SixInkLanesSupported()) return false;
  // The answer for the tables of the call before, which a page's calls share.
  struct Last {
    bool valid, fits;
    uint8_t choice[2][256][2];
    int32_t threshold[256];
    SixInkSse2Bands bands;
  };
  static thread_local Last last{};
  if (last.valid && std::memcmp(last.choice, h.spreadChoice, sizeof last.choice) == 0 &&
      std::memcmp(last.threshold, h.levels->threshold, sizeof last.threshold) == 0) {
    if (last.fits) *bands = last.bands;
    return last.fits;
  }
  last.valid = true;
  std::memcpy(last.choice, h.spreadChoice, sizeof last.choice);
  std::memcpy(last.threshold, h.levels->threshold, sizeof last.threshold);
  last.fits = SixInkSse2Fits(h, &last.bands);
  if (last.fits) *bands = last.bands;
  return last.fits;
}

namespace {

// Whether the page's forms by level are the kernel's bands (the same edges
// in both parities) and its thresholds fit 16 bits with the jitter.
bool SixInkSse2Fits(const HalftoneObject& h, SixInkSse2Bands* bands) {
  int above = -1, middle = -1;
  for (int v = 0; v < 256; ++v) {
    if (h.spreadChoice[1][v][0] == SpreadForm(kSpreadB, 0)) above = v;
  }
  for (int v = 0; v <= above; ++v) {
    if (h.spreadChoice[0][v][0] == SpreadForm(kSpreadD, 0)) middle = v;
  }
  for (int odd = 0; odd < 2; ++odd) {
    for (int v = 0; v < 256; ++v) {
      const SpreadPattern with = v > above ? kSpreadA : (v > middle ? kSpreadC : kSpreadD);
      const SpreadPattern without = v > above ? kSpreadA : kSpreadB;
      if (h.spreadChoice[0][v][odd] != SpreadForm(with, odd) ||
          h.spreadChoice[1][v][odd] != SpreadForm(without, odd)) {
        return false;
      }
    }
  }
  for (int v = 0; v < 256; ++v) {
    const int32_t t = h.levels->threshold[v];
    if (t < -kMaxThreshold || t > kMaxThreshold) return false;
    bands->threshold[v] = static_cast<int16_t>(t - 1);  // a dot where the value is above it
  }
  bands->above = static_cast<int16_t>(above);
  bands->middle = static_cast<int16_t>(middle);
  return true;
}

}  // namespace

void Sse2SixInkLine(HalftoneObject& h, const SixInkSse2Bands& bands, const uint8_t* in, const uint8_t* sel,
                    uint8_t* out, int32_t stride, int phase, int width, int x0, int line) {
  int32_t* rows[6];
  for (int k = 0; k < 6; ++k) rows[k] = InkRow(h, k);
  DotBits bits[6];
  for (int k = 0; k < 6; ++k) bits[k] = DotBits(out + kPlaneOfInk[k] * static_cast<ptrdiff_t>(stride), phase);
  const uint16_t* mrow = MatrixRow(h, line);
  const int32_t mask = h.matrixWidth - 1;
  const int shift = RoundingShift(h);
  const GridStep* gs = h.levels->gridStep;
  const int step = h.setup.replication + 1;
  int left = step;
  bool have_prev = false;
  int prev_index[3] = {};
  __m128i prev = _mm_setzero_si128();
  static const auto jitter_of = [] {
    std::array<int16_t, 256> j{};
    for (int i = 0; i < 256; ++i) j[i] = static_cast<int16_t>(Jitter(i));
    return j;
  }();
  const int16_t* T = bands.threshold;
  // Where nothing repeats and the matrix is not too wide, eight positions'
  // grid indices, node offsets and nearness at a time: the line's matrix
  // values by column (eight columns past the row's end wrapping to its
  // start), each column's jitter by ink (with the unused lanes' threshold
  // that never fires) and the grid steps as words (cell, weight above it).
  const bool eights = step == 1 && h.matrixWidth <= kMaxColumns && width >= 8;
  alignas(16) uint16_t mcol[kMaxColumns + 8];
  alignas(16) int16_t scol[kMaxColumns + 8], jcol[kMaxColumns + 8][8];
  alignas(16) uint16_t grid_step[256];
  if (eights) {
    for (int c = 0; c < h.matrixWidth + 8; ++c) {
      mcol[c] = mrow[c & mask];
      scol[c] = static_cast<int16_t>((mrow[(c + 24) & mask] >> shift) & 0xFE);
      const int16_t jc = jitter_of[scol[c]], jl = jitter_of[mcol[c] & 255];
      const int16_t j[8] = {jc, jc, static_cast<int16_t>(-jc), static_cast<int16_t>(-jc), jl, static_cast<int16_t>(-jl),
                            kNever, kNever};
      std::memcpy(jcol[c], j, sizeof j);
    }
    for (int b = 0; b < 256; ++b) grid_step[b] = static_cast<uint16_t>(gs[b].cell | gs[b].weight << 8);
  }

  Lookups s;
  alignas(16) __m128i entries[kStretch + 16];
  alignas(16) uint8_t dots[kStretch];
  int run_start[kStretch / kLongWhite + 2], run_end[kStretch / kLongWhite + 2];
  alignas(16) int32_t carry[8] = {};
  const __m128i zero = _mm_setzero_si128();
  const int end = x0 + width;
  for (int from = x0; from < end; from += kStretch) {
    const int n = std::min(kStretch, end - from);
    int runs = 0, whites = 0;
    for (int i = 0; i < n; ++i) {
      const int x = from + i;
      const uint8_t b0 = in[0], b1 = in[1], b2 = in[2], selector = *sel;
      if ((b0 & b1 & b2) == 255) {
        // White paper 16 pixels at a time where nothing repeats: such a
        // run leaves the window, so its lookups are never read.
        if (step == 1 && i + 16 <= n) {
          const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
          const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
          const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
          const __m128i all = _mm_and_si128(_mm_and_si128(a, b), c);
          if (_mm_movemask_epi8(_mm_cmpeq_epi8(all, _mm_set1_epi8(-1))) == 0xFFFF) {
            std::memset(s.white + i, 1, 16);
            whites += 16;
            in += 48;
            sel += 16;
            i += 15;
            continue;
          }
        }
        NextPosition(in, sel, left, step);
        s.white[i] = 1;
        _mm_store_si128(reinterpret_cast<__m128i*>(s.threshold[i]), _mm_set1_epi16(kNever));
        _mm_store_si128(reinterpret_cast<__m128i*>(s.level[i]), zero);
        _mm_store_si128(reinterpret_cast<__m128i*>(s.nw[i]), zero);
        s.odd[i] = 0;
        ++whites;
        continue;
      }
      if (eights && i + 8 <= n && EightLookups(h, T, mcol, scol, jcol, grid_step, in, sel, x & mask, i, have_prev,
                                               prev_index, prev, s)) {
        if (whites >= kLongWhite) run_start[runs] = i - whites, run_end[runs++] = i;
        whites = 0;
        in += 24;
        sel += 8;
        i += 7;
        continue;
      }
      NextPosition(in, sel, left, step);
      if (whites >= kLongWhite) run_start[runs] = i - whites, run_end[runs++] = i;
      whites = 0;
      s.white[i] = 0;
      const int32_t m = mrow[x & mask];
      const int32_t sv = RoundingValue(mrow, x, mask, shift);
      int index[3];
      GridIndices(gs, b0, b1, b2, sv, index);
      const uint8_t* node = GridNode(h, selector, index);
      const bool smooth = have_prev && NearCells(index, prev_index);
      prev_index[0] = index[0], prev_index[1] = index[1], prev_index[2] = index[2];
      have_prev = true;
      // The six levels side by side, smoothed with the pixel before by a
      // mask, then each one's threshold with its jitter: added for inks 0,
      // 1 and 4, taken off for the others.
      uint32_t lo;
      uint16_t hi;
      std::memcpy(&lo, node, 4);
      std::memcpy(&hi, node + 4, 2);
      const __m128i plain =
          _mm_unpacklo_epi8(_mm_insert_epi16(_mm_cvtsi32_si128(static_cast<int>(lo)), hi, 2), zero);
      const __m128i smoothed =
          _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(prev, plain), _mm_set1_epi16((m & 1) == 0 ? 1 : 0)), 1);
      const __m128i pick = _mm_set1_epi16(static_cast<int16_t>(smooth ? -1 : 0));
      prev = _mm_or_si128(_mm_and_si128(pick, smoothed), _mm_andnot_si128(pick, plain));
      _mm_store_si128(reinterpret_cast<__m128i*>(s.level[i]), prev);
      const int16_t jc = jitter_of[sv], jl = jitter_of[m & 255];
      _mm_store_si128(reinterpret_cast<__m128i*>(s.threshold[i]),
                      Thresholds(T, prev,
                                 _mm_setr_epi16(jc, jc, static_cast<int16_t>(-jc), static_cast<int16_t>(-jc), jl,
                                                static_cast<int16_t>(-jl), kNever, kNever)));
      _mm_store_si128(reinterpret_cast<__m128i*>(s.nw[i]), _mm_set1_epi16(-1));
      s.odd[i] = static_cast<uint8_t>(m & 1);
    }
    if (whites >= kLongWhite) run_start[runs] = n - whites, run_end[runs++] = n;
    run_start[runs] = run_end[runs] = n;
    int i = 0;
    for (int k = 0; k <= runs; ++k) {
      // Positions [i, run_start[k]) through the window, then the white run.
      if (const int to = run_start[k]; i < to) {
        const int x = from + i, count = to - i;
        int32_t entering = RowsToLanes(rows, x - 7, count + 15, entries);
        for (int j = 0; j < 6; ++j) {
          entering = std::max(entering, static_cast<int32_t>(std::min<int64_t>(std::abs(int64_t{carry[j]}), 32767)));
        }
        if (RunNarrow(s, bands, i, count, entries, carry, entering, dots + i)) {
          LanesToRows(rows, x - 7, count + 15, entries);
        } else {
          redone.fetch_add(1, std::memory_order_relaxed);
          RunWide(h, s, rows, x, i, count, carry, dots + i);
        }
        i = to;
      }
      if (k < runs) {
        for (int ink = 0; ink < 6; ++ink) std::fill(rows[ink] + from + i, rows[ink] + from + run_end[k], 0);
        std::fill(carry, carry + 8, 0);
        std::memset(dots + i, 0, static_cast<size_t>(run_end[k] - i));
        i = run_end[k];
      }
    }
    PackDots(dots, n, bits);
  }
  for (int k = 0; k < 6; ++k) bits[k].Finish(width > 0);
}

#endif

}  // namespace mordavin
