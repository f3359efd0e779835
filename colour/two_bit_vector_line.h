// The two-bit single-ink engine's vector form, one line at a time: the
// pattern forms as it applies them, the per-position slots and the code
// writer, and the line kernel with its rows in 32-bit lanes or packed two
// entries to a lane.
// Part of two_bit_fast.cpp: included there once, inside its translation unit.
#pragma once

#include <cstdint>

#include "error_diffusion.h"
#include "spread_patterns.h"
#include "two_bit_fast.h"

namespace mordavin {
namespace {


// One pattern form as the vector kernel applies it at position x: the next
// line's shares for x - 14 .. x + 1 (x: the entry under the dot, x + 1: the
// carry), the current line's for x + 3 .. x + 18, and the current line's +1
// and +2 shares, which the decision applies in scalar registers so that the
// next positions' incoming errors do not wait on a vector lane.
struct alignas(64) VectorForm {
  int32_t next[16];
  int32_t cur[16];
  int32_t ahead, ahead2;
  int32_t pad[14];
};
static_assert(sizeof(VectorForm) == 192);

constexpr int kFormCount = 2 * kSpreadPatternCount + 2;
constexpr int kNextReach = 14;  // next-line offsets -14 .. +1
constexpr int kCurFirst = 3;    // current-line offsets 3 .. 18 in the register

struct VectorForms {
  VectorForm form[kFormCount];
  bool fits[kFormCount];
};

constexpr bool Place(VectorForm& f, int offset, int32_t weight, bool next_line) {
  if (next_line) {
    if (offset < -kNextReach || offset > 1) return false;
    f.next[offset + kNextReach] += weight;
    return true;
  }
  if (offset == 1) {
    f.ahead += weight;
  } else if (offset == 2) {
    f.ahead2 += weight;
  } else if (offset >= kCurFirst && offset < kCurFirst + 16) {
    f.cur[offset - kCurFirst] += weight;
  } else {
    return false;
  }
  return true;
}

constexpr VectorForms MakeVectorForms() {
  VectorForms t{};
  for (int form = 0; form < 2 * kSpreadPatternCount; ++form) {
    const CompiledSpread& s = kCompiledSpreads[form / 2][form % 2];
    VectorForm& f = t.form[form];
    // Halves round by themselves: not a weight times the error.
    bool fits = s.halfCount == 0 && !s.hereHalf && !s.rightHalf;
    // A compiled pattern's negative offsets are the next line's, its
    // positive ones the current line's; the next line's 0 and +1 are apart.
    for (int i = 0; i < s.count; ++i) fits = Place(f, s.offset[i], s.weight[i], s.offset[i] < 0) && fits;
    f.next[kNextReach] += s.here;
    f.next[kNextReach + 1] += s.right;
    t.fits[form] = fits;
  }
  // Passing the entry r on: e = r >> 1 under the dot and at +1.
  t.form[kFormPassOn].next[kNextReach] = 1;
  t.form[kFormPassOn].ahead = 1;
  t.fits[kFormPassOn] = true;
  // Dropping the error: the carry only.
  t.fits[kFormDrop] = true;
  return t;
}

alignas(64) constexpr VectorForms kVectorForms = MakeVectorForms();

// The same forms for the packed rows of the two-line kernel: each lane's
// next-line weight times 65536 plus its current-line weight, so that one
// multiply and one addition apply both (see PackedChannel).
struct alignas(64) PackedForm {
  int32_t w[16];
  int32_t pad[32];
};
static_assert(sizeof(PackedForm) == sizeof(VectorForm), "the records' form offsets serve both tables");

struct PackedForms {
  PackedForm form[kFormCount];
};

constexpr PackedForms MakePackedForms() {
  PackedForms t{};
  for (int f = 0; f < kFormCount; ++f) {
    for (int i = 0; i < 16; ++i) {
      const uint32_t next = static_cast<uint32_t>(kVectorForms.form[f].next[i]);
      const uint32_t cur = static_cast<uint32_t>(kVectorForms.form[f].cur[i]);
      t.form[f].w[i] = static_cast<int32_t>(next * 65536u + cur);
    }
  }
  return t;
}

alignas(64) constexpr PackedForms kPackedForms = MakePackedForms();

constexpr uint16_t Offset(uint8_t form) { return static_cast<uint16_t>(form * sizeof(VectorForm)); }
constexpr uint16_t kPassOnOffset = Offset(kFormPassOn);
constexpr uint16_t kDropOffset = Offset(kFormDrop);

inline int32_t Pick(int32_t mask, int32_t a, int32_t b) { return b ^ ((a ^ b) & mask); }

#ifdef MORDAVIN_TWO_BIT_VECTOR
// a in the lanes where mask is all ones, b elsewhere.
__attribute__((target("avx512f"), always_inline)) inline __m128i Choose(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}


int32_t* Row(HalftoneObject& h, int k) { return h.rows + static_cast<size_t>(k) * h.rowLength + kRowMargin; }

// One position as the decision loop takes it, worked out beforehand from the
// input and the matrix alone: its record's byte offset and the byte offset
// of its bounds with its jitter in (TwoBitFastTables::bounds).
struct Slot {
  uint32_t record;
  uint32_t bound;
};

constexpr int kStretch = 256;

// Two-bit codes into bytes, most significant first, from the bit phase of
// the first byte; the positions before the phase keep what they hold and a
// partly filled last byte ends in zeros.
class CodeWriter {
 public:
  CodeWriter(uint8_t* out, int phase) : out_(out), pos_(phase) {
    acc_ = phase ? static_cast<uint32_t>(out[0] >> (8 - 2 * phase)) : 0;
  }
  void Put(const uint8_t* codes, int n) {
    int i = 0;
    for (; i < n && pos_ != 0; ++i) PutOne(codes[i]);
    for (; i + 4 <= n; i += 4) {
      *out_++ = static_cast<uint8_t>(codes[i] << 6 | codes[i + 1] << 4 | codes[i + 2] << 2 | codes[i + 3]);
    }
    for (; i < n; ++i) PutOne(codes[i]);
  }
  void Finish() {
    if (pos_ > 0) *out_ = static_cast<uint8_t>(acc_ << (8 - 2 * pos_));
  }

