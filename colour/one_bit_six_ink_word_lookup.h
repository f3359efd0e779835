// The six-ink bi-level engine's block lookup without byte permutes: the steps of the byte-permute form (one_bit_six_ink_blocks.h) with word permutes, in-lane byte shuffles and 32-bit compresses, for processors with AVX-512 BW but not VBMI.
// Part of one_bit_six_ink.cpp: included there once, after one_bit_six_ink_blocks.h, inside its translation unit.
#pragma once

// ---- the colour lookup in blocks of 64 positions, by word permutes ----
//
// The same values in the same order as the byte-permute form: a 256-entry
// table is looked up 32 entries at a time in 16-bit lanes (four two-table
// word permutes, picked by the index's bits 6 and 7), so that the page's
// byte tables are taken two at a time where one index reads both (cell and
// weight; byte 1 of the packed word for either parity). A block's input
// bytes are regrouped by 128-bit lanes and taken apart by byte shuffles
// within them; the positions looked up are packed by 32-bit compresses, a
// position's grid indices, selector and rounding in one 32-bit lane.

#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Which input bytes each 128-bit lane of a block takes, for one and for two
// positions per pixel: lane g of source j is the 16 input bytes from chunk
// first(g) + j on (chunks 0-7 in the first two registers, 8-11 in the
// third), and each position's byte of channel c is shuffled out of source j
// (0x80 where it is in another).
struct LaneDeinterleave {
  alignas(64) uint64_t fromAB[3][8];  // by source: qwords of the first two registers
  alignas(64) uint64_t fromC[3][8];   // and of the third
  uint8_t useC[3];                    // the qwords taken from the third
  alignas(64) uint8_t shuffle[3][3][64];  // [channel][source][position]
  int sources;                        // how many sources hold bytes
};

constexpr LaneDeinterleave MakeLaneDeinterleave(int step) {
  LaneDeinterleave d{};
  d.sources = step == 1 ? 3 : 2;
  for (int g = 0; g < 4; ++g) {
    const int first = 3 * (16 * g / step) / 16;
    for (int j = 0; j < 3; ++j) {
      const int chunk = first + j;
      for (int q = 0; q < 2; ++q) {
        const int at = 2 * g + q;
        if (chunk < 8) {
          d.fromAB[j][at] = static_cast<uint64_t>(2 * chunk + q);
        } else {
          d.fromC[j][at] = static_cast<uint64_t>(2 * (chunk - 8) + q);
          d.useC[j] = static_cast<uint8_t>(d.useC[j] | 1u << at);
        }
      }
      for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 16; ++i) {
          const int byte = 3 * ((16 * g + i) / step) + c - 16 * chunk;
          d.shuffle[c][j][16 * g + i] = byte >= 0 && byte < 16 ? static_cast<uint8_t>(byte) : 0x80;
        }
      }
    }
  }
  return d;
}

constexpr LaneDeinterleave kLaneDeinterleave[2] = {MakeLaneDeinterleave(1), MakeLaneDeinterleave(2)};

// A 256-entry table of 16-bit values in eight registers.
struct WordTable {
  __m512i t[8];
};

BLOCKS inline WordTable LoadWordTable(const uint16_t* table) {
  WordTable w;
  for (int k = 0; k < 8; ++k) w.t[k] = _mm512_loadu_si512(table + 32 * k);
  return w;
}

// The table's entries at 32 indices (0..255), given the indices' bits 6
// and 7.
BLOCKS inline __m512i LookupWords(const WordTable& w, __m512i index, __mmask32 bit6, __mmask32 bit7) {
  const __m512i a = _mm512_permutex2var_epi16(w.t[0], index, w.t[1]);
  const __m512i b = _mm512_permutex2var_epi16(w.t[2], index, w.t[3]);
  const __m512i c = _mm512_permutex2var_epi16(w.t[4], index, w.t[5]);
  const __m512i d = _mm512_permutex2var_epi16(w.t[6], index, w.t[7]);
  return _mm512_mask_blend_epi16(bit7, _mm512_mask_blend_epi16(bit6, a, b), _mm512_mask_blend_epi16(bit6, c, d));
}

// The lanes whose 16-bit value has bit `bit` set (by the sign after a
// shift: a move to a mask rather than a test, which would take the permutes'
// port).
template <int bit>
BLOCKS inline __mmask32 BitSet(__m512i v) {
  return _mm512_movepi16_mask(_mm512_slli_epi16(v, 15 - bit));
}

// Half h (32 positions) of a byte vector in 16-bit lanes.
BLOCKS inline __m512i WidenHalf(__m512i v, int h) {
  return _mm512_cvtepu8_epi16(h == 0 ? _mm512_castsi512_si256(v) : _mm512_extracti64x4_epi64(v, 1));
}

