// The single-ink bi-level engine's two-pass form with a call's two lines
// decided side by side in one register, the second `lag` positions behind.
// Part of one_bit_single_ink_split.cpp: included there once, inside its translation unit.
#pragma once

namespace mordavin {
namespace {

// ---- two lines in one decision register ----
//
// The first line's position x0 + i and the second's x0 + i - lag are
// decided by the same instructions, the first in lane 0 of each register
// and the second in lane 1. They go sixteen pairs a block: the pairs' level
// records and jitters are put side by side first, and what each reads from
// the row. Once a block's first-line positions are decided, their notes go
// to that line's arrays and the next-line entries that needed no later
// position are set: the entries the second line reads.

#define SPLIT_PAIR __attribute__((target("avx512f,avx512vl")))

// The decision state of both lines: the value of the next position less
// its level, what it takes in, and the current line's shares ahead.
struct PairState {
  __m128i v, sum, s2, s3, s4;
};

// A block's pairs, side by side: record offsets, {level, level, jitter,
// jitter}, what each position reads from the row, and the errors and level
// words the decisions leave.
struct PairBlock {
  alignas(64) uint32_t record[32];
  alignas(64) int32_t levelJitter[64];
  alignas(64) int32_t incoming[32];
  alignas(64) int32_t err[32];
  alignas(64) int32_t word[32];
};

// Lanes 0, 16, 1, 17, ...: sixteen of a and sixteen of b side by side.
SPLIT_PAIR inline void SideBySide(__m512i a, __m512i b, void* to) {
  const __m512i low = _mm512_set_epi32(23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
  const __m512i high = _mm512_add_epi32(low, _mm512_set1_epi32(8));
  _mm512_store_si512(to, _mm512_permutex2var_epi32(a, low, b));
  _mm512_store_si512(static_cast<char*>(to) + 64, _mm512_permutex2var_epi32(a, high, b));
}

// The words of sixteen notes.
SPLIT_PAIR inline __m512i Words16(const Note* n) {
  const __m512i evens = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  return _mm512_permutex2var_epi32(_mm512_loadu_si512(n), evens, _mm512_loadu_si512(n + 8));
}

// The block's records and jitters from the two lines' notes.
SPLIT_PAIR __attribute__((always_inline)) inline void PairWords(const Note* a, const Note* b, PairBlock& p) {
  const __m512i wa = Words16(a), wb = Words16(b);
  const __m512i low16 = _mm512_set1_epi32(0xFFFF), byte = _mm512_set1_epi32(255);
  // Records of 16 bytes where the words count 32.
  SideBySide(_mm512_maskz_srli_epi32(0xFFFF, _mm512_and_si512(wa, low16), 1), _mm512_maskz_srli_epi32(0xFFFF, _mm512_and_si512(wb, low16), 1),
             p.record);
  alignas(64) int32_t levels[32], jitters[32];
  SideBySide(_mm512_and_si512(_mm512_maskz_srli_epi32(0xFFFF, wa, 5), byte), _mm512_and_si512(_mm512_maskz_srli_epi32(0xFFFF, wb, 5), byte),
             levels);
  SideBySide(_mm512_maskz_srai_epi32(0xFFFF, wa, 16), _mm512_maskz_srai_epi32(0xFFFF, wb, 16), jitters);
  const __m512i first = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0), second = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
  for (int half = 0; half < 2; ++half) {
    const __m512i l = _mm512_load_si512(levels + 16 * half), j = _mm512_load_si512(jitters + 16 * half);
    _mm512_store_si512(p.levelJitter + 32 * half, _mm512_permutex2var_epi64(l, first, j));
    _mm512_store_si512(p.levelJitter + 32 * half + 16, _mm512_permutex2var_epi64(l, second, j));
  }
}

// The current-line taps past the registers of a pair's far-reaching forms
// (level words and errors in lanes 0 and 1), from the first line's position
// xa and the second's xa - lag, into the row and into what the block's
// later pairs read (pair j reads the entry after its own position; those
// after `now` and before `stop` have read nothing yet), and into what the
// next block's pairs read (which, not yet read from the row, the row then
// gives again).
[[gnu::noinline]] SPLIT_PAIR void PairFarShares(const SingleInkSplitTable& t, __m128i words, __m128i errors,
                                                int32_t* row, int xa, int32_t* incoming, int32_t* next, int now,
                                                int stop) {
  alignas(16) int32_t w[4], e[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(w), words);
  _mm_store_si128(reinterpret_cast<__m128i*>(e), errors);
  for (int lane = 0; lane < 2; ++lane) {
    if (!(w[lane] & (1 << 20))) continue;
    const int x = xa - lane * t.lag;
    const int form = (w[lane] >> 16) & 15;
    for (int j = 0; j < t.farTaps[form]; ++j) {
      const int at = x + t.farOffset[form][j];
      const int32_t weight = t.farWeight[form][j];
      const int32_t share = weight >= 0 ? weight * e[lane] : e[lane] >> 1;
      row[at] += share;
      const int k = at - 1 - (x - now);
      if (k > now && k < stop) incoming[2 * k + lane] += share;
      if (k >= 16 && k < 32) next[2 * (k - 16) + lane] += share;
    }
  }
}

// Pairs [from, to) of a block whose first pair is the first line's position
// xa and the second's xa - lag; stop: the end of the block.
template <bool Wide>
SPLIT_PAIR __attribute__((always_inline)) inline void PairSteps(const SingleInkSplitTable& t, PairBlock& p,
                                                                PairBlock& next, PairState& s, int32_t* row, int xa,
                                                                int from, int to, int stop) {
  const char* const lanes = reinterpret_cast<const char*>(t.lane);
  const __m128i byte = _mm_set1_epi32(255), five = _mm_set1_epi32(31);
  // (Lanes 2 and 3 of the chosen words are the dot words, chosen or not.)
  const __m128i far = _mm_set_epi32(0, 0, 1 << 20, 1 << 20);
  __m128i v = s.v, sum = s.sum, s2 = s.s2, s3 = s.s3, s4 = s.s4;
  for (int k = from; k < to; ++k) {
    const __m128i ra = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes + p.record[2 * k]));
    const __m128i rb = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes + p.record[2 * k + 1]));
    // {-density, -density, threshold, threshold} and {none, none, dot, dot}.
    const __m128i x = _mm_unpacklo_epi32(ra, rb), y = _mm_unpackhi_epi32(ra, rb);
    const __m128i lj = _mm_load_si128(reinterpret_cast<const __m128i*>(p.levelJitter + 4 * k));
    // Lanes 0, 1: level - density; lanes 2, 3: the threshold with its jitter.
    const __m128i xj = _mm_add_epi32(x, lj);
    // Each weight both ways: lanes 0, 1 without a dot, 2, 3 with one.
    const __m128i first = _mm_and_si128(y, byte), first_dot = _mm_unpackhi_epi64(first, first);
    // What the position takes in but for its own +1 share, with the part
    // of that share its level gives: w (v + level) or w (v + level - density).
    // (s2, the latest, added last.)
    const __m128i in = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.incoming + 2 * k));
    __m128i in_none = _mm_add_epi32(_mm_add_epi32(in, _mm_mullo_epi32(first, lj)), s2);
    __m128i in_dot = _mm_add_epi32(_mm_add_epi32(in, _mm_mullo_epi32(first_dot, xj)), s2);
    // (Opaque, or the compiler folds w v + w level back into w (v + level),
    // an add longer on the chain.)
    asm("" : "+v"(in_none), "+v"(in_dot));
    // The chain from one value to the next: a multiply, an add, the
    // choice and a shift.
    const __mmask8 dot = _mm_cmpgt_epi32_mask(v, _mm_unpackhi_epi64(xj, xj));
    sum = _mm_mask_blend_epi32(dot, _mm_add_epi32(in_none, _mm_mullo_epi32(first, v)),
                               _mm_add_epi32(in_dot, _mm_mullo_epi32(first_dot, v)));
    const __m128i e_none = _mm_add_epi32(v, lj), e_dot = _mm_add_epi32(v, xj);
    v = _mm_srai_epi32(sum, 5);
    const __m128i e = _mm_mask_blend_epi32(dot, e_none, e_dot);
    const __m128i w = _mm_mask_blend_epi32(dot, y, _mm_unpackhi_epi64(y, y));
    // The shares further on, both ways and chosen, off the chain.
    auto share = [&](__m128i weight) SPLIT_PAIR {
      return _mm_mask_blend_epi32(dot, _mm_mullo_epi32(weight, e_none),
                                  _mm_mullo_epi32(_mm_unpackhi_epi64(weight, weight), e_dot));
    };
    const __m128i second = _mm_and_si128(_mm_srli_epi32(y, 8), byte);
    if constexpr (Wide) {
      // The +3 and +4 shares are not read before the pair after next:
      // from the chosen word and error, one multiply each.
      s2 = _mm_add_epi32(s3, share(second));
      s3 = _mm_add_epi32(s4, _mm_mullo_epi32(_mm_and_si128(_mm_srli_epi32(w, 22), five), e));
      s4 = _mm_mullo_epi32(_mm_srli_epi32(w, 27), e);
    } else {
      s2 = share(second);
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p.err + 2 * k), e);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p.word + 2 * k), w);
    // (Only the light levels' dots take a far-reaching form: rare.)
    if (!_mm_testz_si128(w, far)) [[unlikely]] {
      PairFarShares(t, w, e, row, xa + k, p.incoming, next.incoming, k, stop);
    }
  }
  s.v = v, s.sum = sum, s.s2 = s2, s.s3 = s3, s.s4 = s4;
}

