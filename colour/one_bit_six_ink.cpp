#include "one_bit_six_ink.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "dot_writer.h"
#include "error_diffusion.h"
#include "spread_patterns.h"

// The vector form is built for 64-bit x86 outside Windows only: the Windows
// compilers do not keep the stack aligned for the spilled 32-byte vectors.
#if defined(__x86_64__) && !defined(_WIN32)
#define MORDAVIN_SIX_INK_LANES 1
#include <immintrin.h>
#include <sched.h>
#endif

namespace mordavin {
namespace {

constexpr int kTaps = 16;
constexpr int kHereTap = 7;    // the next line's entry at the position
constexpr int kAheadTap = 8;   // the current line's +1
constexpr int kRightTap = 15;  // the next line's +1: the carry

// The compact tap weights of pattern form `form`; false where it does not
// fit: a half share, or a share beyond -7..+7.
bool FormTaps(uint8_t form, int32_t out[kTaps]) {
  if (form >= 2 * kSpreadPatternCount) return false;
  const CompiledSpread& s = kCompiledSpreads[form / 2][form % 2];
  if (s.halfCount != 0 || s.hereHalf || s.rightHalf) return false;
  std::fill(out, out + kTaps, 0);
  for (int i = 0; i < s.count; ++i) {
    const int o = s.offset[i];
    if (o < -7 || o > 7 || o == 0) return false;
    out[o + 7] += s.weight[i];
  }
  out[kHereTap] = s.here;
  out[kRightTap] = s.right;
  return true;
}

// The tap pairs of the 512-bit products, in the order of the two
// alternating steps of the vector form (-1: no second tap).
constexpr int kPairCount = 15;
constexpr int8_t kPairTaps[kPairCount][2] = {
    // a step after an even number of positions
    {0, 1}, {2, 3}, {4, 5}, {6, 7}, {kRightTap, -1}, {9, 10}, {11, 12}, {13, 14},
    // after an odd number
    {1, 2}, {3, 4}, {5, 6}, {7, kRightTap}, {10, 11}, {12, 13}, {14, -1}};

}  // namespace

void BuildSixInkLaneTable(const HalftoneObject& h, SixInkLaneTable* t) {
  t->usable = false;
  t->blocks = false;
  uint8_t forms[8];
  int count = 0;
  auto compact = [&](uint8_t form) -> int {
    for (int i = 0; i < count; ++i) {
      if (forms[i] == form) return i;
    }
    if (count == 8) return -1;
    int32_t taps[kTaps];
    if (!FormTaps(form, taps)) return -1;
    for (int k = 0; k < kTaps; ++k) t->taps[k][count] = taps[k];
    forms[count] = form;
    return count++;
  };
  for (int odd = 0; odd < 2; ++odd) {
    for (int level = 0; level < 256; ++level) {
      const int fd = compact(h.spreadChoice[0][level][odd]), fn = compact(h.spreadChoice[1][level][odd]);
      if (fd < 0 || fn < 0) return;
      t->packed[odd][level] = level | fd << 8 | fn << 12;
    }
  }
  for (int k = 0; k < kTaps; ++k) {
    for (int f = count; f < 8; ++f) t->taps[k][f] = 0;
  }
  for (int p = 0; p < kPairCount; ++p) {
    for (int half = 0; half < 2; ++half) {
      const int tap = kPairTaps[p][half];
      for (int f = 0; f < 8; ++f) t->pairs[p][8 * half + f] = tap < 0 ? 0 : t->taps[tap][f];
    }
  }
  // The +1 weights beside the forms, so that the decision's chain does not
  // wait for a lookup.
  for (int odd = 0; odd < 2; ++odd) {
    for (int level = 0; level < 256; ++level) {
      int32_t& p = t->packed[odd][level];
      p |= t->taps[kAheadTap][(p >> 8) & 7] << 16 | t->taps[kAheadTap][(p >> 12) & 7] << 24;
    }
  }
  for (int odd = 0; odd < 2; ++odd) {
    for (int level = 0; level < 256; ++level) {
      t->level[odd][level] = static_cast<uint32_t>(h.levels->threshold[level]) |
                             static_cast<uint64_t>(static_cast<uint32_t>(t->packed[odd][level])) << 32;
    }
  }
  t->usable = true;
  // The block lookup's byte tables: the grid node number must fit 16 bits
  // and the threshold with its jitter 16 signed bits.
  t->blocks = true;
  for (int b = 0; b < 256; ++b) {
    const GridStep& g = h.levels->gridStep[b];
    if (g.cell > 61) t->blocks = false;
    t->cell[b] = g.cell;
    t->weight[b] = g.weight;
    const int32_t threshold = h.levels->threshold[b];
    if (threshold < 0 || threshold > 32000) t->blocks = false;
    t->thresholdLow[b] = static_cast<uint8_t>(threshold & 255);
    t->thresholdHigh[b] = static_cast<uint8_t>((threshold >> 8) & 255);
    for (int odd = 0; odd < 2; ++odd) {
      const uint32_t p = static_cast<uint32_t>(t->packed[odd][b]);
      for (int c = 0; c < 3; ++c) t->wordByte[c][odd][b] = static_cast<uint8_t>(p >> (8 * (c + 1)));
    }
  }
  // Bytes 2 and 3 (the +1 weights of the two forms) follow from byte 1 (the
  // forms' indices): the lookup takes them from it.
  bool seen[128] = {};
  for (int odd = 0; odd < 2; ++odd) {
    for (int b = 0; b < 256; ++b) {
      const uint8_t forms = t->wordByte[0][odd][b];
      if (forms >= 128) {
        t->blocks = false;
        continue;
      }
      for (int c = 0; c < 2; ++c) {
        if (seen[forms] && t->formByte[c][forms] != t->wordByte[c + 1][odd][b]) t->blocks = false;
        t->formByte[c][forms] = t->wordByte[c + 1][odd][b];
      }
      seen[forms] = true;
    }
  }
  for (int f = 0; f < 128; ++f) {
    if (!seen[f]) t->formByte[0][f] = t->formByte[1][f] = 0;
  }
}

const SixInkLaneTable& CachedSixInkLaneTable(HalftoneObject& h) {
  SixInkLaneCache& c = h.sixInkLanes;
  const bool same = c.built && std::memcmp(c.choice, h.spreadChoice, sizeof c.choice) == 0 &&
                    std::memcmp(c.threshold, h.levels->threshold, sizeof c.threshold) == 0 &&
                    std::memcmp(c.gridStep, h.levels->gridStep, sizeof c.gridStep) == 0;
  if (!same) {
    BuildSixInkLaneTable(h, &c.table);
    std::memcpy(c.choice, h.spreadChoice, sizeof c.choice);
    std::memcpy(c.threshold, h.levels->threshold, sizeof c.threshold);
    std::memcpy(c.gridStep, h.levels->gridStep, sizeof c.gridStep);
    c.built = true;
  }
  return c.table;
}

int32_t SixInkNarrowReach(const SixInkLaneTable& table) {
  int32_t reach = 0;
  for (int k = 0; k < kTaps; ++k) {
    int32_t most = 0;
    for (int f = 0; f < 8; ++f) most = std::max(most, std::abs(table.taps[k][f]));
    reach += most;
  }
  return reach;
}

bool SixInkNarrowFits(int64_t reach, int64_t entering, int64_t error) {
  return entering + reach * error <= kSixInkNarrowLimit;
}

#ifndef MORDAVIN_SIX_INK_LANES

void UseSixInkLanes(bool) {}

void UseSixInkBlocks(bool) {}

bool SixInkLanesSupported() { return false; }

void UseSixInkPairs(bool) {}

void UseSixInkNarrowPairs(bool) {}

uint64_t SixInkNarrowPairsRedone() { return 0; }

void UseSixInkHelper(int) {}

void AwaitSixInkHelper(bool (*)(int)) {}

void PauseSixInkHelper(void (*)(int)) {}

uint64_t SixInkHelperStretchesTaken() { return 0; }

void ReleaseSixInkHelper(HalftoneObject&) {}

bool SixInkLookupLine(HalftoneObject&, const uint8_t*, const uint8_t*, int, int, int) { return false; }

bool SixInkPairSuits(const HalftoneObject&, const SixInkLaneTable&, const uint8_t* const[2], int) { return false; }

void LaneSixInkPair(HalftoneObject&, const SixInkLaneTable&, const uint8_t* const[2], const uint8_t* const[2],
                    uint8_t* const[2], int32_t, int, int, int, int) {}

void LaneSixInkLine(HalftoneObject&, const SixInkLaneTable&, const uint8_t*, const uint8_t*, uint8_t*, int32_t, int,
                    int, int, int) {}

#else

namespace {
bool lanes_wanted = true;
bool blocks_wanted = true;
}  // namespace

void UseSixInkLanes(bool on) { lanes_wanted = on; }

void UseSixInkBlocks(bool on) { blocks_wanted = on; }

bool SixInkLanesSupported() {
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2");
  return have && lanes_wanted;
}

namespace {

// Ink k is written to plane kPlaneOfInk[k]: planes hold inks 0, 2, 4, 5, 1, 3.
constexpr int kPlaneOfInk[6] = {0, 4, 1, 5, 2, 3};

// Positions per stretch: the stretch's lane words, thresholds and row
// entries stay in the first-level cache.
constexpr int kLaneStretch = 256;
// A white run at least this long leaves the vector window: its entries are
// cleared in the rows themselves.
constexpr int kLongWhite = 16;
constexpr int32_t kNoDot = 1 << 29;  // the threshold of the two unused lanes

int SignificantBits(uint32_t v) { return v == 0 ? 0 : 32 - std::countl_zero(v); }

int32_t* InkRow(HalftoneObject& h, int k) {
  return h.rows + static_cast<size_t>(k) * h.rowLength + kRowMargin;
}

#define LANES __attribute__((target("avx2,avx512f,avx512vl,bmi2")))

// The six inks' error windows, lane k ink k: cur[j] holds entry x + j of
// the current line, next[j] entry x - j of the next line, carry the next
// line's +1 share.
struct LaneWindow {
  __m256i cur[8];
  __m256i next[8];  // next[0] unused
  __m256i carry;
};

// An 8 x 8 transpose of 32-bit entries: t[j] lane k is r[k] lane j.
LANES inline void Transpose8(const __m256i r[8], __m256i t[8]) {
  const __m256i a0 = _mm256_unpacklo_epi32(r[0], r[1]), a1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i a2 = _mm256_unpacklo_epi32(r[2], r[3]), a3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i a4 = _mm256_unpacklo_epi32(r[4], r[5]), a5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i a6 = _mm256_unpacklo_epi32(r[6], r[7]), a7 = _mm256_unpackhi_epi32(r[6], r[7]);
  const __m256i b0 = _mm256_unpacklo_epi64(a0, a2), b1 = _mm256_unpackhi_epi64(a0, a2);
  const __m256i b2 = _mm256_unpacklo_epi64(a1, a3), b3 = _mm256_unpackhi_epi64(a1, a3);
  const __m256i b4 = _mm256_unpacklo_epi64(a4, a6), b5 = _mm256_unpackhi_epi64(a4, a6);
  const __m256i b6 = _mm256_unpacklo_epi64(a5, a7), b7 = _mm256_unpackhi_epi64(a5, a7);
  t[0] = _mm256_permute2x128_si256(b0, b4, 0x20), t[4] = _mm256_permute2x128_si256(b0, b4, 0x31);
  t[1] = _mm256_permute2x128_si256(b1, b5, 0x20), t[5] = _mm256_permute2x128_si256(b1, b5, 0x31);
  t[2] = _mm256_permute2x128_si256(b2, b6, 0x20), t[6] = _mm256_permute2x128_si256(b2, b6, 0x31);
  t[3] = _mm256_permute2x128_si256(b3, b7, 0x20), t[7] = _mm256_permute2x128_si256(b3, b7, 0x31);
}

// Entries [at, at + n) of the six rows into lane form: e[i] lane k is entry
// at + i of row k; lanes 6 and 7 zero.
LANES inline void RowsToLanes(int32_t* const rows[6], int at, int n, int32_t (*e)[8]) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i r[8], t[8];
    for (int k = 0; k < 6; ++k) r[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + at + i));
    r[6] = r[7] = _mm256_setzero_si256();
    Transpose8(r, t);
    for (int j = 0; j < 8; ++j) _mm256_store_si256(reinterpret_cast<__m256i*>(e[i + j]), t[j]);
  }
  for (; i < n; ++i) {
    for (int k = 0; k < 6; ++k) e[i][k] = rows[k][at + i];
    e[i][6] = e[i][7] = 0;
  }
}

LANES inline void LanesToRows(int32_t* const rows[6], int at, int n, const int32_t (*e)[8]) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i r[8], t[8];
    for (int j = 0; j < 8; ++j) r[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(e[i + j]));
    Transpose8(r, t);
    for (int k = 0; k < 6; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows[k] + at + i), t[k]);
  }
  for (; i < n; ++i) {
    for (int k = 0; k < 6; ++k) rows[k][at + i] = e[i][k];
  }
}