// Bit k set for each 1 in bit k of an 8-bit mask's 8 x 8 spread (byte k
// all ones where bit k is set).
BLOCKS inline uint64_t SpreadBits(unsigned bits) { return _pdep_u64(bits, 0x0101010101010101ull) * 0xFF; }

// As LookupStretchBytes.
BLOCKS __attribute__((noinline)) int LookupStretchWords(const BlockLine& bl, BlockState& st, int from, int n,
                                                        int32_t (*thresholds)[8], int32_t (*words)[8], uint8_t* white,
                                                        int* run_start, int* run_end) {
  const SixInkLaneTable& t = *bl.table;
  const LaneDeinterleave& d = kLaneDeinterleave[bl.step - 1];
  const int base = from & bl.mask;
  constexpr int kBlocks = kLaneStretch / 64;
  uint64_t white_bits[kBlocks] = {}, todo_bits[kBlocks] = {};
  const __m512i ones = _mm512_set1_epi8(1), full = _mm512_set1_epi8(-1);
  const __m512i low_byte = _mm512_set1_epi16(0xFF), one16 = _mm512_set1_epi16(1);
  // The looked-up positions densely, one 32-bit lane each: grid indices 0,
  // 1 and 2 in bytes 0-2, the first grid's flag in bit 24 and the rounding
  // in bit 25; the last looked-up position's indices before them, and a
  // register's room past them for the whole-vector stores and loads.
  alignas(64) uint32_t dense[kLaneStretch + 1 + 32];
  // Word w of the 32 positions' indices and flags: words 4l..4l+3 and 16 +
  // 4l..16 + 4l + 3 into lane l, so that interleaving two such vectors
  // within lanes gives positions 0-15, then 16-31.
  const __m512i by_lanes = _mm512_setr_epi64(0, 4, 1, 5, 2, 6, 3, 7);
  const WordTable cell_weight = LoadWordTable(t.cellWeight);
  int m = 0;  // positions looked up so far
  for (int b = 0; b * 64 < n; ++b) {
    const BlockInput input = LoadBlockInput(bl, from, n, b);
    const int count = input.count, p = input.p, pixels = input.pixels;
    const __m512i A = input.a, B = input.b, C = input.c;
    __m512i source[3];
    for (int j = 0; j < d.sources; ++j) {
      source[j] = _mm512_permutex2var_epi64(A, _mm512_load_si512(d.fromAB[j]), B);
      if (d.useC[j] != 0) source[j] = _mm512_mask_permutexvar_epi64(source[j], d.useC[j], _mm512_load_si512(d.fromC[j]), C);
    }
    __m512i px[3];
    for (int c = 0; c < 3; ++c) {
      px[c] = _mm512_or_si512(_mm512_shuffle_epi8(source[0], _mm512_load_si512(d.shuffle[c][0])),
                              _mm512_shuffle_epi8(source[1], _mm512_load_si512(d.shuffle[c][1])));
      if (d.sources == 3) {
        px[c] = _mm512_or_si512(px[c], _mm512_shuffle_epi8(source[2], _mm512_load_si512(d.shuffle[c][2])));
      }
    }
    __m512i sel;
    if (bl.step == 1) {
      sel = _mm512_maskz_loadu_epi8(FirstBytes(pixels), bl.sel + p);
    } else {
      const __m512i w = _mm512_cvtepu8_epi16(
          _mm256_maskz_loadu_epi8(static_cast<__mmask32>(FirstBytes(pixels)), bl.sel + p / 2));
      sel = _mm512_or_si512(w, _mm512_slli_epi16(w, 8));
    }
    white_bits[b] = _mm512_cmpeq_epi8_mask(_mm512_ternarylogic_epi32(px[0], px[1], px[2], 0x80), full);
    const uint64_t first_bits = _mm512_cmpeq_epi8_mask(sel, ones);
    _mm512_storeu_si512(white + 64 * b, _mm512_maskz_mov_epi8(white_bits[b], ones));
    const __m512i s = _mm512_loadu_si512(bl.columns->s + base + 64 * b);
    const __m512i round_bytes = _mm512_loadu_si512(bl.columns->round + base + 64 * b);
    const uint64_t todo = ~white_bits[b] & (count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1);
    todo_bits[b] = todo;
    for (int half = 0; half < 2; ++half) {
      // s << 8 | 255 is at least cell | weight << 8 where s >= weight.
      const __m512i bound = _mm512_or_si512(_mm512_slli_epi16(WidenHalf(s, half), 8), low_byte);
      // Index k of the grid takes input byte 2 - k.
      __m512i index[3];
      for (int k = 0; k < 3; ++k) {
        const __m512i v = WidenHalf(px[2 - k], half);
        const __m512i cw = LookupWords(cell_weight, v, BitSet<6>(v), BitSet<7>(v));
        const __m512i cell = _mm512_and_si512(cw, low_byte);
        index[k] = _mm512_mask_add_epi16(cell, _mm512_cmple_epu16_mask(cw, bound), cell, one16);
      }
      const __m512i low = _mm512_or_si512(index[0], _mm512_slli_epi16(index[1], 8));
      const __m512i first = _mm512_maskz_mov_epi16(static_cast<__mmask32>(first_bits >> (32 * half)),
                                                   _mm512_set1_epi16(0x100));
      const __m512i high =
          _mm512_ternarylogic_epi32(index[2], _mm512_slli_epi16(WidenHalf(round_bytes, half), 9), first, 0xFE);
      const __m512i lo_l = _mm512_permutexvar_epi64(by_lanes, low), hi_l = _mm512_permutexvar_epi64(by_lanes, high);
      const uint32_t part_todo = static_cast<uint32_t>(todo >> (32 * half));
      _mm512_storeu_si512(dense + 1 + m,
                          _mm512_maskz_compress_epi32(static_cast<__mmask16>(part_todo), _mm512_unpacklo_epi16(lo_l, hi_l)));
      m += std::popcount(part_todo & 0xFFFF);
      _mm512_storeu_si512(dense + 1 + m, _mm512_maskz_compress_epi32(static_cast<__mmask16>(part_todo >> 16),
                                                                     _mm512_unpackhi_epi16(lo_l, hi_l)));
      m += std::popcount(part_todo >> 16);
    }
  }
  _mm512_storeu_si512(dense + 1 + m, _mm512_setzero_si512());

  // Whether each position looked up is smoothed (the line has one looked up
  // before it, and each grid index is within one of that one's), and the
  // node numbers, grid flags and roundings (of the positions smoothed) of
  // the positions densely as the shared steps take them.
  dense[0] = static_cast<uint32_t>(st.prevIndex[0] | st.prevIndex[1] << 8 | st.prevIndex[2] << 16);
  uint64_t smooth_bits[kBlocks] = {};
  alignas(64) uint8_t dense_first[kLaneStretch + 16];
  alignas(64) uint16_t dense_node[kLaneStretch + 16];
  alignas(64) uint16_t dense_round[kLaneStretch + 16];
  {
    const __m512i one_each = _mm512_set1_epi32(0x00010101), near_bound = _mm512_set1_epi32(static_cast<int>(0xFF020202));
    const __m512i index_weights = _mm512_set1_epi32(0x00010120), pair_weights = _mm512_set1_epi32(0x00010020);
    const __m512i one32 = _mm512_set1_epi32(1);
    for (int j = 0; j < m; j += 16) {
      const __m512i here = _mm512_loadu_si512(dense + 1 + j), before = _mm512_loadu_si512(dense + j);
      const uint64_t byte_near =
          _mm512_cmple_epu8_mask(_mm512_add_epi8(_mm512_sub_epi8(here, before), one_each), near_bound);
      uint32_t near = static_cast<uint32_t>(
          _pext_u64(byte_near & byte_near >> 1 & byte_near >> 2, 0x1111111111111111ull));
      if (j == 0 && !st.havePrev) near &= ~1u;
      smooth_bits[j / 64] |= static_cast<uint64_t>(near) << (j % 64);
      // 32 x index 0 + index 1 in the low word and index 2 in the high one,
      // then 32 x the first + the second.
      const __m512i node = _mm512_madd_epi16(_mm512_maddubs_epi16(here, index_weights), pair_weights);
      _mm256_store_si256(reinterpret_cast<__m256i*>(dense_node + j), _mm512_cvtepi32_epi16(node));
      _mm_store_si128(reinterpret_cast<__m128i*>(dense_first + j),
                      _mm512_cvtepi32_epi8(_mm512_and_si512(_mm512_srli_epi32(here, 24), one32)));
      _mm256_store_si256(reinterpret_cast<__m256i*>(dense_round + j),
                         _mm512_cvtepi32_epi16(_mm512_maskz_and_epi32(static_cast<__mmask16>(near),
                                                                      _mm512_srli_epi32(here, 25), one32)));
    }
  }

  alignas(64) const uint8_t* dense_ptr[kLaneStretch + 8];
  NodeAddresses(bl, dense_node, dense_first, m, dense_ptr);

  // The levels go out densely in their 16-bit lanes, eight a position.
  alignas(64) uint16_t dense_levels[(kLaneStretch + 8) * 8];
  {
    long long before;
    std::memcpy(&before, st.prev, 8);
    __m512i held = _mm512_cvtepu8_epi16(_mm256_set1_epi64x(before));
    for (int w = 0; w * 64 < m; ++w) {
      uint64_t starts = ~smooth_bits[w];
      const int end = std::min(m, 64 * w + 64);
      for (int j = 64 * w; j < end; j += 4, starts >>= 4) {
        _mm512_store_si512(dense_levels + 8 * j,
                           SmoothGroup(dense_ptr + j, dense_round + j, static_cast<unsigned>(starts), held));
      }
    }
  }
  if (m > 0) {
    for (int k = 0; k < 8; ++k) st.prev[k] = static_cast<uint8_t>(dense_levels[8 * (m - 1) + k]);
    for (int k = 0; k < 3; ++k) st.prevIndex[k] = static_cast<uint8_t>(dense[m] >> (8 * k));
    st.havePrev = true;
  }

  const int runs = LongWhiteRuns(white_bits, n, run_start, run_end);

  // Thresholds and lane words, four positions to a vector; lanes 6 and 7
  // never fire and carry no word but the level.
  const __m512i no_dot = _mm512_set1_epi32(kNoDot);
  constexpr __mmask32 kInks = 0x3F3F3F3F;
  const __m512i ink_bytes = _mm512_maskz_mov_epi16(kInks, low_byte);
  const WordTable threshold = LoadWordTable(t.thresholdWord), forms = LoadWordTable(t.formsWord);
  const __m512i form_words[4] = {_mm512_loadu_si512(t.formWord), _mm512_loadu_si512(t.formWord + 32),
                                 _mm512_loadu_si512(t.formWord + 64), _mm512_loadu_si512(t.formWord + 96)};
  // A vector's inks 0-3 and 4-7 of each position (within lanes) into two
  // positions' words.
  const __m512i first_two = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
  const __m512i last_two = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
  int placed = 0;  // levels placed so far
  for (int i = 0; i < n; i += 8) {
    const unsigned looked = static_cast<unsigned>(todo_bits[i / 64] >> (i % 64)) & 0xFF;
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
    // Byte k all ones where position i + k's m is odd.
    uint64_t rounds;
    std::memcpy(&rounds, bl.columns->round + base + i, 8);
    const uint64_t odd = SpreadBits(~static_cast<unsigned>(_pext_u64(rounds, 0x0101010101010101ull)) & 0xFF);
    for (int q = 0; q < 2; ++q) {
      // The looked-up positions' levels into their places, zero elsewhere.
      const unsigned these = looked >> (4 * q) & 15;
      const __m512i packed = _mm512_loadu_si512(dense_levels + 8 * placed);
      const __m512i level =
          these == 15 ? packed : _mm512_maskz_expand_epi64(static_cast<__mmask8>(_pdep_u32(these, 0x55) * 3), packed);
      placed += std::popcount(these);
      const __mmask32 b6 = BitSet<6>(level), b7 = BitSet<7>(level);
      // Byte 1 by parity and level, bytes 2 and 3 by byte 1 (below 128).
      const __m512i both = LookupWords(forms, level, b6, b7);
      const __m512i byte1 = _mm512_mask_srli_epi16(_mm512_and_si512(both, ink_bytes),
                                                   static_cast<__mmask32>(odd >> (32 * q)) & kInks, both, 8);
      const __mmask32 f6 = BitSet<6>(byte1);
      const __m512i upper = _mm512_or_si512(_mm512_maskz_permutex2var_epi16(kInks & ~f6, form_words[0], byte1, form_words[1]),
                                            _mm512_maskz_permutex2var_epi16(kInks & f6, form_words[2], byte1, form_words[3]));
      const __m512i lower = _mm512_or_si512(level, _mm512_slli_epi16(byte1, 8));
      const __m512i inks03 = _mm512_unpacklo_epi16(lower, upper), inks47 = _mm512_unpackhi_epi16(lower, upper);
      _mm512_store_si512(words[i + 4 * q], _mm512_permutex2var_epi64(inks03, first_two, inks47));
      _mm512_store_si512(words[i + 4 * q + 2], _mm512_permutex2var_epi64(inks03, last_two, inks47));
      // The threshold in 16 bits with its jitter, then widened.
      StoreThresholds(thresholds + i + 4 * q, bl.columns->jitter[base + i + 4 * q],
                      LookupWords(threshold, level, b6, b7), no_dot);
    }
  }
  return runs;
}

#pragma GCC diagnostic pop
