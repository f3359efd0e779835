// The six-ink bi-level engine's vector form: the colour lookup in blocks of 64 positions (white tests, packed positions, the smoothing chain, thresholds and lane words by byte permutes), what its word-permute form shares with it, and the 64-dot packing.
// Part of one_bit_six_ink.cpp: included there once, inside its translation unit.
#pragma once

// ---- the colour lookup in blocks of 64 positions ----
//
// The lookup reads no error row, so a stretch's positions are looked up
// together: the white test and the grid indices with byte vectors 64
// positions at a time, the positions that are not white packed together with
// their node numbers and roundings; then their nearness to the position
// looked up before in vectors over the packed positions; then the node fetch
// and the smoothing chain (serial along the line) one position after another;
// then the thresholds and lane words eight positions at a time with
// byte-permute tables. Where the processor has no byte permutes the same
// steps run with word permutes (one_bit_six_ink_word_lookup.h).

// The block lookup's word-permute form, the 64-dot packing, the two-line
// form and the helper (kSixInkBlocksForm); the byte-permute lookup
// (kSixInkBlockBytesForm).
#define BLOCKS __attribute__((target("avx2,avx512f,avx512vl,avx512bw,bmi2")))
#define BYTE_BLOCKS __attribute__((target("avx2,avx512f,avx512vl,avx512bw,avx512vbmi,avx512vbmi2,bmi2")))

// The compiler's own 512-bit extract and convert intrinsics start from an
// undefined vector, which its flow analysis reports as unset.
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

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
// positions at a time: the positions reversed (the bytes in each 128-bit
// lane, then the lanes), so that each ink's test mask holds the first
// position in its top bit.
BLOCKS __attribute__((noinline)) void PackDots64(const uint8_t* dots, int n, PlaneBits bits[6]) {
  constexpr long long kHigh = 0x0001020304050607, kLow = 0x08090A0B0C0D0E0F;  // bytes 15 .. 0
  const __m512i reverse = _mm512_set_epi64(kHigh, kLow, kHigh, kLow, kHigh, kLow, kHigh, kLow);
  for (int i = 0; i < n; i += 64) {
    const int count = std::min(64, n - i);
    const __mmask64 have = count == 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
    const __m512i in_lanes = _mm512_shuffle_epi8(_mm512_maskz_loadu_epi8(have, dots + i), reverse);
    const __m512i v = _mm512_shuffle_i64x2(in_lanes, in_lanes, 0x1B);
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
  bool bytes;  // the byte-permute lookup (SixInkBlockBytesSupported, asked by the calling thread)
};

// ---- the steps both forms share ----

// Each looked-up position's node address, less eight bytes for each place
// it has in its group of four (the smoothing chain's loads); past the last
// one, the first grid's first node.
BLOCKS __attribute__((always_inline)) inline void NodeAddresses(const BlockLine& bl, const uint16_t* dense_node,
                                                                const uint8_t* dense_first, int m,
                                                                const uint8_t** dense_ptr) {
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
    _mm512_store_si512(dense_ptr + j, _mm512_sub_epi64(_mm512_mask_add_epi64(first_grid, there, grid, six), place));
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
// the chain from group to group is one masked add and one shift.
//
// The levels of the group's positions (eight 16-bit lanes each) from their
// node addresses (NodeAddresses), roundings and starts (bit k: position k
// is not smoothed); `held` (the level before, in every lane group) moves on
// past them.
BLOCKS __attribute__((always_inline)) inline __m512i SmoothGroup(const uint8_t* const* ptr, const uint16_t* round4,
                                                                 unsigned starts, __m512i& held) {
  const __m512i out_shift = _mm512_set_epi16(4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 1,
                                             1, 1, 1, 1, 1, 1, 1);
  // Word w takes the rounding of the group's position w / 8.
  const __m512i spread = _mm512_set_epi16(3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0,
                                          0, 0, 0, 0, 0, 0);
  __m256i bytes = _mm256_maskz_loadu_epi8(0x3F, ptr[0]);
  bytes = _mm256_mask_loadu_epi8(bytes, 0x3F00, ptr[1]);
  bytes = _mm256_mask_loadu_epi8(bytes, 0x3F0000, ptr[2]);
  bytes = _mm256_mask_loadu_epi8(bytes, 0x3F000000, ptr[3]);
  const __m512i node = _mm512_cvtepu8_epi16(bytes);
  const __m512i round = _mm512_permutexvar_epi16(
      spread, _mm512_castsi128_si512(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(round4))));
  const GroupMasks::Pattern& g = kGroupMasks.of[starts & 15];
  const __m512i terms = _mm512_sllv_epi16(_mm512_add_epi16(node, round), _mm512_load_si512(g.shift));
  __m512i sums = _mm512_mask_add_epi16(terms, g.fromOne, terms, _mm512_alignr_epi64(terms, terms, 6));
  sums = _mm512_mask_add_epi16(sums, g.fromTwo, sums, _mm512_alignr_epi64(sums, sums, 4));
  const __m512i level = _mm512_srlv_epi16(_mm512_mask_add_epi16(sums, g.withBefore, sums, held), out_shift);
  const __m512i last = _mm512_shuffle_i64x2(sums, sums, 0xFF);
  held = _mm512_srli_epi16(_mm512_mask_add_epi16(last, g.whole, last, held), 4);
  return level;
}

// The white runs of positions [0, n) long enough to leave the window.
// Returns the number of runs.
inline int LongWhiteRuns(const uint64_t* white_bits, int n, int* run_start, int* run_end) {
  int runs = 0;
  for (int i = 0; i < n;) {
    const int w = NextBit(white_bits, i, n, true);
    if (w == n) break;
    const int e = NextBit(white_bits, w, n, false);
    if (e - w >= kLongWhite) run_start[runs] = w, run_end[runs++] = e;
    i = e;
  }
  return runs;
}

// ---- the byte-permute form ----

// A load mask of the first k bytes of 64.
inline uint64_t FirstBytes(int k) { return k <= 0 ? 0 : (k >= 64 ? ~uint64_t{0} : (uint64_t{1} << k) - 1); }

// Block b (64 positions) of a stretch of n from `from`: how many of its
// positions there are, where it starts in the line (a multiple of 64: a
// pixel starts with it), how many pixels it takes, and their bytes of
// input in three registers (the bytes past its pixels zero).
struct BlockInput {
  int count, p, pixels;
  __m512i a, b, c;
};
BLOCKS __attribute__((always_inline)) inline BlockInput LoadBlockInput(const BlockLine& bl, int from, int n, int b) {
  BlockInput r;
  r.count = std::min(64, n - 64 * b);
  r.p = from - bl.x0 + 64 * b;
  r.pixels = (r.count + bl.step - 1) / bl.step;
  const uint8_t* in = bl.in + 3 * static_cast<ptrdiff_t>(r.p / bl.step);
  const int bytes = 3 * r.pixels;
  r.a = _mm512_maskz_loadu_epi8(FirstBytes(bytes), in);
  r.b = _mm512_maskz_loadu_epi8(FirstBytes(bytes - 64), in + 64);
  r.c = _mm512_maskz_loadu_epi8(FirstBytes(bytes - 128), in + 128);
  return r;
}

// Four positions' thresholds (16 bits each, in position order) with their
// columns' jitter, widened into two rows of lanes; the two unused lanes of
// each row never fire.
BLOCKS __attribute__((always_inline)) inline void StoreThresholds(int32_t (*rows)[8], const int8_t* jitter,
                                                                  __m512i levels, __m512i no_dot) {
  const __m512i v =
      _mm512_add_epi16(levels, _mm512_cvtepi8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(jitter))));
  _mm512_store_si512(rows[0], _mm512_mask_mov_epi32(_mm512_cvtepi16_epi32(_mm512_castsi512_si256(v)), 0xC0C0, no_dot));
  _mm512_store_si512(rows[2],
                     _mm512_mask_mov_epi32(_mm512_cvtepi16_epi32(_mm512_extracti64x4_epi64(v, 1)), 0xC0C0, no_dot));
}

