#include "two_bit_fast.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "error_diffusion.h"
#include "spread_patterns.h"
#include "work_space.h"

// The vector kernel is built for x86-64 outside Windows: GCC on Windows does
// not keep its stack aligned for 64-byte spills.
#if defined(__x86_64__) && !defined(_WIN32)
#define MORDAVIN_TWO_BIT_VECTOR 1
// The compiler's own intrinsics start some results from an undefined value,
// which it then takes for an uninitialised read.
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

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

const uint16_t* MatrixRow(const HalftoneObject& h, int32_t line) {
  int32_t r = line % h.matrixHeight;
  if (r < 0) r += h.matrixHeight;
  return h.matrix + static_cast<size_t>(r) * h.matrixWidth;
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

#endif

std::atomic<bool> vector_wanted{true};
std::atomic<bool> pair_wanted{true};
std::atomic<bool> packed_wanted{true};
std::atomic<bool> shared_wanted{true};
std::atomic<uint64_t> packed_redone{0};
std::atomic<uint64_t> shared_redone{0};
thread_local TwoBitPackedCall last_packed{};

}  // namespace

bool TwoBitVectorAvailable() {
#ifdef MORDAVIN_TWO_BIT_VECTOR
  static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  return have && vector_wanted.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

void UseTwoBitVector(bool on) { vector_wanted = on; }

void UseTwoBitPair(bool on) { pair_wanted = on; }

void UseTwoBitPacked(bool on) { packed_wanted = on; }

void UseTwoBitShared(bool on) { shared_wanted = on; }

bool TwoBitSharedAvailable() {
#ifdef MORDAVIN_TWO_BIT_VECTOR
  static const bool have = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vnni");
  return have && TwoBitVectorAvailable() && shared_wanted.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

uint64_t TwoBitSharedRedone() { return shared_redone.load(std::memory_order_relaxed); }

uint64_t TwoBitPackedRedone() { return packed_redone.load(std::memory_order_relaxed); }

TwoBitPackedCall LastTwoBitPackedCall() { return last_packed; }

bool PackedFits(uint32_t rows_most, uint32_t tested_most, uint32_t half_most, int32_t gain) {
  // Every entry a packed lane holds is a row entry as the call found it (or
  // one the first line left for the second), plus at most one share per
  // offset of the patterns in use, each a weight times a test error, plus
  // at most one half passed on: the current line's part of a lane is
  // bounded by the first, the next line's by the second and the second
  // line's current part by both.
  const uint64_t most = uint64_t{rows_most} + uint64_t{tested_most} * static_cast<uint64_t>(gain) + half_most;
  return gain >= 0 && most <= 32767;
}

bool BuildTwoBitFastTables(const HalftoneObject& h, TwoBitFastTables* t) {
  if (!TwoBitVectorAvailable()) return false;
#ifdef MORDAVIN_TWO_BIT_VECTOR
  const JitterClassTable& jitter = JitterClasses();
  if (jitter.count > 4) return false;
#endif
  const int32_t* T = h.levels->threshold;
  // Past any entry plus 16: never passes.
  constexpr int32_t kNever = std::numeric_limits<int32_t>::max();
  // The bounds are 32 times a threshold: one that far out would not fit.
  constexpr int32_t kFarthest = 1 << 25;
  // Each record's forms (byte offsets) of its channels' fire and rest.
  uint16_t fire_at[515][3], rest_at[515][3];
  for (int level = 0; level < 256; ++level) {
    for (int odd = 0; odd < 2; ++odd) {
      TwoBitRecord& r = t->record[level * 2 + odd];
      std::memset(&r, 0, sizeof r);
      for (int c = 0; c < 3; ++c) {
        const int32_t a = h.levels->dotCodes[level][2 - c];
        if (a > 255) return false;
        const uint8_t fire = h.spreadChoice[0][a][odd], rest = h.spreadChoice[1 + c][a][odd];
        if (fire >= kFormCount || rest >= kFormCount || !kVectorForms.fits[fire] || !kVectorForms.fits[rest]) {
          return false;
        }
        const int32_t limit = T[a] - a;
        if (limit > kFarthest || limit < -kFarthest) return false;
        // (entry + 16) >> 5 > limit: entry + 16 >= 32 (limit + 1).
        r.bound[c] = 32 * limit + 31;
        r.amount[c] = a;
        const VectorForm& f = kVectorForms.form[fire];
        const VectorForm& g = kVectorForms.form[rest];
        r.aheadFire[c] = f.ahead;
        r.aheadRest[c] = g.ahead;
        r.ahead2Fire[c] = kVectorForms.form[fire].ahead2;
        r.ahead2Rest[c] = kVectorForms.form[rest].ahead2;
        fire_at[level * 2 + odd][c] = Offset(fire);
        rest_at[level * 2 + odd][c] = Offset(rest);
      }
      r.bound[3] = kNever;
    }
  }
  // The packed rows' gain: per lane the largest weight of any pattern form a
  // record uses (the entry passed on is bounded apart), summed.
  bool used[kFormCount] = {};
  used[kFormDrop] = true;
  TwoBitRecord& white = t->record[kTwoBitWhite];
  std::memset(&white, 0, sizeof white);
  for (int c = 0; c < 4; ++c) white.bound[c] = kNever;
  for (int c = 0; c < 3; ++c) fire_at[kTwoBitWhite][c] = rest_at[kTwoBitWhite][c] = kDropOffset;
  for (int odd = 0; odd < 2; ++odd) {
    t->record[kTwoBitForced + odd] = t->record[odd];
    for (int c = 0; c < 3; ++c) {
      fire_at[kTwoBitForced + odd][c] = fire_at[odd][c];
      rest_at[kTwoBitForced + odd][c] = rest_at[odd][c];
    }
  }
  for (int k = 0; k < 515; ++k) {
    const uint16_t* fire = fire_at[k];
    const uint16_t* rest = rest_at[k];
    for (int c = 0; c < 3; ++c) {
      used[fire[c] / sizeof(VectorForm)] = true;
      used[rest[c] / sizeof(VectorForm)] = true;
    }
    for (uint32_t bits = 0; bits < 8; ++bits) {
      const uint64_t f3 = bits & 1 ? fire[0] : rest[0];
      const uint64_t f2 = bits & 1 ? kPassOnOffset : (bits & 2 ? fire[1] : rest[1]);
      const uint64_t f1 = bits & 3 ? kPassOnOffset : (bits & 4 ? fire[2] : rest[2]);
      t->formsBy[k][bits] = f3 | f2 << 16 | f1 << 32;
    }
  }
#ifdef MORDAVIN_TWO_BIT_VECTOR
  // Each record's bounds with each jitter value added in the channels that
  // take it; those that never pass stay so.
  for (int k = 0; k < 515; ++k) {
    for (int q = 0; q < 4; ++q) {
      for (int c = 0; c < 4; ++c) {
        const int32_t b = t->record[k].bound[c];
        const bool jittered = (kJitterLanes >> c & 1) != 0 && q < jitter.count && b != kNever;
        t->bounds[k][q][c] = jittered ? b + jitter.value[q] : b;
      }
    }
  }
#endif
  int32_t gain = 0;
  for (int i = 0; i < 16; ++i) {
    int32_t next = 0, cur = 0;
    for (int f = 0; f < kFormCount; ++f) {
      if (!used[f] || f == kFormPassOn) continue;
      next = std::max(next, std::abs(kVectorForms.form[f].next[i]));
      cur = std::max(cur, std::abs(kVectorForms.form[f].cur[i]));
    }
    gain += next + cur;
  }
  t->packedGain = gain;
  return true;
}

const TwoBitFastTables* CachedTwoBitFastTables(HalftoneObject& h) {
  if (!TwoBitVectorAvailable()) return nullptr;
  TwoBitTableCache& cache = h.twoBitTables;
  TwoBitTableKey now;
  std::memcpy(now.threshold, h.levels->threshold, sizeof now.threshold);
  std::memcpy(now.dotCodes, h.levels->dotCodes, sizeof now.dotCodes);
  std::memcpy(now.spreadChoice, h.spreadChoice, sizeof now.spreadChoice);
  if (!cache.built || std::memcmp(&now, &cache.key, sizeof now) != 0) {
    cache.key = now;
    cache.usable = BuildTwoBitFastTables(h, &cache.tables);
    cache.built = true;
  }
  return cache.usable ? &cache.tables : nullptr;
}

#ifdef MORDAVIN_TWO_BIT_VECTOR
namespace {

// The packed form where the rows' entries stay within its bounds; where they
// may not, the rows as the call found them back and the plain form.
// Entries outside what the call reads (before x0 - 14, from end + 19 on)
// it only clears.
template <int Per>
void RunPair(HalftoneObject& h, const TwoBitFastTables& t, const uint8_t* const in[2], uint8_t* const out[2],
             int phase, int width, int x0, int line) {
  if (TwoBitSharedAvailable()) {
    const SavedRows saved(h, x0, x0 + width);
    const auto last_line = h.lastLine;
    const auto last_end = h.lastEnd;
    if (SharedPair<Per>(h, t, in[0], in[1], out[0], out[1], phase, width, x0, line)) return;
    saved.Restore();
    h.lastLine = last_line;
    h.lastEnd = last_end;
    shared_redone.fetch_add(1, std::memory_order_relaxed);
    VectorPair<Per, VectorChannel>(h, t, in[0], in[1], out[0], out[1], phase, width, x0, line);
    return;
  }
  if (packed_wanted.load(std::memory_order_relaxed)) {
    const SavedRows saved(h, x0, x0 + width);
    const auto last_line = h.lastLine;
    const auto last_end = h.lastEnd;
    const Seen seen =
        VectorPair<Per, PackedChannel>(h, t, in[0], in[1], out[0], out[1], phase, width, x0, line);
    last_packed = {saved.most(), seen.tested, seen.half};
    if (PackedFits(saved.most(), seen.tested, seen.half, t.packedGain)) return;
    saved.Restore();
    h.lastLine = last_line;
    h.lastEnd = last_end;
    packed_redone.fetch_add(1, std::memory_order_relaxed);
  }
  VectorPair<Per, VectorChannel>(h, t, in[0], in[1], out[0], out[1], phase, width, x0, line);
}

// One line the same way; a call reaching past the rows' ends (into their
// margins) keeps the plain form.
template <int Per>
void RunOne(HalftoneObject& h, const TwoBitFastTables& t, const uint8_t* in, uint8_t* out, int phase, int width,
            int x0, int line) {
  if (packed_wanted.load(std::memory_order_relaxed) && x0 >= 0 && x0 + width <= h.setup.maxWidth) {
    const SavedRows saved(h, x0, x0 + width);
    const Seen seen = VectorLine<Per, PackedChannel>(h, t, in, out, phase, width, x0, line);
    last_packed = {saved.most(), seen.tested, seen.half};
    if (PackedFits(saved.most(), seen.tested, seen.half, t.packedGain)) return;
    saved.Restore();
    packed_redone.fetch_add(1, std::memory_order_relaxed);
  }
  VectorLine<Per, VectorChannel>(h, t, in, out, phase, width, x0, line);
}

}  // namespace
#endif

void TwoBitFastLine(HalftoneObject& h, const TwoBitFastTables& t, bool paired, const uint8_t* in, uint8_t* out,
                    int phase, int width, int x0, int line) {
  if (width <= 0) return;
#ifdef MORDAVIN_TWO_BIT_VECTOR
  if (paired) {
    RunOne<0>(h, t, in, out, phase, width, x0, line);
  } else if (h.setup.replication == 1) {
    RunOne<2>(h, t, in, out, phase, width, x0, line);
  } else {
    RunOne<1>(h, t, in, out, phase, width, x0, line);
  }
#else
  (void)h, (void)t, (void)paired, (void)in, (void)out, (void)phase, (void)x0, (void)line;
#endif
}

bool TwoBitFastPair(HalftoneObject& h, const TwoBitFastTables& t, bool paired, const uint8_t* const in[2],
                    uint8_t* const out[2], int phase, int width, int x0, int line) {
#ifdef MORDAVIN_TWO_BIT_VECTOR
  // A line shorter than the lag gains nothing; the row keeper's part between
  // the lines is done here for a call within the rows.
  if (!pair_wanted.load(std::memory_order_relaxed)) return false;
  if (width <= kTwoBitPairMinWidth || x0 < 0 || x0 + width > h.setup.maxWidth) return false;
  static_assert(kTwoBitPairMinWidth >= kLag);
  if (paired) {
    RunPair<0>(h, t, in, out, phase, width, x0, line);
  } else if (h.setup.replication == 1) {
    RunPair<2>(h, t, in, out, phase, width, x0, line);
  } else {
    RunPair<1>(h, t, in, out, phase, width, x0, line);
  }
  return true;
#else
  (void)h, (void)t, (void)paired, (void)in, (void)out, (void)phase, (void)width, (void)x0, (void)line;
  return false;
#endif
}

}  // namespace mordavin