 private:
  void PutOne(uint32_t code) {
    acc_ = (acc_ << 2) | code;
    if (++pos_ == 4) {
      *out_++ = static_cast<uint8_t>(acc_);
      acc_ = 0;
      pos_ = 0;
    }
  }
  uint8_t* out_;
  uint32_t acc_;
  int pos_;
};

// One channel's error row around position x: `cur` the current line's
// x + 3 .. x + 18 (the shares of the positions before x in), `next` the next
// line's x - 14 .. x + 1 so far. The entries of x, x + 1 and x + 2 are kept
// for the three channels together, in the lanes of three registers. Each
// position adds its shares, writes the next line's x - 14, which no later
// position reaches, and moves on by one.
struct VectorChannel {
  __m512i next, cur;
};

__attribute__((target("avx512f"), always_inline)) inline void Begin(VectorChannel& c, const int32_t* row) {
  c.cur = _mm512_loadu_si512(row + kCurFirst);
  // The entries from x0 on are the current line's: the next line's start at 0.
  c.next = _mm512_maskz_loadu_epi32(0x3FFF, row - kNextReach);
}

// Adds error `e` (every lane) by the form at byte offset `offset`; `at` is
// the row's entry of x. Returns the current line's x + 3 with x's shares in.
// The next line's x - 14 is stored as it is, final (Raw: see the packed
// form).
template <bool Raw = false>
__attribute__((target("avx512f"), always_inline)) inline __m512i Step(VectorChannel& c, const char* forms,
                                                                      uint32_t offset, __m512i e, int32_t* at) {
  const VectorForm& f = *reinterpret_cast<const VectorForm*>(forms + offset);
  const __m512i next = _mm512_add_epi32(c.next, _mm512_mullo_epi32(e, _mm512_load_si512(f.next)));
  const __m512i cur = _mm512_add_epi32(c.cur, _mm512_mullo_epi32(e, _mm512_load_si512(f.cur)));
  at[-kNextReach] = _mm_cvtsi128_si32(_mm512_castsi512_si128(next));
  c.next = _mm512_maskz_alignr_epi32(0x7FFF, next, next, 1);
  c.cur = _mm512_mask_alignr_epi32(_mm512_set1_epi32(at[kCurFirst + 16]), 0x7FFF, cur, cur, 1);
  return cur;
}

// After the last position x = end - 1 (`at` the entry of end, `in`, `ahead`
// and `ahead2` the entries of end, end + 1 and end + 2): the next line's
// entries before end and the current line's from end on. The carry past the
// end is dropped.
__attribute__((target("avx512f"), always_inline)) inline void Flush(const VectorChannel& c, int32_t* at, int32_t in,
                                                                    int32_t ahead, int32_t ahead2) {
  _mm512_mask_storeu_epi32(at - kNextReach, 0x3FFF, c.next);
  at[0] = in;
  at[1] = ahead;
  at[2] = ahead2;
  _mm512_storeu_si512(at + kCurFirst, c.cur);
}

// The packed form of a channel's row window: lane i holds the next line's
// x - 14 + i times 65536 plus the current line's x + 3 + i, the current
// line's part signed, so that an entry of the row as it is (sign-extended)
// is its lane with the next line's part 0. Adding weight times error to
// such a lane adds to both parts; modulo 2^32 the sum is exact, and it
// splits back into the two entries exactly while each of them lies within
// 16 bits signed. The caller makes sure of that (PackedFits) or redoes the
// call in the plain form.
struct PackedChannel {
  __m512i d;
};

template <typename C>
constexpr bool kPacked = std::is_same_v<C, PackedChannel>;

__attribute__((target("avx512f"), always_inline)) inline void Begin(PackedChannel& c, const int32_t* row) {
  const __m512i next = _mm512_maskz_loadu_epi32(0x3FFF, row - kNextReach);
  c.d = _mm512_add_epi32(_mm512_slli_epi32(next, 16), _mm512_loadu_si512(row + kCurFirst));
}

// The next line's part of lane 0 (x - 14): the word above the current
// line's signed part, which borrowed one where that part is negative.
inline int32_t NextPart(int32_t lane) { return static_cast<int32_t>(static_cast<uint32_t>(lane) + 32768u) >> 16; }

__attribute__((target("avx512f"), always_inline)) inline __m512i NextParts(__m512i d) {
  return _mm512_srai_epi32(_mm512_add_epi32(d, _mm512_set1_epi32(32768)), 16);
}

// Raw: lane 0 stored as it is, one store from the vector register, for
// Settle to take the next line's part out later, sixteen entries at a
// time; otherwise the next line's part itself, which takes a move to a
// scalar register and two scalar operations.
template <bool Raw = false>
__attribute__((target("avx512f"), always_inline)) inline __m512i Step(PackedChannel& c, const char* forms,
                                                                      uint32_t offset, __m512i e, int32_t* at) {
  const PackedForm& f = *reinterpret_cast<const PackedForm*>(forms + offset);
  const __m512i d = _mm512_add_epi32(c.d, _mm512_mullo_epi32(e, _mm512_load_si512(f.w)));
  if constexpr (Raw) {
    _mm_storeu_si32(at - kNextReach, _mm512_castsi512_si128(d));
  } else {
    at[-kNextReach] = NextPart(_mm_cvtsi128_si32(_mm512_castsi512_si128(d)));
  }
  c.d = _mm512_mask_alignr_epi32(_mm512_set1_epi32(at[kCurFirst + 16]), 0x7FFF, d, d, 1);
  return d;
}

// The raw entries of positions from .. from + n - 1 of the three rows from
// `row` (x - 14 for each) into their next line's parts; plain entries are
// final as stored. The channel only chooses the form. Loads of entries
// stored one by one wait until the stores are done: the callers settle a
// stretch of positions only once the stretch after it is done.
__attribute__((target("avx512f"), always_inline)) inline void Settle(const VectorChannel&, int32_t*, ptrdiff_t, int,
                                                                     int) {}

__attribute__((target("avx512f"), always_inline)) inline void Settle(const PackedChannel&, int32_t* row,
                                                                     ptrdiff_t stride, int from, int n) {
  for (int k = 0; k < 3; ++k) {
    int32_t* to = row + k * stride + from - kNextReach;
    int i = 0;
    for (; i + 16 <= n; i += 16) _mm512_storeu_si512(to + i, NextParts(_mm512_loadu_si512(to + i)));
    if (i < n) {
      const __mmask16 m = static_cast<__mmask16>((1u << (n - i)) - 1);
      _mm512_mask_storeu_epi32(to + i, m, NextParts(_mm512_maskz_loadu_epi32(m, to + i)));
    }
  }
}

__attribute__((target("avx512f"), always_inline)) inline void Flush(const PackedChannel& c, int32_t* at, int32_t in,
                                                                    int32_t ahead, int32_t ahead2) {
  const __m512i cur = _mm512_srai_epi32(_mm512_slli_epi32(c.d, 16), 16);
  const __m512i next = _mm512_srai_epi32(_mm512_add_epi32(c.d, _mm512_set1_epi32(32768)), 16);
  _mm512_mask_storeu_epi32(at - kNextReach, 0x3FFF, next);
  at[0] = in;
  at[1] = ahead;
  at[2] = ahead2;
  _mm512_storeu_si512(at + kCurFirst, cur);
}

// The current line's parts of packed lanes (the lower halves, signed).
__attribute__((target("avx512f,avx512vl"), always_inline)) inline __m128i CurrentPart(__m128i v) {
  return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
}

template <typename C>
const char* FormsFor() {
  return kPacked<C> ? reinterpret_cast<const char*>(kPackedForms.form)
                    : reinterpret_cast<const char*>(kVectorForms.form);
}

// Code by the channels whose test passed (bit 0: code 3, bit 1: code 2, bit
// 2: code 1): the first of them in that order fires.
constexpr uint8_t kCodeOf[8] = {0, 3, 2, 3, 1, 3, 2, 3};

__attribute__((target("avx512f,avx512vl"), always_inline)) inline __m128i Lanes(const int32_t* four) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(four));
}

