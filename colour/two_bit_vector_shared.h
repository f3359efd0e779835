// The two-bit single-ink engine's vector form with a call's two lines
// sharing the entries between them in one window, and the rows a call
// saves to be done again where its packed entries might not have held.
// Part of two_bit_fast.cpp: included there once, inside its translation unit.
#pragma once

#include <cstdint>
#include <vector>

#include "two_bit_vector_pair.h"
#include "work_space.h"

namespace mordavin {
namespace {

#ifdef MORDAVIN_TWO_BIT_VECTOR

// ---- two lines sharing the rows between them ----
//
// The first line's next-line entries are the second line's current-line
// entries. With the second line kMidLag positions behind, the first line's
// next-line window (x - 14 .. x + 1) is the second line's current-line
// window (y + 3 .. y + 18, y = x - kMidLag): one register a channel holds
// both, the entries between the lines never go through the rows, and an
// entry leaves it, for the second line's decision, just as the first line
// adds its last share to it. Each channel keeps three windows: the first
// line's current line, the shared one and the second line's next line.
// Both lines' shares go in by one multiply-add of word pairs (the first
// line's error in the lower word, the second's in the upper), exact while
// every error fits 16 bits signed; the call checks that afterwards and
// is done again in the 32-bit form where one did not.
constexpr int kMidLag = kNextReach + kCurFirst;
static_assert(kMidLag >= kNextReach + 1, "the second line decides only entries the first line has left");

// The forms as word pairs: for the first line its next-line weights and its
// current-line weights in the lower words (the upper 0), for the second
// line its current-line and next-line weights in the upper words. Records'
// form offsets index both tables.
struct alignas(64) SharedForm {
  int32_t w0[16], w1[16];
  int32_t pad[16];
};
static_assert(sizeof(SharedForm) == sizeof(VectorForm), "the records' form offsets serve every table");

struct SharedForms {
  SharedForm first[kFormCount], second[kFormCount];
};

constexpr SharedForms MakeSharedForms() {
  SharedForms t{};
  for (int f = 0; f < kFormCount; ++f) {
    for (int i = 0; i < 16; ++i) {
      const uint32_t next = static_cast<uint16_t>(kVectorForms.form[f].next[i]);
      const uint32_t cur = static_cast<uint16_t>(kVectorForms.form[f].cur[i]);
      t.first[f].w0[i] = static_cast<int32_t>(next);
      t.first[f].w1[i] = static_cast<int32_t>(cur);
      t.second[f].w0[i] = static_cast<int32_t>(cur << 16);
      t.second[f].w1[i] = static_cast<int32_t>(next << 16);
    }
  }
  return t;
}

constexpr bool WeightsFitWords() {
  for (int f = 0; f < kFormCount; ++f) {
    for (int i = 0; i < 16; ++i) {
      for (const int32_t w : {kVectorForms.form[f].next[i], kVectorForms.form[f].cur[i]}) {
        if (w < -32768 || w > 32767) return false;
      }
    }
  }
  return true;
}
static_assert(WeightsFitWords());

alignas(64) constexpr SharedForms kSharedForms = MakeSharedForms();

// One channel's three windows as the last position left them, its shares
// in and not yet moved on: `cur1` the first line's current line (x + 2 ..
// x + 17 for the position x to come), `mid` the entries between the lines
// (x - 15 .. x) and `next2` the second line's next line (y - 15 .. y, y =
// x - kMidLag). Each step moves a window on by one into a new register and
// adds its shares there, so that the adding register is the one carried on.
struct SharedChannel {
  __m512i cur1, mid, next2;
};

#define TWO_BIT_SHARED __attribute__((target("avx512f,avx512vl,avx512bw,avx512vnni"), always_inline))

// A window as VectorChannel holds it (for position x: x + 3 .. x + 18, x -
// 14 .. x + 1) into the form above, and back; `incoming` the entry that
// enters the top lane.
TWO_BIT_SHARED inline __m512i Unshifted(__m512i v) { return _mm512_alignr_epi32(v, v, 15); }
TWO_BIT_SHARED inline __m512i Shifted(__m512i v, __m512i incoming) {
  return _mm512_mask_alignr_epi32(incoming, 0x7FFF, v, v, 1);
}

// Adds both lines' shares of channel k (word pair `a`: the errors) by the
// first line's form at offset `f1` and the second's at `f2`; stores the
// second line's next-line y - 14 (`at2`: its entry y). The first line's
// x + 3 and the second line's y + 3 are then lane 0 of `cur1` and `mid`.
TWO_BIT_SHARED inline void SharedStep(__m512i& cur1, __m512i& mid, __m512i& next2, uint32_t f1, uint32_t f2,
                                      __m512i a, const int32_t* at1, int32_t* at2) {
  // Both tables from one base, so that each weight row is one address.
  const char* base = reinterpret_cast<const char*>(&kSharedForms);
  static_assert(offsetof(SharedForms, second) == sizeof(SharedForms::first));
  const SharedForm& p = *reinterpret_cast<const SharedForm*>(base + size_t{f1});
  const SharedForm& q = *reinterpret_cast<const SharedForm*>(base + sizeof(SharedForms::first) + size_t{f2});
  // Each window moved on and added to in its own register: written as the
  // compiler's intrinsics, it moves each window into another register and
  // copies it back every step.
  const __mmask16 below = 0x7FFF, top = 0x8000;
  const __m512i mid_weights = _mm512_or_si512(_mm512_load_si512(p.w0), _mm512_load_si512(q.w0));
  asm("valignd $1, %[w], %[w], %[w]\n\t"
      "vpbroadcastd %[in], %[w]%{%[top]%}\n\t"
      "vpdpwssd %[b], %[a], %[w]"
      : [w] "+v"(cur1)
      : [in] "m"(at1[kCurFirst + 15]), [top] "Yk"(top), [a] "v"(a), [b] "m"(*reinterpret_cast<const __m512i*>(p.w1)));
  // The entry entering the shared window is one the first line has not yet
  // reached: 0; so is the second line's next-line entry entering its own.
  asm("valignd $1, %[w], %[w], %[w]%{%[k]%}%{z%}\n\t"
      "vpdpwssd %[b], %[a], %[w]"
      : [w] "+v"(mid)
      : [k] "Yk"(below), [a] "v"(a), [b] "v"(mid_weights));
  asm("valignd $1, %[w], %[w], %[w]%{%[k]%}%{z%}\n\t"
      "vpdpwssd %[b], %[a], %[w]"
      : [w] "+v"(next2)
      : [k] "Yk"(below), [a] "v"(a), [b] "m"(*reinterpret_cast<const __m512i*>(q.w1)));
  at2[-kNextReach] = _mm_cvtsi128_si32(_mm512_castsi512_si128(next2));
}

// Both lines' positions x and x - kMidLag.
TWO_BIT_SHARED inline void SharedPairStep(PairLanes& d, SharedChannel& ch3, SharedChannel& ch2, SharedChannel& ch1,
                                          const TwoBitRecord& r1,
                                          const int32_t* bounds1, const uint64_t* forms1, const TwoBitRecord& r2,
                                          const int32_t* bounds2, const uint64_t* forms2, int32_t* at1,
                                          ptrdiff_t stride, uint8_t* tested_bits, __m256i& e_most,
                                          __m256i& e_least) {
  const PairDecided p = PairDecide(d, r1, bounds1, r2, bounds2);
  const int b1 = p.bits & 7, b2 = (p.bits >> 4) & 7;
  *tested_bits = static_cast<uint8_t>(p.bits);
  const uint32_t f3a = FormAt(forms1 + b1, 0), f2a = FormAt(forms1 + b1, 1), f1a = FormAt(forms1 + b1, 2);
  const uint32_t f3b = FormAt(forms2 + b2, 0), f2b = FormAt(forms2 + b2, 1), f1b = FormAt(forms2 + b2, 2);
  // Channel k's word pair in every lane: the first line's error (lane k)
  // below, the second's (lane 4 + k) above.
  const __m128i pairs = _mm_blend_epi16(_mm256_castsi256_si128(p.e), _mm_slli_epi32(_mm256_extracti128_si256(p.e, 1), 16), 0xAA);
  const __m512i ez = _mm512_castsi128_si512(pairs);
  const __m512i a3 = _mm512_broadcastd_epi32(pairs);
  const __m512i a2 = _mm512_permutexvar_epi32(_mm512_set1_epi32(1), ez);
  const __m512i a1 = _mm512_permutexvar_epi32(_mm512_set1_epi32(2), ez);
  int32_t* at2 = at1 - kMidLag;
  SharedStep(ch3.cur1, ch3.mid, ch3.next2, f3a, f3b, a3, at1, at2);
  SharedStep(ch2.cur1, ch2.mid, ch2.next2, f2a, f2b, a2, at1 + stride, at2 + stride);
  SharedStep(ch1.cur1, ch1.mid, ch1.next2, f1a, f1b, a1, at1 + 2 * stride, at2 + 2 * stride);
  const __m128i low = _mm_mask_broadcastd_epi32(
      _mm_unpacklo_epi32(_mm512_castsi512_si128(ch3.cur1), _mm512_castsi512_si128(ch2.cur1)), 0xC,
      _mm512_castsi512_si128(ch1.cur1));
  const __m128i high = _mm_mask_broadcastd_epi32(
      _mm_unpacklo_epi32(_mm512_castsi512_si128(ch3.mid), _mm512_castsi512_si128(ch2.mid)), 0xC,
      _mm512_castsi512_si128(ch1.mid));
  d.ahead2 = Join(low, high);
  asm("vpmaxsd %[e], %[m], %[m]\n\t"
      "vpminsd %[e], %[l], %[l]"
      : [m] "+v"(e_most), [l] "+v"(e_least)
      : [e] "v"(p.e));
}

// Both lines of a call as VectorPair, the entries between them shared (see
// above): the first kMidLag positions of the first line and the last of the
// second run alone, in 32-bit lanes. Returns whether every error the shared
// windows took fitted 16 bits; where not, the rows are not the reference's
// and the caller does the call again.
template <int Per>
__attribute__((target("avx512f,avx512vl,avx512bw,avx512vnni"))) bool SharedPair(
    HalftoneObject& h, const TwoBitFastTables& t, const uint8_t* in1, const uint8_t* in2, uint8_t* out1,
    uint8_t* out2, int phase, int width, int x0, int line) {
  int32_t* const row = Row(h, 0);
  const ptrdiff_t stride = h.rowLength;
  const int end = x0 + width;
  Columns col1, col2;
  FillColumns(h, line, col1);
  FillColumns(h, line + 1, col2);
  LineState s1, s2;
  CodeWriter w1(out1, phase), w2(out2, phase);
  StartLine(s1, row, stride, x0);
  RunLine<Per>(h, t, col1, s1, w1, in1, x0, x0, kMidLag);
  ClearBefore(h, x0);
  // The second line's decision lanes and next-line window as the row
  // keeper left them; its current-line window is the first line's next.
  StartLine(s2, row, stride, x0);
  SharedChannel ch3{Unshifted(s1.c3.cur), Unshifted(s1.c3.next), Unshifted(s2.c3.next)},
      ch2{Unshifted(s1.c2.cur), Unshifted(s1.c2.next), Unshifted(s2.c2.next)},
      ch1{Unshifted(s1.c1.cur), Unshifted(s1.c1.next), Unshifted(s2.c1.next)};
  PairLanes d{Join(s1.entry, s2.entry), Join(s1.ahead, s2.ahead), Join(s1.ahead2, s2.ahead2),
              _mm256_setzero_si256(), _mm256_setzero_si256()};
  __m256i e_most = _mm256_setzero_si256(), e_least = _mm256_setzero_si256();
  const char* records = reinterpret_cast<const char*>(t.record);
  Slot slot1[kStretch], slot2[kStretch];
  uint8_t bits[kStretch], code1[kStretch], code2[kStretch];
  const char* forms_by = reinterpret_cast<const char*>(t.formsBy);
  const char* bounds = reinterpret_cast<const char*>(t.bounds);
  for (int from = x0 + kMidLag; from < end; from += kStretch) {
    const int n = std::min(kStretch, end - from);
    FillSlots<Per>(h, col1, in1, x0, from, n, slot1);
    FillSlots<Per>(h, col2, in2, x0, from - kMidLag, n, slot2);
    int32_t* at1 = row + from;
    for (int i = 0; i < n; ++i, ++at1) {
      const TwoBitRecord& r1 = *reinterpret_cast<const TwoBitRecord*>(records + slot1[i].record);
      const TwoBitRecord& r2 = *reinterpret_cast<const TwoBitRecord*>(records + slot2[i].record);
      const uint64_t* fb1 = reinterpret_cast<const uint64_t*>(forms_by + slot1[i].record / 2);
      const uint64_t* fb2 = reinterpret_cast<const uint64_t*>(forms_by + slot2[i].record / 2);
      const int32_t* b1 = reinterpret_cast<const int32_t*>(bounds + slot1[i].bound);
      const int32_t* b2 = reinterpret_cast<const int32_t*>(bounds + slot2[i].bound);
      SharedPairStep(d, ch3, ch2, ch1, r1, b1, fb1, r2, b2, fb2, at1, stride, &bits[i], e_most, e_least);
    }
    PairCodes(slot1, slot2, bits, code1, code2, n);
    w1.Put(code1, n);
    w2.Put(code2, n);
  }
  w1.Finish();
  // The first line is done: what it would leave from its end on, the row
  // keeper clears, and so the shared windows' entries from the end on.
  ClearFrom(h, end);
  s2.entry = _mm256_extracti128_si256(d.entry, 1);
  s2.ahead = _mm256_extracti128_si256(d.ahead, 1);
  s2.ahead2 = _mm256_extracti128_si256(d.ahead2, 1);
  const __m512i zero = _mm512_setzero_si512();
  s2.c3 = {Shifted(ch3.next2, zero), _mm512_maskz_mov_epi32(0x3FFF, Shifted(ch3.mid, zero))};
  s2.c2 = {Shifted(ch2.next2, zero), _mm512_maskz_mov_epi32(0x3FFF, Shifted(ch2.mid, zero))};
  s2.c1 = {Shifted(ch1.next2, zero), _mm512_maskz_mov_epi32(0x3FFF, Shifted(ch1.mid, zero))};
  RunLine<Per>(h, t, col2, s2, w2, in2, x0, end - kMidLag, kMidLag);
  EndLine(s2, row, stride, end);
  w2.Finish();
  h.lastLine = line + 1;
  h.lastEnd = end;
  const __m256i fits = _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(32768), e_most),
                                        _mm256_cmpgt_epi32(e_least, _mm256_set1_epi32(-32769)));
  return _mm256_movemask_epi8(fits) == -1;
}