LANES inline __m256i Entry(int32_t* const rows[6], int x) {
  return _mm256_setr_epi32(rows[0][x], rows[1][x], rows[2][x], rows[3][x], rows[4][x], rows[5][x], 0, 0);
}

LANES inline void Store(int32_t* const rows[6], int x, __m256i v) {
  alignas(32) int32_t e[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(e), v);
  for (int k = 0; k < 6; ++k) rows[k][x] = e[k];
}

LANES void Begin(LaneWindow& w, int32_t* const rows[6], int x) {
  for (int j = 0; j < 8; ++j) w.cur[j] = Entry(rows, x + j);
  for (int j = 1; j < 8; ++j) w.next[j] = Entry(rows, x - j);
  w.carry = _mm256_setzero_si256();
}

LANES void Flush(const LaneWindow& w, int32_t* const rows[6], int x) {
  for (int j = 1; j < 8; ++j) Store(rows, x - j, w.next[j]);
  for (int j = 0; j < 8; ++j) Store(rows, x + j, w.cur[j]);
}

// The compiler's own 512-bit insert, extract and permute intrinsics start
// from an undefined vector, which its flow analysis reports as unset.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

LANES inline __m512i Join(__m256i lo, __m256i hi) { return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1); }
LANES inline __m256i Low(__m512i v) { return _mm512_castsi512_si256(v); }
LANES inline __m256i High(__m512i v) { return _mm512_extracti64x4_epi64(v, 1); }

// Positions [0, n) of a stretch through the window: threshold t[i], lane
// word q[i] and white flag white[i] per position, entries x + 8 entering
// from ahead[i] and entries x - 7 leaving to behind[i], one dot mask per
// position into dots[i].
//
// The shares are made two taps to a 512-bit product. Between positions the
// window's entries are held two to a register as well, paired one way after
// an even number of positions and shifted by one after an odd number, so that
// moving the window on is only a change of names: the loop takes two
// positions a turn. A white position is a position without error: its
// shares are zero, c0 takes c1 unchanged and the next line's +1 and carry are
// cleared.
LANES __attribute__((noinline)) void RunLanes(LaneWindow& win, const SixInkLaneTable& table, int n, const int32_t (*t)[8],
                    const int32_t (*q)[8], const uint8_t* white, const int32_t (*ahead)[8], int32_t (*behind)[8],
                    uint8_t* dots) {
  const __m256i tap0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table.taps[0]));
  const __m256i tap9 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table.taps[9]));
  const __m256i round = _mm256_set1_epi32(16), byte = _mm256_set1_epi32(255), full = _mm256_set1_epi32(255);
  const __m512i seven = _mm512_set1_epi32(7);
  const __m512i upper = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8);
  const int32_t (*pair)[16] = table.pairs;
  // After an even number of positions: [n7 | n6], [n5 | n4], [n3 | n2],
  // [n1 | carry]; c0, c1, [c2 | c3], [c4 | c5], [c6 | c7].
  __m512i n76 = Join(win.next[7], win.next[6]), n54 = Join(win.next[5], win.next[4]);
  __m512i n32 = Join(win.next[3], win.next[2]), n1c = Join(win.next[1], win.carry);
  __m256i c0 = win.cur[0], c1 = win.cur[1];
  __m512i c23 = Join(win.cur[2], win.cur[3]), c45 = Join(win.cur[4], win.cur[5]), c67 = Join(win.cur[6], win.cur[7]);
  // The decision at position i from c0: the dot mask, the error (zero at a
  // white position), the +1 share and the chosen forms' index in both halves.
#define DECIDE(i)                                                                                                    \
  const __mmask8 nw = white[i] ? 0 : 0xFF;                                                                           \
  const __m256i word = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q[i]));                                   \
  const __m256i threshold = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t[i]));                              \
  const __m256i level = _mm256_and_si256(word, byte);                                                                \
  const __m256i value = _mm256_add_epi32(level, _mm256_srai_epi32(_mm256_add_epi32(c0, round), 5));                  \
  const __mmask8 dot = _mm256_cmpge_epi32_mask(value, threshold);                                                    \
  const __m256i fired = _mm256_sub_epi32(value, full);                                                               \
  const __m256i e = _mm256_maskz_mov_epi32(nw, _mm256_mask_blend_epi32(dot, value, fired));                          \
  const __m256i form = _mm256_mask_blend_epi32(dot, _mm256_srli_epi32(word, 12), _mm256_srli_epi32(word, 8));         \
  const __m256i a_dot = _mm256_and_si256(_mm256_srli_epi32(word, 16), byte), a_none = _mm256_srli_epi32(word, 24);   \
  const __m256i step =                                                                                               \
      _mm256_mask_blend_epi32(dot, _mm256_mullo_epi32(a_none, value), _mm256_mullo_epi32(a_dot, fired));             \
  const __m512i form2 = _mm512_ternarylogic_epi32(_mm512_broadcast_i64x4(form), seven, upper, 0xEA);                \
  const __m512i e2 = _mm512_broadcast_i64x4(e);                                                                      \
  dots[i] = static_cast<uint8_t>(dot & nw)
  // The shares of tap pair p.
#define SHARES(p) \
  _mm512_mullo_epi32(_mm512_permutexvar_epi32(form2, _mm512_loadu_si512(pair[p])), e2)
  int i = 0;
  for (; i < n; i += 2) {
    __m256i o_n7;
    __m512i o_n65, o_n43, o_n21, o_c, o_c12, o_c34, o_c56;
    {
      DECIDE(i);
      const __m512i s76 = _mm512_add_epi32(n76, SHARES(0));  // [n7 + w0 | n6 + w1]
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(behind[i]), Low(s76));
      o_n7 = High(s76);
      o_n65 = _mm512_add_epi32(n54, SHARES(1));
      o_n43 = _mm512_add_epi32(n32, SHARES(2));
      o_n21 = _mm512_maskz_add_epi32(nw ? 0xFFFF : 0x00FF, n1c, SHARES(3));  // [n1 + w6 | carry + w7]
      o_c = SHARES(4);                                                       // [w15 | 0]
      c0 = _mm256_mask_add_epi32(c1, nw, c1, step);
      o_c12 = _mm512_add_epi32(c23, SHARES(5));
      o_c34 = _mm512_add_epi32(c45, SHARES(6));
      o_c56 = _mm512_add_epi32(c67, SHARES(7));
      // c7 is now ahead[i], read again below.
    }
    if (i + 1 == n) {
      win.next[7] = o_n7, win.next[6] = Low(o_n65), win.next[5] = High(o_n65), win.next[4] = Low(o_n43);
      win.next[3] = High(o_n43), win.next[2] = Low(o_n21), win.next[1] = High(o_n21), win.carry = Low(o_c);
      win.cur[0] = c0, win.cur[1] = Low(o_c12), win.cur[2] = High(o_c12), win.cur[3] = Low(o_c34);
      win.cur[4] = High(o_c34), win.cur[5] = Low(o_c56), win.cur[6] = High(o_c56);
      win.cur[7] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ahead[i]));
      return;
    }
    {
      DECIDE(i + 1);
      const __m256i s0 = _mm256_add_epi32(o_n7, _mm256_mullo_epi32(_mm256_permutevar8x32_epi32(tap0, form), e));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(behind[i + 1]), s0);
      n76 = _mm512_add_epi32(o_n65, SHARES(8));                        // [n6 + w1 | n5 + w2]
      n54 = _mm512_add_epi32(o_n43, SHARES(9));
      n32 = _mm512_add_epi32(o_n21, SHARES(10));
      n1c = _mm512_maskz_add_epi32(nw ? 0xFFFF : 0, o_c, SHARES(11));  // [carry + w7 | w15]
      c0 = _mm256_mask_add_epi32(Low(o_c12), nw, Low(o_c12), step);
      c1 = _mm256_add_epi32(High(o_c12), _mm256_mullo_epi32(_mm256_permutevar8x32_epi32(tap9, form), e));
      c23 = _mm512_add_epi32(o_c34, SHARES(12));
      c45 = _mm512_add_epi32(o_c56, SHARES(13));
      // [c7 + w14 | the entry entering]
      c67 = _mm512_add_epi32(_mm512_loadu_si512(ahead[i]), SHARES(14));
    }
  }
#undef DECIDE
#undef SHARES
  win.next[7] = Low(n76), win.next[6] = High(n76), win.next[5] = Low(n54), win.next[4] = High(n54);
  win.next[3] = Low(n32), win.next[2] = High(n32), win.next[1] = Low(n1c), win.carry = High(n1c);
  win.cur[0] = c0, win.cur[1] = c1, win.cur[2] = Low(c23), win.cur[3] = High(c23), win.cur[4] = Low(c45);
  win.cur[5] = High(c45), win.cur[6] = Low(c67), win.cur[7] = High(c67);
}

// What the two-line form reads and writes per position of a line's stretch.
struct PairArrays {
  alignas(64) int32_t thresholds[kLaneStretch][8];
  alignas(64) int32_t words[kLaneStretch][8];
  alignas(32) int32_t entries[kLaneStretch][8];  // entering (first line) or leaving (second line)
  alignas(64) uint8_t white[kLaneStretch];
  alignas(64) uint8_t dots[kLaneStretch];
};

// Where the two-line form finds a stretch's lookups (the line's own arrays
// or the lookup helper's), and its own entries and dots.
struct PairView {
  const int32_t (*thresholds)[8];
  const int32_t (*words)[8];
  const uint8_t* white;
  int32_t (*entries)[8];
  uint8_t* dots;
};

// Two lines of a call through one 512-bit window: lanes 0-7 the first
// line's window about x (as LaneWindow), lanes 8-15 the second line's about
// x - kPairLag. At that lag the entry leaving the first line's window (x - 7,
// finished: no later position of the first line reaches it) is the one
// entering the second line's (its x + 8), so it passes from one half to the
// other without going through the rows. Each tap is its own product for
// both lines, weights[tap] holding the compact forms' weights; the
// window's entries move down a register each position, every new entry
// written over the one it came from. As RunLanes otherwise, over positions
// [ia, ia + n) of the first line's arrays (entries: those entering) and
// [ib, ib + n) of the second's (entries: those leaving).
LANES __attribute__((noinline)) void RunPair(LaneWindow& w1, LaneWindow& w2, const int32_t (*weights)[16], int n,
                                             const PairView& a, int ia, const PairView& b, int ib) {
  const int32_t (*const t1)[8] = a.thresholds + ia;
  const int32_t (*const q1)[8] = a.words + ia;
  const int32_t (*const ahead1)[8] = a.entries + ia;
  const uint8_t* const white1 = a.white + ia;
  uint8_t* const dots1 = a.dots + ia;
  const int32_t (*const t2)[8] = b.thresholds + ib;
  const int32_t (*const q2)[8] = b.words + ib;
  int32_t (*const behind2)[8] = b.entries + ib;
  const uint8_t* const white2 = b.white + ib;
  uint8_t* const dots2 = b.dots + ib;
  const __m512i round = _mm512_set1_epi32(16), byte = _mm512_set1_epi32(255);
  __m512i c0 = Join(w1.cur[0], w2.cur[0]), c1 = Join(w1.cur[1], w2.cur[1]), c2 = Join(w1.cur[2], w2.cur[2]);
  __m512i c3 = Join(w1.cur[3], w2.cur[3]), c4 = Join(w1.cur[4], w2.cur[4]), c5 = Join(w1.cur[5], w2.cur[5]);
  __m512i c6 = Join(w1.cur[6], w2.cur[6]), c7 = Join(w1.cur[7], w2.cur[7]);
  __m512i n1 = Join(w1.next[1], w2.next[1]), n2 = Join(w1.next[2], w2.next[2]), n3 = Join(w1.next[3], w2.next[3]);
  __m512i n4 = Join(w1.next[4], w2.next[4]), n5 = Join(w1.next[5], w2.next[5]), n6 = Join(w1.next[6], w2.next[6]);
  __m512i n7 = Join(w1.next[7], w2.next[7]), carry = Join(w1.carry, w2.carry);
  for (int i = 0; i < n; ++i) {
    // The white flags are 0 or 1: times 255 they fill their half.
    const __mmask16 nw = static_cast<__mmask16>(~((white1[i] | white2[i] << 8) * 255u));
    const __m512i word = Join(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q1[i])),
                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q2[i])));
    const __m512i threshold = Join(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t1[i])),
                                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t2[i])));
    const __m512i level = _mm512_and_si512(word, byte);
    const __m512i value = _mm512_add_epi32(level, _mm512_srai_epi32(_mm512_add_epi32(c0, round), 5));
    const __mmask16 dot = _mm512_cmpge_epi32_mask(value, threshold);
    const __m512i fired = _mm512_sub_epi32(value, byte);
    const __m512i e = _mm512_maskz_mov_epi32(nw, _mm512_mask_blend_epi32(dot, value, fired));
    const __m512i form = _mm512_mask_blend_epi32(dot, _mm512_srli_epi32(word, 12), _mm512_srli_epi32(word, 8));
    // The permutes read the low four bits of the form (below 8): both
    // lines' lanes take their weights from the table's first eight.
    const __m512i index = form;
    const __m512i a_dot = _mm512_and_si512(_mm512_srli_epi32(word, 16), byte), a_none = _mm512_srli_epi32(word, 24);
    // Both +1 shares made before the decision is known and one picked, so
    // that the decision's chain waits for no product.
    __m512i fired_step = _mm512_mullo_epi32(a_dot, fired);
    asm("" : "+v"(fired_step));
    const __m512i step = _mm512_mask_blend_epi32(dot, _mm512_mullo_epi32(a_none, value), fired_step);
    const __mmask16 fire = dot & nw;
    dots1[i] = static_cast<uint8_t>(fire);
    dots2[i] = static_cast<uint8_t>(fire >> 8);
