#include "one_bit_single_ink_split.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <vector>

#include "dot_writer.h"
#include "error_diffusion.h"
#include "spread_patterns.h"

// The vector pass is built for 64-bit x86 outside Windows only, as the other
// vector forms of the engines.
#if defined(__x86_64__) && !defined(_WIN32)
#define MORDAVIN_SINGLE_INK_SPLIT 1
#include <immintrin.h>
#endif

namespace mordavin {

void BuildSingleInkSplitTable(const HalftoneObject& h, SingleInkSplitTable* t) {
  using T = SingleInkSplitTable;
  std::memset(t, 0, sizeof *t);
  t->usable = false;
  // The pattern forms the page uses, in the order they first occur.
  int numbered[2 * kSpreadPatternCount];
  std::fill(std::begin(numbered), std::end(numbered), -1);
  uint8_t used[T::kMaxForms];
  int forms = 0;
  for (int level = 0; level < 256; ++level) {
    for (int odd = 0; odd < 2; ++odd) {
      for (int dot = 0; dot < 2; ++dot) {
        const int form = h.spreadChoice[dot ? 0 : 1][level][odd];
        if (form >= 2 * kSpreadPatternCount) return;
        if (numbered[form] >= 0) continue;
        // One number stays free for the white positions.
        if (forms == T::kMaxForms - 1) return;
        numbered[form] = forms;
        used[forms++] = static_cast<uint8_t>(form);
      }
    }
  }
  // How far each reaches on the current line, and whether a position without
  // a dot (the most common) ever takes one that reaches past +2.
  int reaches[T::kMaxForms] = {};
  for (int f = 0; f < forms; ++f) {
    const CompiledSpread& s = kCompiledSpreads[used[f] / 2][used[f] % 2];
    for (int i = 0; i < s.count; ++i) reaches[f] = std::max<int>(reaches[f], s.offset[i]);
    for (int i = 0; i < s.halfCount; ++i) {
      const int o = s.halfOffset[i];
      // A half share near the position would have to ride in the registers.
      if (o > 0 && o <= 4) return;
      reaches[f] = std::max(reaches[f], o);
    }
  }
  t->wide = false;
  for (int level = 0; level < 256; ++level) {
    for (int odd = 0; odd < 2; ++odd) t->wide = t->wide || reaches[numbered[h.spreadChoice[1][level][odd]]] > 2;
  }
  t->nearReach = t->wide ? 4 : 2;
  // Renumbered: the forms that reach past the registers last.
  int number[T::kMaxForms];
  int n = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) t->farFrom = n;
    for (int f = 0; f < forms; ++f) {
      if ((reaches[f] > t->nearReach) == (pass == 1)) number[f] = n++;
    }
  }
  for (int f = 0; f < forms; ++f) {
    const int k = number[f];
    t->patternForm[k] = used[f];
    const CompiledSpread& s = kCompiledSpreads[used[f] / 2][used[f] % 2];
    for (int i = 0; i < s.count; ++i) {
      const int o = s.offset[i];
      if (o > 0) {
        if (o <= 4) t->cur[k][o] += s.weight[i];
      } else if (-o <= T::kReach) {
        t->next[-o + 1][k] += s.weight[i];
        t->reach = std::max(t->reach, -o);
      } else {
        return;
      }
    }
    for (int i = 0; i < s.halfCount; ++i) {
      const int o = s.halfOffset[i];
      if (o > 0) continue;
      if (-o > T::kReach) return;
      t->half[-o + 1][k] = 1;
      t->halves = true;
      t->reach = std::max(t->reach, -o);
    }
    t->next[1][k] = s.here;
    t->next[0][k] = s.right;
    t->half[1][k] = s.hereHalf ? 1 : 0;
    t->half[0][k] = s.rightHalf ? 1 : 0;
    t->halves = t->halves || s.hereHalf || s.rightHalf;
  }
  // A form whose next-line taps reach at most kNearNext on is near.
  for (int k = 0; k < forms; ++k) {
    int r = -1;
    for (int j = 0; j <= T::kReach + 1; ++j) {
      if (t->next[j][k] != 0 || t->half[j][k] != 0) r = j - 1;
    }
    if (r > T::kNearNext) {
      t->farNext[k] = -1;
    } else {
      for (int j = 1; j <= T::kNearNext + 1; ++j) t->nearHalves = t->nearHalves || t->half[j][k] != 0;
    }
  }
  for (int level = 0; level < 256; ++level) {
    for (int odd = 0; odd < 2; ++odd) {
      T::Level& l = t->level[level + 256 * odd];
      l.threshold = h.levels->threshold[level] - level;
      l.density = h.levels->density[level] - level;
      l.level = level;
      for (int dot = 0; dot < 2; ++dot) {
        const int k = number[numbered[h.spreadChoice[dot ? 0 : 1][level][odd]]];
        // The weights of the patterns are at most 16: five bits hold each.
        for (int o = 1; o <= 4; ++o) {
          if (t->cur[k][o] < 0 || t->cur[k][o] > 31) return;
        }
        const uint32_t word = static_cast<uint32_t>(t->cur[k][1] | t->cur[k][2] << 8 | k << 16 |
                                                    (k >= t->farFrom ? 1 << 20 : 0) | (dot ? 1 << 21 : 0)) |
                              static_cast<uint32_t>(t->cur[k][3]) << 22 | static_cast<uint32_t>(t->cur[k][4]) << 27;
        (dot ? l.dot : l.none) = static_cast<int32_t>(word);
      }
    }
  }
  t->zero = forms;
  t->usable = true;
}

