#include "one_bit_six_ink_avx2.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "dot_writer.h"
#include "diffusion_grid.h"
#include "error_diffusion.h"
#include "one_bit_six_ink.h"

#include "processor_forms.h"

#ifdef MORDAVIN_VECTOR_FORMS
#include <immintrin.h>

#include "six_ink_lane_rows.h"
#endif

namespace mordavin {

int SixInkTableReach(const SixInkLaneTable& table) {
  // Tap k is offset k - 7 along the row (7: the next line's entry at the
  // position, 15: its +1, which the window's carry holds).
  int reach = 1;
  for (int k = 0; k < 15; ++k) {
    if (k == 7) continue;
    for (int f = 0; f < 8; ++f) {
      if (table.taps[k][f] != 0) reach = std::max(reach, std::abs(k - 7));
    }
  }
  return reach;
}

#ifndef MORDAVIN_VECTOR_FORMS

bool SixInkAvx2Supported() { return false; }

void UseSixInkAvx2(bool) {}

bool SixInkTakesAvx2(const HalftoneObject&, const SixInkLaneTable&) { return false; }

void Avx2SixInkLine(HalftoneObject&, const SixInkLaneTable&, const uint8_t*, const uint8_t*, uint8_t*, int32_t, int,
                    int, int, int) {}

void UseSixInkAvx2Pairs(bool) {}

void UseSixInkAvx2Narrow(bool) {}

uint64_t SixInkAvx2PairsRedone() { return 0; }

bool SixInkAvx2PairSuits(int) { return false; }

void Avx2SixInkPair(HalftoneObject&, const SixInkLaneTable&, const uint8_t* const[2], const uint8_t* const[2],
                    uint8_t* const[2], int32_t, int, int, int, int) {}

#else

namespace {

bool avx2_wanted = true;
bool pairs_wanted = true;
bool pairs16_wanted = true;
std::atomic<uint64_t> pairs_redone{0};

#define AVX2 __attribute__((target("avx2")))
#define AVX2_INLINE __attribute__((target("avx2"), always_inline))

// Ink k is written to plane kPlaneOfInk[k]: planes hold inks 0, 2, 4, 5, 1, 3.
constexpr int kPlaneOfInk[6] = {0, 4, 1, 5, 2, 3};
// Positions per stretch: its thresholds, lane words and entries stay in the
// first-level cache.
constexpr int kStretch = 256;
// A white run at least this long leaves the window: its entries are
// cleared in the rows themselves.
constexpr int kLongWhite = 16;
constexpr int32_t kNoDot = 1 << 29;  // the threshold of the two unused lanes
// The widest matrix whose columns a line lays out for the eight-position
// lookup.
constexpr int kMaxColumns = 1024;

int32_t* InkRow(HalftoneObject& h, int k) { return h.rows + static_cast<size_t>(k) * h.rowLength + kRowMargin; }

using six_ink_rows::Entry;
using six_ink_rows::LanesToRows;
using six_ink_rows::RowsToLanes;
using six_ink_rows::Store;
using six_ink_rows::Transpose8;

// The six inks' error windows of reach R, lane k ink k: cur[j] entry x + j
// of the current line, next[j] entry x - j of the next line (next[0]
// unused), carry the next line's +1 share.
template <int R>
struct Window {
  __m256i cur[R + 1];
  __m256i next[R + 1];
  __m256i carry;
};

template <int R>
AVX2 void Begin(Window<R>& w, int32_t* const rows[6], int x) {
  for (int j = 0; j <= R; ++j) w.cur[j] = Entry(rows, x + j);
  for (int j = 1; j <= R; ++j) w.next[j] = Entry(rows, x - j);
  w.carry = _mm256_setzero_si256();
}

template <int R>
AVX2 void Flush(const Window<R>& w, int32_t* const rows[6], int x) {
  for (int j = 1; j <= R; ++j) Store(rows, x - j, w.next[j]);
  for (int j = 0; j <= R; ++j) Store(rows, x + j, w.cur[j]);
}

// Positions [0, n) of a stretch through the window: threshold t[i], lane
// word q[i] and white flag white[i] per position, entries x + R + 1
// entering from ahead[i] and entries x - R leaving to behind[i], one dot
// mask per position into dots[i]. The forms' weights by lane come from one
// permute (vpermd) of each tap's eight compact forms. A white position has
// no error: its shares are zero, the entry ahead takes its successor
// unchanged and the next line's entry and carry clear.
//
// Most positions' chosen forms reach no further than two positions either
// way (the far-reaching ones are the light levels' forms with a dot, whose
// dots are few): there only the near taps are multiplied, the far entries
// moving on unchanged, which is what their zero weights would give.
template <int R>
AVX2 __attribute__((noinline)) void RunWindow(Window<R>& win, const SixInkLaneTable& table, int n,
                                              const int32_t (*t)[8], const int32_t (*q)[8], const uint8_t* white,
                                              const int32_t (*ahead)[8], int32_t (*behind)[8], uint8_t* dots) {
  constexpr int kNear = 2;
  __m256i tap[16];
  for (int k = 0; k < 16; ++k) tap[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table.taps[k]));
  // Per compact form: all ones where a tap beyond kNear either way weighs.
  alignas(32) int32_t far_forms[8] = {};
  for (int k = 0; k < 15; ++k) {
    if (k == 7 || std::abs(k - 7) <= kNear) continue;
    for (int f = 0; f < 8; ++f) far_forms[f] |= table.taps[k][f] != 0 ? -1 : 0;
  }
  const __m256i far_form = _mm256_load_si256(reinterpret_cast<const __m256i*>(far_forms));
  const __m256i round = _mm256_set1_epi32(16), byte = _mm256_set1_epi32(255);
  __m256i cur[R + 1], next[R + 1];
  for (int j = 0; j <= R; ++j) cur[j] = win.cur[j], next[j] = win.next[j];
  __m256i carry = win.carry;
  for (int i = 0; i < n; ++i) {
    const __m256i nw = _mm256_set1_epi32(white[i] ? 0 : -1);
    const __m256i word = _mm256_load_si256(reinterpret_cast<const __m256i*>(q[i]));
    const __m256i threshold = _mm256_load_si256(reinterpret_cast<const __m256i*>(t[i]));
    const __m256i level = _mm256_and_si256(word, byte);
    const __m256i value = _mm256_add_epi32(level, _mm256_srai_epi32(_mm256_add_epi32(cur[0], round), 5));
    // value >= threshold
    const __m256i dot = _mm256_andnot_si256(_mm256_cmpgt_epi32(threshold, value), _mm256_set1_epi32(-1));
    const __m256i fired = _mm256_sub_epi32(value, byte);
    const __m256i e = _mm256_and_si256(nw, _mm256_blendv_epi8(value, fired, dot));
    // The permutes read the low three bits: the form with a dot from bits
    // 8-10 of the word, without from bits 12-14.
    const __m256i form = _mm256_blendv_epi8(_mm256_srli_epi32(word, 12), _mm256_srli_epi32(word, 8), dot);
    const __m256i a_dot = _mm256_and_si256(_mm256_srli_epi32(word, 16), byte), a_none = _mm256_srli_epi32(word, 24);
    // Both +1 shares made before the decision is known and one picked, so
    // that the chain from one entry to the next waits for no product.
    const __m256i step =
        _mm256_and_si256(nw, _mm256_blendv_epi8(_mm256_mullo_epi32(a_none, value), _mm256_mullo_epi32(a_dot, fired), dot));
    dots[i] = static_cast<uint8_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(dot, nw))));
    // The six inks' lanes (the two unused ones carry form 0 and no error).
    const bool far = (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(far_form, form))) & 0x3F) != 0;
