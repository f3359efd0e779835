// The six-ink bi-level engine's vector form: the one-line vector window (six inks in the lanes of one register, two taps to a product), the two-line window in 32 bits and the dot packing of both.
// Part of one_bit_six_ink.cpp: included there once, inside its translation unit.
#pragma once

// Ink k is written to plane kPlaneOfInk[k]: planes hold inks 0, 2, 4, 5, 1, 3.
constexpr int kPlaneOfInk[6] = {0, 4, 1, 5, 2, 3};

// Positions per stretch: the stretch's lane words, thresholds and row
// entries stay in the first-level cache.
constexpr int kLaneStretch = 256;
// A white run at least this long leaves the vector window: its entries are
// cleared in the rows themselves.
constexpr int kLongWhite = 16;
constexpr int32_t kNoDot = 1 << 29;  // the threshold of the two unused lanes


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

using six_ink_rows::Entry;
using six_ink_rows::LanesToRows;
using six_ink_rows::RowsToLanes;
using six_ink_rows::Store;
using six_ink_rows::Transpose8;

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