// The notes of a block's positions [0, n) of one lane into its line's
// arrays from position x, and its dots; far: the farNext bits of their
// forms or'd.
SPLIT_PAIR __attribute__((always_inline)) inline void SortLane(const SingleInkSplitTable& t, const PairBlock& p, int lane, int n, LineSpace& s, int x,
                         uint32_t* far, DotBits& bits) {
  const __m512i pick = _mm512_add_epi32(_mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0),
                                        _mm512_set1_epi32(lane));
  const __m512i e = _mm512_permutex2var_epi32(_mm512_load_si512(p.err), pick, _mm512_load_si512(p.err + 16));
  const __m512i w = _mm512_permutex2var_epi32(_mm512_load_si512(p.word), pick, _mm512_load_si512(p.word + 16));
  const __mmask16 valid = static_cast<__mmask16>(~From(n));
  const __m512i f = _mm512_and_si512(_mm512_maskz_srli_epi32(0xFFFF, w, 16), _mm512_set1_epi32(15));
  _mm512_mask_storeu_epi32(s.err + x, valid, e);
  _mm512_mask_storeu_epi32(s.form + x, valid, f);
  const __m512i reaching = _mm512_maskz_permutexvar_epi32(valid, f, _mm512_load_si512(t.farNext));
  *far = FarBits(reaching);
  const uint32_t dots = _mm512_mask_test_epi32_mask(valid, w, _mm512_set1_epi32(1 << 21));
  if (n == 16) {
    bits.Put8(kReversed[dots & 0xFF]);
    bits.Put8(kReversed[dots >> 8]);
  } else {
    for (int i = 0; i < n; ++i) bits.Put((dots >> i) & 1);
  }
}