#define share(k) _mm256_mullo_epi32(_mm256_permutevar8x32_epi32(tap[k], form), e)
    // The next line's entries x - R .. x, the carry, then the current line's.
    if (R > kNear && far) {
      _mm256_store_si256(reinterpret_cast<__m256i*>(behind[i]), _mm256_add_epi32(next[R], share(7 - R)));
#pragma GCC unroll 8
      for (int j = R; j >= 2; --j) next[j] = _mm256_add_epi32(next[j - 1], share(8 - j));
      next[1] = _mm256_and_si256(nw, _mm256_add_epi32(carry, share(7)));
      carry = share(15);
      cur[0] = _mm256_add_epi32(cur[1], step);
#pragma GCC unroll 8
      for (int j = 1; j < R; ++j) cur[j] = _mm256_add_epi32(cur[j + 1], share(8 + j));
    } else {
      _mm256_store_si256(reinterpret_cast<__m256i*>(behind[i]),
                         R > kNear ? next[R] : _mm256_add_epi32(next[R], share(7 - R)));
#pragma GCC unroll 8
      for (int j = R; j >= 2; --j) next[j] = 8 - j >= 7 - kNear ? _mm256_add_epi32(next[j - 1], share(8 - j)) : next[j - 1];
      next[1] = _mm256_and_si256(nw, _mm256_add_epi32(carry, share(7)));
      carry = share(15);
      cur[0] = _mm256_add_epi32(cur[1], step);
#pragma GCC unroll 8
      for (int j = 1; j < R; ++j) cur[j] = j + 1 <= kNear ? _mm256_add_epi32(cur[j + 1], share(8 + j)) : cur[j + 1];
    }
    cur[R] = _mm256_load_si256(reinterpret_cast<const __m256i*>(ahead[i]));