#define SHARE(tap) _mm512_mullo_epi32(_mm512_permutexvar_epi32(index, _mm512_load_si512(weights[tap])), e)
    // The next line's entries x - 7 .. x + 1, then the current line's.
    const __m512i out = _mm512_add_epi32(n7, SHARE(0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(behind2[i]), High(out));
    n7 = _mm512_add_epi32(n6, SHARE(1));
    n6 = _mm512_add_epi32(n5, SHARE(2));
    n5 = _mm512_add_epi32(n4, SHARE(3));
    n4 = _mm512_add_epi32(n3, SHARE(4));
    n3 = _mm512_add_epi32(n2, SHARE(5));
    n2 = _mm512_add_epi32(n1, SHARE(6));
    n1 = _mm512_maskz_add_epi32(nw, carry, SHARE(7));
    carry = SHARE(15);
    c0 = _mm512_mask_add_epi32(c1, nw, c1, step);
    c1 = _mm512_add_epi32(c2, SHARE(9));
    c2 = _mm512_add_epi32(c3, SHARE(10));
    c3 = _mm512_add_epi32(c4, SHARE(11));
    c4 = _mm512_add_epi32(c5, SHARE(12));
    c5 = _mm512_add_epi32(c6, SHARE(13));
    c6 = _mm512_add_epi32(c7, SHARE(14));
    // The first line's entry entering from the rows, the second's from the
    // first line's leaving one.
    c7 = _mm512_shuffle_i64x2(_mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ahead1[i]))),
                              out, _MM_SHUFFLE(1, 0, 1, 0));
#undef SHARE
  }
  const __m512i cur[8] = {c0, c1, c2, c3, c4, c5, c6, c7};
  const __m512i next[8] = {_mm512_setzero_si512(), n1, n2, n3, n4, n5, n6, n7};
  for (int j = 0; j < 8; ++j) w1.cur[j] = Low(cur[j]), w2.cur[j] = High(cur[j]);
  for (int j = 1; j < 8; ++j) w1.next[j] = Low(next[j]), w2.next[j] = High(next[j]);
  w1.carry = Low(carry), w2.carry = High(carry);
}

#pragma GCC diagnostic pop

// Per position's dot masks (lane k ink k) into the six planes.
LANES void PackDots(const uint8_t* dots, int n, DotBits bits[6]) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, dots + i, 8);
    // The first position into the top byte, so that each ink's eight dots
    // come out first in the top bit.
    word = __builtin_bswap64(word);
    for (int k = 0; k < 6; ++k) bits[k].Put8(static_cast<uint32_t>(_pext_u64(word, 0x0101010101010101ull << k)));
  }
  for (; i < n; ++i) {
    for (int k = 0; k < 6; ++k) bits[k].Put((dots[i] >> k) & 1u);
  }
}


// ---- the colour lookup in blocks of 64 positions ----
//
// The lookup reads no error row, so a stretch's positions are looked up
// together: the white test and the grid indices with byte vectors 64
// positions at a time, the positions that are not white packed together with
// their node numbers and roundings; then their nearness to the position
// looked up before in vectors over the packed positions; then the node fetch
// and the smoothing chain (serial along the line) one position after another;
// then the thresholds and lane words eight positions at a time with
// byte-permute tables.

#define BLOCKS __attribute__((target("avx2,avx512f,avx512vl,avx512bw,avx512vbmi,avx512vbmi2,bmi2")))

// The compiler's own 512-bit extract and convert intrinsics start from an
// undefined vector, which its flow analysis reports as unset.
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

bool SixInkBlocksSupported() {
  static const bool have = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
                           __builtin_cpu_supports("avx512vbmi2");
  return have && blocks_wanted;
}

// One plane's dots written 64 at a time: the dots held sit at the top of a
// word, most significant first, fewer than eight of them. As DotBits: the
// positions before the phase keep what they hold and a partly filled last
// byte ends in zeros; no byte past the last dot's is written.
struct PlaneBits {
  uint8_t* out;
  uint64_t acc;  // the held dots from the top bit down, zeros below
  int held;

  PlaneBits() = default;
  PlaneBits(uint8_t* o, int phase) : out(o), acc(0), held(phase) {
    if (phase) acc = static_cast<uint64_t>(o[0] >> (8 - phase)) << (64 - phase);
  }
  // `count` dots (1..64), the first in the top bit of `word`, zeros below.
  void Put(uint64_t word, int count) {
    const uint64_t top = acc | (word >> held);
    const uint64_t spill = held == 0 ? 0 : word << (64 - held);
    const int total = held + count;
    if (total >= 64) {
      const uint64_t be = __builtin_bswap64(top);
      std::memcpy(out, &be, 8);
      out += 8;
      acc = spill;
      held = total - 64;
      return;
    }
    const int bytes = total / 8;
    const uint64_t be = __builtin_bswap64(top);
    std::memcpy(out, &be, static_cast<size_t>(bytes));
    out += bytes;
    acc = bytes == 0 ? top : top << (8 * bytes);
    held = total % 8;
  }
  // `count` dots of zero: white paper.
  void Zeros(int count) {
    for (; count >= 64; count -= 64) Put(0, 64);
    if (count > 0) Put(0, count);
  }
  void Finish(bool wrote) {
    if (wrote && held != 0) *out = static_cast<uint8_t>(acc >> 56);
  }
};

// Per position's dot masks (lane k ink k) into the six planes, 64
// positions at a time: the positions reversed, so that each ink's test mask
// holds the first position in its top bit.
BLOCKS __attribute__((noinline)) void PackDots64(const uint8_t* dots, int n, PlaneBits bits[6]) {
  const __m512i reverse =
      _mm512_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                      27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50,
                      51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63);
  for (int i = 0; i < n; i += 64) {
    const int count = std::min(64, n - i);
    const __mmask64 have = count == 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
    const __m512i v = _mm512_permutexvar_epi8(reverse, _mm512_maskz_loadu_epi8(have, dots + i));
    for (int k = 0; k < 6; ++k) {
      const uint64_t word = _mm512_test_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(1 << k)));
      bits[k].Put(word, count);
    }
  }
}

// Matrix widths the block lookup takes: a row's columns are laid out once
// per line on the stack.
constexpr int kMaxBlockMatrix = 1024;
constexpr int kColumnSpan = kMaxBlockMatrix + kLaneStretch;

// One matrix row's values by column, from column 0 on past the row's end by
// a stretch, so that a stretch's columns are read without wrapping.
struct MatrixColumns {
  alignas(64) uint8_t s[kColumnSpan];
  alignas(64) uint8_t round[kColumnSpan];     // 1 where m is even
  alignas(64) int8_t jitter[kColumnSpan][8];  // by ink: +c, +c, -c, -c, +l, -l, 0, 0
};

// Which input byte each position of a block reads, for one and for two
// positions per pixel: bytes below 128 from the first two registers, the
// rest from the third; and the selector byte.
struct Deinterleave {
  alignas(64) uint8_t low[3][64];
  alignas(64) uint8_t high[3][64];
  uint64_t fromHigh[3];
  alignas(64) uint8_t selector[64];
};

Deinterleave MakeDeinterleave(int step) {
  Deinterleave d{};
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 64; ++i) {
      const int from = 3 * (i / step) + c;
      if (from < 128) {
        d.low[c][i] = static_cast<uint8_t>(from);
      } else {
        d.high[c][i] = static_cast<uint8_t>(from - 128);
        d.fromHigh[c] |= uint64_t{1} << i;
      }
    }
  }
  for (int i = 0; i < 64; ++i) {
    d.selector[i] = static_cast<uint8_t>(i / step);
  }
  return d;
}

const Deinterleave kDeinterleave[2] = {MakeDeinterleave(1), MakeDeinterleave(2)};

// Two byte vectors interleaved as 16-bit pairs, the first (a) or the
// second (b) half of their bytes; two 16-bit vectors interleaved as 32-bit
// pairs, the first or the second quarter of their words (per half: [1] is
// [0] one quarter on).
struct PairIndex {
  alignas(64) uint8_t bytes[2][64];
  alignas(64) uint16_t words[2][32];
};

constexpr PairIndex MakePairIndex() {
  PairIndex p{};
  for (int h = 0; h < 2; ++h) {
    for (int k = 0; k < 32; ++k) {
      p.bytes[h][2 * k] = static_cast<uint8_t>(32 * h + k);
      p.bytes[h][2 * k + 1] = static_cast<uint8_t>(64 + 32 * h + k);
    }
    for (int k = 0; k < 16; ++k) {
      p.words[h][2 * k] = static_cast<uint16_t>(16 * h + k);
      p.words[h][2 * k + 1] = static_cast<uint16_t>(32 + 16 * h + k);
    }
  }
  return p;
}

constexpr PairIndex kPairIndex = MakePairIndex();
constexpr const uint8_t (&kPairBytes)[2][64] = kPairIndex.bytes;
constexpr const uint16_t (&kPairWords)[2][32] = kPairIndex.words;

// The smoothing chain's masks for a group of four positions, by the
// group's starts (bit k: position k is not smoothed): each lane's shift of
// its term (k, plus one at a start), and the lanes that add
// the lane one before, the lane two before (the segmented sum's two steps)
// and the level before the group (no start up to the lane). 16-bit lanes, eight
// to a position.
struct GroupMasks {
  struct Pattern {
    alignas(64) uint16_t shift[32];
    uint32_t fromOne, fromTwo, withBefore;
    uint32_t whole;  // all lanes where no position of the group starts
  };
  Pattern of[16];
};

constexpr GroupMasks MakeGroupMasks() {
  GroupMasks g{};
  for (unsigned p = 0; p < 16; ++p) {
    GroupMasks::Pattern& q = g.of[p];
    bool none = true;
    for (int k = 0; k < 4; ++k) {
      const bool start = (p >> k) & 1, before = k > 0 && ((p >> (k - 1)) & 1);
      none = none && !start;
      const uint32_t lane = 0xFFu << (8 * k);
      for (int w = 0; w < 8; ++w) q.shift[8 * k + w] = static_cast<uint16_t>(k + (start ? 1 : 0));
      if (k >= 1 && !start) q.fromOne |= lane;
      if (k >= 2 && !start && !before) q.fromTwo |= lane;
      if (none) q.withBefore |= lane;
    }
    q.whole = p == 0 ? 0xFFFFFFFF : 0;
  }
  return g;
}

constexpr GroupMasks kGroupMasks = MakeGroupMasks();

// Byte k of a vector takes the low byte of its 16-bit lane k.
constexpr std::array<uint8_t, 64> MakeLowBytes() {
  std::array<uint8_t, 64> b{};
  for (int k = 0; k < 64; ++k) b[k] = static_cast<uint8_t>(2 * (k % 32));
  return b;
}
alignas(64) constexpr std::array<uint8_t, 64> kLowBytes = MakeLowBytes();

// The first position in [from, n) whose bit in `bits` is `set`, or n.
int NextBit(const uint64_t* bits, int from, int n, bool set) {
  while (from < n) {
    const uint64_t word = (set ? bits[from / 64] : ~bits[from / 64]) >> (from % 64);
    if (word != 0) return std::min(n, from + std::countr_zero(word));
    from = (from / 64 + 1) * 64;
  }
  return n;
}

// What stays of the line between stretches.
struct BlockState {
  bool havePrev = false;             // a position of the line has been looked up
  uint8_t prevIndex[3] = {};         // the last one's grid indices
  alignas(16) uint8_t prev[16] = {};  // its six levels (bytes 0-5)
};

struct BlockLine {
  const SixInkLaneTable* table;
  const MatrixColumns* columns;
  const uint8_t* grid[2];  // the selector's first and second grid
  const uint8_t* in;       // the call's first pixel and selector
  const uint8_t* sel;
  int x0, step, mask;
};

BLOCKS inline __m512i Lookup256(const uint8_t* table, __m512i index, __mmask64 high) {
  const __m512i t0 = _mm512_loadu_si512(table), t1 = _mm512_loadu_si512(table + 64);
  const __m512i t2 = _mm512_loadu_si512(table + 128), t3 = _mm512_loadu_si512(table + 192);
  return _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(t0, index, t1), _mm512_permutex2var_epi8(t2, index, t3));
}


