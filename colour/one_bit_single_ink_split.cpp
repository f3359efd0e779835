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
#include "work_space.h"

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
  for (int j = 0; j <= T::kReach + 1; ++j) {
    for (int k = 0; k < forms; ++k) {
      if (t->next[j][k] != 0) t->fullTaps |= 1u << j;
      if (t->half[j][k] != 0) t->halfTaps |= 1u << j;
    }
  }
  // A form whose next-line taps reach at most kNearNext on is near.
  for (int k = 0; k < forms; ++k) {
    int r = -1;
    for (int j = 0; j <= T::kReach + 1; ++j) {
      if (t->next[j][k] != 0 || t->half[j][k] != 0) r = j - 1;
    }
    if (r > T::kNearNext) {
      bool halves = false;
      for (int j = 0; j <= T::kReach + 1; ++j) halves = halves || t->half[j][k] != 0;
      t->farNext[k] = static_cast<int32_t>(1u << r | (halves ? 1u << 31 : 0));
    } else {
      for (int j = 1; j <= T::kNearNext + 1; ++j) t->nearHalves = t->nearHalves || t->half[j][k] != 0;
    }
  }
  // Whether only far-reaching forms carry half of an error to the entry
  // after the position.
  t->carryHalvesFar = true;
  for (int k = 0; k < forms; ++k) t->carryHalvesFar = t->carryHalvesFar && (t->half[0][k] == 0 || t->farNext[k] < 0);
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
  for (int odd = 0; odd < 2; ++odd) {
    for (int level = 0; level < 256; ++level) {
      int32_t* lane = t->lane[level + 256 * odd];
      const T::Level& l = t->level[level + 256 * odd];
      if (level == 0) {
        lane[0] = 0, lane[1] = 1 << 29, lane[2] = lane[3] = forms << 16;
      } else {
        lane[0] = -h.levels->density[level], lane[1] = l.threshold - 1, lane[2] = l.none, lane[3] = l.dot;
      }
    }
  }
  t->curReach = 1;
  for (int f = 0; f < forms; ++f) {
    t->curReach = std::max(t->curReach, reaches[f]);
    const int k = number[f];
    const CompiledSpread& s = kCompiledSpreads[used[f] / 2][used[f] % 2];
    auto far_tap = [&](int o, int weight) {
      if (o <= t->nearReach) return true;
      if (t->farTaps[k] == T::kMaxFarTaps || o > 127) return false;
      t->farOffset[k][t->farTaps[k]] = static_cast<int8_t>(o);
      t->farWeight[k][t->farTaps[k]++] = static_cast<int8_t>(weight);
      return true;
    };
    for (int i = 0; i < s.count; ++i) {
      if (!far_tap(s.offset[i], s.weight[i])) return;
    }
    for (int i = 0; i < s.halfCount; ++i) {
      if (!far_tap(s.halfOffset[i], -1)) return;
    }
  }
  // The second line reads an entry, and adds its far taps to one, only once
  // the first line's next-line pass has set it: that pass runs three blocks
  // of sixteen behind the first line's decisions and reaches `reach` back.
  t->lag = (48 + t->curReach + t->reach) / 16 * 16 + 16;
  t->usable = true;
}