#undef share
  }
  for (int j = 0; j <= R; ++j) win.cur[j] = cur[j], win.next[j] = next[j];
  win.carry = carry;
}

// Per position's dot masks (lane k ink k) into the six planes, 32
// positions at a time: the bytes in reverse order (the first position's
// dot to the top bit), a byte's bit k to its top by a shift, then one
// byte-sign mask per ink.
AVX2 void PackDots(const uint8_t* dots, int n, DotBits bits[6]) {
  const __m256i reverse = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11,
                                           10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dots + i));
    // White paper (mostly white pages): whole bytes of zeros per plane, the
    // whole run of such blocks at once.
    if (_mm256_testz_si256(v, v)) {
      int j = i + 32;
      while (j + 32 <= n) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dots + j));
        if (!_mm256_testz_si256(w, w)) break;
        j += 32;
      }
      for (int k = 0; k < 6; ++k) bits[k].Zeros(j - i);
      i = j - 32;
      continue;
    }
    const __m256i r = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, reverse), 0x4E);
    bits[0].Put32(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(r, 7))));
    bits[1].Put32(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(r, 6))));
    bits[2].Put32(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(r, 5))));
    bits[3].Put32(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(r, 4))));
    bits[4].Put32(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(r, 3))));
    bits[5].Put32(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(r, 2))));
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, dots + i, 8);
    // The first position into the top byte, so that each ink's eight dots
    // come out first in the top bit.
    const __m128i v = _mm_cvtsi64_si128(static_cast<long long>(__builtin_bswap64(word)));
    bits[0].Put8(static_cast<uint32_t>(_mm_movemask_epi8(_mm_slli_epi64(v, 7))) & 255u);
    bits[1].Put8(static_cast<uint32_t>(_mm_movemask_epi8(_mm_slli_epi64(v, 6))) & 255u);
    bits[2].Put8(static_cast<uint32_t>(_mm_movemask_epi8(_mm_slli_epi64(v, 5))) & 255u);
    bits[3].Put8(static_cast<uint32_t>(_mm_movemask_epi8(_mm_slli_epi64(v, 4))) & 255u);
    bits[4].Put8(static_cast<uint32_t>(_mm_movemask_epi8(_mm_slli_epi64(v, 3))) & 255u);
    bits[5].Put8(static_cast<uint32_t>(_mm_movemask_epi8(_mm_slli_epi64(v, 2))) & 255u);
  }
  for (; i < n; ++i) {
    for (int k = 0; k < 6; ++k) bits[k].Put((dots[i] >> k) & 1u);
  }
}