// The jitter's values (in 32nds) by matrix entry, as a class among at most
// four values: a record keeps its bounds for each.
struct JitterClassTable {
  int32_t value[4];
  uint8_t classOf[256];
  int count;  // past 4: more values than a record has room for
};

const JitterClassTable& JitterClasses() {
  static const JitterClassTable k = [] {
    JitterClassTable c{};
    for (int m = 0; m < 256; ++m) {
      const int32_t j = Jitter(m & 0xFE) * 32;
      int q = 0;
      while (q < c.count && c.value[q] != j) ++q;
      if (q == c.count) {
        if (c.count == 4) return JitterClassTable{{}, {}, 5};
        c.value[c.count++] = j;
      }
      c.classOf[m] = static_cast<uint8_t>(q);
    }
    return c;
  }();
  return k;
}

// Per column of one line's matrix row: where its input bytes start in the
// spread curve, its parity and its jitter's row among a record's bounds (in
// bytes); repeated past the row's width so that 16 columns from any column
// read on without wrapping.
constexpr int kColumnRoom = 256 + 16;
struct Columns {
  int32_t curveAt[kColumnRoom], odd[kColumnRoom], boundAt[kColumnRoom];
};

void FillColumns(const HalftoneObject& h, int line, Columns& c) {
  const uint16_t* mrow = MatrixRow(h, line);
  const int32_t mask = h.matrixWidth - 1;
  const int32_t spread = h.spreadCurve[0];
  for (int i = 0; i < h.matrixWidth; ++i) {
    c.curveAt[i] = mrow[(i + 24) & mask] % spread + 1;
    c.odd[i] = mrow[i] & 1;
    c.boundAt[i] = JitterClasses().classOf[mrow[i] & 0xFF] * 16;
  }
  for (int i = h.matrixWidth; i < kColumnRoom; ++i) {
    c.curveAt[i] = c.curveAt[i & mask];
    c.odd[i] = c.odd[i & mask];
    c.boundAt[i] = c.boundAt[i & mask];
  }
}

