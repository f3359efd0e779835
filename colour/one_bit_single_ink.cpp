#include "one_bit_single_ink.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "dot_writer.h"
#include "diffusion_grid.h"
#include "error_diffusion.h"
#include "processor_forms.h"
#include "spread_patterns.h"

#ifdef MORDAVIN_VECTOR_FORMS
#define MORDAVIN_SINGLE_INK_LANES 1
#include <immintrin.h>
#endif

namespace mordavin {
namespace {

constexpr int kForms = 2 * kSpreadPatternCount;

// Form `form` into the window's weights; false where it reaches past
// -16..+16 or has a half share at the current line's +1.
bool FormWeights(int form, int32_t w[80], uint64_t* halves, int32_t* right, int32_t* right_half, int32_t* ahead) {
  std::fill(w, w + 80, 0);
  *halves = 0;
  *right = *right_half = *ahead = 0;
  if (form >= kForms) return false;
  const CompiledSpread& s = kCompiledSpreads[form / 2][form % 2];
  for (int i = 0; i < s.count; ++i) {
    const int o = s.offset[i];
    if (o < -16 || o > 16) return false;
    if (o == 1) {
      *ahead += s.weight[i];
    } else {
      w[32 + o] += s.weight[i];
    }
  }
  for (int i = 0; i < s.halfCount; ++i) {
    const int o = s.halfOffset[i];
    if (o < -16 || o > 16 || o == 1) return false;
    *halves |= uint64_t{1} << (32 + o);
  }
  w[32] = s.here;
  if (s.hereHalf) *halves |= uint64_t{1} << 32;
  *right = s.right;
  *right_half = s.rightHalf ? 1 : 0;
  return true;
}

}  // namespace

void BuildSingleInkLaneTable(const HalftoneObject& h, SingleInkLaneTable* t) {
  int32_t ahead[52] = {};
  for (int f = 0; f < 52; ++f) {
    t->fits[f] = FormWeights(f, t->weights[f], &t->halves[f], &t->right[f], &t->rightHalf[f], &ahead[f]);
    // A form that does not fit is applied whole to the row.
    if (!t->fits[f]) ahead[f] = 0;
  }
  for (int level = 0; level < 256; ++level) {
    SingleInkLaneTable::Level& l = t->level[level];
    l.threshold = h.levels->threshold[level];
    l.density = h.levels->density[level];
    for (int odd = 0; odd < 2; ++odd) {
      l.form[odd][1] = h.spreadChoice[0][level][odd];
      l.form[odd][0] = h.spreadChoice[1][level][odd];
      for (int dot = 0; dot < 2; ++dot) l.ahead[odd][dot] = ahead[std::min<int>(l.form[odd][dot], 51)];
    }
  }
}

namespace {
bool lanes_wanted = true;
}  // namespace

void UseSingleInkLanes(bool on) { lanes_wanted = on; }

#ifndef MORDAVIN_SINGLE_INK_LANES

bool SingleInkLanesSupported() { return false; }

void LaneSingleInkLine(HalftoneObject&, const SingleInkLaneTable&, const uint8_t*, uint8_t*, int, int, int, int) {}

#else

bool SingleInkLanesSupported() {
  static const bool have = cpu_forms::Takes(kSingleInkWindowForm);
  return have && lanes_wanted;
}

namespace {

#define LANES __attribute__((target("avx512f")))

constexpr int kLaneStretch = 512;  // a multiple of the block

inline int32_t Pick(int32_t mask, int32_t a, int32_t b) { return b ^ ((a ^ b) & mask); }

// The window: a[0] entries X - 16 .. X - 1 (the next line's), a[1] X .. X +
// 15, a[2] X + 16 .. X + 31 (the current line's ahead of the position, the
// next line's behind it). Entries at `limit` and past it are neither read
// nor written.
struct Window {
  __m512i a0, a1, a2;
};

LANES inline __mmask16 Below(int at, int limit) {
  const int n = std::clamp(limit - at, 0, 16);
  return static_cast<__mmask16>((1u << n) - 1);
}

LANES inline void Load(Window& w, const int32_t* row, int x, int limit) {
  w.a0 = _mm512_maskz_loadu_epi32(Below(x - 16, limit), row + x - 16);
  w.a1 = _mm512_maskz_loadu_epi32(Below(x, limit), row + x);
  w.a2 = _mm512_maskz_loadu_epi32(Below(x + 16, limit), row + x + 16);
}

LANES inline void Store(const Window& w, int32_t* row, int x, int limit) {
  _mm512_mask_storeu_epi32(row + x - 16, Below(x - 16, limit), w.a0);
  _mm512_mask_storeu_epi32(row + x, Below(x, limit), w.a1);
  _mm512_mask_storeu_epi32(row + x + 16, Below(x + 16, limit), w.a2);
}

LANES inline int32_t Lane(__m512i v, int lane) {
  return _mm512_cvtsi512_si32(_mm512_maskz_permutexvar_epi32(0xFFFF, _mm512_set1_epi32(lane), v));
}

// The state that runs from position to position.
struct Chain {
  int32_t base;     // the entry of the position, without the +1 share of the one before
  int32_t pending;  // that share
  int32_t carry;
  uint32_t dots;
};

// A pattern past the window goes to the row whole, its +1 share with it;
// returns the next position's entry. Kept out of line so that the window
// stays in registers elsewhere.
LANES __attribute__((noinline, cold)) int32_t PastTheWindow(Window& w, int32_t& carry, uint8_t f, int32_t e,
                                                             int32_t* row, int X, int p, int limit) {
  Store(w, row, X, limit);
  SpreadBy(f, row, X + p, e, carry);
  Load(w, row, X, limit);
  return p < 15 ? Lane(w.a1, p + 1) : Lane(w.a2, 0);
}

// Position X + p of the block (q its stretch word).
LANES __attribute__((always_inline)) inline void Step(Window& w, Chain& s, const SingleInkLaneTable& t,
                                                      int32_t* row, int X, int p, int32_t q, int limit) {
  // The next position's entry before this one's shares: it waits for no
  // decision of this position.
  int32_t next = p < 15 ? Lane(w.a1, p + 1) : Lane(w.a2, 0);
  const int32_t level = q & 255, c = q >> 8;
  if (level == 0) {
    w.a1 = _mm512_mask_mov_epi32(w.a1, static_cast<__mmask16>(1u << p), _mm512_setzero_si512());
    s.carry = 0;
    s.pending = 0;
    s.dots <<= 1;
    s.base = next;
    return;
  }
  const int odd = c & 1;
  const SingleInkLaneTable::Level& l = t.level[level];
  const int32_t value = level + ((s.base + s.pending) >> 5);
  const int32_t e_dot = value - l.density;
  const int32_t next_dot = l.ahead[odd][1] * e_dot, next_none = l.ahead[odd][0] * value;
  const int32_t dot = value >= l.threshold + (c >> 1);
  const int32_t m = -dot;
  const int32_t e = Pick(m, e_dot, value);
  s.pending = Pick(m, next_dot, next_none);
  const uint8_t f = l.form[odd][dot];
  s.dots = (s.dots << 1) | static_cast<uint32_t>(dot);
  if (t.fits[f]) [[likely]] {
    const int32_t* wf = t.weights[f];
    const __m512i eb = _mm512_set1_epi32(e);
    w.a1 = _mm512_mask_mov_epi32(w.a1, static_cast<__mmask16>(1u << p), _mm512_set1_epi32(s.carry));
    w.a0 = _mm512_add_epi32(w.a0, _mm512_mullo_epi32(_mm512_loadu_si512(wf + 16 - p), eb));
    w.a1 = _mm512_add_epi32(w.a1, _mm512_mullo_epi32(_mm512_loadu_si512(wf + 32 - p), eb));
    w.a2 = _mm512_add_epi32(w.a2, _mm512_mullo_epi32(_mm512_loadu_si512(wf + 48 - p), eb));
    if (const uint64_t hm = t.halves[f]; hm != 0) {
      const __m512i hb = _mm512_set1_epi32(e >> 1);
      w.a0 = _mm512_mask_add_epi32(w.a0, static_cast<__mmask16>(hm >> (16 - p)), w.a0, hb);
      w.a1 = _mm512_mask_add_epi32(w.a1, static_cast<__mmask16>(hm >> (32 - p)), w.a1, hb);
      w.a2 = _mm512_mask_add_epi32(w.a2, static_cast<__mmask16>(hm >> (48 - p)), w.a2, hb);
    }
    s.carry = t.right[f] * e + t.rightHalf[f] * (e >> 1);
  } else {
    // Copies, so that the window's own address never escapes.
    Window held = w;
    int32_t carry = s.carry;
    next = PastTheWindow(held, carry, f, e, row, X, p, limit);
    w = held;
    s.carry = carry;
    s.pending = 0;
  }
  s.base = next;
}

template <int... P>
LANES __attribute__((always_inline)) inline void FullBlock(Window& w, Chain& s, const SingleInkLaneTable& t,
                                                           int32_t* row, int X, const int32_t* q, int limit,
                                                           std::integer_sequence<int, P...>) {
  (Step(w, s, t, row, X, P, q[P], limit), ...);
}

}  // namespace

LANES void LaneSingleInkLine(HalftoneObject& h, const SingleInkLaneTable& t, const uint8_t* in, uint8_t* out,
                             int phase, int width, int x0, int line) {
  int32_t* const row = h.rows + kRowMargin;
  const int end = x0 + width;
  // The window never reaches past the patterns' reach beyond the line's end.
  const int limit = end + 16;
  const uint16_t* mrow = MatrixRow(h, line);
  int32_t column[256];
  for (int i = 0; i < h.matrixWidth; ++i) column[i] = Jitter(mrow[i]) * 2 + (mrow[i] & 1);
  const int32_t mask = h.matrixWidth - 1;
  const uint8_t* curve = h.diagonalCurve;
  const int step = h.setup.replication + 1;
  DotBits dots(out, phase);
  int32_t stretch[kLaneStretch];
  int left = step;
  Window w{};
  Load(w, row, x0, limit);
  Chain s{row[x0], 0, 0, 0};
  int X = x0;
  for (int from = x0; from < end; from += kLaneStretch) {
    const int n = std::min(kLaneStretch, end - from);
    for (int i = 0; i < n; ++i) {
      stretch[i] = column[(from + i) & mask] * 256 + curve[*in];
      if (--left == 0) {
        ++in;
        left = step;
      }
    }
    for (int i = 0; i < n; i += 16) {
      const int count = std::min(16, n - i);
      s.dots = 0;
      if (count == 16) {
        FullBlock(w, s, t, row, X, stretch + i, limit, std::make_integer_sequence<int, 16>{});
        dots.Put8(s.dots >> 8);
        dots.Put8(s.dots & 0xFF);
      } else {
        for (int p = 0; p < count; ++p) Step(w, s, t, row, X, p, stretch[i + p], limit);
        for (int p = count - 1; p >= 0; --p) dots.Put((s.dots >> p) & 1u);
      }
      if (X + 16 < end) {
        // The block's first vector is final: no later position reaches it.
        _mm512_mask_storeu_epi32(row + X - 16, Below(X - 16, limit), w.a0);
        w.a0 = w.a1;
        w.a1 = w.a2;
        X += 16;
        w.a2 = _mm512_maskz_loadu_epi32(Below(X + 16, limit), row + X + 16);
      }
    }
  }
  Store(w, row, X, limit);
  // The last position's +1 share, which no position took in.
  row[end] += s.pending;
  dots.Finish(width > 0);
}

#endif

}  // namespace mordavin
