// The two-bit single-ink engine's vector form with a call's two lines in
// one decision register, the second behind the first.
// Part of two_bit_fast.cpp: included there once, inside its translation unit.
#pragma once

#include <cstdint>

#include "two_bit_vector_line.h"

namespace mordavin {
namespace {

#ifdef MORDAVIN_TWO_BIT_VECTOR

// ---- two lines in one decision register ----
//
// The second line runs kLag positions behind the first, its three channels
// in the upper half of the decision's registers. Position y of the second
// line reads its entries up to y + kCurFirst + 16, which the first line's
// positions up to kNextReach further on still add to: the first line must
// be past them. It runs first within a step, but the lag leaves a step
// between the store and the load.
constexpr int kLag = kCurFirst + 16 + kNextReach + 3;

// Field f of two records: the first line's in the lower half. Two loads and
// a blend, which any vector unit takes, rather than an insert, which only
// the shuffle units take.
__attribute__((target("avx512f,avx512vl"), always_inline)) inline __m256i Lanes2(const int32_t* a, const int32_t* b) {
  return _mm256_blend_epi32(_mm256_castsi128_si256(Lanes(a)),
                            _mm256_broadcastsi128_si256(Lanes(b)), 0xF0);
}

__attribute__((target("avx512f,avx512vl"), always_inline)) inline __m256i Choose2(__m256i mask, __m256i a, __m256i b) {
  return _mm256_or_si256(_mm256_and_si256(mask, a), _mm256_andnot_si256(mask, b));
}

__attribute__((target("avx512f,avx512vl"), always_inline)) inline __m256i Join(__m128i low, __m128i high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// The decision lanes of both lines: the first's in lanes 0..3, the second's
// in 4..7.
struct PairLanes {
  __m256i entry, ahead, ahead2;
  __m256i seenTested, seenHalf;
};

// Word k of a row of form offsets (codes 3, 2, 1 in words 0, 1, 2).
inline uint32_t FormAt(const uint64_t* offsets, int k) {
  uint16_t v;
  std::memcpy(&v, reinterpret_cast<const char*>(offsets) + 2 * k, 2);
  return v;
}

// The decision of one position of each line (as OneStep's): the entry and
// +1 lanes moved on, the +2 lanes left to the caller. Returns the errors
// the channels spread (the first line's in lanes 0..3) and the test bits;
// `tested` and `half` for the packed form's check.
struct PairDecided {
  __m256i e, tested, half;
  int bits;
};

__attribute__((target("avx512f,avx512vl"), always_inline)) inline PairDecided PairDecide(
    PairLanes& d, const TwoBitRecord& r1, const int32_t* bounds1, const TwoBitRecord& r2, const int32_t* bounds2) {
  const __m256i k16 = _mm256_set1_epi32(16), k255 = _mm256_set1_epi32(255);
  const __m256i bound = Lanes2(bounds1, bounds2);
  const __m256i base = _mm256_add_epi32(d.ahead, k16);
  const __m256i entry = d.entry;
  const __m256i s = _mm256_srai_epi32(entry, 5);
  const __m256i passed = _mm256_cmpgt_epi32(entry, bound);
  // The byte shifts stay within each half: each line's channels see only
  // their own.
  const __m256i before = _mm256_or_si256(_mm256_slli_si256(passed, 4), _mm256_slli_si256(passed, 8));
  const __m256i v = _mm256_add_epi32(Lanes2(r1.amount, r2.amount), s);
  const __m256i half = _mm256_srai_epi32(_mm256_sub_epi32(entry, k16), 1);
  const __m256i tested = _mm256_sub_epi32(v, _mm256_and_si256(passed, k255));
  const __m256i e = Choose2(before, half, tested);
  // The +1 share: the weight chosen by the test, times the test error.
  const __m256i weight1 = Choose2(passed, Lanes2(r1.aheadFire, r2.aheadFire), Lanes2(r1.aheadRest, r2.aheadRest));
  const __m256i next_tested = _mm256_add_epi32(base, _mm256_mullo_epi32(weight1, tested));
  const __m256i next_entry = Choose2(before, _mm256_add_epi32(base, half), next_tested);
  const __m256i w2 = _mm256_andnot_si256(
      before, Choose2(passed, Lanes2(r1.ahead2Fire, r2.ahead2Fire), Lanes2(r1.ahead2Rest, r2.ahead2Rest)));
  const __m256i share2 = _mm256_mullo_epi32(w2, tested);
  const int bits = _mm256_movemask_ps(_mm256_castsi256_ps(passed));
  d.entry = next_entry;
  d.ahead = _mm256_add_epi32(d.ahead2, share2);
  return {e, tested, half, bits};
}

// One position of each line, as OneStep: position x of the first line at
// `at1`, x - kLag of the second at `at2`.
template <typename C>
__attribute__((target("avx512f,avx512vl"), always_inline)) inline void PairStep(
    PairLanes& d, LineStateT<C>& s1, LineStateT<C>& s2, const char* forms, const TwoBitRecord& r1,
    const int32_t* bounds1, const uint64_t* forms1, const TwoBitRecord& r2, const int32_t* bounds2,
    const uint64_t* forms2,
    int32_t* at1, int32_t* at2, ptrdiff_t stride, uint8_t* tested_bits) {
  const auto [e, tested, half, bits] = PairDecide(d, r1, bounds1, r2, bounds2);
  const int b1 = bits & 7, b2 = (bits >> 4) & 7;
  // The codes are worked out after the stretch, from these bits.
  *tested_bits = static_cast<uint8_t>(bits);
  // Each offset loaded by itself (the row's words, lowest first): loads
  // rather than shifts.
  const uint32_t f3a = FormAt(forms1 + b1, 0), f2a = FormAt(forms1 + b1, 1), f1a = FormAt(forms1 + b1, 2);
  const uint32_t f3b = FormAt(forms2 + b2, 0), f2b = FormAt(forms2 + b2, 1), f1b = FormAt(forms2 + b2, 2);
  const __m512i ez = _mm512_castsi256_si512(e);
  const __m512i cur3a = Step(s1.c3, forms, f3a, _mm512_broadcastd_epi32(_mm256_castsi256_si128(e)), at1);
  const __m512i cur2a = Step(s1.c2, forms, f2a, _mm512_permutexvar_epi32(_mm512_set1_epi32(1), ez), at1 + stride);
  const __m512i cur1a = Step(s1.c1, forms, f1a, _mm512_permutexvar_epi32(_mm512_set1_epi32(2), ez), at1 + 2 * stride);
  // The second line's next-line entries raw (no line reads them in this
  // call): VectorPair settles them.
  const __m512i cur3b = Step<true>(s2.c3, forms, f3b, _mm512_permutexvar_epi32(_mm512_set1_epi32(4), ez), at2);
  const __m512i cur2b =
      Step<true>(s2.c2, forms, f2b, _mm512_permutexvar_epi32(_mm512_set1_epi32(5), ez), at2 + stride);
  const __m512i cur1b =
      Step<true>(s2.c1, forms, f1b, _mm512_permutexvar_epi32(_mm512_set1_epi32(6), ez), at2 + 2 * stride);
  const __m128i low = _mm_mask_broadcastd_epi32(
      _mm_unpacklo_epi32(_mm512_castsi512_si128(cur3a), _mm512_castsi512_si128(cur2a)), 0xC,
      _mm512_castsi512_si128(cur1a));
  const __m128i high = _mm_mask_broadcastd_epi32(
      _mm_unpacklo_epi32(_mm512_castsi512_si128(cur3b), _mm512_castsi512_si128(cur2b)), 0xC,
      _mm512_castsi512_si128(cur1b));
  d.ahead2 = Join(low, high);
  if constexpr (kPacked<C>) {
    d.ahead2 = _mm256_srai_epi32(_mm256_slli_epi32(d.ahead2, 16), 16);
    d.seenTested = _mm256_max_epu32(d.seenTested, _mm256_abs_epi32(tested));
    d.seenHalf = _mm256_max_epu32(d.seenHalf, _mm256_abs_epi32(half));
  }
}

// The codes of n positions of both lines from their test bits (the first
// line's in bits 0..2, the second's in 4..6): the first channel in order
// whose test passed, or 1 where the record forces it.
__attribute__((target("avx512f,avx512vl"))) void PairCodes(const Slot* slot1, const Slot* slot2,
                                                           const uint8_t* bits, uint8_t* code1, uint8_t* code2,
                                                           int n) {
  constexpr uint32_t kForced = kTwoBitForced * sizeof(TwoBitRecord);
  int i = 0;
  const __m128i table = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCodeOf)), k7 = _mm_set1_epi8(7);
  const __m512i records = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i forced = _mm512_set1_epi32(static_cast<int>(kForced));
  const __m128i k1 = _mm_set1_epi8(1);
  for (; i + 16 <= n; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bits + i));
    const __m128i c1 = _mm_shuffle_epi8(table, _mm_and_si128(b, k7));
    const __m128i c2 = _mm_shuffle_epi8(table, _mm_and_si128(_mm_srli_epi16(b, 4), k7));
    const Slot* const slots[2] = {slot1 + i, slot2 + i};
    __m128i f[2];
    for (int l = 0; l < 2; ++l) {
      const __m512i r = _mm512_permutex2var_epi32(_mm512_loadu_si512(slots[l]), records,
                                                  _mm512_loadu_si512(slots[l] + 8));
      f[l] = _mm512_cvtepi32_epi8(_mm512_maskz_set1_epi32(_mm512_cmpge_epu32_mask(r, forced), -1));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(code1 + i),
                     _mm_or_si128(_mm_andnot_si128(f[0], c1), _mm_and_si128(f[0], k1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(code2 + i),
                     _mm_or_si128(_mm_andnot_si128(f[1], c2), _mm_and_si128(f[1], k1)));
  }
  for (; i < n; ++i) {
    code1[i] = slot1[i].record >= kForced ? 1 : kCodeOf[bits[i] & 7];
    code2[i] = slot2[i].record >= kForced ? 1 : kCodeOf[bits[i] >> 4 & 7];
  }
}

// What the row keeper does between two lines of one call, in the two parts
// the lag separates: the entries before the call's start (and the left
// margin) once the first line no longer adds to them, those from its end on
// (and the right margin) once the first line has flushed.
void ClearBefore(HalftoneObject& h, int x0) {
  for (int k = 0; k < h.rowCount; ++k) {
    int32_t* row = Row(h, k);
    std::fill(row - kRowMargin, row + x0, 0);
  }
}

void ClearFrom(HalftoneObject& h, int end) {
  for (int k = 0; k < h.rowCount; ++k) {
    int32_t* row = Row(h, k);
    std::fill(row + end, row + h.setup.maxWidth + kRowMargin, 0);
  }
}

template <int Per, typename C>
__attribute__((target("avx512f,avx512vl"))) Seen VectorPair(HalftoneObject& h, const TwoBitFastTables& t,
                                                            const uint8_t* in1, const uint8_t* in2, uint8_t* out1,
                                                            uint8_t* out2, int phase, int width, int x0, int line) {
  int32_t* const row = Row(h, 0);
  const ptrdiff_t stride = h.rowLength;
  const int end = x0 + width;
  Columns col1, col2;
  FillColumns(h, line, col1);
  FillColumns(h, line + 1, col2);
  LineStateT<C> s1, s2;
  CodeWriter w1(out1, phase), w2(out2, phase);
  StartLine(s1, row, stride, x0);
  RunLine<Per>(h, t, col1, s1, w1, in1, x0, x0, kLag);
  ClearBefore(h, x0);
  StartLine(s2, row, stride, x0);
  PairLanes d{Join(s1.entry, s2.entry), Join(s1.ahead, s2.ahead), Join(s1.ahead2, s2.ahead2),
              _mm256_setzero_si256(), _mm256_setzero_si256()};
  const char* forms = FormsFor<C>();
  const char* records = reinterpret_cast<const char*>(t.record);
  Slot slot1[kStretch], slot2[kStretch];
  uint8_t bits[kStretch], code1[kStretch], code2[kStretch];
  static_assert(sizeof(TwoBitRecord) == 2 * sizeof t.formsBy[0]);
  static_assert(sizeof(TwoBitRecord) == 2 * sizeof t.bounds[0]);
  const char* forms_by = reinterpret_cast<const char*>(t.formsBy);
  const char* bounds = reinterpret_cast<const char*>(t.bounds);
  int unsettled = x0, unsettled_n = 0;
  for (int from = x0 + kLag; from < end; from += kStretch) {
    const int n = std::min(kStretch, end - from);
    FillSlots<Per>(h, col1, in1, x0, from, n, slot1);
    FillSlots<Per>(h, col2, in2, x0, from - kLag, n, slot2);
    int32_t* at1 = row + from;
    for (int i = 0; i < n; ++i, ++at1) {
      const TwoBitRecord& r1 = *reinterpret_cast<const TwoBitRecord*>(records + slot1[i].record);
      const TwoBitRecord& r2 = *reinterpret_cast<const TwoBitRecord*>(records + slot2[i].record);
      // The records' rows of form offsets: record k's at k x 64 bytes.
      const uint64_t* fb1 = reinterpret_cast<const uint64_t*>(forms_by + slot1[i].record / 2);
      const uint64_t* fb2 = reinterpret_cast<const uint64_t*>(forms_by + slot2[i].record / 2);
      const int32_t* b1 = reinterpret_cast<const int32_t*>(bounds + slot1[i].bound);
      const int32_t* b2 = reinterpret_cast<const int32_t*>(bounds + slot2[i].bound);
      PairStep(d, s1, s2, forms, r1, b1, fb1, r2, b2, fb2, at1, at1 - kLag, stride, &bits[i]);
    }
    PairCodes(slot1, slot2, bits, code1, code2, n);
    w1.Put(code1, n);
    w2.Put(code2, n);
    Settle(s2.c3, row, stride, unsettled, unsettled_n);
    unsettled = from - kLag;
    unsettled_n = n;
  }
  Settle(s2.c3, row, stride, unsettled, unsettled_n);
  s1.entry = _mm256_castsi256_si128(d.entry);
  s1.ahead = _mm256_castsi256_si128(d.ahead);
  s1.ahead2 = _mm256_castsi256_si128(d.ahead2);
  s2.entry = _mm256_extracti128_si256(d.entry, 1);
  s2.ahead = _mm256_extracti128_si256(d.ahead, 1);
  s2.ahead2 = _mm256_extracti128_si256(d.ahead2, 1);
  EndLine(s1, row, stride, end);
  w1.Finish();
  ClearFrom(h, end);
  RunLine<Per>(h, t, col2, s2, w2, in2, x0, end - kLag, kLag);
  EndLine(s2, row, stride, end);
  w2.Finish();
  h.lastLine = line + 1;
  h.lastEnd = end;
  const __m128i tested = _mm_max_epu32(
      _mm_max_epu32(s1.seenTested, s2.seenTested),
      _mm_max_epu32(_mm256_castsi256_si128(d.seenTested), _mm256_extracti128_si256(d.seenTested, 1)));
  const __m128i half =
      _mm_max_epu32(_mm_max_epu32(s1.seenHalf, s2.seenHalf),
                    _mm_max_epu32(_mm256_castsi256_si128(d.seenHalf), _mm256_extracti128_si256(d.seenHalf, 1)));
  return {MaxLane(tested), MaxLane(half)};
}

#endif  // MORDAVIN_TWO_BIT_VECTOR

}  // namespace
}  // namespace mordavin