// Per: positions per input byte; 0 where two bytes make one position. The
// slots of positions from .. from + n - 1 of a line that starts at x0 with
// input `in`. A white position's bounds never pass, whatever its jitter.
template <int Per>
__attribute__((target("avx512f,avx512vl"), always_inline)) inline void FillSlots(const HalftoneObject& h,
                                                                                const Columns& col,
                                                                                const uint8_t* in, int x0,
                                                                                int from, int n, Slot* slot) {
  const int32_t mask = h.matrixWidth - 1;
  const uint16_t* curve = h.spreadCurve;
  constexpr uint32_t kSize = sizeof(TwoBitRecord);
  int i = 0;
  if constexpr (Per == 1) {
    // Sixteen positions at a time, the curve's entries read one by one: a
    // gather of sixteen took as long as the sixteen positions' decisions
    // of a line.
    const __m512i k255 = _mm512_set1_epi32(255);
    alignas(64) int32_t at_of[16], level_of[16];
    const __m512i white_record = _mm512_set1_epi32(static_cast<int>(kTwoBitWhite * kSize));
    const __m512i first = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11), second = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
    for (; i + 16 <= n; i += 16) {
      const int ci = (from + i) & mask;
      const __m512i byte =
          _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + (from - x0 + i))));
      _mm512_store_si512(at_of, _mm512_add_epi32(_mm512_loadu_si512(col.curveAt + ci), byte));
      for (int k = 0; k < 16; ++k) level_of[k] = curve[at_of[k]];
      const __m512i level = _mm512_load_si512(level_of);
      const __m512i index = _mm512_add_epi32(_mm512_slli_epi32(level, 1), _mm512_loadu_si512(col.odd + ci));
      const __mmask16 white = _mm512_cmpeq_epi32_mask(byte, k255);
      static_assert(kSize == 1 << 7);
      const __m512i record = _mm512_mask_mov_epi32(_mm512_slli_epi32(index, 7), white, white_record);
      // A record's bounds are at half its offset.
      const __m512i bound = _mm512_add_epi32(_mm512_srli_epi32(record, 1), _mm512_loadu_si512(col.boundAt + ci));
      // Interleaved as the slots are.
      const __m512i lo = _mm512_unpacklo_epi32(record, bound), hi = _mm512_unpackhi_epi32(record, bound);
      _mm512_storeu_si512(slot + i, _mm512_permutex2var_epi64(lo, first, hi));
      _mm512_storeu_si512(slot + i + 8, _mm512_permutex2var_epi64(lo, second, hi));
    }
  }
  for (; i < n; ++i) {
    const int ci = (from + i) & mask;
    const int k = from - x0 + i;
    int32_t byte;
    uint32_t forced = 0;
    if constexpr (Per == 0) {
      const uint8_t a = in[2 * k], b = in[2 * k + 1];
      byte = std::min(a, b);
      forced = (a ^ b) == 255 ? 1 : 0;
    } else {
      byte = in[k / Per];
    }
    const uint32_t level = curve[col.curveAt[ci] + byte];
    uint32_t index = level * 2 + static_cast<uint32_t>(col.odd[ci]);
    if (forced && level == 0) index += kTwoBitForced;
    const bool white = byte == 255;
    slot[i].record = (white ? kTwoBitWhite : index) * kSize;
    slot[i].bound = slot[i].record / 2 + static_cast<uint32_t>(col.boundAt[ci]);
  }
}

