#include "one_bit_single_ink_split.h"

#include <algorithm>
#include <cstring>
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
  int numbered[2 * kSpreadPatternCount];
  std::fill(std::begin(numbered), std::end(numbered), -1);
  int forms = 0;
  for (int level = 0; level < 256; ++level) {
    for (int odd = 0; odd < 2; ++odd) {
      T::Level& l = t->level[level + 256 * odd];
      l.threshold = h.levels->threshold[level];
      l.density = h.levels->density[level];
      for (int dot = 0; dot < 2; ++dot) {
        const int form = h.spreadChoice[dot ? 0 : 1][level][odd];
        if (form >= 2 * kSpreadPatternCount) return;
        if (numbered[form] < 0) {
          // One number stays free for the white positions.
          if (forms == T::kMaxForms - 1) return;
          numbered[form] = forms;
          t->patternForm[forms++] = static_cast<uint8_t>(form);
        }
        (dot ? l.formDot : l.formNone) = numbered[form];
      }
    }
  }
  int32_t ahead[T::kMaxForms] = {};
  int reaches[T::kMaxForms] = {};  // how far on the current line
  for (int f = 0; f < forms; ++f) {
    const CompiledSpread& s = kCompiledSpreads[t->patternForm[f] / 2][t->patternForm[f] % 2];
    for (int i = 0; i < s.count; ++i) {
      const int o = s.offset[i];
      if (o == 1) {
        ahead[f] += s.weight[i];
      } else if (o > 1) {
        if (o <= 4) t->cur[f][o] += s.weight[i];
        reaches[f] = std::max(reaches[f], o);
      } else if (-o <= T::kReach) {
        t->next[-o + 1][f] += s.weight[i];
        t->reach = std::max(t->reach, -o);
      } else {
        return;
      }
    }
    for (int i = 0; i < s.halfCount; ++i) {
      const int o = s.halfOffset[i];
      // A half share near the position would have to ride in the registers.
      if (o > 0 && o <= 4) return;
      if (o > 4) {
        reaches[f] = std::max(reaches[f], o);
      } else if (-o <= T::kReach) {
        t->half[-o + 1][f] = 1;
        t->halves = true;
        t->reach = std::max(t->reach, -o);
      } else {
        return;
      }
    }
    t->next[1][f] = s.here;
    t->next[0][f] = s.right;
    t->half[1][f] = s.hereHalf ? 1 : 0;
    t->half[0][f] = s.rightHalf ? 1 : 0;
    t->halves = t->halves || s.hereHalf || s.rightHalf;
  }
  // The wide window holds the shares up to +4, the narrow one up to +2:
  // narrow where every form of a position without a dot (the most common)
  // fits it.
  t->wide = false;
  for (const T::Level& l : t->level) t->wide = t->wide || reaches[l.formNone] > 2;
  t->nearReach = t->wide ? 4 : 2;
  for (int f = 0; f < forms; ++f) t->far[f] = reaches[f] > t->nearReach;
  for (T::Level& l : t->level) {
    l.aheadDot = ahead[l.formDot];
    l.aheadNone = ahead[l.formNone];
    l.aheadDensity = l.aheadDot * l.density;
    l.secondDot = t->cur[l.formDot][2];
    l.secondNone = t->cur[l.formNone][2];
  }
  t->zero = forms;
  t->usable = true;
}

namespace {
bool split_wanted = true;
}  // namespace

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

// a where mask is all ones, b where it is 0.
inline int32_t Pick(int32_t mask, int32_t a, int32_t b) { return b ^ ((a ^ b) & mask); }

// One decision and what follows from it: the error, the form and the next
// position's value, each taken from its two outcomes worked out beforehand.
struct Decision {
  int32_t err, form, next, second;
  uint32_t dot;
};

// The decision is noise to the branch predictor, and the compiler would
// turn some of these choices into branches: they are conditional moves on
// the one compare.
inline Decision Decide(int32_t value, int32_t limit, int32_t err_dot, int32_t form_dot, int32_t form_none,
                       int32_t next_dot, int32_t next_none, int32_t second_dot, int32_t second_none) {
  // second: the +2 weight.
  Decision d{value, form_none, next_none, second_none, 0};
  uint8_t dot;
  asm("cmpl %[limit], %[value]\n\t"
      "cmovgel %[next_dot], %[next]\n\t"
      "cmovgel %[second_dot], %[second]\n\t"
      "cmovgel %[err_dot], %[err]\n\t"
      "cmovgel %[form_dot], %[form]\n\t"
      "setge %[dot]"
      : [err] "+r"(d.err), [form] "+r"(d.form), [next] "+r"(d.next), [second] "+r"(d.second), [dot] "=r"(dot)
      : [value] "r"(value), [limit] "r"(limit), [err_dot] "r"(err_dot), [form_dot] "r"(form_dot),
        [next_dot] "r"(next_dot), [second_dot] "r"(second_dot)
      : "cc");
  d.dot = dot;
  return d;
}