// One position's lookup from its node, whether it is smoothed with the
// position before (smooth_: all ones or zero), its rounding (1 where m is
// even), its matrix parity and its jitter by ink (jitter_: eight lanes, the
// unused two's no-dot threshold in them): each ink's threshold and lane word.
#define LOOK_UP_NODE(i_, node_, smooth_, round_, odd_, jitter_)                                                      \
  do {                                                                                                             \
    uint32_t lo;                                                                                                   \
    uint16_t hi;                                                                                                   \
    std::memcpy(&lo, (node_), 4);                                                                                  \
    std::memcpy(&hi, (node_) + 4, 2);                                                                              \
    const __m256i plain = _mm256_cvtepu8_epi32(_mm_insert_epi16(_mm_cvtsi32_si128(static_cast<int>(lo)), hi, 2));  \
    const __m256i smoothed = _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(v_prev, plain), (round_)), 1);    \
    v_prev = _mm256_blendv_epi8(plain, smoothed, (smooth_));                                                       \
    const int* level = reinterpret_cast<const int*>(table.level[(odd_)]);                                          \
    const __m256i index2 = _mm256_slli_epi32(v_prev, 1);                                                           \
    const __m256i th = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), level, index2, six, 4);                 \
    const __m256i wd = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), level + 1, index2, six, 4);             \
    _mm256_store_si256(reinterpret_cast<__m256i*>(thresholds[i_]), _mm256_add_epi32(th, (jitter_)));               \
    _mm256_store_si256(reinterpret_cast<__m256i*>(words[i_]), wd);                                                 \
  } while (false)

// One position's lookup from its grid indices (i0_, i1_, i2_), matrix
// values m_ and s_ and selector: its node, smoothed with the position
// before where near it, then each ink's threshold and lane word.
#define LOOK_UP(i_, m_, s_, i0_, i1_, i2_, sel_)                                                       \
  do {                                                                                                 \
      const uint8_t* node = \
          ((sel_) == 1 ? h.grid[0] : h.grid[1]) + (((i0_) * 32 + (i1_)) * 32 + (i2_)) * 6; \
      const uint32_t near = static_cast<uint32_t>((i0_) - prev_index[0] + 1) <= 2 && \
                            static_cast<uint32_t>((i1_) - prev_index[1] + 1) <= 2 && \
                            static_cast<uint32_t>((i2_) - prev_index[2] + 1) <= 2; \
      const int32_t smooth = -static_cast<int32_t>(near & have_prev); \
      prev_index[0] = (i0_), prev_index[1] = (i1_), prev_index[2] = (i2_); \
      have_prev = 1; \
      const __m256i jitter = _mm256_add_epi32(_mm256_add_epi32(_mm256_sign_epi32(_mm256_set1_epi32(jitter_of[(s_)]), colour_sign), \
                                              _mm256_sign_epi32(_mm256_set1_epi32(jitter_of[(m_) & 255]), light_sign)), unused); \
      LOOK_UP_NODE(i_, node, _mm256_set1_epi32(smooth), _mm256_set1_epi32(((m_) & 1) == 0 ? 1 : 0), (m_) & 1, jitter); \
  } while (false)

// The jitter by matrix byte (Jitter), in reach of the lookup without a
// call; made at the first call, after every library object is set up.
const std::array<int32_t, 256>& JitterOf() {
  static const auto jitter_of = [] {
    std::array<int32_t, 256> j{};
    for (int i = 0; i < 256; ++i) j[i] = Jitter(i);
    return j;
  }();
  return jitter_of;
}

// One line's lookup, stretch by stretch: where its input has got to, the
// smoothing chain's state and the line's matrix columns.
struct LineLookup {
  HalftoneObject* h;
  const SixInkLaneTable* table;
  const uint8_t* in;
  const uint8_t* sel;
  const uint16_t* mrow;
  int32_t mask;
  int shift, step, left, end;
  uint32_t have_prev;
  int prev_index[3];
  alignas(32) int32_t v_prev[8];
  // Where nothing repeats and the matrix is not too wide, eight positions'
  // grid indices at a time: the line's matrix values by column (m, and s
  // from the column 24 on), eight columns past the row's end wrapping to its
  // start, and the grid steps as words (cell, weight above it). The
  // column's jitter by ink (with the unused lanes' no-dot threshold) is made
  // once per column of the line.
  bool eights;
  alignas(32) int32_t mcol[kMaxColumns + 8], scol[kMaxColumns + 8], grid_step[256];
  alignas(32) int32_t jcol[kMaxColumns + 8][8];
};