// The lanes that take the jitter: the channels of codes 2 and 1.
constexpr __mmask8 kJitterLanes = 0x6;

// One line's state between positions: the three channels' spread registers
// and the decision's lanes (the entry of x plus 16, the entries of x + 1 and
// x + 2).
// With packed channels, also the largest errors of the tests and of the
// entries passed on so far (as unsigned magnitudes), which bound the rows'
// entries (PackedFits).
template <typename C>
struct LineStateT {
  C c3, c2, c1;
  __m128i entry, ahead, ahead2;
  __m128i seenTested, seenHalf;
};
using LineState = LineStateT<VectorChannel>;

template <typename C>
__attribute__((target("avx512f,avx512vl"), always_inline)) inline void StartLine(LineStateT<C>& s, int32_t* row,
                                                                                ptrdiff_t stride, int x0) {
  Begin(s.c3, row + x0);
  Begin(s.c2, row + stride + x0);
  Begin(s.c1, row + 2 * stride + x0);
  // Lanes: the channels of codes 3, 2, 1, and a lane that never fires.
  s.entry = _mm_add_epi32(_mm_setr_epi32(row[x0], row[stride + x0], row[2 * stride + x0], 0), _mm_set1_epi32(16));
  s.ahead = _mm_setr_epi32(row[x0 + 1], row[stride + x0 + 1], row[2 * stride + x0 + 1], 0);
  s.ahead2 = _mm_setr_epi32(row[x0 + 2], row[stride + x0 + 2], row[2 * stride + x0 + 2], 0);
  s.seenTested = s.seenHalf = _mm_setzero_si128();
}