namespace {

bool split_wanted = true;

// What the table is built from.
struct SplitTableKey {
  int32_t threshold[256], density[256];
  uint8_t choice[2][256][2];
};

}  // namespace

const SingleInkSplitTable& SingleInkSplitTableFor(const HalftoneObject& h) {
  struct Cached {
    SplitTableKey key;
    SingleInkSplitTable table;
    bool built = false;
  };
  static thread_local Cached cached;
  SplitTableKey key;
  std::memcpy(key.threshold, h.levels->threshold, sizeof key.threshold);
  std::memcpy(key.density, h.levels->density, sizeof key.density);
  std::memcpy(key.choice, h.spreadChoice, sizeof key.choice);
  if (!cached.built || std::memcmp(&key, &cached.key, sizeof key) != 0) {
    BuildSingleInkSplitTable(h, &cached.table);
    cached.key = key;
    cached.built = true;
  }
  return cached.table;
}

void UseSingleInkSplit(bool on) { split_wanted = on; }

#ifndef MORDAVIN_SINGLE_INK_SPLIT

bool SingleInkSplitSupported() { return false; }

void SplitSingleInkLine(HalftoneObject&, const SingleInkSplitTable&, const uint8_t*, uint8_t*, int, int, int, int) {}

#else

bool SingleInkSplitSupported() {
  static const bool have = __builtin_cpu_supports("avx512f");
  return have && split_wanted;
}