// Sixteen notes' errors and forms.
SPLIT inline void NoteAt(const int32_t* note, __m512i* e, __m512i* f) {
  const __m512i n = _mm512_loadu_si512(note);
  *e = _mm512_maskz_srai_epi32(0xFFFF, n, 4);
  *f = _mm512_and_si512(n, _mm512_set1_epi32(15));
}

// The next line's entries [x0 - reach, end) from the notes: note[p] the
// error of position p times 16 plus its form (white past the line's ends).
// Entries before x0 take the shares on top of what they hold; those of the
// line are set, as each position's own spread sets its entry.
SPLIT void NextLineEntries(const SingleInkSplitTable& t, const int32_t* note, int32_t* row, int x0, int end) {
  const __m512i zero = _mm512_set1_epi32(t.zero);
  for (int x = x0 - t.reach; x < end; x += 16) {
    __m512i sum = _mm512_setzero_si512(), e, f;
    for (int k = 0; k <= t.reach; ++k) {
      NoteAt(note + x + k, &e, &f);
      const __m512i w = _mm512_maskz_permutexvar_epi32(0xFFFF, f, _mm512_load_si512(t.next[k + 1]));
      sum = _mm512_add_epi32(sum, _mm512_mullo_epi32(w, e));
      if (t.halves) {
        const __m512i hw = _mm512_maskz_permutexvar_epi32(0xFFFF, f, _mm512_load_si512(t.half[k + 1]));
        sum = _mm512_add_epi32(sum, _mm512_mullo_epi32(hw, _mm512_maskz_srai_epi32(0xFFFF, e, 1)));
      }
    }
    // The carry of the position before, which a white position drops.
    NoteAt(note + x - 1, &e, &f);
    __m512i c = _mm512_mullo_epi32(_mm512_maskz_permutexvar_epi32(0xFFFF, f, _mm512_load_si512(t.next[0])), e);
    if (t.halves) {
      const __m512i hw = _mm512_maskz_permutexvar_epi32(0xFFFF, f, _mm512_load_si512(t.half[0]));
      c = _mm512_add_epi32(c, _mm512_mullo_epi32(hw, _mm512_maskz_srai_epi32(0xFFFF, e, 1)));
    }
    const __mmask16 inked = _mm512_cmpneq_epi32_mask(_mm512_loadu_si512(note + x), zero);
    sum = _mm512_mask_add_epi32(sum, inked, sum, c);
    const __mmask16 kept = static_cast<__mmask16>(~From(x0 - x)), line = From(x0 - x) & ~From(end - x);
    sum = _mm512_mask_add_epi32(sum, kept, sum, _mm512_mask_loadu_epi32(sum, kept, row + x));
    _mm512_mask_storeu_epi32(row + x, static_cast<__mmask16>(kept | line), sum);
  }
}

