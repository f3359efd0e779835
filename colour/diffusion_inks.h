// What the error-diffusion engines share: the jitter, the dot and plane
// writers, and the two ways a pattern form is applied to an ink's row:
// straight to the row (the reference, RowInk) or through a window of
// entries in registers (the scalar fast forms, WindowInk).
// Part of error_diffusion.cpp: included there once, inside its translation unit.
#pragma once

#include <array>
#include <cstdint>

#include "dot_writer.h"
#include "error_diffusion.h"
#include "diffusion_grid.h"
#include "spread_patterns.h"

namespace mordavin {
namespace {


struct JitterTable {
  int32_t v[256];
  JitterTable() {
    for (int i = 0; i < 256; ++i) v[i] = i <= 7 ? 24 : (i <= 128 ? 20 : (i <= 247 ? -20 : -24));
  }
};
const JitterTable kJitter;

// Dots or two-bit codes into output bytes, most significant first, from the
// bit phase of the first byte; the positions before the phase keep what they
// hold and a partly filled last byte ends in zeros.
template <int Bits>
class DotWriter {
 public:
  DotWriter() = default;
  DotWriter(uint8_t* out, int phase) : out_(out), pos_(phase) {
    acc_ = phase ? static_cast<uint32_t>(out[0] >> (8 - phase * Bits)) : 0;
  }
  void Put(uint32_t code) {
    acc_ = (acc_ << Bits) | code;
    written_ = true;
    if (++pos_ == 8 / Bits) {
      *out_++ = static_cast<uint8_t>(acc_);
      acc_ = 0;
      pos_ = 0;
    }
  }
  void Finish() {
    if (written_ && pos_ > 0) *out_ = static_cast<uint8_t>(acc_ << (8 - pos_ * Bits));
  }

 private:
  uint8_t* out_ = nullptr;
  uint32_t acc_ = 0;
  int pos_ = 0;
  bool written_ = false;
};

// One dot per plane and position into several planes at once; the planes
// share the position.
template <int Planes>
class PlaneWriter {
 public:
  PlaneWriter(uint8_t* const out[Planes], int phase) : pos_(phase) {
    for (int p = 0; p < Planes; ++p) {
      out_[p] = out[p];
      acc_[p] = phase ? static_cast<uint32_t>(out[p][0] >> (8 - phase)) : 0;
    }
  }
  void Put(int plane, uint32_t dot) { acc_[plane] = (acc_[plane] << 1) | dot; }
  void Next() {
    written_ = true;
    if (++pos_ == 8) {
      for (int p = 0; p < Planes; ++p) {
        *out_[p]++ = static_cast<uint8_t>(acc_[p]);
        acc_[p] = 0;
      }
      pos_ = 0;
    }
  }
  void Finish() {
    if (!written_ || pos_ == 0) return;
    for (int p = 0; p < Planes; ++p) *out_[p] = static_cast<uint8_t>(acc_[p] << (8 - pos_));
  }

 private:
  uint8_t* out_[Planes];
  uint32_t acc_[Planes];
  int pos_;
  bool written_ = false;
};


int32_t* Row(HalftoneObject& h, int k) { return h.rows + static_cast<size_t>(k) * h.rowLength + kRowMargin; }

// One ink's error row as the kernels see it: at each position Incoming, then
// Reset or Spread, and Flush at the end of the call.
//
// RowInk is the reference: every share goes straight to the row.
struct RowInk {
  int32_t* row;
  int32_t carry = 0;