BYTE_BLOCKS inline __m512i Lookup256(const uint8_t* table, __m512i index, __mmask64 high) {
  const __m512i t0 = _mm512_loadu_si512(table), t1 = _mm512_loadu_si512(table + 64);
  const __m512i t2 = _mm512_loadu_si512(table + 128), t3 = _mm512_loadu_si512(table + 192);
  return _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(t0, index, t1), _mm512_permutex2var_epi8(t2, index, t3));
}

// Positions [from, from + n) of the line: thresholds, lane words and white
// flags per position, and the white runs of at least kLongWhite positions.
// Returns the number of runs.
BYTE_BLOCKS __attribute__((noinline)) int LookupStretchBytes(const BlockLine& bl, BlockState& st, int from, int n,
                                                             int32_t (*thresholds)[8], int32_t (*words)[8],
                                                             uint8_t* white, int* run_start, int* run_end) {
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
    const BlockInput input = LoadBlockInput(bl, from, n, b);
    const int count = input.count, p = input.p, pixels = input.pixels;
    const __m512i A = input.a, B = input.b, C = input.c;
    __m512i px[3];
    for (int c = 0; c < 3; ++c) {
      px[c] = _mm512_permutex2var_epi8(A, _mm512_load_si512(d.low[c]), B);
      px[c] = _mm512_mask_permutexvar_epi8(px[c], d.fromHigh[c], _mm512_load_si512(d.high[c]), C);
    }
    const __m512i sel = _mm512_permutexvar_epi8(_mm512_load_si512(d.selector),
                                                _mm512_maskz_loadu_epi8(FirstBytes(pixels), bl.sel + p / bl.step));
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

  alignas(64) const uint8_t* dense_ptr[kLaneStretch + 8];
  NodeAddresses(bl, dense_node, dense_first, m, dense_ptr);

  // The levels go out densely, a byte each.
  alignas(64) uint64_t dense_levels[kLaneStretch + 8];
  {
    const __m512i low_bytes = _mm512_load_si512(kLowBytes.data());
    long long before;
    std::memcpy(&before, st.prev, 8);
    __m512i held = _mm512_cvtepu8_epi16(_mm256_set1_epi64x(before));
    for (int w = 0; w * 64 < m; ++w) {
      uint64_t starts = ~smooth_bits[w];
      const int end = std::min(m, 64 * w + 64);
      for (int j = 64 * w; j < end; j += 4, starts >>= 4) {
        const __m512i level = SmoothGroup(dense_ptr + j, dense_round + j, static_cast<unsigned>(starts), held);
        _mm256_store_si256(reinterpret_cast<__m256i*>(dense_levels + j),
                           _mm512_castsi512_si256(_mm512_permutexvar_epi8(low_bytes, level)));
      }
    }
  }
  if (m > 0) {
    std::memcpy(st.prev, dense_levels + m - 1, 8);
    for (int k = 0; k < 3; ++k) st.prevIndex[k] = dense_index[k][m];
    st.havePrev = true;
  }

  const int runs = LongWhiteRuns(white_bits, n, run_start, run_end);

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
      StoreThresholds(thresholds + i + 4 * half, bl.columns->jitter[base + i + 4 * half],
                      _mm512_permutex2var_epi8(tl, pair_bytes[half], th), no_dot);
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