// Positions [from, from + n) of the line: thresholds, lane words and white
// flags per position, and the white runs of at least kLongWhite positions.
// Returns the number of runs.
BLOCKS __attribute__((noinline)) int LookupStretch(const BlockLine& bl, BlockState& st, int from, int n,
                                                   int32_t (*thresholds)[8], int32_t (*words)[8], uint8_t* white,
                                                   int* run_start, int* run_end) {
  const SixInkLaneTable& t = *bl.table;
  const Deinterleave& d = kDeinterleave[bl.step - 1];
  const int base = from & bl.mask;
  constexpr int kBlocks = kLaneStretch / 64;
  uint64_t white_bits[kBlocks] = {}, first_bits[kBlocks] = {}, todo_bits[kBlocks] = {};
  const __m512i ones = _mm512_set1_epi8(1), two = _mm512_set1_epi8(2), full = _mm512_set1_epi8(-1);
  // The looked-up positions' values, densely; each array has a block's room
  // past its end for the last block's whole-vector stores, and the grid
  // indices the last looked-up position's before them.
  alignas(64) uint8_t dense_index[3][kLaneStretch + 64 + 1];
  alignas(64) uint8_t dense_first[kLaneStretch + 64];
  alignas(64) uint16_t dense_node[kLaneStretch + 32];
  alignas(64) uint16_t dense_round[kLaneStretch + 64];
  uint64_t smooth_bits[kBlocks] = {};  // by position looked up: smoothed
  int m = 0;                           // positions looked up so far
  for (int b = 0; b * 64 < n; ++b) {
    const int count = std::min(64, n - 64 * b);
    const int p = from - bl.x0 + 64 * b;  // a multiple of 64: the pixel starts with it
    const int pixels = (count + bl.step - 1) / bl.step;
    const uint8_t* in = bl.in + 3 * static_cast<ptrdiff_t>(p / bl.step);
    const int bytes = 3 * pixels;
    auto part = [](int k) { return k <= 0 ? 0 : (k >= 64 ? ~uint64_t{0} : (uint64_t{1} << k) - 1); };
    const __m512i A = _mm512_maskz_loadu_epi8(part(bytes), in);
    const __m512i B = _mm512_maskz_loadu_epi8(part(bytes - 64), in + 64);
    const __m512i C = _mm512_maskz_loadu_epi8(part(bytes - 128), in + 128);
    __m512i px[3];
    for (int c = 0; c < 3; ++c) {
      px[c] = _mm512_permutex2var_epi8(A, _mm512_load_si512(d.low[c]), B);
      px[c] = _mm512_mask_permutexvar_epi8(px[c], d.fromHigh[c], _mm512_load_si512(d.high[c]), C);
    }
    const __m512i sel = _mm512_permutexvar_epi8(_mm512_load_si512(d.selector),
                                                _mm512_maskz_loadu_epi8(part(pixels), bl.sel + p / bl.step));
    white_bits[b] = _mm512_cmpeq_epi8_mask(_mm512_and_si512(_mm512_and_si512(px[0], px[1]), px[2]), full);
    first_bits[b] = _mm512_cmpeq_epi8_mask(sel, ones);
    _mm512_storeu_si512(white + 64 * b, _mm512_maskz_mov_epi8(white_bits[b], ones));
    const __m512i s = _mm512_loadu_si512(bl.columns->s + base + 64 * b);
    // The positions looked up, in order without the white ones between
    // them: their grid indices, node numbers, grids and roundings.
    const uint64_t todo = ~white_bits[b] & (count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1);
    todo_bits[b] = todo;
    // Index k of the grid takes input byte 2 - k.
    __m512i index[3];
    for (int k = 0; k < 3; ++k) {
      const __m512i v = px[2 - k];
      const __mmask64 high = _mm512_movepi8_mask(v);
      const __m512i cell = Lookup256(t.cell, v, high), weight = Lookup256(t.weight, v, high);
      index[k] = _mm512_mask_add_epi8(cell, _mm512_cmpge_epu8_mask(s, weight), cell, ones);
      _mm512_storeu_si512(dense_index[k] + 1 + m, _mm512_maskz_compress_epi8(todo, index[k]));
    }
    _mm512_storeu_si512(dense_first + m, _mm512_maskz_compress_epi8(todo, _mm512_movm_epi8(first_bits[b])));
    const __m512i round_bytes = _mm512_loadu_si512(bl.columns->round + base + 64 * b);
    int at = m;
    for (int half = 0; half < 2; ++half) {
      const __mmask32 part_todo = static_cast<__mmask32>(todo >> (32 * half));
      __m512i wide[3];
      for (int k = 0; k < 3; ++k) {
        wide[k] = _mm512_cvtepu8_epi16(half == 0 ? _mm512_castsi512_si256(index[k])
                                                 : _mm512_extracti64x4_epi64(index[k], 1));
      }
      const __m512i number =
          _mm512_add_epi16(_mm512_add_epi16(_mm512_slli_epi16(wide[0], 10), _mm512_slli_epi16(wide[1], 5)), wide[2]);
      const __m512i round16 = _mm512_cvtepu8_epi16(half == 0 ? _mm512_castsi512_si256(round_bytes)
                                                             : _mm512_extracti64x4_epi64(round_bytes, 1));
      _mm512_storeu_si512(dense_node + at, _mm512_maskz_compress_epi16(part_todo, number));
      _mm512_storeu_si512(dense_round + at, _mm512_maskz_compress_epi16(part_todo, round16));
      at += std::popcount(static_cast<uint32_t>(part_todo));
    }
    m = at;
  }

  // Whether each position looked up is smoothed: the line has one looked up
  // before it, and each grid index is within one of that one's.
  for (int k = 0; k < 3; ++k) dense_index[k][0] = st.prevIndex[k];
  for (int j = 0; j < m; j += 64) {
    __mmask64 near = ~__mmask64{0};
    for (int k = 0; k < 3; ++k) {
      const __m512i here = _mm512_loadu_si512(dense_index[k] + 1 + j), before = _mm512_loadu_si512(dense_index[k] + j);
      near &= _mm512_cmple_epu8_mask(_mm512_add_epi8(_mm512_sub_epi8(here, before), ones), two);
    }
    if (j == 0 && !st.havePrev) near &= ~__mmask64{1};
    smooth_bits[j / 64] = near;
    // The roundings of positions not smoothed play no part.
    for (int h = 0; h < 2; ++h) {
      uint16_t* r = dense_round + j + 32 * h;
      _mm512_storeu_si512(r, _mm512_maskz_mov_epi16(static_cast<__mmask32>(near >> (32 * h)), _mm512_loadu_si512(r)));
    }
  }

  // Each looked-up position's node address, less eight bytes for each
  // place it has in its group of four (below); past the last one, the first
  // grid's first node.
  alignas(64) const uint8_t* dense_ptr[kLaneStretch + 8];
  {
    const __m512i first_grid = _mm512_set1_epi64(static_cast<long long>(reinterpret_cast<uintptr_t>(bl.grid[0])));
    const __m512i second_grid = _mm512_set1_epi64(static_cast<long long>(reinterpret_cast<uintptr_t>(bl.grid[1])));
    const __m512i place = _mm512_setr_epi64(0, 8, 16, 24, 0, 8, 16, 24);
    for (int j = 0; j < m; j += 8) {
      const __m512i node = _mm512_cvtepu16_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dense_node + j)));
      const __mmask8 first = _mm512_test_epi64_mask(
          _mm512_cvtepu8_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dense_first + j))),
          _mm512_set1_epi64(0xFF));
      const __m512i grid = _mm512_mask_blend_epi64(first, second_grid, first_grid);
      const __m512i six = _mm512_add_epi64(_mm512_slli_epi64(node, 2), _mm512_slli_epi64(node, 1));
      const __mmask8 there = m - j >= 8 ? 0xFF : static_cast<__mmask8>((1u << (m - j)) - 1);
      _mm512_store_si512(dense_ptr + j,
                         _mm512_sub_epi64(_mm512_mask_add_epi64(first_grid, there, grid, six), place));
    }
  }

  // The node fetch and the smoothing with the position before, four
  // positions a step, one to a 128-bit lane. A smoothed position's level is
  // (level before + node + rounding) / 2 and a position not smoothed starts
  // again at its node. Over a group, with T the node + rounding of a
  // smoothed position k times 2^k and the node of one not smoothed times
  // 2^(k + 1), position k's level is the sum of the T from its last start on
  // (plus the level before the group where it has none) over 2^(k + 1): a
  // segmented sum over the lanes (below 2^16 even over eight positions), and
  // the chain from group to group is one masked add and one shift. The
  // levels go out densely.
  alignas(64) uint64_t dense_levels[kLaneStretch + 8];
  {
    const __m512i out_shift = _mm512_set_epi16(4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2,
                                               1, 1, 1, 1, 1, 1, 1, 1);
    // Word w takes the rounding of the group's position w / 8.
    const __m512i spread = _mm512_set_epi16(3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0,
                                            0, 0, 0, 0, 0, 0);
    const __m512i low_bytes = _mm512_load_si512(kLowBytes.data());
    long long before;
    std::memcpy(&before, st.prev, 8);
    __m512i held = _mm512_cvtepu8_epi16(_mm256_set1_epi64x(before));
    for (int w = 0; w * 64 < m; ++w) {
      uint64_t starts = ~smooth_bits[w];
      const int end = std::min(m, 64 * w + 64);
      for (int j = 64 * w; j < end; j += 4, starts >>= 4) {
        __m256i bytes = _mm256_maskz_loadu_epi8(0x3F, dense_ptr[j]);
        bytes = _mm256_mask_loadu_epi8(bytes, 0x3F00, dense_ptr[j + 1]);
        bytes = _mm256_mask_loadu_epi8(bytes, 0x3F0000, dense_ptr[j + 2]);
        bytes = _mm256_mask_loadu_epi8(bytes, 0x3F000000, dense_ptr[j + 3]);
        const __m512i node = _mm512_cvtepu8_epi16(bytes);
        const __m512i round = _mm512_permutexvar_epi16(
            spread, _mm512_castsi128_si512(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dense_round + j))));
        const GroupMasks::Pattern& g = kGroupMasks.of[starts & 15];
        const __m512i terms =
            _mm512_sllv_epi16(_mm512_add_epi16(node, round), _mm512_load_si512(g.shift));
        __m512i sums = _mm512_mask_add_epi16(terms, g.fromOne, terms, _mm512_alignr_epi64(terms, terms, 6));
        sums = _mm512_mask_add_epi16(sums, g.fromTwo, sums, _mm512_alignr_epi64(sums, sums, 4));
        const __m512i level = _mm512_srlv_epi16(_mm512_mask_add_epi16(sums, g.withBefore, sums, held), out_shift);
        _mm256_store_si256(reinterpret_cast<__m256i*>(dense_levels + j),
                           _mm512_castsi512_si256(_mm512_permutexvar_epi8(low_bytes, level)));
        const __m512i last = _mm512_shuffle_i64x2(sums, sums, 0xFF);
        held = _mm512_srli_epi16(_mm512_mask_add_epi16(last, g.whole, last, held), 4);
      }
    }
  }
  if (m > 0) {
    std::memcpy(st.prev, dense_levels + m - 1, 8);
    for (int k = 0; k < 3; ++k) st.prevIndex[k] = dense_index[k][m];
    st.havePrev = true;
  }

  // The white runs long enough to leave the window.
  int runs = 0;
  for (int i = 0; i < n;) {
    const int w = NextBit(white_bits, i, n, true);
    if (w == n) break;
    const int e = NextBit(white_bits, w, n, false);
    if (e - w >= kLongWhite) run_start[runs] = w, run_end[runs++] = e;
    i = e;
  }

  // Thresholds and lane words, eight positions at a time; lanes 6 and 7
  // never fire and carry no word.
  const __m512i no_dot = _mm512_set1_epi32(kNoDot);
  constexpr __mmask64 kInks = 0x3F3F3F3F3F3F3F3Full;
  const __m512i pair_bytes[2] = {_mm512_load_si512(kPairBytes[0]), _mm512_load_si512(kPairBytes[1])};
  const __m512i pair_words[2] = {_mm512_load_si512(kPairWords[0]), _mm512_load_si512(kPairWords[1])};
  const __m512i ahead_dot[2] = {_mm512_loadu_si512(t.formByte[0]), _mm512_loadu_si512(t.formByte[0] + 64)};
  const __m512i ahead_none[2] = {_mm512_loadu_si512(t.formByte[1]), _mm512_loadu_si512(t.formByte[1] + 64)};
  int placed = 0;  // levels placed so far
  for (int i = 0; i < n; i += 8) {
    const __mmask64 odd = _mm512_movepi8_mask(
        _mm512_cvtepi8_epi64(_mm_sub_epi8(_mm_setzero_si128(), _mm_sub_epi8(_mm_set1_epi8(1),
                                                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bl.columns->round + base + i))))));
    // The looked-up positions' levels into their places, zero elsewhere.
    const __mmask8 looked = static_cast<__mmask8>(todo_bits[i / 64] >> (i % 64));
    // Eight white positions: the diffusion reads neither their thresholds
    // nor their words (a white position's error is zero whatever it
    // decides), which are left zero.
    if (looked == 0) {
      const __m512i zero = _mm512_setzero_si512();
      for (int k = 0; k < 8; k += 2) {
        _mm512_store_si512(words[i + k], zero);
        _mm512_store_si512(thresholds[i + k], zero);
      }
      continue;
    }
    const __m512i level = _mm512_maskz_expand_epi64(looked, _mm512_loadu_si512(dense_levels + placed));
    placed += std::popcount(static_cast<unsigned>(looked));
    const __mmask64 high = _mm512_movepi8_mask(level);
    __m512i byte[3];
    // Byte 1 by parity and level, bytes 2 and 3 by byte 1.
    byte[0] = _mm512_maskz_mov_epi8(kInks & ~odd, Lookup256(t.wordByte[0][0], level, high));
    byte[0] = _mm512_mask_mov_epi8(byte[0], kInks & odd, Lookup256(t.wordByte[0][1], level, high));
    byte[1] = _mm512_maskz_permutex2var_epi8(kInks, ahead_dot[0], byte[0], ahead_dot[1]);
    byte[2] = _mm512_maskz_permutex2var_epi8(kInks, ahead_none[0], byte[0], ahead_none[1]);
    // Bytes 0 and 1, and bytes 2 and 3, paired in position order, four
    // positions to a vector; then the pairs paired, two positions to a vector.
    const __m512i w01a = _mm512_permutex2var_epi8(level, pair_bytes[0], byte[0]);
    const __m512i w01b = _mm512_permutex2var_epi8(level, pair_bytes[1], byte[0]);
    const __m512i w23a = _mm512_permutex2var_epi8(byte[1], pair_bytes[0], byte[2]);
    const __m512i w23b = _mm512_permutex2var_epi8(byte[1], pair_bytes[1], byte[2]);
    _mm512_store_si512(words[i], _mm512_permutex2var_epi16(w01a, pair_words[0], w23a));
    _mm512_store_si512(words[i + 2], _mm512_permutex2var_epi16(w01a, pair_words[1], w23a));
    _mm512_store_si512(words[i + 4], _mm512_permutex2var_epi16(w01b, pair_words[0], w23b));
    _mm512_store_si512(words[i + 6], _mm512_permutex2var_epi16(w01b, pair_words[1], w23b));
    // The threshold in 16 bits with its jitter, then widened.
    const __m512i tl = Lookup256(t.thresholdLow, level, high), th = Lookup256(t.thresholdHigh, level, high);
    // In position order, four positions to a vector, the jitter widened.
    for (int half = 0; half < 2; ++half) {
      const __m512i jitter = _mm512_cvtepi8_epi16(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bl.columns->jitter[base + i + 4 * half])));
      const __m512i v = _mm512_add_epi16(_mm512_permutex2var_epi8(tl, pair_bytes[half], th), jitter);
      _mm512_store_si512(thresholds[i + 4 * half],
                         _mm512_mask_mov_epi32(_mm512_cvtepi16_epi32(_mm512_castsi512_si256(v)), 0xC0C0, no_dot));
      _mm512_store_si512(thresholds[i + 4 * half + 2], _mm512_mask_mov_epi32(
                                                           _mm512_cvtepi16_epi32(_mm512_extracti64x4_epi64(v, 1)),
                                                           0xC0C0, no_dot));
    }
  }
  return runs;
}

