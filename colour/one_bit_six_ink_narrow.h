// The six-ink bi-level engine's vector form: the two-line window in 16 bits (two entries to a 32-bit lane) and its fit check.
// Part of one_bit_six_ink.cpp: included there once, inside its translation unit.
#pragma once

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