#undef TWO_BIT_SHARED

// n entries from `rows` into `to`, and the largest magnitude among them.
__attribute__((target("avx512f"))) uint32_t SaveEntries(const int32_t* rows, size_t n, int32_t* to) {
  __m512i m = _mm512_setzero_si512();
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512i v = _mm512_loadu_si512(rows + i);
    _mm512_storeu_si512(to + i, v);
    m = _mm512_max_epu32(m, _mm512_abs_epi32(v));
  }
  uint32_t most = _mm512_reduce_max_epu32(m);
  for (; i < n; ++i) {
    to[i] = rows[i];
    const uint32_t v = static_cast<uint32_t>(rows[i]);
    most = std::max(most, rows[i] < 0 ? 0u - v : v);
  }
  return most;
}

// The entries a call of positions x0 .. end - 1 reads or writes, from each
// row's x0 - 14 (the next line's entries it adds to) to end + 18 (the
// current line's it reads), as it found them.
class SavedRows {
 public:
  SavedRows(HalftoneObject& h, int x0, int end) : h_(h), from_(x0 - kNextReach), n_(end + kCurFirst + 16 - from_) {
    static thread_local std::vector<int32_t> room;
    const size_t need = static_cast<size_t>(h.rowCount) * n_;
    if (room.size() < need) SizeSpace(room, need);
    saved_ = room.data();
    for (int k = 0; k < h.rowCount; ++k) {
      most_ = std::max(most_, SaveEntries(Row(h, k) + from_, n_, saved_ + static_cast<size_t>(k) * n_));
    }
  }
  uint32_t most() const { return most_; }
  void Restore() const {
    for (int k = 0; k < h_.rowCount; ++k) {
      std::copy(saved_ + static_cast<size_t>(k) * n_, saved_ + static_cast<size_t>(k + 1) * n_, Row(h_, k) + from_);
    }
  }

 private:
  HalftoneObject& h_;
  int from_;
  size_t n_;
  int32_t* saved_ = nullptr;
  uint32_t most_ = 0;
};

#endif  // MORDAVIN_TWO_BIT_VECTOR

}  // namespace
}  // namespace mordavin