#pragma GCC diagnostic pop

void FillColumns(int32_t matrix_width, const uint16_t* mrow, int shift, MatrixColumns* c) {
  const int32_t mask = matrix_width - 1;
  const int span = matrix_width + kLaneStretch;
  for (int j = 0; j < span; ++j) {
    const int32_t m = mrow[j & mask];
    const int32_t s = (mrow[(j + 24) & mask] >> shift) & 0xFE;
    c->s[j] = static_cast<uint8_t>(s);
    c->round[j] = (m & 1) == 0 ? 1 : 0;
    const int8_t jc = static_cast<int8_t>(Jitter(s)), jl = static_cast<int8_t>(Jitter(m & 255));
    const int8_t v[8] = {jc, jc, static_cast<int8_t>(-jc), static_cast<int8_t>(-jc), jl, static_cast<int8_t>(-jl), 0, 0};
    std::memcpy(c->jitter[j], v, 8);
  }
}

}  // namespace

LANES void LaneSixInkLine(HalftoneObject& h, const SixInkLaneTable& table, const uint8_t* in, const uint8_t* sel,
                          uint8_t* out, int32_t stride, int phase, int width, int x0, int line) {
  int32_t* rows[6];
  for (int k = 0; k < 6; ++k) rows[k] = InkRow(h, k);
  // The dots are packed 64 at a time where the processor has the byte
  // permutes, eight at a time elsewhere.
  const bool pack64 = SixInkBlocksSupported();
  DotBits bits[6];
  PlaneBits planes[6];
  for (int k = 0; k < 6; ++k) {
    uint8_t* plane = out + kPlaneOfInk[k] * static_cast<ptrdiff_t>(stride);
    if (pack64) {
      planes[k] = PlaneBits(plane, phase);
    } else {
      bits[k] = DotBits(plane, phase);
    }
  }
  int32_t r = line % h.matrixHeight;
  if (r < 0) r += h.matrixHeight;
  const uint16_t* mrow = h.matrix + static_cast<size_t>(r) * h.matrixWidth;
  const int32_t mask = h.matrixWidth - 1;
  const int shift = SignificantBits(static_cast<uint32_t>(h.matrixCells + 1) >> 9);
  const GridStep* gs = h.levels->gridStep;
  const int step = h.setup.replication + 1;
  int left = step;
  uint32_t have_prev = 0;
  int prev_index[3] = {};
  __m256i v_prev = _mm256_setzero_si256();
  static const auto jitter = [] {
    std::array<int32_t, 256> j{};
    for (int i = 0; i < 256; ++i) j[i] = Jitter(i);
    return j;
  }();

  alignas(64) int32_t thresholds[kLaneStretch][8];
  alignas(64) int32_t words[kLaneStretch][8];
  alignas(32) int32_t ahead[kLaneStretch][8];
  alignas(32) int32_t behind[kLaneStretch][8];
  uint8_t white[kLaneStretch];
  alignas(8) uint8_t dots[kLaneStretch];
  int run_start[kLaneStretch / kLongWhite + 2], run_end[kLaneStretch / kLongWhite + 2];

  LaneWindow win;
  bool open = false;  // the window holds the entries about the position
  const int end = x0 + width;
  // The block lookup where the page's tables, the matrix and the
  // replication suit it.
  const bool blocks = table.blocks && (step == 1 || step == 2) && h.matrixWidth <= kMaxBlockMatrix &&
                      SixInkBlocksSupported();
  MatrixColumns columns;
  BlockState state;
  BlockLine block_line{&table, &columns, {h.grid[0], h.grid[1]}, in, sel, x0, step, mask};
  if (blocks && width > 0) FillColumns(h.matrixWidth, mrow, shift, &columns);
  for (int from = x0; from < end; from += kLaneStretch) {
    const int n = std::min(kLaneStretch, end - from);
    int runs = 0, whites = 0;
    if (blocks) {
      runs = LookupStretch(block_line, state, from, n, thresholds, words, white, run_start, run_end);
      whites = 0;
    }
    for (int i = 0; i < (blocks ? 0 : n); ++i) {
      const int x = from + i;
      const uint8_t b0 = in[0], b1 = in[1], b2 = in[2], selector = *sel;
      if (--left == 0) {
        in += 3;
        ++sel;
        left = step;
      }
      if ((b0 & b1 & b2) == 255) {
        white[i] = 1;
        ++whites;
        continue;
      }
      if (whites >= kLongWhite) run_start[runs] = i - whites, run_end[runs++] = i;
      whites = 0;
      white[i] = 0;
      const int32_t m = mrow[x & mask];
      const int32_t m2 = mrow[(x + 24) & mask];
      const int32_t s = (m2 >> shift) & 0xFE;
      const int index[3] = {gs[b2].cell + (s >= gs[b2].weight ? 1 : 0), gs[b1].cell + (s >= gs[b1].weight ? 1 : 0),
                            gs[b0].cell + (s >= gs[b0].weight ? 1 : 0)};
      const uint8_t* node =
          (selector == 1 ? h.grid[0] : h.grid[1]) + ((index[0] * 32 + index[1]) * 32 + index[2]) * 6;
      // Whether the pixel is smoothed with the one before is noise to the
      // branch predictor: a mask chooses.
      const uint32_t near = static_cast<uint32_t>(index[0] - prev_index[0] + 1) <= 2 &&
                            static_cast<uint32_t>(index[1] - prev_index[1] + 1) <= 2 &&
                            static_cast<uint32_t>(index[2] - prev_index[2] + 1) <= 2;
      const int32_t smooth = -static_cast<int32_t>(near & have_prev);
      prev_index[0] = index[0], prev_index[1] = index[1], prev_index[2] = index[2];
      have_prev = 1;
      // The six levels side by side (smoothed with the pixel before by a
      // mask), then each one's threshold and lane word looked up.
      uint32_t lo;
      uint16_t hi;
      std::memcpy(&lo, node, 4);
      std::memcpy(&hi, node + 4, 2);
      const __m256i plain = _mm256_cvtepu8_epi32(_mm_insert_epi16(_mm_cvtsi32_si128(static_cast<int>(lo)), hi, 2));
      const __m256i smoothed = _mm256_srai_epi32(
          _mm256_add_epi32(_mm256_add_epi32(v_prev, plain), _mm256_set1_epi32((m & 1) == 0 ? 1 : 0)), 1);
      v_prev = _mm256_mask_blend_epi32(static_cast<__mmask8>(smooth), plain, smoothed);
      alignas(32) int32_t v[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(v), v_prev);
      const uint64_t* level = table.level[m & 1];
      // The jitter is added for inks 0, 1 and 4 and taken off for the others.
      const int32_t jc = jitter[s], jl = jitter[m & 255];
      const int32_t j[6] = {jc, jc, -jc, -jc, jl, -jl};
      for (int k = 0; k < 6; ++k) {
        const uint64_t l = level[v[k]];
        thresholds[i][k] = static_cast<int32_t>(static_cast<uint32_t>(l)) + j[k];
        words[i][k] = static_cast<int32_t>(l >> 32);
      }
      // The two unused lanes never fire.
      thresholds[i][6] = thresholds[i][7] = kNoDot;
      words[i][6] = words[i][7] = 0;
    }
    if (whites >= kLongWhite) run_start[runs] = n - whites, run_end[runs++] = n;
    run_start[runs] = run_end[runs] = n;
    int i = 0;
    for (int k = 0; k <= runs; ++k) {
      // Positions [i, run_start[k]) through the window, then the white run.
      if (const int to = run_start[k]; i < to) {
        if (!open) {
          Begin(win, rows, from + i);
          open = true;
        }
        RowsToLanes(rows, from + i + 8, to - i, ahead + i);
        RunLanes(win, table, to - i, thresholds + i, words + i, white + i, ahead + i, behind + i, dots + i);
        LanesToRows(rows, from + i - 7, to - i, behind + i);
        i = to;
      }
      if (k < runs) {
        if (open) {
          Flush(win, rows, from + i);
          open = false;
        }
        for (int ink = 0; ink < 6; ++ink) std::fill(rows[ink] + from + i, rows[ink] + from + run_end[k], 0);
        std::memset(dots + i, 0, static_cast<size_t>(run_end[k] - i));
        i = run_end[k];
      }
    }
    if (pack64) {
      PackDots64(dots, n, planes);
    } else {
      PackDots(dots, n, bits);
    }
  }
  if (open) Flush(win, rows, end);
  for (int k = 0; k < 6; ++k) {
    if (pack64) {
      planes[k].Finish(width > 0);
    } else {
      bits[k].Finish(width > 0);
    }
  }
}


