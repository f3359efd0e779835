#include "one_bit_single_ink_split.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <vector>

#include "dot_writer.h"
#include "diffusion_grid.h"
#include "error_diffusion.h"
#include "processor_forms.h"
#include "spread_patterns.h"
#include "work_space.h"

#ifdef MORDAVIN_VECTOR_FORMS
#define MORDAVIN_SINGLE_INK_SPLIT 1
#include <immintrin.h>
#endif

namespace mordavin {

namespace {


bool split_wanted = true;
bool pairs_wanted = true;
}  // namespace

void UseSingleInkSplit(bool on) { split_wanted = on; }

void UseSingleInkLinePairs(bool on) { pairs_wanted = on; }

#ifndef MORDAVIN_SINGLE_INK_SPLIT

bool SingleInkSplitSupported() { return false; }

bool SingleInkSplitBytesSupported() { return false; }

bool SingleInkSplitPairsSupported() { return false; }

void SplitSingleInkLine(HalftoneObject&, const SingleInkSplitTable&, const uint8_t*, uint8_t*, int, int, int, int) {}

void SplitSingleInkLines(HalftoneObject&, const SingleInkSplitTable&, const uint8_t* const*, uint8_t* const*, int, int,
                         int, int) {}

#else

bool SingleInkSplitSupported() {
  static const bool have = cpu_forms::Takes(kSingleInkSplitForm);
  return have && split_wanted;
}

bool SingleInkSplitBytesSupported() {
  static const bool have = cpu_forms::Takes(kSingleInkSplitBytesForm);
  return have;
}

bool SingleInkSplitPairsSupported() {
  static const bool have = cpu_forms::Takes(kSingleInkSplitPairForm);
  return have && pairs_wanted;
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
  const uint16_t* mrow = MatrixRow(h, line);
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
  if (step == 1 && SingleInkSplitBytesSupported()) {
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

}  // namespace
}  // namespace mordavin

#include "one_bit_single_ink_split_pair.h"

namespace mordavin {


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
  if (!SingleInkSplitPairsSupported() || width < kPairMinWidth || 4 * white > 2 * blocks) {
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