namespace {

#define SPLIT __attribute__((target("avx512f")))

// The notes reach this far either side of the line, as white positions.
constexpr int kPad = 48;

// The current line's taps of pattern form `form` past +past, kept out of
// line: only the forms of the light levels have them.
[[gnu::noinline, gnu::cold]] void FarShares(uint8_t form, int32_t* row, int x, int32_t e, int past) {
  const CompiledSpread& s = kCompiledSpreads[form / 2][form % 2];
  for (int i = 0; i < s.count; ++i) {
    if (s.offset[i] > past) row[x + s.offset[i]] += s.weight[i] * e;
  }
  for (int i = 0; i < s.halfCount; ++i) {
    if (s.halfOffset[i] > past) row[x + s.halfOffset[i]] += e >> 1;
  }
}

// Lanes n .. 15 of a mask of sixteen, n clamped to 0 .. 16.
SPLIT inline __mmask16 From(int n) {
  n = std::clamp(n, 0, 16);
  return static_cast<__mmask16>(0xFFFFu << n);
}

// The next line's entries [x0 - reach, end) from the notes: err[p] and
// form[p] the error and form of position p (white past the line's ends).
// Entries before x0 take the shares on top of what they hold; those of the
// line are set, as each position's own spread sets its entry. far[b]:
// whether positions x0 + 16 b .. + 15 take a form whose taps reach past
// kNearNext; sixteen entries whose positions up to reach ahead take none
// add only the taps up to kNearNext.
SPLIT void NextLineEntries(const SingleInkSplitTable& t, const int32_t* err, const int32_t* form,
                           const uint8_t* far, int32_t* row, int x0, int end) {
  const __m512i zero = _mm512_set1_epi32(t.zero);
  const int last = (end - x0 - 1) >> 4;
  for (int x = x0 - t.reach; x < end; x += 16) {
    // The blocks of the positions [x, x + 16 + reach) within the line.
    const int from = std::max(x, x0) - x0, to = std::min(x + 16 + t.reach, end) - x0;
    bool any_far = false;
    for (int b = from >> 4; b <= std::min((to - 1) >> 4, last); ++b) any_far = any_far || far[b];
    __m512i sum = _mm512_setzero_si512();
    // The taps from position x + k, with their halves or without.
    auto tap = [&](int k, bool halves) SPLIT {
      const __m512i e = _mm512_loadu_si512(err + x + k), f = _mm512_loadu_si512(form + x + k);
      const __m512i w = _mm512_maskz_permutexvar_epi32(0xFFFF, f, _mm512_load_si512(t.next[k + 1]));
      sum = _mm512_add_epi32(sum, _mm512_mullo_epi32(w, e));
      if (halves) {
        const __m512i hw = _mm512_maskz_permutexvar_epi32(0xFFFF, f, _mm512_load_si512(t.half[k + 1]));
        sum = _mm512_add_epi32(sum, _mm512_mullo_epi32(hw, _mm512_maskz_srai_epi32(0xFFFF, e, 1)));
      }
    };
    if (any_far || t.nearHalves) {
      for (int k = 0; k <= t.reach; ++k) tap(k, t.halves);
    } else {
      // The near forms' taps, unrolled (past a form's reach its weights
      // are zero).
      static_assert(SingleInkSplitTable::kNearNext == 4);
      tap(0, false), tap(1, false), tap(2, false), tap(3, false), tap(4, false);
    }
    // The carry of the position before, which a white position drops.
    const __m512i e = _mm512_loadu_si512(err + x - 1), f = _mm512_loadu_si512(form + x - 1);
    __m512i c = _mm512_mullo_epi32(_mm512_maskz_permutexvar_epi32(0xFFFF, f, _mm512_load_si512(t.next[0])), e);
    if (t.halves) {
      const __m512i hw = _mm512_maskz_permutexvar_epi32(0xFFFF, f, _mm512_load_si512(t.half[0]));
      c = _mm512_add_epi32(c, _mm512_mullo_epi32(hw, _mm512_maskz_srai_epi32(0xFFFF, e, 1)));
    }
    const __mmask16 inked = _mm512_cmpneq_epi32_mask(_mm512_loadu_si512(form + x), zero);
    sum = _mm512_mask_add_epi32(sum, inked, sum, c);
    const __mmask16 kept = static_cast<__mmask16>(~From(x0 - x)), line = From(x0 - x) & ~From(end - x);
    sum = _mm512_mask_add_epi32(sum, kept, sum, _mm512_mask_loadu_epi32(sum, kept, row + x));
    _mm512_mask_storeu_epi32(row + x, static_cast<__mmask16>(kept | line), sum);
  }
}

// The decision is noise to the branch predictor, and the compiler would
// turn some of these choices into branches: they are conditional moves on
// the one compare. Where v >= limit: e and the level word take the dot's
// values.
inline void Decide(int32_t v, int32_t limit, int32_t e_dot, const SingleInkSplitTable::Level& l, int32_t& e,
                   int32_t& word) {
  asm("cmpl %[limit], %[v]\n\t"
      "cmovgel %[e_dot], %[e]\n\t"
      "cmovgel %[word_dot], %[word]"
      : [e] "+r"(e), [word] "+r"(word)
      : [v] "r"(v), [limit] "r"(limit), [e_dot] "r"(e_dot), [word_dot] "m"(l.dot)
      : "cc");
}

// One position's notes, eight bytes: its word (the offset of its level
// record in the low 16 bits, its jitter in the high ones), which its error
// replaces; then its level word (form and dot).
struct Note {
  int32_t word;
  int32_t info;
};

// The decisions of the line [x0, end), its words in note[]. white[b]:
// whether positions x0 + 16 b .. + 15 are all white. Wide: the registers
// hold the current line's shares up to +4, else up to +2; the taps past
// them go to the row.
template <bool Wide>
SPLIT __attribute__((always_inline)) inline void Decisions(const SingleInkSplitTable& t, Note* note,
                                                           const uint8_t* white, int32_t* row, int x0, int end) {
  const char* const levels = reinterpret_cast<const char*>(t.level);
  const int past = t.nearReach;
  const int32_t zero = t.zero << 16;
  // s2 .. s4: the current line's shares for x + 1 .. x + 3 from the
  // positions before x; the row holds the rest of what they take in.
  int32_t s2 = 0, s3 = 0, s4 = 0;
  // What position x + 1 takes in, worked out at x; v, the value of x less
  // its level.
  int32_t sum = row[x0];
  int32_t v = sum >> 5;
  for (int x = x0, block = 0; x < end; ++block) {
    const int stop = std::min(x + 16, end);
    if (white[block] && stop - x == 16) {
      // Sixteen white positions: every share ahead of them is dropped.
      sum = row[stop];
      v = sum >> 5;
      s2 = s3 = s4 = 0;
      for (int i = x; i < stop; ++i) note[i] = Note{0, zero};
      x = stop;
      continue;
    }
    for (; x < stop; ++x) {
      Note& n = note[x];
      const uint32_t w = static_cast<uint32_t>(n.word);
      const uint32_t at = w & 0xFFFF;
      const int32_t incoming = row[x + 1] + s2;
      if ((at & 0x1FE0) == 0) {
        // Level 0: the entry is cleared and nothing travels on.
        sum = incoming;
        v = incoming >> 5;
        s2 = s3, s3 = s4, s4 = 0;
        n = Note{0, zero};
        continue;
      }
      const SingleInkSplitTable::Level& l = *reinterpret_cast<const SingleInkSplitTable::Level*>(levels + at);
      int32_t e = v + l.level, word = l.none;
      Decide(v, l.threshold + (static_cast<int32_t>(w) >> 16), v - l.density, l, e, word);
      sum = incoming + (word & 0xFF) * e;
      v = sum >> 5;
      const int32_t second = (word >> 8) & 0xFF;
      if constexpr (Wide) {
        const uint32_t bits = static_cast<uint32_t>(word);
        s2 = s3 + second * e;
        s3 = s4 + static_cast<int32_t>((bits >> 22) & 31) * e;
        s4 = static_cast<int32_t>(bits >> 27) * e;
      } else {
        s2 = second * e;
      }
      if (word & (1 << 20)) [[unlikely]] {
        FarShares(t.patternForm[(word >> 16) & 15], row, x, e, past);
      }
      n = Note{e, word};
    }
  }
  // The shares for positions past the line's end stay in the row (nothing
  // has written the entry at end since the last position read it).
  if (end > x0) {
    row[end] = sum;
    row[end + 1] += s2;
    row[end + 2] += s3;
    row[end + 3] += s4;
  }
}

// Bits 7 .. 0 of a byte in the opposite order.
inline constexpr auto kReversed = [] {
  std::array<uint8_t, 256> r{};
  for (int i = 0; i < 256; ++i) {
    for (int b = 0; b < 8; ++b) {
      if (i & (1 << b)) r[i] |= static_cast<uint8_t>(0x80 >> b);
    }
  }
  return r;
}();

// The notes of [x0, end) into the error and form arrays the next line's
// pass reads, the dots into the output, and per sixteen positions whether
// any takes a far-reaching form into far[].
SPLIT void SortNotes(const SingleInkSplitTable& t, const Note* note, int32_t* err, int32_t* form, uint8_t* far,
                     DotBits& bits, int x0, int end) {
  const __m512i evens = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  const __m512i odds = _mm512_add_epi32(evens, _mm512_set1_epi32(1));
  const __m512i far_forms = _mm512_load_si512(t.farNext);
  int x = x0;
  for (; x + 16 <= end; x += 16) {
    const __m512i a = _mm512_loadu_si512(note + x), b = _mm512_loadu_si512(note + x + 8);
    _mm512_storeu_si512(err + x, _mm512_permutex2var_epi32(a, evens, b));
    const __m512i high = _mm512_permutex2var_epi32(a, odds, b);
    const __m512i f = _mm512_and_si512(_mm512_maskz_srli_epi32(0xFFFF, high, 16), _mm512_set1_epi32(15));
    _mm512_storeu_si512(form + x, f);
    const __m512i reaching = _mm512_maskz_permutexvar_epi32(0xFFFF, f, far_forms);
    *far++ = _mm512_test_epi32_mask(reaching, reaching) != 0;
    const uint32_t dots = _mm512_test_epi32_mask(high, _mm512_set1_epi32(1 << 21));
    bits.Put8(kReversed[dots & 0xFF]);
    bits.Put8(kReversed[dots >> 8]);
  }
  if (x < end) {
    bool any = false;
    for (; x < end; ++x) {
      err[x] = note[x].word;
      form[x] = (note[x].info >> 16) & 15;
      any = any || t.farNext[form[x]] != 0;
      bits.Put((note[x].info >> 21) & 1);
    }
    *far = any;
  }
}

// The levels of [x0, end) where no pixel is replicated, sixteen positions a
// block: each position's level looked up in the curve sixty-four at a time,
// its word (column[] by its column, plus its level's record) into its note,
// and whether each block of sixteen is white. Returns where it stopped: the
// rest, less than sixty-four positions, is left to the caller.
#define SPLIT_BYTES __attribute__((target("avx512f,avx512bw,avx512vbmi")))
SPLIT_BYTES int Levels64(const uint8_t* curve, const uint32_t* column, int32_t mask, const uint8_t* in, Note* note,
                         uint8_t* white, int x0, int end) {
  const __m512i c0 = _mm512_loadu_si512(curve), c1 = _mm512_loadu_si512(curve + 64);
  const __m512i c2 = _mm512_loadu_si512(curve + 128), c3 = _mm512_loadu_si512(curve + 192);
  int x = x0;
  for (; x + 64 <= end; x += 64) {
    const __m512i pixels = _mm512_loadu_si512(in + (x - x0));
    const __m512i low = _mm512_permutex2var_epi8(c0, pixels, c1), high = _mm512_permutex2var_epi8(c2, pixels, c3);
    const __m512i levels = _mm512_mask_blend_epi8(_mm512_movepi8_mask(pixels), low, high);
    const uint64_t inked = _mm512_test_epi8_mask(levels, levels);
    // (The masked forms: the plain ones leave GCC warning of their
    // undefined start values.)
    auto block = [&](auto which) SPLIT_BYTES {
      constexpr int j = decltype(which)::value;
      const int at = x + 16 * j;
      const __m128i bytes = _mm512_maskz_extracti32x4_epi32(0xF, levels, j);
      const __m512i words =
          _mm512_add_epi32(_mm512_maskz_slli_epi32(0xFFFF, _mm512_maskz_cvtepu8_epi32(0xFFFF, bytes), 5),
                           _mm512_loadu_si512(column + (at & mask)));
      _mm512_storeu_si512(note + at, _mm512_maskz_cvtepu32_epi64(0xFF, _mm512_maskz_extracti64x4_epi64(0xF, words, 0)));
      _mm512_storeu_si512(note + at + 8,
                          _mm512_maskz_cvtepu32_epi64(0xFF, _mm512_maskz_extracti64x4_epi64(0xF, words, 1)));
      white[j] = ((inked >> (16 * j)) & 0xFFFF) == 0;
    };
    block(std::integral_constant<int, 0>{});
    block(std::integral_constant<int, 1>{});
    block(std::integral_constant<int, 2>{});
    block(std::integral_constant<int, 3>{});
    white += 4;
  }
  return x;
}

bool HaveBytePermutes() {
  static const bool have = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
  return have;
}

}  // namespace