namespace {

bool pairs_wanted = true;
bool narrow_wanted = true;
std::atomic<uint64_t> narrow_redone{0};

// The second line of a pair runs this many positions behind the first: the
// patterns' reach (7) each way and the entry entering ahead (x + 8).
constexpr int kPairLag = 15;
// Shorter calls go line by line.
constexpr int kMinPairWidth = 2 * kPairLag + 2;

// One line of a pair: its stretch's lookups and dots, and the entries
// entering its window (first line) or leaving it (second line).
struct PairLine : PairArrays {
  int run_start[kLaneStretch / kLongWhite + 2], run_end[kLaneStretch / kLongWhite + 2];
  MatrixColumns columns;
  const uint16_t* mrow;  // the line's matrix row: its columns are laid out at its first lookup
  int shift;
  bool laid_out;
  BlockState state;
  BlockLine block;
  PlaneBits planes[6];
  int from, n;  // the stretch held: positions [from, from + n)
  int k;         // its number in the line
  bool written;  // its dots are in the planes already (a white stretch)
  PairView view;  // where RunPair finds the stretch
};

// Calls wider than this go line by line (the white bits are on the stack).
constexpr int kMaxPairWidth = 1 << 16;

// Stretches a line's lookups may run ahead of its diffusion on the lookup
// helper.
constexpr int kHelperRing = 4;
// How long the helper waits for the next call before it sleeps.
constexpr auto kHelperSpin = std::chrono::microseconds(200);

// 0: no helper; 1: where the process may run on two processors or more;
// 2: always (tests).
std::atomic<int> helper_mode{1};
std::atomic<bool (*)(int)> helper_awaited{nullptr};
std::atomic<void (*)(int)> helper_pause{nullptr};
std::atomic<uint64_t> helper_taken{0};

bool TwoProcessors() {
  static const bool two = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) >= 2;
  }();
  return two;
}

}  // namespace

// The lookup helper of one halftone object: a thread that makes a call's
// lookups stretch by stretch, both lines in turn, a few stretches ahead of
// the calling thread's diffusion. The lookups read nothing of the
// diffusion, so the calling thread takes a stretch from the helper where it
// is there and looks it up itself where it is not: a helper that falls
// behind (descheduled) only loses its work, and never holds a call up. A
// call is handed over only to an idle helper, with copies of its lines and
// of the page's table, so that the helper reads nothing the caller may
// change once the call has returned.
struct SixInkHelper {
  struct Slot {
    alignas(64) int32_t thresholds[kLaneStretch][8];
    alignas(64) int32_t words[kLaneStretch][8];
    alignas(64) uint8_t white[kLaneStretch];
    BlockState after;            // the line's lookup state after the stretch
    std::atomic<uint64_t> tag{0};  // job << 16 | stretch + 1 of what it holds
  };
  // The job: written by the calling thread only while the helper is idle.
  SixInkLaneTable table;
  const uint8_t* grid[2];
  const uint16_t* mrow[2];
  int32_t matrix_width;
  int shift, step, mask, x0, width, stretches;
  std::vector<uint8_t> in[2], sel[2];
  // The helper's own.
  MatrixColumns columns[2];
  uint64_t white[2][kMaxPairWidth / 64];
  Slot slots[2][kHelperRing];
  Slot spare;  // the lookups of stretches the calling thread has passed
  // The protocol: the calling thread posts job n (release) once the helper
  // has finished job n - 1; it publishes per line how many stretches it is
  // done with; the helper fills a slot only when the stretch it held is done
  // with, gives a job up as soon as the calling thread has passed it, and
  // says (release) when it has finished with a job.
  std::atomic<uint64_t> posted{0}, finished{0};
  std::atomic<int> consumed[2] = {};
  std::atomic<bool> stop{false};
  uint64_t jobs = 0;  // the calling thread's count
  std::thread thread;

  void Run();
  void Work(uint64_t job);
};

namespace {

BLOCKS void WhiteBits(const uint8_t* in, int width, int step, uint64_t* bits);

// Whether the calling thread leaves stretch k out (wholly inside a white
// run both lines share, kLongWhite or longer), by the lines' shared white
// bits.
bool SharedWhiteStretch(const uint64_t* white, int width, int k) {
  const int from = k * kLaneStretch, to = std::min(width, from + kLaneStretch);
  if (NextBit(white, from, to, false) != to) return false;
  if (to - from >= kLongWhite) return true;
  // A short last stretch: the run may begin before it.
  int length = to - from;
  for (int x = from - 1; x >= 0 && length < kLongWhite && (white[x / 64] >> (x % 64) & 1) != 0; --x) ++length;
  return length >= kLongWhite;
}

// The job's lookups, or as many as the helper gets to ahead of the calling
// thread.
BLOCKS void HelperLookups(SixInkHelper& w, uint64_t job) {
  BlockState state[2];
  BlockLine lines[2];
  bool laid_out[2] = {false, false};
  for (int l = 0; l < 2; ++l) {
    lines[l] = BlockLine{&w.table, &w.columns[l], {w.grid[0], w.grid[1]}, w.in[l].data(), w.sel[l].data(), w.x0,
                         w.step, w.mask};
  }
  int run_start[kLaneStretch / kLongWhite + 2], run_end[kLaneStretch / kLongWhite + 2];
  const int end = w.x0 + w.width;
  // The stretches the calling thread leaves out are left out here too.
  uint64_t* white = w.white[0];
  WhiteBits(w.in[0].data(), w.width, w.step, white);
  WhiteBits(w.in[1].data(), w.width, w.step, w.white[1]);
  for (int i = 0; i < (w.width + 63) / 64; ++i) white[i] &= w.white[1][i];
  // Each line's next stretch. A stretch the calling thread has passed is
  // looked up all the same, for the line's lookup state, into the helper's
  // own arrays: the helper, which only looks up, catches up. The line the
  // calling thread will need first goes first; a line whose ring is full
  // waits without holding the other up.
  int next[2] = {0, 0};
  unsigned full = 0;
  for (;;) {
    if (w.stop.load(std::memory_order_relaxed)) return;
    int pick = -1, lead = 0;
    bool passed = false;
    for (int l = 0; l < 2; ++l) {
      while (next[l] < w.stretches && SharedWhiteStretch(white, w.width, next[l])) ++next[l];
      const int done = w.consumed[l].load(std::memory_order_acquire);
      if (next[l] >= w.stretches || done >= w.stretches) continue;
      if (done <= next[l] - kHelperRing) continue;
      if (pick < 0 || next[l] - done < lead) pick = l, lead = next[l] - done, passed = done > next[l];
    }
    if (pick < 0) {
      // Every line done, or both rings full (then the calling thread has the
      // processor first where the two share one).
      bool more = false;
      for (int l = 0; l < 2; ++l) {
        more = more || (next[l] < w.stretches && w.consumed[l].load(std::memory_order_relaxed) < w.stretches);
      }
      if (!more) return;
      if (++full % 16 == 0) {
        std::this_thread::yield();
      } else {
        _mm_pause();
      }
      continue;
    }
    const int l = pick, k = next[l]++;
    if (void (*pause)(int) = helper_pause.load(std::memory_order_relaxed)) pause(k);
    if (!laid_out[l]) {
      FillColumns(w.matrix_width, w.mrow[l], w.shift, &w.columns[l]);
      laid_out[l] = true;
    }
    const int from = w.x0 + k * kLaneStretch;
    SixInkHelper::Slot& slot = passed ? w.spare : w.slots[l][k % kHelperRing];
    LookupStretch(lines[l], state[l], from, std::min(kLaneStretch, end - from), slot.thresholds, slot.words,
                  slot.white, run_start, run_end);
    if (!passed) {
      slot.after = state[l];
      slot.tag.store(job << 16 | static_cast<uint64_t>(k + 1), std::memory_order_release);
    }
  }
}

}  // namespace

void SixInkHelper::Work(uint64_t job) { HelperLookups(*this, job); }

void SixInkHelper::Run() {
  uint64_t seen = 0;
  for (;;) {
    // Spin a while for the next call (the calling thread posts one a line
    // pair), then sleep until it comes.
    auto since = std::chrono::steady_clock::now();
    uint64_t job = posted.load(std::memory_order_acquire);
    for (int spins = 0; job == seen; job = posted.load(std::memory_order_acquire)) {
      if (++spins % 16 != 0) {
        _mm_pause();
      } else if (std::chrono::steady_clock::now() - since <= kHelperSpin) {
        std::this_thread::yield();
      } else {
        posted.wait(seen, std::memory_order_acquire);
        since = std::chrono::steady_clock::now();
      }
    }
    if (stop.load(std::memory_order_acquire)) return;
    seen = job;
    Work(job);
    finished.store(job, std::memory_order_release);
  }
}