  void Begin(int) {}
  int32_t Incoming(int x) const { return row[x]; }
  // The entry at x is set and nothing travels on.
  void Reset(int x, int32_t value) {
    row[x] = value;
    carry = 0;
  }
  void Spread(uint8_t form, int x, int32_t e, int32_t) { SpreadBy(form, row, x, e, carry); }
  void Spread(uint8_t form, int x, int32_t e) { SpreadBy(form, row, x, e, carry); }
  void Flush(int) {}
};

// The dense forms' weights by offset -4..+5 (the +1 share at offset 1) and
// the next line's +1 weight, as WindowInk applies them.
struct WindowSpread {
  int32_t w[10];  // offsets -4..+5
  int32_t right;
  bool dense;
};

inline constexpr auto kWindowSpreads = [] {
  std::array<WindowSpread, kDenseSpreads.size()> t{};
  for (size_t f = 0; f < t.size(); ++f) {
    const DenseSpread& d = kDenseSpreads[f];
    for (int k = 0; k < 10; ++k) t[f].w[k] = d.w[k];
    t[f].w[5] = d.ahead;
    t[f].right = d.right;
    t[f].dense = d.dense;
  }
  return t;
}();

// Whether form `form` reaches no further than Behind to the left and Ahead
// to the right.
template <int Behind, int Ahead>
constexpr bool FitsWindow(size_t form) {
  const WindowSpread& s = kWindowSpreads[form];
  if (!s.dense) return false;
  for (int k = -4; k <= 5; ++k) {
    if ((k < -Behind || k > Ahead) && s.w[k + 4] != 0) return false;
  }
  return true;
}

template <int Behind, int Ahead>
inline constexpr auto kFitsWindow = [] {
  std::array<bool, kWindowSpreads.size()> t{};
  for (size_t f = 0; f < t.size(); ++f) t[f] = FitsWindow<Behind, Ahead>(f);
  return t;
}();

// Calls f(std::integral_constant<int, I>{}) for I = 0 .. N - 1, unrolled in
// the source so that the window's arrays are indexed by constants only and
// stay in registers.
template <int N, typename F>
inline void Unroll(F&& f) {
  [&]<int... I>(std::integer_sequence<int, I...>) { (f(std::integral_constant<int, I>{}), ...); }(
      std::make_integer_sequence<int, N>{});
}

// The whole of form `form` applied to the row, kept out of line: the kernels
// need it only for the patterns that reach past their window.
[[gnu::noinline]] int32_t SpreadOnRow(uint8_t form, int32_t* row, int32_t x, int32_t e, int32_t carry) {
  SpreadBy(form, row, x, e, carry);
  return carry;
}

// WindowInk gives the same rows as RowInk but keeps the entries near the
// position in registers: the current line's entries x .. x + Ahead, which
// the positions before x have added to, and the next line's entries x - 1
// .. x - Behind, which later positions still add to, with the carry. Each
// position reads the one entry that enters the window and writes the one
// that leaves it, instead of a read and a write per tap, and no entry waits
// on a store to be read back. Callers step x by one: every position calls
// Reset or Spread once. A pattern that reaches past the window (the light
// levels', whose dots are few) writes the window back, goes to the row as in
// the reference, and reads the window again.
template <int Behind, int Ahead>
struct WindowInk {
  int32_t* __restrict row;
  int32_t carry = 0;
  int32_t cur[Ahead + 1] = {};     // cur[k]: entry x + k
  int32_t next[Behind + 1] = {};   // next[k]: entry x - k; next[0] unused

  void Begin(int x) {
    Unroll<Ahead + 1>([&](auto k) { cur[k] = row[x + k]; });
    Unroll<Behind>([&](auto k) { next[k + 1] = row[x - k - 1]; });
  }
  int32_t Incoming(int) const { return cur[0]; }
  // The entry at x is set and nothing travels on.
  void Reset(int x, int32_t value) {
    row[x - Behind] = next[Behind];
    Unroll<Behind - 1>([&](auto i) { next[Behind - i] = next[Behind - i - 1]; });
    next[1] = value;
    carry = 0;
    Unroll<Ahead>([&](auto k) { cur[k] = cur[k + 1]; });
    cur[Ahead] = row[x + Ahead + 1];
  }
  // Error e spread by pattern form `form`; `ahead` is the share for x + 1,
  // kDenseSpreads[form].ahead x e, worked out by the caller beside the
  // decision so that it does not wait for it.
  void Spread(uint8_t form, int x, int32_t e, int32_t ahead) {
    if (!kFitsWindow<Behind, Ahead>[form]) [[unlikely]] {
      Flush(x);
      carry = SpreadOnRow(form, row, x, e, carry);
      Begin(x + 1);
      return;
    }
    const int32_t* w = kWindowSpreads[form].w + 4;  // w[k]: offset k
    row[x - Behind] = next[Behind] + w[-Behind] * e;
    Unroll<Behind - 1>([&](auto i) {
      constexpr int k = Behind - i;
      next[k] = next[k - 1] + w[1 - k] * e;
    });
    next[1] = carry + w[0] * e;
    carry = kWindowSpreads[form].right * e;
    cur[0] = cur[1] + ahead;
    Unroll<Ahead - 1>([&](auto i) {
      constexpr int k = i + 1;
      cur[k] = cur[k + 1] + w[k + 1] * e;
    });
    cur[Ahead] = row[x + Ahead + 1];
  }
  void Spread(uint8_t form, int x, int32_t e) { Spread(form, x, e, kWindowSpreads[form].w[5] * e); }
  void Flush(int end) {
    Unroll<Behind>([&](auto k) { row[end - k - 1] = next[k + 1]; });
    Unroll<Ahead + 1>([&](auto k) { row[end + k] = cur[k]; });
  }
};

}  // namespace
}  // namespace mordavin