void StartLookup(LineLookup& s, HalftoneObject& h, const SixInkLaneTable& table, const uint8_t* in,
                 const uint8_t* sel, int width, int x0, int line) {
  s.h = &h;
  s.table = &table;
  s.in = in;
  s.sel = sel;
  s.mrow = MatrixRow(h, line);
  s.mask = h.matrixWidth - 1;
  s.shift = RoundingShift(h);
  s.step = h.setup.replication + 1;
  s.left = s.step;
  s.end = x0 + width;
  s.have_prev = 0;
  s.prev_index[0] = s.prev_index[1] = s.prev_index[2] = 0;
  std::memset(s.v_prev, 0, sizeof s.v_prev);
  s.eights = s.step == 1 && h.matrixWidth <= kMaxColumns && width >= 10;
  if (s.eights) {
    const std::array<int32_t, 256>& jitter_of = JitterOf();
    for (int c = 0; c < h.matrixWidth + 8; ++c) {
      s.mcol[c] = s.mrow[c & s.mask];
      s.scol[c] = (s.mrow[(c + 24) & s.mask] >> s.shift) & 0xFE;
      const int32_t jc = jitter_of[s.scol[c]], jl = jitter_of[s.mcol[c] & 255];
      const int32_t v[8] = {jc, jc, -jc, -jc, jl, -jl, kNoDot, kNoDot};
      std::memcpy(s.jcol[c], v, sizeof(v));
    }
    const GridStep* gs = h.levels->gridStep;
    for (int b = 0; b < 256; ++b) s.grid_step[b] = gs[b].cell | gs[b].weight << 8;
  }
}