namespace {

// The object's helper, made at its first call where it is wanted.
SixInkHelper* HelperOf(HalftoneObject& h) {
  const int mode = helper_mode.load(std::memory_order_relaxed);
  if (mode == 0 || (mode == 1 && !TwoProcessors())) return nullptr;
  if (h.sixInkHelper == nullptr) {
    auto helper = std::make_unique<SixInkHelper>();
    try {
      helper->thread = std::thread([w = helper.get()] { w->Run(); });
    } catch (const std::system_error&) {
      return nullptr;
    }
    h.sixInkHelper = helper.release();
  }
  return h.sixInkHelper;
}

// Hands the call to the helper where it is idle: the job's number, or 0.
uint64_t PostToHelper(SixInkHelper* w, const HalftoneObject& h, const SixInkLaneTable& table,
                      const uint8_t* const in[2], const uint8_t* const sel[2], const uint16_t* const mrow[2],
                      int shift, int width, int x0) {
  if (w == nullptr || w->finished.load(std::memory_order_acquire) != w->posted.load(std::memory_order_relaxed)) {
    return 0;
  }
  const int step = h.setup.replication + 1;
  const size_t pixels = static_cast<size_t>((width + step - 1) / step);
  std::memcpy(&w->table, &table, sizeof table);
  for (int l = 0; l < 2; ++l) {
    w->in[l].assign(in[l], in[l] + 3 * pixels);
    w->sel[l].assign(sel[l], sel[l] + pixels);
    w->mrow[l] = mrow[l];
    w->grid[l] = h.grid[l];
    w->consumed[l].store(0, std::memory_order_relaxed);
  }
  w->matrix_width = h.matrixWidth;
  w->shift = shift, w->step = step, w->mask = h.matrixWidth - 1, w->x0 = x0, w->width = width;
  w->stretches = (width + kLaneStretch - 1) / kLaneStretch;
  const uint64_t job = ++w->jobs;
  w->posted.store(job, std::memory_order_release);
  w->posted.notify_one();
  return job;
}

// The white positions of a line, one bit each from the call's first
// position: a pixel is white where its three bytes are 255; with two
// positions a pixel, both take its bit. Sixteen pixels a step.
BLOCKS void WhiteBits(const uint8_t* in, int width, int step, uint64_t* bits) {
  const int pixels = (width + step - 1) / step;
  const int words = (width + 63) / 64;
  std::fill(bits, bits + words, 0);
  const __m512i full = _mm512_set1_epi8(-1);
  for (int p = 0; p < pixels; p += 16) {
    const int bytes = 3 * std::min(16, pixels - p);
    const uint64_t m =
        _mm512_cmpeq_epi8_mask(_mm512_maskz_loadu_epi8((uint64_t{1} << bytes) - 1, in + 3 * p), full);
    const uint64_t w = _pext_u64(m & (m >> 1) & (m >> 2), 0x249249249249ull);  // bit k: pixel p + k
    const int at = p * step;
    const uint64_t v = step == 1 ? w : _pdep_u64(w, 0x5555555555555555ull) * 3;
    bits[at / 64] |= v << (at % 64);
  }
  if (width % 64 != 0) bits[words - 1] &= (uint64_t{1} << (width % 64)) - 1;
}

// ---- the two-line window in 16 bits ----
//
// The same window with two entries to a 32-bit lane (low half and high
// half, the lower offset low), so that one 16-bit product makes two taps'
// shares for both lines. Entries two apart share a lane one way after an
// even number of positions and shifted by one after an odd number (as
// RunLanes pairs its taps), so that moving the window on is again only a
// change of names, two positions a turn. The arithmetic wraps at 16 bits,
// so each value read (a decision's entry, an entry leaving, the window at
// the end) is right if it fits 16 bits: the caller checks that from the
// largest error and entering entry, and redoes the stretch in 32 bits where
// it might not.

// Per product the two taps whose weights share a lane (-1: none), the
// first in the low half. After an even number of positions: [n7 n6], [n5
// n4], [n3 n2], [n1 carry], [w15 | 0] for the carry after, [c2 c3], [c4
// c5], [c6 c7]; after an odd number: [leaving, n7], [n6 n5], [n4 n3], [n2
// n1], [carry 0], [c1 c2], [c3 c4], [c5 c6], [c7, the next entering].
constexpr int kNarrowEven = 8, kNarrowOdd = 9;
constexpr int8_t kNarrowTaps[kNarrowEven + kNarrowOdd][2] = {
    {0, 1}, {2, 3}, {4, 5}, {6, 7}, {kRightTap, -1}, {9, 10}, {11, 12}, {13, 14},
    {-1, 0}, {1, 2}, {3, 4}, {5, 6}, {7, kRightTap}, {-1, 9}, {10, 11}, {12, 13}, {14, -1}};

struct NarrowWeights {
  alignas(64) int32_t pairs[kNarrowEven + kNarrowOdd][16];  // [product][compact form], lanes 8-15 as 0-7
  int32_t reach;                                           // SixInkNarrowReach
};

void MakeNarrowWeights(const SixInkLaneTable& table, NarrowWeights* w) {
  for (int p = 0; p < kNarrowEven + kNarrowOdd; ++p) {
    for (int f = 0; f < 8; ++f) {
      const int lo = kNarrowTaps[p][0], hi = kNarrowTaps[p][1];
      const uint32_t wl = lo < 0 ? 0 : static_cast<uint32_t>(table.taps[lo][f]) & 0xFFFF;
      const uint32_t wh = hi < 0 ? 0 : static_cast<uint32_t>(table.taps[hi][f]) & 0xFFFF;
      w->pairs[p][f] = w->pairs[p][8 + f] = static_cast<int32_t>(wl | wh << 16);
    }
  }
  w->reach = SixInkNarrowReach(table);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

BLOCKS inline __m512i Join2(__m256i lo, __m256i hi) { return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1); }
// Two 32-bit values into one lane's halves (each taken modulo 2^16).
BLOCKS inline __m512i PackHalves(__m512i lo, __m512i hi) {
  return _mm512_mask_blend_epi16(0xAAAAAAAA, lo, _mm512_slli_epi32(hi, 16));
}
// A lane's low or high half, sign-extended.
BLOCKS inline __m512i LowHalf(__m512i v) { return _mm512_srai_epi32(_mm512_slli_epi32(v, 16), 16); }
BLOCKS inline __m512i HighHalf(__m512i v) { return _mm512_srai_epi32(v, 16); }
// Where `mask` is all ones `ones`, elsewhere `zeros`.
BLOCKS inline __m512i Pick(__m512i mask, __m512i ones, __m512i zeros) {
  return _mm512_ternarylogic_epi32(mask, ones, zeros, 0xCA);
}
BLOCKS inline __m512i Both(const __m256i* first, const __m256i* second, int j) { return Join2(first[j], second[j]); }
// The largest magnitude in each lane (as unsigned, so that no value's
// magnitude is lost).
BLOCKS inline __m512i Most(__m512i most, __m512i v) { return _mm512_max_epu32(most, _mm512_abs_epi32(v)); }

// RunPair with the entries in 16 bits; false where an entry might have left
// them (the windows and arrays then hold nothing to keep).
BLOCKS __attribute__((noinline)) bool RunPairNarrow(LaneWindow& w1, LaneWindow& w2, const NarrowWeights& nw16, int n,
                                                    const PairView& a, int ia, const PairView& b, int ib) {
  const int32_t (*const t1)[8] = a.thresholds + ia;
  const int32_t (*const q1)[8] = a.words + ia;
  const int32_t (*const ahead1)[8] = a.entries + ia;
  const uint8_t* const white1 = a.white + ia;
  uint8_t* const dots1 = a.dots + ia;
  const int32_t (*const t2)[8] = b.thresholds + ib;
  const int32_t (*const q2)[8] = b.words + ib;
  int32_t (*const behind2)[8] = b.entries + ib;
  const uint8_t* const white2 = b.white + ib;
  uint8_t* const dots2 = b.dots + ib;
  const int32_t (*const wt)[16] = nw16.pairs;
  const __m512i byte = _mm512_set1_epi32(255), one = _mm512_set1_epi32(1);
  // Each lane's low 16 bits into both halves.
  const __m512i dup = _mm512_set4_epi32(0x0D0C0D0C, 0x09080908, 0x05040504, 0x01000100);
  // [entering (first line) from the rows | the first line's leaving] for
  // the lanes of [c7, next entering]; the second line's leaving in order.
  alignas(64) static constexpr uint16_t kEnter[32] = {0,  16, 2,  18, 4,  20, 6,  22, 8,  24, 10,
                                                      26, 12, 28, 14, 30, 32, 33, 34, 35, 36, 37,
                                                      38, 39, 40, 41, 42, 43, 44, 45, 46, 47};
  alignas(64) static constexpr uint16_t kLeave[32] = {16, 18, 20, 22, 24, 26, 28, 30, 17, 19, 21,
                                                      23, 25, 27, 29, 31, 0,  0,  0,  0,  0,  0,
                                                      0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
  const __m512i enter_index = _mm512_load_si512(kEnter), leave_index = _mm512_load_si512(kLeave);
  // What entered from outside (the windows, the rows) must fit too.
  __m512i in_most = _mm512_setzero_si512();
  for (int j = 0; j < 8; ++j) in_most = Most(in_most, Both(w1.cur, w2.cur, j));
  for (int j = 1; j < 8; ++j) in_most = Most(in_most, Both(w1.next, w2.next, j));
  in_most = Most(in_most, Join2(w1.carry, w2.carry));
  // The errors' largest magnitudes, saturated to 16 bits two positions at a
  // time (a saturated one fails the check as the error itself would).
  __m512i e_most = _mm512_setzero_si512();
  const __m512i hi_byte = _mm512_set1_epi32(255 << 16), sixteen = _mm512_set1_epi16(16);
  const __m512i rounding = _mm512_set1_epi32(16), low_half = _mm512_set1_epi32(0xFFFF);
  __m512i N76 = PackHalves(Both(w1.next, w2.next, 7), Both(w1.next, w2.next, 6));
  __m512i N54 = PackHalves(Both(w1.next, w2.next, 5), Both(w1.next, w2.next, 4));
  __m512i N32 = PackHalves(Both(w1.next, w2.next, 3), Both(w1.next, w2.next, 2));
  __m512i N1C = PackHalves(Both(w1.next, w2.next, 1), Join2(w1.carry, w2.carry));
  // c0 and c1 are held with the decision's rounding added, so that the
  // decision's chain does not add it.
  __m512i C01 = PackHalves(_mm512_add_epi32(Both(w1.cur, w2.cur, 0), rounding),
                           _mm512_add_epi32(Both(w1.cur, w2.cur, 1), rounding));
  __m512i C23 = PackHalves(Both(w1.cur, w2.cur, 2), Both(w1.cur, w2.cur, 3));
  __m512i C45 = PackHalves(Both(w1.cur, w2.cur, 4), Both(w1.cur, w2.cur, 5));
  __m512i C67 = PackHalves(Both(w1.cur, w2.cur, 6), Both(w1.cur, w2.cur, 7));
  // The decision at position i from `shifted` (c0 + 16 in the upper half,
  // nothing that reaches it below): as RunPair's, e in both halves of its lane.
#define DECIDE(i, shifted)                                                                                           \
  const __mmask16 nw = static_cast<__mmask16>(~((white1[i] | white2[i] << 8) * 255u));                               \
  const __m512i word = Join2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q1[i])),                           \
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q2[i])));                          \
  const __m512i below = _mm512_sub_epi32(Join2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t1[i])),         \
                                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t2[i]))),        \
                                         one);                                                                       \
  const __m512i value = _mm512_add_epi32(_mm512_and_si512(word, byte), _mm512_srai_epi32(shifted, 21));              \
  /* All ones where the dot fires (value at least the threshold): a vector, */                                      \
  /* not a mask register, whose round trip would lengthen the chain. */                                              \
  const __m512i dot = _mm512_srai_epi32(_mm512_sub_epi32(below, value), 31);                                        \
  const __m512i fired = _mm512_sub_epi32(value, byte);                                                               \
  const __m512i e = _mm512_maskz_mov_epi32(nw, Pick(dot, fired, value));                                             \
  const __m512i form = Pick(dot, _mm512_srli_epi32(word, 8), _mm512_srli_epi32(word, 12));                           \
  const __mmask16 fire = _mm512_test_epi32_mask(dot, dot) & nw;                                                      \
  dots1[i] = static_cast<uint8_t>(fire);                                                                             \
  dots2[i] = static_cast<uint8_t>(fire >> 8);                                                                        \
  const __m512i e2 = _mm512_shuffle_epi8(e, dup)
  // The +1 share (none where white), both made before the decision is
  // known: in the upper half after an even number of positions (a 32-bit
  // product by the weight shifted up), in the lower after an odd number.
#define STEP(a_dot, a_none, mul)                                                                                     \
  __m512i fired_step = mul(a_dot, fired);                                                                            \
  asm("" : "+v"(fired_step));                                                                                        \
  const __m512i step = Pick(dot, fired_step, mul(a_none, value))
#define SHARES(p) _mm512_mullo_epi16(_mm512_permutexvar_epi32(form, _mm512_load_si512(wt[p])), e2)
  int i = 0;
  __m512i e_even;
  for (; i < n; i += 2) {
    __m512i S76, N65, N43, N21, CAR, X, C12, C34, C56;
    {
      DECIDE(i, _mm512_slli_epi32(C01, 16));
      STEP(_mm512_maskz_and_epi32(nw, word, hi_byte), _mm512_maskz_and_epi32(nw, _mm512_srli_epi32(word, 8), hi_byte),
           _mm512_mullo_epi32);
      e_even = e;
      S76 = _mm512_add_epi16(N76, SHARES(0));  // [leaving | n7]
      N65 = _mm512_add_epi16(N54, SHARES(1));
      N43 = _mm512_add_epi16(N32, SHARES(2));
      // [n2 | n1], n1 cleared where white.
      const __m512i n21 = _mm512_add_epi16(N1C, SHARES(3));
      N21 = _mm512_mask_and_epi32(n21, static_cast<__mmask16>(~nw), n21, low_half);
      CAR = SHARES(4);
      X = _mm512_add_epi32(C01, step);  // [- | c0 + 16]
      C12 = _mm512_add_epi16(C23, SHARES(5));
      C34 = _mm512_add_epi16(C45, SHARES(6));
      C56 = _mm512_add_epi16(C67, SHARES(7));
    }
    if (i + 1 == n) {
      e_most = _mm512_max_epu16(e_most, _mm512_abs_epi16(_mm512_packs_epi32(e_even, e_even)));
      const __m512i leave = LowHalf(S76);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(behind2[i]), High(leave));
      const __m512i next[8] = {_mm512_setzero_si512(), HighHalf(N21), LowHalf(N21), HighHalf(N43),
                               LowHalf(N43),          HighHalf(N65), LowHalf(N65), HighHalf(S76)};
      const __m512i cur[7] = {_mm512_sub_epi32(HighHalf(X), rounding), LowHalf(C12), HighHalf(C12), LowHalf(C34),
                              HighHalf(C34), LowHalf(C56), HighHalf(C56)};
      for (int j = 0; j < 7; ++j) w1.cur[j] = Low(cur[j]), w2.cur[j] = High(cur[j]);
      w1.cur[7] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ahead1[i]));
      w2.cur[7] = Low(leave);
      for (int j = 1; j < 8; ++j) w1.next[j] = Low(next[j]), w2.next[j] = High(next[j]);
      const __m512i carry = LowHalf(CAR);
      w1.carry = Low(carry), w2.carry = High(carry);
      break;
    }
    {
      DECIDE(i + 1, X);
      STEP(_mm512_maskz_and_epi32(nw, _mm512_srli_epi32(word, 16), byte), _mm512_maskz_srli_epi32(nw, word, 24),
           _mm512_mullo_epi16);
      e_most = _mm512_max_epu16(e_most, _mm512_abs_epi16(_mm512_packs_epi32(e_even, e)));
      const __m512i S0 = _mm512_add_epi16(S76, SHARES(8));  // [leaving i | leaving i + 1]
      N76 = _mm512_add_epi16(N65, SHARES(9));
      N54 = _mm512_add_epi16(N43, SHARES(10));
      N32 = _mm512_add_epi16(N21, SHARES(11));
      N1C = _mm512_maskz_mov_epi32(nw, _mm512_add_epi16(CAR, SHARES(12)));
      // [c0 + 16 | c1 + 16]: c1's +1 share low, c2's share high.
      // (Added last: the compiler would otherwise put the product on the
      // decision's chain.)
      __m512i c01 = _mm512_add_epi16(C12, _mm512_add_epi16(SHARES(13), sixteen));
      asm("" : "+v"(c01));
      C01 = _mm512_add_epi16(c01, step);
      C23 = _mm512_add_epi16(C34, SHARES(14));
      C45 = _mm512_add_epi16(C56, SHARES(15));
      const __m512i entering = _mm512_loadu_si512(ahead1[i]);
      in_most = Most(in_most, entering);
      C67 = _mm512_add_epi16(_mm512_permutex2var_epi16(entering, enter_index, S0), SHARES(16));
      const __m512i leaving = _mm512_cvtepi16_epi32(_mm512_castsi512_si256(_mm512_permutexvar_epi16(leave_index, S0)));
      _mm512_storeu_si512(behind2[i], leaving);
    }
  }