SPLIT void SplitSingleInkLine(HalftoneObject& h, const SingleInkSplitTable& t, const uint8_t* in, uint8_t* out,
                              int phase, int width, int x0, int line) {
  int32_t* const row = h.rows + kRowMargin;
  const int end = x0 + width;
  static thread_local std::vector<Note> notes;
  static thread_local std::vector<int32_t> buffer;
  static thread_local std::vector<uint8_t> whites, fars;
  const size_t span = static_cast<size_t>(width) + 2 * kPad;
  notes.resize(static_cast<size_t>(width) + 1);
  buffer.resize(2 * span);
  whites.resize(static_cast<size_t>(width) / 16 + 1);
  fars.resize(static_cast<size_t>(width) / 16 + 1);
  // Indexed by position.
  Note* const note = notes.data() - x0;
  int32_t* const err = buffer.data() + kPad - x0;
  int32_t* const form = buffer.data() + span + kPad - x0;
  uint8_t* const white = whites.data();
  std::fill(err - kPad + x0, err + x0, 0);
  std::fill(err + end, err + end + kPad, 0);
  std::fill(form - kPad + x0, form + x0, t.zero);
  std::fill(form + end, form + end + kPad, t.zero);
  {
    int32_t r = line % h.matrixHeight;
    if (r < 0) r += h.matrixHeight;
    const uint16_t* mrow = h.matrix + static_cast<size_t>(r) * h.matrixWidth;
    constexpr uint32_t kRecord = sizeof(SingleInkSplitTable::Level);
    // Per column its jitter in the high half and the offset of the odd
    // levels' records where m is odd.
    // Past the matrix's width it starts again, so that sixteen columns from
    // any one are in a row.
    uint32_t column[256 + 16];
    for (int i = 0; i < h.matrixWidth; ++i) {
      column[i] = static_cast<uint32_t>(Jitter(mrow[i])) << 16 | ((mrow[i] & 1) ? 256 * kRecord : 0);
    }
    const int32_t mask = h.matrixWidth - 1;
    for (int i = h.matrixWidth; i < h.matrixWidth + 16; ++i) column[i] = column[i & mask];
    const uint8_t* curve = h.diagonalCurve;
    const int step = h.setup.replication + 1;
    int left = step;
    int from = x0;
    if (step == 1 && HaveBytePermutes()) {
      from = Levels64(curve, column, mask, in, note, white, x0, end);
      in += from - x0;
    }
    for (int x = from, block = (from - x0) >> 4; x < end; x += 16, ++block) {
      const int stop = std::min(x + 16, end);
      uint32_t any = 0;
      if (step == 1) {
        for (int i = x; i < stop; ++i) {
          const uint32_t level = curve[in[i - from]];
          note[i].word = static_cast<int32_t>(column[i & mask] + level * kRecord);
          any |= level;
        }
      } else {
        for (int i = x; i < stop; ++i) {
          const uint32_t level = curve[*in];
          if (--left == 0) {
            ++in;
            left = step;
          }
          note[i].word = static_cast<int32_t>(column[i & mask] + level * kRecord);
          any |= level;
        }
      }
      white[block] = any == 0;
    }
  }
  if (t.wide) {
    Decisions<true>(t, note, white, row, x0, end);
  } else {
    Decisions<false>(t, note, white, row, x0, end);
  }
  DotBits bits(out, phase);
  SortNotes(t, note, err, form, fars.data(), bits, x0, end);
  bits.Finish(width > 0);
  NextLineEntries(t, err, form, fars.data(), row, x0, end);
}

#endif

}  // namespace mordavin