// Positions [from, from + n) of the line looked up: each one's thresholds,
// lane words and white flag, and the white runs of kLongWhite or more
// (run_start[k], run_end[k] from the stretch's start; after the last, both
// n). Returns the number of runs.
AVX2_INLINE inline int LookupStretch(LineLookup& s, int from, int n, int32_t (*thresholds)[8], int32_t (*words)[8],
                       uint8_t* white, int* run_start, int* run_end) {
  HalftoneObject& h = *s.h;
  const SixInkLaneTable& table = *s.table;
  const uint8_t* in = s.in;
  const uint8_t* sel = s.sel;
  const uint16_t* const mrow = s.mrow;
  const int32_t mask = s.mask;
  const int shift = s.shift, step = s.step, end = s.end;
  const GridStep* gs = h.levels->gridStep;
  int left = s.left;
  uint32_t have_prev = s.have_prev;
  int prev_index[3] = {s.prev_index[0], s.prev_index[1], s.prev_index[2]};
  __m256i v_prev = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.v_prev));
  const bool eights = s.eights;
  const int32_t* const mcol = s.mcol;
  const int32_t* const scol = s.scol;
  const int32_t* const grid_step = s.grid_step;
  const int32_t (*const jcol)[8] = s.jcol;
  // By ink the jitter is added for inks 0, 1 and 4 and taken off for the
  // others, the colour inks' from s, the light inks' from m.
  const std::array<int32_t, 256>& jitter_of = JitterOf();
  const __m256i colour_sign = _mm256_setr_epi32(1, 1, -1, -1, 0, 0, 0, 0);
  const __m256i light_sign = _mm256_setr_epi32(0, 0, 0, 0, 1, -1, 0, 0);
  const __m256i unused = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, kNoDot, kNoDot);
  const __m256i six = _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, 0, 0);
  // Each pixel's three bytes to the low byte of its 32-bit lane: pixels 0-3
  // from the low half's bytes 0-11, 4-7 from the high half's (loaded from
  // byte 12 on).
  const __m256i pick0 = _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1, 0, -1, -1, -1, 3, -1,
                                         -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
  const __m256i pick1 = _mm256_add_epi8(pick0, _mm256_set1_epi32(1));
  const __m256i pick2 = _mm256_add_epi8(pick0, _mm256_set1_epi32(2));
  const __m256i one = _mm256_set1_epi32(1), two = _mm256_set1_epi32(2), six_v = _mm256_set1_epi32(6);
  const __m256i low_byte = _mm256_set1_epi32(255);
  int runs = 0, whites = 0;
  const __m256i ones = _mm256_set1_epi8(-1);
  for (int i = 0; i < n; ++i) {
    // White paper 32 pixels at a time where nothing repeats, else eight
    // (the gaps of text).
    if (step == 1 && (in[0] & in[1] & in[2]) == 255 && i + 8 <= n) {
      if (i + 32 <= n) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 64));
        if (_mm256_testc_si256(_mm256_and_si256(_mm256_and_si256(a, b), c), ones)) {
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(white + i), _mm256_set1_epi8(1));
          whites += 32;
          in += 96;
          sel += 32;
          i += 31;
          continue;
        }
      }
      // 24 bytes: eight pixels.
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 16));
      if (_mm_testc_si128(_mm_and_si128(a, _mm_or_si128(b, _mm_set_epi64x(-1, 0))), _mm_set1_epi8(-1))) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(white + i), _mm_set1_epi8(1));
        whites += 8;
        in += 24;
        sel += 8;
        i += 7;
        continue;
      }
    }
    const int x = from + i;
    // Eight positions none of which is white (28 bytes read: four past
    // the eighth pixel's, within the line while ten pixels remain).
    if (eights && i + 8 <= n && end - x >= 10 && (in[0] & in[1] & in[2]) != 255) {
      const __m256i px = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in + 12),
                                             reinterpret_cast<const __m128i*>(in));
      const __m256i p0 = _mm256_shuffle_epi8(px, pick0);
      const __m256i p1 = _mm256_shuffle_epi8(px, pick1);
      const __m256i p2 = _mm256_shuffle_epi8(px, pick2);
      const __m256i all = _mm256_and_si256(_mm256_and_si256(p0, p1), p2);
      if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(all, low_byte)) == 0) {
        const int c = x & mask;
        const __m256i mv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mcol + c));
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(scol + c));
        // cell + (s >= weight): cell + 1 less one where weight > s.
        auto index = [&](__m256i b) AVX2_INLINE {
          const __m256i g = _mm256_i32gather_epi32(grid_step, b, 4);
          return _mm256_add_epi32(_mm256_add_epi32(_mm256_and_si256(g, low_byte), one),
                                  _mm256_cmpgt_epi32(_mm256_srli_epi32(g, 8), sv));
        };
        const __m256i v0 = index(p2), v1 = index(p1), v2 = index(p0);
        // Each position's nearness to the one before it (lane k to lane
        // k - 1, lane 0 to the last position looked up): every index
        // within one.
        const __m256i before = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
        auto near = [&](__m256i v, int prev) AVX2_INLINE {
          const __m256i b = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v, before), _mm256_set1_epi32(prev), 1);
          const __m256i d = _mm256_add_epi32(_mm256_sub_epi32(v, b), one);
          return _mm256_cmpeq_epi32(_mm256_min_epu32(d, two), d);
        };
        const __m256i smooth_v = _mm256_and_si256(
            _mm256_and_si256(near(v0, prev_index[0]), near(v1, prev_index[1])),
            _mm256_and_si256(near(v2, prev_index[2]), _mm256_setr_epi32(-static_cast<int32_t>(have_prev), -1, -1,
                                                                         -1, -1, -1, -1, -1)));
        const __m256i node_v = _mm256_mullo_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(v0, 10), _mm256_slli_epi32(v1, 5)), v2), six_v);
        const __m256i round_v = _mm256_andnot_si256(mv, one);
        // Each position's node address, from its selector's grid.
        alignas(32) const uint8_t* nodes[8];
        alignas(32) int32_t smooths[8], rounds[8], odds[8];
        {
          const __m128i first = _mm_cmpeq_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sel)),
                                               _mm_set1_epi8(1));
          const __m256i g0 = _mm256_set1_epi64x(static_cast<long long>(reinterpret_cast<uintptr_t>(h.grid[0])));
          const __m256i g1 = _mm256_set1_epi64x(static_cast<long long>(reinterpret_cast<uintptr_t>(h.grid[1])));
          const __m256i lo = _mm256_add_epi64(_mm256_blendv_epi8(g1, g0, _mm256_cvtepi8_epi64(first)),
                                              _mm256_cvtepu32_epi64(_mm256_castsi256_si128(node_v)));
          const __m256i hi = _mm256_add_epi64(
              _mm256_blendv_epi8(g1, g0, _mm256_cvtepi8_epi64(_mm_srli_si128(first, 4))),
              _mm256_cvtepu32_epi64(_mm256_extracti128_si256(node_v, 1)));
          _mm256_store_si256(reinterpret_cast<__m256i*>(nodes), lo);
          _mm256_store_si256(reinterpret_cast<__m256i*>(nodes + 4), hi);
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(smooths), smooth_v);
        _mm256_store_si256(reinterpret_cast<__m256i*>(rounds), round_v);
        _mm256_store_si256(reinterpret_cast<__m256i*>(odds), _mm256_and_si256(mv, one));
        std::memset(white + i, 0, 8);
        prev_index[0] = _mm256_extract_epi32(v0, 7);
        prev_index[1] = _mm256_extract_epi32(v1, 7);
        prev_index[2] = _mm256_extract_epi32(v2, 7);
        have_prev = 1;
        if (whites >= kLongWhite) run_start[runs] = i - whites, run_end[runs++] = i;
        whites = 0;
        for (int k = 0; k < 8; ++k) {
          LOOK_UP_NODE(i + k, nodes[k], _mm256_set1_epi32(smooths[k]), _mm256_set1_epi32(rounds[k]), odds[k],
                       _mm256_load_si256(reinterpret_cast<const __m256i*>(jcol[c + k])));
        }
        in += 24;
        sel += 8;
        i += 7;
        continue;
      }
    }
    const uint8_t b0 = in[0], b1 = in[1], b2 = in[2], selector = *sel;
    NextPosition(in, sel, left, step);
    if ((b0 & b1 & b2) == 255) {
      white[i] = 1;
      ++whites;
      continue;
    }
    if (whites >= kLongWhite) run_start[runs] = i - whites, run_end[runs++] = i;
    whites = 0;
    white[i] = 0;
    const int32_t m = mrow[x & mask];
    const int32_t s = RoundingValue(mrow, x, mask, shift);
    int index[3];
    GridIndices(gs, b0, b1, b2, s, index);
    LOOK_UP(i, m, s, index[0], index[1], index[2], selector);
  }
  if (whites >= kLongWhite) run_start[runs] = n - whites, run_end[runs++] = n;
  run_start[runs] = run_end[runs] = n;
  s.in = in;
  s.sel = sel;
  s.left = left;
  s.have_prev = have_prev;
  s.prev_index[0] = prev_index[0], s.prev_index[1] = prev_index[1], s.prev_index[2] = prev_index[2];
  _mm256_store_si256(reinterpret_cast<__m256i*>(s.v_prev), v_prev);
  return runs;
}