#undef DECIDE
#undef STEP
#undef SHARES
  if (i >= n) {
    const __m512i next[8] = {_mm512_setzero_si512(), LowHalf(N1C), HighHalf(N32), LowHalf(N32),
                             HighHalf(N54),          LowHalf(N54), HighHalf(N76), LowHalf(N76)};
    const __m512i cur[8] = {_mm512_sub_epi32(LowHalf(C01), rounding), _mm512_sub_epi32(HighHalf(C01), rounding),
                            LowHalf(C23), HighHalf(C23), LowHalf(C45), HighHalf(C45), LowHalf(C67), HighHalf(C67)};
    for (int j = 0; j < 8; ++j) w1.cur[j] = Low(cur[j]), w2.cur[j] = High(cur[j]);
    for (int j = 1; j < 8; ++j) w1.next[j] = Low(next[j]), w2.next[j] = High(next[j]);
    const __m512i carry = HighHalf(N1C);
    w1.carry = Low(carry), w2.carry = High(carry);
  }
  // Each lane's larger 16-bit half.
  const __m512i e_lanes = _mm512_max_epu32(_mm512_and_si512(e_most, low_half), _mm512_srli_epi32(e_most, 16));
  return SixInkNarrowFits(nw16.reach, _mm512_reduce_max_epu32(in_most), _mm512_reduce_max_epu32(e_lanes));
}

#pragma GCC diagnostic pop

}  // namespace

void UseSixInkPairs(bool on) { pairs_wanted = on; }

void UseSixInkNarrowPairs(bool on) { narrow_wanted = on; }

uint64_t SixInkNarrowPairsRedone() { return narrow_redone.load(std::memory_order_relaxed); }

void UseSixInkHelper(int mode) { helper_mode.store(mode, std::memory_order_relaxed); }

void AwaitSixInkHelper(bool (*which)(int stretch)) { helper_awaited.store(which, std::memory_order_relaxed); }

void PauseSixInkHelper(void (*pause)(int stretch)) { helper_pause.store(pause, std::memory_order_relaxed); }

uint64_t SixInkHelperStretchesTaken() { return helper_taken.load(std::memory_order_relaxed); }

void ReleaseSixInkHelper(HalftoneObject& h) {
  SixInkHelper* w = h.sixInkHelper;
  if (w == nullptr) return;
  w->stop.store(true, std::memory_order_relaxed);
  // A job number never posted wakes it.
  w->posted.store(~uint64_t{0}, std::memory_order_release);
  w->posted.notify_one();
  w->thread.join();
  delete w;
  h.sixInkHelper = nullptr;
}

bool SixInkPairSuits(const HalftoneObject& h, const SixInkLaneTable& table, const uint8_t* const[2], int width) {
  const int step = h.setup.replication + 1;
  return pairs_wanted && width >= kMinPairWidth && width <= kMaxPairWidth && table.usable && table.blocks &&
         (step == 1 || step == 2) && h.matrixWidth <= kMaxBlockMatrix && SixInkLanesSupported() &&
         SixInkBlocksSupported();
}

// The call is taken in segments between the white runs both lines share
// (kLongWhite or longer): each segment as the call's two lines would be
// alone, the first line first until it is the lag ahead, then both, then the
// second line's last positions; a segment too short for that goes line after
// line. A shared run is cleared in the rows as the line-by-line form clears
// each line's runs.
BLOCKS void LaneSixInkPair(HalftoneObject& h, const SixInkLaneTable& table, const uint8_t* const in[2],
                           const uint8_t* const sel[2], uint8_t* const out[2], int32_t stride, int phase, int width,
                           int x0, int line) {
  const int step = h.setup.replication + 1;
  int32_t* rows[6];
  for (int k = 0; k < 6; ++k) rows[k] = InkRow(h, k);
  const int32_t mask = h.matrixWidth - 1;
  const int shift = SignificantBits(static_cast<uint32_t>(h.matrixCells + 1) >> 9);
  const int end = x0 + width;
  PairLine lines[2];
  for (int l = 0; l < 2; ++l) {
    PairLine& p = lines[l];
    int32_t r = (line + l) % h.matrixHeight;
    if (r < 0) r += h.matrixHeight;
    p.mrow = h.matrix + static_cast<size_t>(r) * h.matrixWidth;
    p.shift = shift;
    p.laid_out = false;
    p.state = BlockState{};
    p.block = BlockLine{&table, &p.columns, {h.grid[0], h.grid[1]}, in[l], sel[l], x0, step, mask};
    for (int k = 0; k < 6; ++k) p.planes[k] = PlaneBits(out[l] + kPlaneOfInk[k] * static_cast<ptrdiff_t>(stride), phase);
    p.from = x0;
    p.n = 0;
    p.k = -1;
    p.written = false;
    p.view = PairView{p.thresholds, p.words, p.white, p.entries, p.dots};
  }
  SixInkHelper* helper = HelperOf(h);
  uint64_t job = 0;
  {
    const uint8_t* const in_lines[2] = {in[0], in[1]};
    const uint16_t* const mrows[2] = {lines[0].mrow, lines[1].mrow};
    job = PostToHelper(helper, h, table, in_lines, sel, mrows, shift, width, x0);
  }
  bool (*const awaited)(int) = job != 0 ? helper_awaited.load(std::memory_order_relaxed) : nullptr;
  // Sixteen lanes for the 512-bit permutes, the last eight never read.
  alignas(64) int32_t weights[kTaps][16];
  for (int k = 0; k < kTaps; ++k) {
    for (int f = 0; f < 8; ++f) weights[k][f] = table.taps[k][f], weights[k][8 + f] = 0;
  }
  NarrowWeights narrow;
  if (narrow_wanted) MakeNarrowWeights(table, &narrow);
  LaneWindow keep[2];
  // The white runs both lines share.
  uint64_t white[2][kMaxPairWidth / 64];
  for (int l = 0; l < 2; ++l) WhiteBits(in[l], width, step, white[l]);
  for (int w = 0; w < (width + 63) / 64; ++w) white[0][w] &= white[1][w];

  PairLine& a = lines[0];
  PairLine& b = lines[1];
  int ia = 0, ib = 0;  // each line's next position in its stretch
  // A line's next stretch looked up where its last is used up, the one
  // before packed.
  // A stretch wholly inside a shared white run (`white_ahead` positions
  // from its start) is not looked up: nothing reads its lookups, and a
  // white position leaves the line's lookup state as it was. Its dots go
  // out as zeros at once.
  auto ready = [&](PairLine& p, int& i, int white_ahead = 0) {
    if (i < p.n) return;
    const int l = &p == &lines[0] ? 0 : 1;
    if (p.n > 0 && !p.written) PackDots64(p.dots, p.n, p.planes);
    // The helper may fill the slot of a stretch done with.
    if (job != 0 && p.k >= 0) helper->consumed[l].store(p.k + 1, std::memory_order_release);
    p.from += p.n;
    p.n = std::min(kLaneStretch, end - p.from);
    ++p.k;
    i = 0;
    p.written = p.n <= white_ahead;
    if (p.written) {
      for (int k = 0; k < 6; ++k) p.planes[k].Zeros(p.n);
      return;
    }
    if (job != 0) {
      const SixInkHelper::Slot& slot = helper->slots[l][p.k % kHelperRing];
      const uint64_t tag = job << 16 | static_cast<uint64_t>(p.k + 1);
      bool there = slot.tag.load(std::memory_order_acquire) == tag;
      while (!there && awaited != nullptr && awaited(p.k)) {
        _mm_pause();
        there = slot.tag.load(std::memory_order_acquire) == tag;
      }
      if (there) {
        p.view.thresholds = slot.thresholds, p.view.words = slot.words, p.view.white = slot.white;
        p.state = slot.after;
        helper_taken.fetch_add(1, std::memory_order_relaxed);
        return;
      }
    }
    p.view.thresholds = p.thresholds, p.view.words = p.words, p.view.white = p.white;
    if (!p.laid_out) {
      FillColumns(h.matrixWidth, p.mrow, p.shift, &p.columns);
      p.laid_out = true;
    }
    LookupStretch(p.block, p.state, p.from, p.n, p.thresholds, p.words, p.white, p.run_start, p.run_end);
  };
  // `count` positions of one line through its own window (the entries
  // entering in a's array, those leaving in b's: neither is in use then).
  auto alone = [&](PairLine& p, int& i, LaneWindow& w, int count) {
    while (count > 0) {
      ready(p, i);
      const int x = p.from + i, c = std::min(p.n - i, count);
      RowsToLanes(rows, x + 8, c, a.entries);
      RunLanes(w, table, c, p.view.thresholds + i, p.view.words + i, p.view.white + i, a.entries, b.entries,
               p.dots + i);
      LanesToRows(rows, x - 7, c, b.entries);
      i += c, count -= c;
    }
  };
  // `count` positions of both lines, the second kPairLag behind.
  auto both = [&](LaneWindow& wa, LaneWindow& wb, int count) {
    while (count > 0) {
      ready(a, ia);
      ready(b, ib);
      const int xa = a.from + ia, xb = b.from + ib;
      const int c = std::min({a.n - ia, b.n - ib, count});
      RowsToLanes(rows, xa + 8, c, a.entries + ia);
      // The 16-bit window where every entry stays within 16 bits, else the
      // stretch again from the windows as they were.
      bool done = false;
      if (narrow_wanted) {
        std::memcpy(&keep[0], &wa, sizeof wa);
        std::memcpy(&keep[1], &wb, sizeof wb);
        done = RunPairNarrow(wa, wb, narrow, c, a.view, ia, b.view, ib);
        if (!done) {
          std::memcpy(&wa, &keep[0], sizeof wa);
          std::memcpy(&wb, &keep[1], sizeof wb);
          narrow_redone.fetch_add(1, std::memory_order_relaxed);
        }
      }
      if (!done) RunPair(wa, wb, weights, c, a.view, ia, b.view, ib);
      LanesToRows(rows, xb - 7, c, b.entries + ib);
      ia += c, ib += c, count -= c;
    }
  };
  // `count` white positions of a line outside the window: no dots.
  auto skip = [&](PairLine& p, int& i, int count) {
    while (count > 0) {
      ready(p, i, count);
      const int c = std::min(p.n - i, count);
      if (!p.written) std::memset(p.dots + i, 0, static_cast<size_t>(c));
      i += c, count -= c;
    }
  };
  auto clear = [&](int from, int to) {
    for (int k = 0; k < 6; ++k) std::fill(rows[k] + from, rows[k] + to, 0);
  };
  for (int p = x0; p < end;) {
    // The segment [p, q), then the shared run [q, r).
    int q = end, r = end;
    for (int at = p - x0; at < width;) {
      const int s = NextBit(white[0], at, width, true);
      const int e = s == width ? width : NextBit(white[0], s, width, false);
      if (e - s >= kLongWhite || s == width) {
        q = x0 + s, r = x0 + e;
        break;
      }
      at = e;
    }
    if (q > p) {
      LaneWindow wa, wb;
      Begin(wa, rows, p);
      if (q - p >= kMinPairWidth) {
        alone(a, ia, wa, kPairLag);
        // The second line's entries before the segment hold nothing of the
        // first line: the rows were kept for it, or the run before is clear.
        clear(p - 7, p);
        Begin(wb, rows, p);
        both(wa, wb, q - p - kPairLag);
        // Past the segment's end the second line finds nothing of the first.
        Flush(wa, rows, q);
        clear(q, q + 8);
        alone(b, ib, wb, kPairLag);
      } else {
        alone(a, ia, wa, q - p);
        Flush(wa, rows, q);
        clear(p - 7, p);
        clear(q, q + 8);
        Begin(wb, rows, p);
        alone(b, ib, wb, q - p);
      }
      Flush(wb, rows, q);
    }
    if (r > q) {
      clear(q, r);
      skip(a, ia, r - q);
      skip(b, ib, r - q);
    }
    p = r;
  }
  for (int l = 0; l < 2; ++l) {
    if (!lines[l].written) PackDots64(lines[l].dots, lines[l].n, lines[l].planes);
    for (int k = 0; k < 6; ++k) lines[l].planes[k].Finish(true);
    // Every stretch done with: the helper gives the job up.
    if (job != 0) helper->consumed[l].store(lines[l].k + 1, std::memory_order_release);
  }
}

BLOCKS bool SixInkLookupLine(HalftoneObject& h, const uint8_t* in, const uint8_t* sel, int width, int x0, int line) {
  const SixInkLaneTable& table = CachedSixInkLaneTable(h);
  const int step = h.setup.replication + 1;
  if (!table.blocks || (step != 1 && step != 2) || h.matrixWidth > kMaxBlockMatrix || !SixInkLanesSupported() ||
      !SixInkBlocksSupported()) {
    return false;
  }
  int32_t r = line % h.matrixHeight;
  if (r < 0) r += h.matrixHeight;
  const int shift = SignificantBits(static_cast<uint32_t>(h.matrixCells + 1) >> 9);
  PairLine p;
  FillColumns(h.matrixWidth, h.matrix + static_cast<size_t>(r) * h.matrixWidth, shift, &p.columns);
  p.state = BlockState{};
  p.block = BlockLine{&table, &p.columns, {h.grid[0], h.grid[1]}, in, sel, x0, step, h.matrixWidth - 1};
  for (int from = x0; from < x0 + width; from += kLaneStretch) {
    const int n = std::min(kLaneStretch, x0 + width - from);
    LookupStretch(p.block, p.state, from, n, p.thresholds, p.words, p.white, p.run_start, p.run_end);
  }
  return true;
}

#endif

}  // namespace mordavin
