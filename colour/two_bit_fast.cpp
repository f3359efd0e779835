#include "two_bit_fast.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "error_diffusion.h"
#include "spread_patterns.h"

// The vector kernel is built for x86-64 outside Windows: GCC on Windows does
// not keep its stack aligned for 64-byte spills.
#if defined(__x86_64__) && !defined(_WIN32)
#define MORDAVIN_TWO_BIT_VECTOR 1
#include <immintrin.h>
#endif

namespace mordavin {
namespace {

// One pattern form as the vector kernel applies it at position x: the next
// line's shares for x - 14 .. x + 1 (x: the entry under the dot, x + 1: the
// carry), the current line's for x + 2 .. x + 17, and the current line's +1
// share, which stays in a scalar register so that the next position's
// incoming error does not wait on a vector lane.
struct alignas(64) VectorForm {
  int32_t next[16];
  int32_t cur[16];
  int32_t ahead;
  int32_t pad[15];
};
static_assert(sizeof(VectorForm) == 192);

constexpr int kFormCount = 2 * kSpreadPatternCount + 2;
constexpr int kNextReach = 14;  // next-line offsets -14 .. +1
constexpr int kCurFirst = 2;    // current-line offsets 2 .. 17 in the register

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

constexpr uint16_t Offset(uint8_t form) { return static_cast<uint16_t>(form * sizeof(VectorForm)); }
constexpr uint16_t kPassOnOffset = Offset(kFormPassOn);
constexpr uint16_t kDropOffset = Offset(kFormDrop);

inline int32_t Pick(int32_t mask, int32_t a, int32_t b) { return b ^ ((a ^ b) & mask); }

const uint16_t* MatrixRow(const HalftoneObject& h, int32_t line) {
  int32_t r = line % h.matrixHeight;
  if (r < 0) r += h.matrixHeight;
  return h.matrix + static_cast<size_t>(r) * h.matrixWidth;
}

int32_t* Row(HalftoneObject& h, int k) { return h.rows + static_cast<size_t>(k) * h.rowLength + kRowMargin; }

// One position as the decision loop takes it, worked out beforehand from the
// input and the matrix alone: its record's byte offset and its jitter.
struct Slot {
  uint32_t record;
  int32_t jitter;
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

#ifdef MORDAVIN_TWO_BIT_VECTOR

// One channel's error row around position x: `in` the entry of x (all its
// shares in), `ahead` that of x + 1 (the shares of the positions before x;
// the caller adds x's own share and sets `in`),
// `cur` x + 2 .. x + 17 as `ahead`, `next` the next line's x - 14 .. x + 1 so
// far. Each position adds its shares, writes the next line's x - 14, which
// no later position reaches, and moves on by one.
struct VectorChannel {
  __m512i next, cur;
  int32_t in, ahead;
};

__attribute__((target("avx512f"), always_inline)) inline void Begin(VectorChannel& c, const int32_t* row) {
  c.in = row[0];
  c.ahead = row[1];
  c.cur = _mm512_loadu_si512(row + kCurFirst);
  // The entries from x0 on are the current line's: the next line's start at 0.
  c.next = _mm512_maskz_loadu_epi32(0x3FFF, row - kNextReach);
}

// `at`: the row's entry of x.
__attribute__((target("avx512f"), always_inline)) inline void Step(VectorChannel& c, const char* forms,
                                                                     uint32_t offset, int32_t e, int32_t* at) {
  const VectorForm& f = *reinterpret_cast<const VectorForm*>(forms + offset);
  const __m512i ev = _mm512_set1_epi32(e);
  const __m512i next = _mm512_add_epi32(c.next, _mm512_mullo_epi32(ev, _mm512_load_si512(f.next)));
  const __m512i cur = _mm512_add_epi32(c.cur, _mm512_mullo_epi32(ev, _mm512_load_si512(f.cur)));
  c.ahead = _mm_cvtsi128_si32(_mm512_castsi512_si128(cur));
  at[-kNextReach] = _mm_cvtsi128_si32(_mm512_castsi512_si128(next));
  c.next = _mm512_maskz_alignr_epi32(0x7FFF, next, next, 1);
  c.cur = _mm512_mask_alignr_epi32(_mm512_set1_epi32(at[kCurFirst + 16]), 0x7FFF, cur, cur, 1);
}

// After the last position x = end - 1 (`at` the entry of end): the next
// line's entries before end and the current line's from end on. The carry
// past the end is dropped.
__attribute__((target("avx512f"), always_inline)) inline void Flush(VectorChannel& c, int32_t* at) {
  _mm512_mask_storeu_epi32(at - kNextReach, 0x3FFF, c.next);
  at[0] = c.in;
  at[1] = c.ahead;
  _mm512_storeu_si512(at + kCurFirst, c.cur);
}

__attribute__((target("avx512f"))) void VectorLine(HalftoneObject& h, const TwoBitFastTables& t, bool paired,
                                                   const uint8_t* in, uint8_t* out, int phase, int width, int x0,
                                                   int line) {
  int32_t* const row = Row(h, 0);
  const ptrdiff_t stride = h.rowLength;
  VectorChannel c3, c2, c1;
  Begin(c3, row + x0);
  Begin(c2, row + stride + x0);
  Begin(c1, row + 2 * stride + x0);
  const uint16_t* mrow = MatrixRow(h, line);
  const int32_t mask = h.matrixWidth - 1;
  const uint16_t* curve = h.spreadCurve;
  const int32_t spread = curve[0];
  // Per column: where its input bytes start in the spread curve, its parity
  // and its jitter.
  int32_t curve_at[256], odd_of[256], jitter_of[256];
  for (int i = 0; i < h.matrixWidth; ++i) {
    curve_at[i] = mrow[(i + 24) & mask] % spread + 1;
    odd_of[i] = mrow[i] & 1;
    jitter_of[i] = Jitter(mrow[i] & 0xFE);
  }
  const int step = h.setup.replication == 1 ? 2 : 1;
  int left = step;
  const char* forms = reinterpret_cast<const char*>(kVectorForms.form);
  const char* records = reinterpret_cast<const char*>(t.record);
  constexpr uint32_t kSize = sizeof(TwoBitRecord);
  CodeWriter writer(out, phase);
  Slot slot[kStretch];
  uint8_t code_of[kStretch];
  for (int from = x0; from < x0 + width; from += kStretch) {
    const int n = std::min(kStretch, x0 + width - from);
    for (int i = 0; i < n; ++i) {
      const int ci = (from + i) & mask;
      int32_t byte;
      uint32_t forced = 0;
      if (paired) {
        const uint8_t a = in[0], b = in[1];
        in += 2;
        byte = std::min(a, b);
        forced = (a ^ b) == 255 ? 1 : 0;
      } else {
        byte = *in;
        if (--left == 0) {
          ++in;
          left = step;
        }
      }
      const uint32_t level = curve[curve_at[ci] + byte];
      uint32_t index = level * 2 + static_cast<uint32_t>(odd_of[ci]);
      if (forced && level == 0) index += kTwoBitForced;
      slot[i].record = (byte == 255 ? kTwoBitWhite : index) * kSize;
      slot[i].jitter = jitter_of[ci];
    }
    int32_t* at = row + from;
    for (int i = 0; i < n; ++i, ++at) {
      const TwoBitRecord& r = *reinterpret_cast<const TwoBitRecord*>(records + slot[i].record);
      const int32_t j = slot[i].jitter;
      const int32_t in3 = c3.in, in2 = c2.in, in1 = c1.in;
      const int32_t s3 = (in3 + 16) >> 5, s2 = (in2 + 16) >> 5, s1 = (in1 + 16) >> 5;
      // Which channel fires is noise to the branch predictor: masks.
      const int32_t m3 = -static_cast<int32_t>(s3 > r.limit[0]);
      const int32_t m2 = ~m3 & -static_cast<int32_t>(s2 > r.limit[1] + j);
      const int32_t m32 = m3 | m2;
      const int32_t m1 = ~m32 & -static_cast<int32_t>(s1 > r.limit[2] + j);
      const int32_t v3 = r.amount[0] + s3, v2 = r.amount[1] + s2, v1 = r.amount[2] + s1;
      const int32_t e3f = v3 - 255, e2f = v2 - 255, e1f = v1 - 255;
      const int32_t p2 = in2 >> 1, p1 = in1 >> 1;
      const int32_t e3 = Pick(m3, e3f, v3);
      const int32_t e2 = Pick(m3, p2, Pick(m2, e2f, v2));
      const int32_t e1 = Pick(m32, p1, Pick(m1, e1f, v1));
      // The next position's incoming errors, from candidates worked out
      // beside the decision.
      const int32_t next3 = c3.ahead + Pick(m3, r.aheadFire[0] * e3f, r.aheadRest[0] * v3);
      const int32_t next2 = c2.ahead + Pick(m3, p2, Pick(m2, r.aheadFire[1] * e2f, r.aheadRest[1] * v2));
      const int32_t next1 = c1.ahead + Pick(m32, p1, Pick(m1, r.aheadFire[2] * e1f, r.aheadRest[2] * v1));
      const int32_t f3 = Pick(m3, r.fire[0], r.rest[0]);
      const int32_t f2 = Pick(m3, kPassOnOffset, Pick(m2, r.fire[1], r.rest[1]));
      const int32_t f1 = Pick(m32, kPassOnOffset, Pick(m1, r.fire[2], r.rest[2]));
      const int32_t code = (m3 & 3) | (m2 & 2) | (m1 & 1);
      code_of[i] = static_cast<uint8_t>(Pick(r.forceOne, 1, code));
      Step(c3, forms, static_cast<uint32_t>(f3), e3, at);
      Step(c2, forms, static_cast<uint32_t>(f2), e2, at + stride);
      Step(c1, forms, static_cast<uint32_t>(f1), e1, at + 2 * stride);
      c3.in = next3;
      c2.in = next2;
      c1.in = next1;
    }
    writer.Put(code_of, n);
  }
  int32_t* end = row + x0 + width;
  Flush(c3, end);
  Flush(c2, end + stride);
  Flush(c1, end + 2 * stride);
  writer.Finish();
}

#endif

}  // namespace

bool TwoBitVectorAvailable() {
#ifdef MORDAVIN_TWO_BIT_VECTOR
  static const bool have = __builtin_cpu_supports("avx512f");
  return have;
#else
  return false;
#endif
}

bool BuildTwoBitFastTables(const HalftoneObject& h, TwoBitFastTables* t) {
  if (!TwoBitVectorAvailable()) return false;
  const int32_t* T = h.levels->threshold;
  for (int level = 0; level < 256; ++level) {
    for (int odd = 0; odd < 2; ++odd) {
      TwoBitRecord& r = t->record[level * 2 + odd];
      for (int c = 0; c < 3; ++c) {
        const int32_t a = h.levels->dotCodes[level][2 - c];
        const uint8_t fire = h.spreadChoice[0][a][odd], rest = h.spreadChoice[1 + c][a][odd];
        if (a > 255 || fire >= kFormCount || rest >= kFormCount || !kVectorForms.fits[fire] ||
            !kVectorForms.fits[rest]) {
          return false;
        }
        r.amount[c] = a;
        r.limit[c] = T[a] - a;
        r.fire[c] = Offset(fire);
        r.rest[c] = Offset(rest);
        r.aheadFire[c] = kVectorForms.form[fire].ahead;
        r.aheadRest[c] = kVectorForms.form[rest].ahead;
      }
      r.forceOne = 0;
    }
  }
  TwoBitRecord& white = t->record[kTwoBitWhite];
  for (int c = 0; c < 3; ++c) {
    white.amount[c] = 0;
    // Past any jitter and any entry's share: never fires.
    white.limit[c] = std::numeric_limits<int32_t>::max() / 2;
    white.fire[c] = white.rest[c] = kDropOffset;
    white.aheadFire[c] = white.aheadRest[c] = 0;
  }
  white.forceOne = 0;
  for (int odd = 0; odd < 2; ++odd) {
    t->record[kTwoBitForced + odd] = t->record[odd];
    t->record[kTwoBitForced + odd].forceOne = -1;
  }
  return true;
}

void TwoBitFastLine(HalftoneObject& h, const TwoBitFastTables& t, bool paired, const uint8_t* in, uint8_t* out,
                    int phase, int width, int x0, int line) {
  if (width <= 0) return;
#ifdef MORDAVIN_TWO_BIT_VECTOR
  VectorLine(h, t, paired, in, out, phase, width, x0, line);
#else
  (void)h, (void)t, (void)paired, (void)in, (void)out, (void)phase, (void)x0, (void)line;
#endif
}

}  // namespace mordavin