template <typename C>
__attribute__((target("avx512f,avx512vl"), always_inline)) inline void EndLine(const LineStateT<C>& s, int32_t* row,
                                                                              ptrdiff_t stride, int end) {
  int32_t* at = row + end;
  const __m128i entry = _mm_sub_epi32(s.entry, _mm_set1_epi32(16));
  Flush(s.c3, at, _mm_cvtsi128_si32(entry), _mm_cvtsi128_si32(s.ahead), _mm_cvtsi128_si32(s.ahead2));
  Flush(s.c2, at + stride, _mm_extract_epi32(entry, 1), _mm_extract_epi32(s.ahead, 1), _mm_extract_epi32(s.ahead2, 1));
  Flush(s.c1, at + 2 * stride, _mm_extract_epi32(entry, 2), _mm_extract_epi32(s.ahead, 2),
        _mm_extract_epi32(s.ahead2, 2));
}

// One position of one line. The loop is bound by the chain from one
// position's entries to the next one's, every step of which waits on the
// one before. That chain is kept short: the tests compare the entry plus 16
// with a bound scaled in the table instead of first shifting it, and the +2
// share is applied in the lanes beside it, so that the spread registers
// only feed the position after next. The +1 share is the chosen weight
// times the test error: splitting it into a weight times the shifted entry
// and a constant from the table (one step shorter) cost more in loads,
// blends and additions than it gained. Returns the position's code.
template <typename C>
__attribute__((target("avx512f,avx512vl"), always_inline)) inline uint8_t OneStep(LineStateT<C>& st, const char* forms,
                                                                                 const TwoBitRecord& r,
                                                                                 const uint64_t* forms_by, bool forced,
                                                                                 const int32_t* bounds, int32_t* at,
                                                                                 ptrdiff_t stride) {
  const __m128i k16 = _mm_set1_epi32(16), k255 = _mm_set1_epi32(255);
  const __m512i lane1 = _mm512_set1_epi32(1), lane2 = _mm512_set1_epi32(2);
  const __m128i bound = Lanes(bounds);
  const __m128i base = _mm_add_epi32(st.ahead, k16);
  const __m128i entry = st.entry;
  const __m128i s = _mm_srai_epi32(entry, 5);
  // Which channel fires is noise to the branch predictor: lane masks. A
  // channel fires where its test passes and no channel before it passed; it
  // passes its entry on where one before it passed.
  const __m128i passed = _mm_cmpgt_epi32(entry, bound);
  const __m128i before = _mm_or_si128(_mm_slli_si128(passed, 4), _mm_slli_si128(passed, 8));
  const __m128i v = _mm_add_epi32(Lanes(r.amount), s);
  const __m128i half = _mm_srai_epi32(_mm_sub_epi32(entry, k16), 1);
  const __m128i tested = _mm_sub_epi32(v, _mm_and_si128(passed, k255));
  const __m128i e = Choose(before, half, tested);
  const __m128i weight1 = Choose(passed, Lanes(r.aheadFire), Lanes(r.aheadRest));
  const __m128i next_tested = _mm_add_epi32(base, _mm_mullo_epi32(weight1, tested));
  const __m128i next_entry = Choose(before, _mm_add_epi32(base, half), next_tested);
  // The +2 share: none where the entry is passed on.
  const __m128i w2 = _mm_andnot_si128(before, Choose(passed, Lanes(r.ahead2Fire), Lanes(r.ahead2Rest)));
  const __m128i share2 = _mm_mullo_epi32(w2, tested);
  const int tested_bits = _mm_movemask_ps(_mm_castsi128_ps(passed)) & 7;
  const uint8_t code = static_cast<uint8_t>(Pick(-static_cast<int32_t>(forced), 1, kCodeOf[tested_bits]));
  // The forms by the same test bits, from the record's row of them.
  const uint64_t f = forms_by[tested_bits];
  const uint32_t form3 = static_cast<uint16_t>(f), form2 = static_cast<uint16_t>(f >> 16),
                 form1 = static_cast<uint32_t>(f >> 32);
  st.entry = next_entry;
  st.ahead = _mm_add_epi32(st.ahead2, share2);
  const __m512i ez = _mm512_castsi128_si512(e);
  // The next line's entries raw: RunLine settles them.
  const __m512i cur3 = Step<true>(st.c3, forms, form3, _mm512_broadcastd_epi32(e), at);
  const __m512i cur2 = Step<true>(st.c2, forms, form2, _mm512_permutexvar_epi32(lane1, ez), at + stride);
  const __m512i cur1 = Step<true>(st.c1, forms, form1, _mm512_permutexvar_epi32(lane2, ez), at + 2 * stride);
  st.ahead2 = _mm_mask_broadcastd_epi32(_mm_unpacklo_epi32(_mm512_castsi512_si128(cur3), _mm512_castsi512_si128(cur2)),
                                        0xC, _mm512_castsi512_si128(cur1));
  if constexpr (kPacked<C>) {
    st.ahead2 = CurrentPart(st.ahead2);
    st.seenTested = _mm_max_epu32(st.seenTested, _mm_abs_epi32(tested));
    st.seenHalf = _mm_max_epu32(st.seenHalf, _mm_abs_epi32(half));
  }
  return code;
}