template <int R>
AVX2 void Line(HalftoneObject& h, const SixInkLaneTable& table, const uint8_t* in, const uint8_t* sel, uint8_t* out,
               int32_t stride, int phase, int width, int x0, int line) {
  int32_t* rows[6];
  for (int k = 0; k < 6; ++k) rows[k] = InkRow(h, k);
  DotBits bits[6];
  for (int k = 0; k < 6; ++k) bits[k] = DotBits(out + kPlaneOfInk[k] * static_cast<ptrdiff_t>(stride), phase);
  LineLookup look;
  StartLookup(look, h, table, in, sel, width, x0, line);
  alignas(32) int32_t thresholds[kStretch][8];
  alignas(32) int32_t words[kStretch][8];
  alignas(32) int32_t ahead[kStretch][8];
  alignas(32) int32_t behind[kStretch][8];
  uint8_t white[kStretch];
  alignas(8) uint8_t dots[kStretch];
  int run_start[kStretch / kLongWhite + 2], run_end[kStretch / kLongWhite + 2];

  Window<R> win;
  bool open = false;  // the window holds the entries about the position
  const int end = x0 + width;
  for (int from = x0; from < end; from += kStretch) {
    const int n = std::min(kStretch, end - from);
    const int runs = LookupStretch(look, from, n, thresholds, words, white, run_start, run_end);
    int i = 0;
    for (int k = 0; k <= runs; ++k) {
      // Positions [i, run_start[k]) through the window, then the white run.
      if (const int to = run_start[k]; i < to) {
        if (!open) {
          Begin(win, rows, from + i);
          open = true;
        }
        RowsToLanes(rows, from + i + R + 1, to - i, ahead + i);
        RunWindow(win, table, to - i, thresholds + i, words + i, white + i, ahead + i, behind + i, dots + i);
        LanesToRows(rows, from + i - R, to - i, behind + i);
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
    PackDots(dots, n, bits);
  }
  if (open) Flush(win, rows, end);
  for (int k = 0; k < 6; ++k) bits[k].Finish(width > 0);
}

#include "one_bit_six_ink_avx2_pair.h"

#undef LOOK_UP
#undef LOOK_UP_NODE

}  // namespace

bool SixInkAvx2Supported() {
  static const bool have = cpu_forms::Takes(kSixInkAvx2Form);
  return have && avx2_wanted;
}

void UseSixInkAvx2(bool on) { avx2_wanted = on; }

// The 512-bit form pays only with its block lookup: looking positions up
// one at a time it is slower than this form (and than the scalar one on
// mostly white pages), so a processor with AVX-512 but not the byte
// permutes, or a page whose tables do not fit them, takes this one.
bool SixInkTakesAvx2(const HalftoneObject& h, const SixInkLaneTable& table) {
  return table.usable && SixInkAvx2Supported() && !SixInkBlocksSuit(h, table);
}

// The window as wide as the page's forms reach, as a template argument
// (a reach of 1 takes the window of 2, one past 5 the window of 7).
template <class F>
void ByReach(const SixInkLaneTable& table, F&& f) {
  switch (SixInkTableReach(table)) {
    case 1:
    case 2:
      return f(std::integral_constant<int, 2>{});
    case 3:
      return f(std::integral_constant<int, 3>{});
    case 4:
      return f(std::integral_constant<int, 4>{});
    case 5:
      return f(std::integral_constant<int, 5>{});
    default:
      return f(std::integral_constant<int, 7>{});
  }
}

void Avx2SixInkLine(HalftoneObject& h, const SixInkLaneTable& table, const uint8_t* in, const uint8_t* sel,
                    uint8_t* out, int32_t stride, int phase, int width, int x0, int line) {
  ByReach(table, [&](auto r) { Line<r()>(h, table, in, sel, out, stride, phase, width, x0, line); });
}

void UseSixInkAvx2Pairs(bool on) { pairs_wanted = on; }

void UseSixInkAvx2Narrow(bool on) { pairs16_wanted = on; }

uint64_t SixInkAvx2PairsRedone() { return pairs_redone.load(std::memory_order_relaxed); }

bool SixInkAvx2PairSuits(int width) { return pairs_wanted && width >= 1; }

void Avx2SixInkPair(HalftoneObject& h, const SixInkLaneTable& table, const uint8_t* const in[2],
                    const uint8_t* const sel[2], uint8_t* const out[2], int32_t stride, int phase, int width, int x0,
                    int line) {
  ByReach(table, [&](auto r) { PairLines<r()>(h, table, in, sel, out, stride, phase, width, x0, line); });
}

#endif

}  // namespace mordavin