// The decisions of the line [x0, end), its words in note[], which each
// position's note replaces. Wide: the registers hold the current line's
// shares up to +4, else up to +2; the taps past them go to the row.
template <bool Wide>
SPLIT __attribute__((always_inline)) inline void Decisions(const SingleInkSplitTable& t, int32_t* note, int32_t* row,
                                                           DotBits& dots, int x0, int end) {
  const int past = Wide ? 4 : 2;
  // s2 .. s4: the current line's shares for x + 1 .. x + 3 from the
  // positions before x; the row holds the rest of what they take in.
  int32_t s2 = 0, s3 = 0, s4 = 0;
  const int32_t white = t.zero;
  // The value of position x, worked out at the position before: there for
  // both outcomes of its decision, and the one that happened chosen.
  int32_t value = (note[x0] & 255) + (row[x0] >> 5);
  for (int x = x0; x < end - 1; ++x) {
    const int32_t word = note[x];
    const int32_t next_level = note[x + 1] & 255;
    const int32_t incoming = row[x + 1] + s2;
    if ((word & 255) == 0) {
      value = next_level + (incoming >> 5);
      s2 = s3, s3 = s4, s4 = 0;
      note[x] = white;
      dots.Put(0);
      continue;
    }
    const SingleInkSplitTable::Level& l = t.level[word & 511];
    const int32_t value_dot = next_level + ((incoming + l.aheadDot * value - l.aheadDensity) >> 5);
    const int32_t value_none = next_level + ((incoming + l.aheadNone * value) >> 5);
    const Decision d = Decide(value, l.threshold + (word >> 9), value - l.density, l.formDot, l.formNone,
                              value_dot, value_none, l.secondDot, l.secondNone);
    const int32_t err = d.err, form = d.form;
    value = d.next;
    if constexpr (Wide) {
      const int32_t* w = t.cur[form];
      s2 = s3 + d.second * err;
      s3 = s4 + w[3] * err;
      s4 = w[4] * err;
    } else {
      s2 = d.second * err;
    }
    if (t.far[form]) [[unlikely]] {
      FarShares(t.patternForm[form], row, x, err, past);
    }
    note[x] = err * 16 + form;
    dots.Put(d.dot);
  }
  if (end > x0) {
    // The last position: its +1 share stays in the row, with the others
    // past the line's end.
    const int x = end - 1;
    const int32_t word = note[x];
    int32_t ahead = s2;
    if ((word & 255) == 0) {
      s2 = s3, s3 = s4, s4 = 0;
      note[x] = white;
      dots.Put(0);
    } else {
      const SingleInkSplitTable::Level& l = t.level[word & 511];
      const bool dot = value >= l.threshold + (word >> 9);
      const int32_t err = dot ? value - l.density : value;
      const int32_t form = dot ? l.formDot : l.formNone;
      ahead += (dot ? l.aheadDot : l.aheadNone) * err;
      const int32_t* w = t.cur[form];
      s2 = (Wide ? s3 : 0) + w[2] * err;
      s3 = Wide ? s4 + w[3] * err : 0;
      s4 = Wide ? w[4] * err : 0;
      if (t.far[form]) FarShares(t.patternForm[form], row, x, err, past);
      note[x] = err * 16 + form;
      dots.Put(dot ? 1u : 0u);
    }
    row[end] += ahead;
    row[end + 1] += s2;
    row[end + 2] += s3;
    row[end + 3] += s4;
  }
}

}  // namespace

SPLIT void SplitSingleInkLine(HalftoneObject& h, const SingleInkSplitTable& t, const uint8_t* in, uint8_t* out,
                              int phase, int width, int x0, int line) {
  int32_t* const row = h.rows + kRowMargin;
  const int end = x0 + width;
  static thread_local std::vector<int32_t> buffer;
  buffer.resize(static_cast<size_t>(width) + 2 * kPad);
  // Indexed by position: first the position's word (its column's value
  // times 256 plus its level), then its note (error times 16 plus form).
  int32_t* const note = buffer.data() + kPad - x0;
  std::fill(note - kPad + x0, note + x0, t.zero);
  std::fill(note + end, note + end + kPad, t.zero);
  {
    int32_t r = line % h.matrixHeight;
    if (r < 0) r += h.matrixHeight;
    const uint16_t* mrow = h.matrix + static_cast<size_t>(r) * h.matrixWidth;
    // Per column the jitter of m times 512 plus its parity times 256.
    int32_t column[256];
    for (int i = 0; i < h.matrixWidth; ++i) column[i] = Jitter(mrow[i]) * 512 + (mrow[i] & 1) * 256;
    const int32_t mask = h.matrixWidth - 1;
    const uint8_t* curve = h.diagonalCurve;
    if (h.setup.replication == 0) {
      for (int x = x0; x < end; ++x) note[x] = column[x & mask] + curve[in[x - x0]];
    } else {
      const int step = h.setup.replication + 1;
      int left = step;
      for (int x = x0; x < end; ++x) {
        note[x] = column[x & mask] + curve[*in];
        if (--left == 0) {
          ++in;
          left = step;
        }
      }
    }
  }

  DotBits dots(out, phase);
  if (t.wide) {
    Decisions<true>(t, note, row, dots, x0, end);
  } else {
    Decisions<false>(t, note, row, dots, x0, end);
  }
  dots.Finish(width > 0);
  NextLineEntries(t, note, row, x0, end);
}

#endif

}  // namespace mordavin