// The two lines in one register; see SplitSingleInkLines. A block's notes
// are sorted one block later, and the next-line entries a block lets be set
// one block later still: what was just stored is not read back at once
// (a wide load of narrow stores waits for them to leave).
template <bool Wide>
SPLIT_PAIR void DecidePair(HalftoneObject& h, const SingleInkSplitTable& t, LineSpace& a, LineSpace& b,
                           uint8_t* const* out, int phase, int width, int x0, int line) {
  int32_t* const row = h.rows + kRowMargin;
  const int end = x0 + width, lag = t.lag, total = width + lag;
  const int line_blocks = (width + 15) / 16, entry_blocks = (width + t.reach + 15) / 16;
  DotBits bits_a(out[0], phase), bits_b(out[1], phase);
  PairState s;
  s.v = _mm_cvtsi32_si128(row[x0] >> 5);
  s.sum = s.s2 = s.s3 = s.s4 = _mm_setzero_si128();
  PairBlock p[2];
  // Blocks of each line sorted, entry blocks set (entry block j: the
  // entries from x0 - reach + 16 j, which need the first line's blocks up
  // to j).
  int sorted_a = 0, sorted_b = 0, entries = 0;
  auto sort_a = [&](const PairBlock& q) SPLIT_PAIR {
    SortLane(t, q, 0, std::min(16, width - 16 * sorted_a), a, x0 + 16 * sorted_a, a.far + sorted_a, bits_a);
    ++sorted_a;
  };
  auto sort_b = [&](const PairBlock& q) SPLIT_PAIR {
    SortLane(t, q, 1, std::min(16, width - 16 * sorted_b), b, x0 + 16 * sorted_b, b.far + sorted_b, bits_b);
    ++sorted_b;
  };
  auto set_entries = [&]() SPLIT_PAIR __attribute__((always_inline)) {
    NextLineBlock(t, a.err, a.form, a.far, row, x0, end, x0 - t.reach + 16 * entries);
    ++entries;
  };
  // What each pair of the block from i reads from the row: the first
  // line's entries up to its end, the second's from x0 (the one its start
  // takes) to its end. Read as the block before ends, its side work spread
  // over its steps: the second line's entries are set by then, and the far
  // taps of the first line's positions still to come go to both.
  auto incoming = [&](int i, PairBlock& q) SPLIT_PAIR {
    const __mmask16 from_a = static_cast<__mmask16>(~From(width - i));
    const __mmask16 from_b = static_cast<__mmask16>(From(lag - 1 - i) & ~From(total - i));
    SideBySide(_mm512_maskz_loadu_epi32(from_a, row + x0 + i + 1),
               _mm512_maskz_loadu_epi32(from_b, row + x0 + i - lag + 1), q.incoming);
  };
  int block = 0;
  // The records of a block are put side by side a block ahead.
  PairWords(a.note + x0, b.note + x0 - lag, p[0]);
  incoming(0, p[0]);
  for (int i = 0; i < total; i += 16, ++block) {
    PairBlock& q = p[block & 1];
    PairBlock& before = p[(block + 1) & 1];
    const int stop = std::min(16, total - i);
    if (i + 16 < total) PairWords(a.note + x0 + i + 16, b.note + x0 + i + 16 - lag, before);
    // The block's steps, with the previous block's sorting and the entries
    // it lets be set between them, where the processor can do them while
    // the decisions wait on their chain.
    const int a_end = i < width && width - i <= 16 ? width - i : -1;
    for (int at = 0, item = 0; item < 4; ++item) {
      const int next = std::min(4 * (item + 1), stop);
      if (a_end > at && a_end <= next) {
        PairSteps<Wide>(t, q, before, s, row, x0 + i, at, a_end, stop);
        at = a_end;
        // The first line is done: its notes sorted, its next-line entries
        // set, and the rows kept for the second line as between two calls
        // (which clears the entries past the end, so the shares the first
        // line leaves there are not written at all).
        if (sorted_a < block) sort_a(before);
        sort_a(q);
        while (entries < entry_blocks) set_entries();
        KeepErrorRows(h, line + 1, x0, end);
      }
      PairSteps<Wide>(t, q, before, s, row, x0 + i, at, next, stop);
      at = next;
      if (item == 0 && sorted_a < block && sorted_a < line_blocks) sort_a(before);
      if (item == 1 && sorted_b < block - lag / 16) sort_b(before);
      if (item == 2 && entries + 2 <= sorted_a && entries < entry_blocks) set_entries();
      if (item == 3 && i + 16 < total) incoming(i + 16, before);
    }
  }
  if (sorted_b < line_blocks) sort_b(p[(block + 1) & 1]);
  row[end] = _mm_extract_epi32(s.sum, 1);
  row[end + 1] += _mm_extract_epi32(s.s2, 1);
  row[end + 2] += _mm_extract_epi32(s.s3, 1);
  row[end + 3] += _mm_extract_epi32(s.s4, 1);
  NextLineEntries(t, b.err, b.form, b.far, row, x0, end);
  bits_a.Finish(width > 0);
  bits_b.Finish(width > 0);
}

}  // namespace
}  // namespace mordavin