// Positions from .. from + n - 1 of one line alone.
template <int Per, typename C>
__attribute__((target("avx512f,avx512vl"), always_inline)) inline void RunLine(
    HalftoneObject& h, const TwoBitFastTables& t, const Columns& col, LineStateT<C>& st, CodeWriter& writer,
    const uint8_t* in, int x0, int from, int n) {
  int32_t* const row = Row(h, 0);
  const ptrdiff_t stride = h.rowLength;
  const char* forms = FormsFor<C>();
  const char* records = reinterpret_cast<const char*>(t.record);
  const char* forms_by = reinterpret_cast<const char*>(t.formsBy);
  const char* bounds = reinterpret_cast<const char*>(t.bounds);
  constexpr uint32_t kForced = kTwoBitForced * sizeof(TwoBitRecord);
  Slot slot[kStretch];
  uint8_t code_of[kStretch];
  // Each stretch's next-line entries are settled after the stretch after
  // it; the last ones at the end, before anything reads them.
  int unsettled = from, unsettled_n = 0;
  for (const int stop = from + n; from < stop; from += kStretch) {
    const int m = std::min(kStretch, stop - from);
    FillSlots<Per>(h, col, in, x0, from, m, slot);
    int32_t* at = row + from;
    for (int i = 0; i < m; ++i, ++at) {
      const TwoBitRecord& r = *reinterpret_cast<const TwoBitRecord*>(records + slot[i].record);
      // The records' rows of form offsets: record k's at k x 64 bytes.
      const uint64_t* fb = reinterpret_cast<const uint64_t*>(forms_by + slot[i].record / 2);
      const int32_t* b = reinterpret_cast<const int32_t*>(bounds + slot[i].bound);
      code_of[i] = OneStep(st, forms, r, fb, slot[i].record >= kForced, b, at, stride);
    }
    writer.Put(code_of, m);
    Settle(st.c3, row, stride, unsettled, unsettled_n);
    unsettled = from;
    unsettled_n = m;
  }
  Settle(st.c3, row, stride, unsettled, unsettled_n);
}

// The largest magnitudes of a call's test errors and passed-on halves.
struct Seen {
  uint32_t tested, half;
};

__attribute__((target("avx512f,avx512vl"))) inline uint32_t MaxLane(__m128i v) {
  v = _mm_max_epu32(v, _mm_shuffle_epi32(v, 0x4E));
  v = _mm_max_epu32(v, _mm_shuffle_epi32(v, 0xB1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

template <int Per, typename C>
__attribute__((target("avx512f,avx512vl"))) Seen VectorLine(HalftoneObject& h, const TwoBitFastTables& t,
                                                            const uint8_t* in, uint8_t* out, int phase, int width,
                                                            int x0, int line) {
  Columns col;
  FillColumns(h, line, col);
  LineStateT<C> st;
  StartLine(st, Row(h, 0), h.rowLength, x0);
  CodeWriter writer(out, phase);
  RunLine<Per, C>(h, t, col, st, writer, in, x0, x0, width);
  EndLine(st, Row(h, 0), h.rowLength, x0 + width);
  writer.Finish();
  return {MaxLane(st.seenTested), MaxLane(st.seenHalf)};
}

#endif  // MORDAVIN_TWO_BIT_VECTOR

}  // namespace
}  // namespace mordavin