namespace {

bool split_wanted = true;
bool pairs_wanted = true;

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

void UseSingleInkLinePairs(bool on) { pairs_wanted = on; }

#ifndef MORDAVIN_SINGLE_INK_SPLIT

bool SingleInkSplitSupported() { return false; }

void SplitSingleInkLine(HalftoneObject&, const SingleInkSplitTable&, const uint8_t*, uint8_t*, int, int, int, int) {}

void SplitSingleInkLines(HalftoneObject&, const SingleInkSplitTable&, const uint8_t* const*, uint8_t* const*, int, int,
                         int, int) {}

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

// far[] holds this many zero blocks either side of the line's, so that
// the blocks near an entry need no clamping to the line.
constexpr int kFarPad = 4;

// The sixteen next-line entries from x, as NextLineEntries below.
SPLIT __attribute__((always_inline)) inline void NextLineBlock(const SingleInkSplitTable& t, const int32_t* err,
                                                               const int32_t* form, const uint32_t* far,
                                                               int32_t* row, int x0, int end, int x) {
  const __m512i zero = _mm512_set1_epi32(t.zero);
  // The blocks of the positions [x - 1, x + 16 + reach): at most four, as
  // reach is at most 20; those outside the line are zero.
  static_assert(SingleInkSplitTable::kReach <= 20 && kFarPad >= 4);
  const int b0 = (x - 1 - x0) >> 4, b1 = (x + 15 + t.reach - x0) >> 4;
  uint32_t far_bits = far[b0] | far[b0 + 1];
  if (b0 + 2 <= b1) far_bits |= far[b0 + 2];
  if (b0 + 3 <= b1) far_bits |= far[b0 + 3];
  __m512i sum = _mm512_setzero_si512();
  // The taps from position x + k: their weights, their halves, or both.
  auto tap = [&](int k, bool full, bool halves) SPLIT {
    const __m512i e = _mm512_loadu_si512(err + x + k), f = _mm512_loadu_si512(form + x + k);
    if (full) {
      const __m512i w = _mm512_maskz_permutexvar_epi32(0xFFFF, f, _mm512_load_si512(t.next[k + 1]));
      sum = _mm512_add_epi32(sum, _mm512_mullo_epi32(w, e));
    }
    if (halves) {
      const __m512i hw = _mm512_maskz_permutexvar_epi32(0xFFFF, f, _mm512_load_si512(t.half[k + 1]));
      sum = _mm512_add_epi32(sum, _mm512_mullo_epi32(hw, _mm512_maskz_srai_epi32(0xFFFF, e, 1)));
    }
  };
  if (far_bits != 0 || t.nearHalves) {
    // As far as the furthest-reaching form near the entries, with halves
    // only where one of those forms has them.
    const uint32_t reach_bits = far_bits & 0x7FFFFFFFu;
    const int reach = reach_bits != 0 ? 31 - __builtin_clz(reach_bits) : 0;
    const bool halves = t.nearHalves || (far_bits >> 31) != 0;
    // (Taps that no form has are skipped, and halves where none has one.)
    for (int k = 0; k <= std::max(reach, SingleInkSplitTable::kNearNext); ++k) {
      const bool full = (t.fullTaps >> (k + 1)) & 1, half = halves && ((t.halfTaps >> (k + 1)) & 1);
      if (full || half) tap(k, full, half);
    }
  } else {
    // The near forms' taps, unrolled (past a form's reach its weights
    // are zero).
    static_assert(SingleInkSplitTable::kNearNext == 4);
    tap(0, true, false), tap(1, true, false), tap(2, true, false), tap(3, true, false), tap(4, true, false);
  }
  // The carry of the position before, which a white position drops.
  const __m512i e = _mm512_loadu_si512(err + x - 1), f = _mm512_loadu_si512(form + x - 1);
  __m512i c = _mm512_mullo_epi32(_mm512_maskz_permutexvar_epi32(0xFFFF, f, _mm512_load_si512(t.next[0])), e);
  if (t.halves && (!t.carryHalvesFar || (far_bits >> 31) != 0)) {
    const __m512i hw = _mm512_maskz_permutexvar_epi32(0xFFFF, f, _mm512_load_si512(t.half[0]));
    c = _mm512_add_epi32(c, _mm512_mullo_epi32(hw, _mm512_maskz_srai_epi32(0xFFFF, e, 1)));
  }
  const __mmask16 inked = _mm512_cmpneq_epi32_mask(_mm512_loadu_si512(form + x), zero);
  sum = _mm512_mask_add_epi32(sum, inked, sum, c);
  if (x >= x0 && x + 16 <= end) {
    // Within the line: all sixteen set.
    _mm512_storeu_si512(row + x, sum);
    return;
  }
  const __mmask16 kept = static_cast<__mmask16>(~From(x0 - x)), line = From(x0 - x) & ~From(end - x);
  sum = _mm512_mask_add_epi32(sum, kept, sum, _mm512_mask_loadu_epi32(sum, kept, row + x));
  _mm512_mask_storeu_epi32(row + x, static_cast<__mmask16>(kept | line), sum);
}

// The next line's entries [x0 - reach, end) from the notes: err[p] and
// form[p] the error and form of position p (white past the line's ends).
// Entries before x0 take the shares on top of what they hold; those of the
// line are set, as each position's own spread sets its entry. far[b]: the
// farNext bits of positions x0 + 16 b .. + 15 or'd; sixteen entries whose
// positions up to reach ahead take no form reaching past kNearNext add
// only the taps up to kNearNext, the others the taps up to the furthest
// reach among those forms. Entry block j, the entries from
// x0 - reach + 16 j, needs only the positions before x0 + 16 (j + 1).
SPLIT void NextLineEntries(const SingleInkSplitTable& t, const int32_t* err, const int32_t* form,
                           const uint32_t* far, int32_t* row, int x0, int end) {
  for (int x = x0 - t.reach; x < end; x += 16) NextLineBlock(t, err, form, far, row, x0, end, x);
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

// The far-reach bits of sixteen positions' forms (farNext of each, zero in
// the lanes past the positions), or'd.
SPLIT inline uint32_t FarBits(__m512i reaching) {
  if (_mm512_test_epi32_mask(reaching, reaching) == 0) return 0;
  const __m256i half = _mm256_or_si256(_mm512_maskz_extracti64x4_epi64(0xF, reaching, 0),
                                       _mm512_maskz_extracti64x4_epi64(0xF, reaching, 1));
  __m128i r = _mm_or_si128(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
  r = _mm_or_si128(r, _mm_shuffle_epi32(r, 0x4E));
  r = _mm_or_si128(r, _mm_shuffle_epi32(r, 0xB1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(r));
}

// The notes of [x0, end) into the error and form arrays the next line's
// pass reads, the dots into the output, and per sixteen positions the
// farNext bits of their forms or'd into far[].
SPLIT void SortNotes(const SingleInkSplitTable& t, const Note* note, int32_t* err, int32_t* form, uint32_t* far,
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
    *far++ = FarBits(reaching);
    const uint32_t dots = _mm512_test_epi32_mask(high, _mm512_set1_epi32(1 << 21));
    bits.Put8(kReversed[dots & 0xFF]);
    bits.Put8(kReversed[dots >> 8]);
  }
  if (x < end) {
    uint32_t any = 0;
    for (; x < end; ++x) {
      err[x] = note[x].word;
      form[x] = (note[x].info >> 16) & 15;
      any |= static_cast<uint32_t>(t.farNext[form[x]]);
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

// One line's working space: its notes (with `before` white ones ahead of
// x0 and `after` after its end), the error and form arrays of the next
// line's pass (white past the line's ends), and the white flags and far
// bits per sixteen positions. Indexed by position.
struct LineSpace {
  std::vector<Note> notes;
  std::vector<int32_t> buffer;
  std::vector<uint8_t> whites;
  std::vector<uint32_t> fars;
  Note* note = nullptr;
  uint32_t* far = nullptr;  // far[b]: the blocks of sixteen from x0, kFarPad zero ones either side
  int32_t* err = nullptr;
  int32_t* form = nullptr;

  void Prepare(const SingleInkSplitTable& t, int width, int x0, int before, int after) {
    const int end = x0 + width;
    const size_t span = static_cast<size_t>(width) + 2 * kPad;
    SizeSpace(notes, static_cast<size_t>(before + width + after));
    SizeSpace(buffer, 2 * span);
    SizeSpace(whites, static_cast<size_t>(width) / 16 + 1);
    SizeSpace(fars, static_cast<size_t>(width) / 16 + 1 + 2 * kFarPad);
    std::fill(fars.begin(), fars.end(), 0u);
    far = fars.data() + kFarPad;
    note = notes.data() + before - x0;
    std::fill(note + x0 - before, note + x0, Note{0, 0});
    std::fill(note + end, note + end + after, Note{0, 0});
    err = buffer.data() + kPad - x0;
    form = buffer.data() + span + kPad - x0;
    std::fill(err - kPad + x0, err + x0, 0);
    std::fill(err + end, err + end + kPad, 0);
    std::fill(form - kPad + x0, form + x0, t.zero);
    std::fill(form + end, form + end + kPad, t.zero);
  }
};

// The words of line `line`'s positions [x0, end) into note[], and per
// sixteen positions whether all are white into white[].
SPLIT void LineWords(const HalftoneObject& h, const uint8_t* in, Note* note, uint8_t* white, int x0, int end,
                     int line) {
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

// The rest of a line whose words are in s: its decisions, its dots and the
// next line's entries.
SPLIT void DecideLine(HalftoneObject& h, const SingleInkSplitTable& t, LineSpace& s, uint8_t* out, int phase,
                      int width, int x0) {
  int32_t* const row = h.rows + kRowMargin;
  const int end = x0 + width;
  if (t.wide) {
    Decisions<true>(t, s.note, s.whites.data(), row, x0, end);
  } else {
    Decisions<false>(t, s.note, s.whites.data(), row, x0, end);
  }
  DotBits bits(out, phase);
  SortNotes(t, s.note, s.err, s.form, s.far, bits, x0, end);
  bits.Finish(width > 0);
  NextLineEntries(t, s.err, s.form, s.far, row, x0, end);
}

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

SPLIT void SplitSingleInkLine(HalftoneObject& h, const SingleInkSplitTable& t, const uint8_t* in, uint8_t* out,
                              int phase, int width, int x0, int line) {
  static thread_local LineSpace space;
  space.Prepare(t, width, x0, 0, 1);
  LineWords(h, in, space.note, space.whites.data(), x0, x0 + width, line);
  DecideLine(h, t, space, out, phase, width, x0);
}

// Shorter lines, and lines with more than a quarter of their blocks of
// sixteen white (which the one-line form skips), go one after the other.
constexpr int kPairMinWidth = 64;

SPLIT void SplitSingleInkLines(HalftoneObject& h, const SingleInkSplitTable& t, const uint8_t* const* in,
                               uint8_t* const* out, int phase, int width, int x0, int line) {
  static thread_local LineSpace a, b;
  const int end = x0 + width;
  // The first line's notes run on, white, while the second finishes.
  a.Prepare(t, width, x0, 0, t.lag + 16);
  b.Prepare(t, width, x0, t.lag, 16);
  LineWords(h, in[0], a.note, a.whites.data(), x0, end, line);
  LineWords(h, in[1], b.note, b.whites.data(), x0, end, line + 1);
  int white = 0;
  const int blocks = width / 16;
  for (int k = 0; k < blocks; ++k) white += a.whites[static_cast<size_t>(k)] + b.whites[static_cast<size_t>(k)];
  // (The pair form's 128-bit operations need the extension's narrower
  // forms, which its first processors lacked.)
  static const bool have_pairs = __builtin_cpu_supports("avx512vl");
  if (!have_pairs || !pairs_wanted || width < kPairMinWidth || 4 * white > 2 * blocks) {
    DecideLine(h, t, a, out[0], phase, width, x0);
    KeepErrorRows(h, line + 1, x0, end);
    DecideLine(h, t, b, out[1], phase, width, x0);
    return;
  }
  if (t.wide) {
    DecidePair<true>(h, t, a, b, out, phase, width, x0, line);
  } else {
    DecidePair<false>(h, t, a, b, out, phase, width, x0, line);
  }
}

#endif

}  // namespace mordavin
