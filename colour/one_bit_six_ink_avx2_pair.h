// The six-ink bi-level engine's 256-bit form: a call's two lines through
// one window. Part of one_bit_six_ink_avx2.cpp: included there once, inside
// its translation unit.
#pragma once

// ---- the two-line window in 16 bits ----
//
// Both lines' six inks in one register as 16-bit lanes: in each 128-bit half
// the first line's four inks (0-3, or 4-7) and then the second line's, so
// that one 16-bit product makes a tap's shares for both lines (the 32-bit
// window makes one line's). The second line runs 2R + 1 positions behind the
// first: there the entry leaving the first line's window (x - R, which no
// later position of the first line reaches) is the one entering the second
// line's (its x + R + 1), passed on in the register. The arithmetic wraps at
// 16 bits, so each value read (a decision's entry, an entry leaving, the
// window at the end) is right if it fits 16 bits: the run keeps the largest
// error and entering entry, and the caller redoes the stretch in 32 bits
// where an entry might have left 16 bits.

// The taps' weights by compact form as 16-bit words, the eight forms in
// each 128-bit half (for the byte shuffle), and per form all ones where it
// weighs a tap beyond kNear either way.
struct PairWeights {
  alignas(32) int16_t taps[16][16];
  alignas(32) int16_t far[16];
  int32_t reach;  // SixInkNarrowReach
};

constexpr int kNear = 2;

void MakePairWeights(const SixInkLaneTable& table, PairWeights* w) {
  for (int k = 0; k < 16; ++k) {
    for (int f = 0; f < 8; ++f) {
      // Taken modulo 2^16: the products are, and only fitting values are read.
      w->taps[k][f] = w->taps[k][8 + f] = static_cast<int16_t>(static_cast<uint32_t>(table.taps[k][f]) & 0xFFFF);
    }
  }
  for (int f = 0; f < 8; ++f) {
    bool far = false;
    for (int k = 0; k < 15; ++k) far = far || (k != 7 && std::abs(k - 7) > kNear && table.taps[k][f] != 0);
    w->far[f] = w->far[8 + f] = far ? -1 : 0;
  }
  w->reach = SixInkNarrowReach(table);
}

// Two 32-bit lane vectors (a line's inks) into the 16-bit layout (saturated:
// a value that does not fit fails the check all the same).
AVX2_INLINE inline __m256i Narrow(__m256i first, __m256i second) { return _mm256_packs_epi32(first, second); }
// The first or second line's eight inks back in 32-bit lanes.
AVX2_INLINE inline __m256i WideFirst(__m256i v) {
  return _mm256_cvtepi16_epi32(_mm256_castsi256_si128(_mm256_permute4x64_epi64(v, _MM_SHUFFLE(3, 1, 2, 0))));
}
AVX2_INLINE inline __m256i WideSecond(__m256i v) {
  return _mm256_cvtepi16_epi32(_mm256_extracti128_si256(_mm256_permute4x64_epi64(v, _MM_SHUFFLE(3, 1, 2, 0)), 1));
}
// The largest magnitude of each 32-bit lane (unsigned, so that none is lost).
AVX2_INLINE inline __m256i Most32(__m256i most, __m256i v) { return _mm256_max_epu32(most, _mm256_abs_epi32(v)); }

AVX2_INLINE inline uint32_t MaxLane32(__m256i v) {
  alignas(32) uint32_t e[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(e), v);
  uint32_t m = 0;
  for (uint32_t x : e) m = std::max(m, x);
  return m;
}

// Entries [from, to) of the six rows to zero, eight at a time (the stores
// themselves: a library call for each row's short stretch costs more than it
// clears).
AVX2 __attribute__((optimize("no-tree-loop-distribute-patterns"))) void ClearRows(int32_t* const rows[6], int from,
                                                                                 int to) {
  const __m256i zero = _mm256_setzero_si256();
  for (int k = 0; k < 6; ++k) {
    int32_t* const row = rows[k];
    int x = from;
    for (; x + 32 <= to; x += 32) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), zero);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x + 8), zero);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x + 16), zero);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x + 24), zero);
    }
    for (; x + 8 <= to; x += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), zero);
    // The last few: eight ending at `to` where the run has that many.
    if (x < to && to - from >= 8) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + to - 8), zero);
      x = to;
    }
    for (; x < to; ++x) row[x] = 0;
  }
}

// A white run's dot masks: none.
AVX2 __attribute__((optimize("no-tree-loop-distribute-patterns"))) void ClearDots(uint8_t* dots, int n) {
  int i = 0;
  for (; i + 32 <= n; i += 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dots + i), _mm256_setzero_si256());
  for (; i < n; ++i) dots[i] = 0;
}

// One line of a pair's positions [0, n) of a stretch: thresholds, lane
// words and white flags by position; the first line's entering entries in
// `ahead`, the second line's leaving ones into `behind`.
struct PairSide {
  const int32_t (*t)[8];
  const int32_t (*q)[8];
  const uint8_t* white;
  uint8_t* dots;
};

// RunWindow for two lines at once, the second 2R + 1 positions behind, with
// the entries in 16 bits; false where an entry might have left them (the
// windows and arrays then hold nothing to keep).
template <int R>
AVX2 __attribute__((noinline)) bool RunPair16(Window<R>& w1, Window<R>& w2, const PairWeights& pw, int n,
                                              const PairSide& a, const int32_t (*ahead)[8], const PairSide& b,
                                              int32_t (*behind)[8]) {
  // What entered from outside (the windows, the rows) must fit too.
  __m256i in_most = Most32(_mm256_setzero_si256(), w1.carry);
  in_most = Most32(in_most, w2.carry);
  __m256i cur[R + 1], next[R + 1];
  for (int j = 0; j <= R; ++j) {
    in_most = Most32(Most32(in_most, w1.cur[j]), w2.cur[j]);
    cur[j] = Narrow(w1.cur[j], w2.cur[j]);
  }
  next[0] = _mm256_setzero_si256();
  for (int j = 1; j <= R; ++j) {
    in_most = Most32(Most32(in_most, w1.next[j]), w2.next[j]);
    next[j] = Narrow(w1.next[j], w2.next[j]);
  }
  __m256i carry = Narrow(w1.carry, w2.carry);
  // The far entries by position (R > kNear): the current line's entry
  // x_i + m (m >= 3) at cf[i + m], the next line's x_i - m at nf[i - m + R].
  __m256i cf[R > kNear ? kStretch + R + 1 : 1], nf[R > kNear ? kStretch + R : 1];
  if constexpr (R > kNear) {
    for (int j = 3; j <= R; ++j) cf[j] = cur[j];
    for (int m = 3; m <= R; ++m) nf[R - m] = next[m];
  }
  __m256i e_most = _mm256_setzero_si256();
  const __m256i far_form = _mm256_load_si256(reinterpret_cast<const __m256i*>(pw.far));
  const __m256i round = _mm256_set1_epi16(16), byte = _mm256_set1_epi16(255);
  // Each 32-bit lane's low 16 bits (bytes 0-1) then high 16 bits (2-3):
  // four lanes' low words, then their high words, in each half.
  const __m256i halves = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5, 8, 9, 12, 13, 2,
                                          3, 6, 7, 10, 11, 14, 15);
  // A form f's word in the shuffles: bytes 2f and 2f + 1.
  const __m256i form_pair = _mm256_set1_epi16(0x0202), form_byte = _mm256_set1_epi16(0x0100);
  const __m256i seven = _mm256_set1_epi16(7);
  // The lanes the six inks fill (the unused two carry form 0 and no error).
  constexpr int kInkBytes = 0x0F0FFFFF;
  // Not white: all ones in a line's lanes, by the two lines' white flags.
  alignas(32) static constexpr int64_t kNotWhite[4][4] = {
      {-1, -1, -1, -1}, {0, -1, 0, -1}, {-1, 0, -1, 0}, {0, 0, 0, 0}};
  // (Kept in locals: the dots' stores could otherwise alias the sides.)
  const int32_t (*const __restrict t1)[8] = a.t;
  const int32_t (*const __restrict q1s)[8] = a.q;
  const uint8_t* const __restrict white1 = a.white;
  uint8_t* const __restrict dots1 = a.dots;
  const int32_t (*const __restrict t2)[8] = b.t;
  const int32_t (*const __restrict q2s)[8] = b.q;
  const uint8_t* const __restrict white2 = b.white;
  uint8_t* const __restrict dots2 = b.dots;
  for (int i = 0; i < n; ++i) {
    const __m256i nw = _mm256_load_si256(reinterpret_cast<const __m256i*>(kNotWhite[white1[i] | white2[i] << 1]));
    const __m256i q1 = _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(q1s[i])), halves);
    const __m256i q2 = _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(q2s[i])), halves);
    // The words' low halves (level, the two forms) and high halves (the two
    // +1 weights), both lines.
    const __m256i lo = _mm256_unpacklo_epi64(q1, q2), hi = _mm256_unpackhi_epi64(q1, q2);
    const __m256i threshold = Narrow(_mm256_load_si256(reinterpret_cast<const __m256i*>(t1[i])),
                                     _mm256_load_si256(reinterpret_cast<const __m256i*>(t2[i])));
    const __m256i value =
        _mm256_add_epi16(_mm256_and_si256(lo, byte), _mm256_srai_epi16(_mm256_add_epi16(cur[0], round), 5));
    const __m256i dot = _mm256_andnot_si256(_mm256_cmpgt_epi16(threshold, value), _mm256_set1_epi16(-1));
    const __m256i fired = _mm256_sub_epi16(value, byte);
    const __m256i e = _mm256_and_si256(nw, _mm256_blendv_epi8(value, fired, dot));
    e_most = _mm256_max_epu16(e_most, _mm256_abs_epi16(e));
    // The form with a dot from bits 8-10, without from bits 12-14; into
    // each lane's shuffle bytes.
    const __m256i form = _mm256_blendv_epi8(_mm256_srli_epi16(lo, 12),
                                            _mm256_and_si256(_mm256_srli_epi16(lo, 8), seven), dot);
    const __m256i pick = _mm256_add_epi16(_mm256_mullo_epi16(form, form_pair), form_byte);
    const __m256i a_dot = _mm256_and_si256(hi, byte), a_none = _mm256_srli_epi16(hi, 8);
    const __m256i step = _mm256_and_si256(
        nw, _mm256_blendv_epi8(_mm256_mullo_epi16(a_none, value), _mm256_mullo_epi16(a_dot, fired), dot));
    {
      // First line's dots in bits 0-7, the second's in bits 16-23.
      const __m256i d = _mm256_permute4x64_epi64(_mm256_and_si256(dot, nw), _MM_SHUFFLE(3, 1, 2, 0));
      const uint32_t m = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(d, d)));
      dots1[i] = static_cast<uint8_t>(m);
      dots2[i] = static_cast<uint8_t>(m >> 16);
    }
    const bool far = (_mm256_movemask_epi8(_mm256_shuffle_epi8(far_form, pick)) & kInkBytes) != 0;
#define share(k) \
  _mm256_mullo_epi16(_mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(pw.taps[k])), pick), e)
    __m256i out;
    if constexpr (R > kNear) {
      // The far entries in memory: a far position adds its shares there,
      // and a near one only moves one entry in and one out.
      if (far) {
#pragma GCC unroll 8
        for (int m = 3; m <= R; ++m) nf[i - m + R] = _mm256_add_epi16(nf[i - m + R], share(7 - m));
#pragma GCC unroll 8
        for (int m = 3; m <= R; ++m) cf[i + m] = _mm256_add_epi16(cf[i + m], share(7 + m));
      }
      out = nf[i];
      nf[i - 2 + R] = _mm256_add_epi16(next[2], share(5));
      next[2] = _mm256_add_epi16(next[1], share(6));
      next[1] = _mm256_and_si256(nw, _mm256_add_epi16(carry, share(7)));
      carry = share(15);
      cur[0] = _mm256_add_epi16(cur[1], step);
      cur[1] = _mm256_add_epi16(cur[2], share(9));
      cur[2] = cf[i + 3];
    } else {
      out = _mm256_add_epi16(next[R], share(7 - R));
#pragma GCC unroll 8
      for (int j = R; j >= 2; --j) next[j] = _mm256_add_epi16(next[j - 1], share(8 - j));
      next[1] = _mm256_and_si256(nw, _mm256_add_epi16(carry, share(7)));
      carry = share(15);
      cur[0] = _mm256_add_epi16(cur[1], step);
#pragma GCC unroll 8
      for (int j = 1; j < R; ++j) cur[j] = _mm256_add_epi16(cur[j + 1], share(8 + j));
    }
#undef share
    // The first line's entry entering from the rows, the second's the one
    // leaving the first line's window.
    const __m256i entering = _mm256_load_si256(reinterpret_cast<const __m256i*>(ahead[i]));
    in_most = Most32(in_most, entering);
    const __m256i entered = _mm256_unpacklo_epi64(Narrow(entering, entering), out);
    if constexpr (R > kNear) {
      cf[i + R + 1] = entered;
    } else {
      cur[R] = entered;
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(behind[i]), WideSecond(out));
  }
  if constexpr (R > kNear) {
    for (int j = 3; j <= R; ++j) cur[j] = cf[n + j];
    for (int m = 3; m <= R; ++m) next[m] = nf[n - m + R];
  }
  for (int j = 0; j <= R; ++j) w1.cur[j] = WideFirst(cur[j]), w2.cur[j] = WideSecond(cur[j]);
  for (int j = 1; j <= R; ++j) w1.next[j] = WideFirst(next[j]), w2.next[j] = WideSecond(next[j]);
  w1.carry = WideFirst(carry), w2.carry = WideSecond(carry);
  // Each 32-bit lane's larger 16-bit half.
  const __m256i low_half = _mm256_set1_epi32(0xFFFF);
  const __m256i e_lanes = _mm256_max_epu32(_mm256_and_si256(e_most, low_half), _mm256_srli_epi32(e_most, 16));
  return SixInkNarrowFits(pw.reach, MaxLane32(in_most), MaxLane32(e_lanes));
}

// One line's side of a pair call: its lookup, its stretch's arrays (by
// time: index i of the stretch at T is the first line's position T + i, the
// second line's T + i - (2R + 1)), its runs and its window.
struct PairLineArrays {
  alignas(32) int32_t thresholds[kStretch][8];
  alignas(32) int32_t words[kStretch][8];
  uint8_t white[kStretch];
  alignas(8) uint8_t dots[kStretch];
  int run_start[kStretch / kLongWhite + 2], run_end[kStretch / kLongWhite + 2];
  int runs;
  int from, to;  // the indices of the stretch's positions of the line
};

// A call's two lines, the second 2R + 1 positions behind the first. Each
// line leaves its window on its own white runs of kLongWhite or more (the
// rows cleared there, as the one-line form does); where both lines are in
// their windows, one 16-bit window runs them (or, where an entry could leave
// 16 bits, the 32-bit window each in turn), else the line in its window runs
// alone, the first line's leaving entries into the rows and the second
// line's entering ones from them. The rows were kept for both lines first:
// the first line's spill past the call's ends is cleared before the second
// line reads there, as keeping the rows for it would.
template <int R>
AVX2 void PairLines(HalftoneObject& h, const SixInkLaneTable& table, const uint8_t* const in[2],
                    const uint8_t* const sel[2], uint8_t* const out[2], int32_t stride, int phase, int width, int x0,
                    int line) {
  constexpr int kLag = 2 * R + 1;
  int32_t* rows[6];
  for (int k = 0; k < 6; ++k) rows[k] = InkRow(h, k);
  DotBits bits[2][6];
  for (int l = 0; l < 2; ++l) {
    for (int k = 0; k < 6; ++k) bits[l][k] = DotBits(out[l] + kPlaneOfInk[k] * static_cast<ptrdiff_t>(stride), phase);
  }
  PairWeights weights;
  MakePairWeights(table, &weights);
  LineLookup look[2];
  PairLineArrays side[2];
  for (int l = 0; l < 2; ++l) StartLookup(look[l], h, table, in[l], sel[l], width, x0, line + l);
  alignas(32) int32_t ahead[kStretch][8];
  alignas(32) int32_t behind[kStretch][8];
  alignas(32) int32_t mid[kStretch][8];
  Window<R> win[2], keep[2];
  bool open[2] = {false, false};
  // The second line's white run whose rows are cleared once the first line
  // has written its last entry there.
  int clear_from = 0, clear_to = 0;
  auto clear = [&](int from, int to) { ClearRows(rows, from, to); };
  const int end = x0 + width;
  for (int at = x0; at < end + kLag; at += kStretch) {
    const int count = std::min(kStretch, end + kLag - at);
    // Each line's positions in the stretch, looked up.
    for (int l = 0; l < 2; ++l) {
      PairLineArrays& p = side[l];
      const int base = at - l * kLag;
      const int first = std::max(base, x0), last = std::min(base + count, end);
      p.runs = 0;
      p.from = p.to = first - base;
      p.run_start[0] = p.run_end[0] = count;
      if (last <= first) continue;
      p.to = last - base;
      p.runs = LookupStretch(look[l], first, last - first, p.thresholds + p.from, p.words + p.from, p.white + p.from,
                             p.run_start, p.run_end);
      for (int k = 0; k <= p.runs; ++k) p.run_start[k] += p.from, p.run_end[k] += p.from;
      p.run_start[p.runs] = p.run_end[p.runs] = count;
    }
    // The stretch in pieces over which each line's state stays: outside its
    // positions, in a white run, or in its window.
    enum State { kOff, kRun, kWindow };
    int next_run[2] = {0, 0};
    for (int i = 0; i < count;) {
      State state[2];
      int until = count;
      for (int l = 0; l < 2; ++l) {
        PairLineArrays& p = side[l];
        if (i < p.from) {
          state[l] = kOff, until = std::min(until, p.from);
        } else if (i >= p.to) {
          state[l] = kOff;
        } else {
          int& r = next_run[l];
          while (r < p.runs && p.run_end[r] <= i) ++r;
          if (r < p.runs && p.run_start[r] <= i) {
            state[l] = kRun, until = std::min(until, p.run_end[r]);
          } else {
            state[l] = kWindow, until = std::min({until, p.to, r < p.runs ? p.run_start[r] : p.to});
          }
        }
      }
      const int c = until - i;
      const int x1 = at + i, x2 = at + i - kLag;  // each line's position
      // The second line begins: the first line's spill before the call's
      // start is not for it.
      if (x2 == x0 && state[1] != kOff) clear(x0 - R, x0);
      for (int l = 0; l < 2; ++l) {
        const int x = l == 0 ? x1 : x2;
        if (state[l] == kRun) {
          if (open[l]) Flush(win[l], rows, x), open[l] = false;
          if (l == 0) {
            clear(x, x + c);
          } else {
            if (clear_to == clear_from) clear_from = x;
            clear_to = x + c;
          }
          ClearDots(side[l].dots + i, c);
        } else if (state[l] == kWindow && !open[l]) {
          if (l == 1 && clear_to > clear_from) clear(clear_from, clear_to), clear_from = clear_to = 0;
          Begin(win[l], rows, x);
          open[l] = true;
        }
      }
      PairLineArrays& a = side[0];
      PairLineArrays& b = side[1];
      const PairSide sa{a.thresholds + i, a.words + i, a.white + i, a.dots + i};
      const PairSide sb{b.thresholds + i, b.words + i, b.white + i, b.dots + i};
      if (state[0] == kWindow && state[1] == kWindow) {
        RowsToLanes(rows, x1 + R + 1, c, ahead);
        std::memcpy(keep, win, sizeof win);
        if (!(pairs16_wanted && RunPair16(win[0], win[1], weights, c, sa, ahead, sb, behind))) {
          if (pairs16_wanted) {
            std::memcpy(win, keep, sizeof win);
            pairs_redone.fetch_add(1, std::memory_order_relaxed);
          }
          RunWindow(win[0], table, c, sa.t, sa.q, sa.white, ahead, mid, sa.dots);
          RunWindow(win[1], table, c, sb.t, sb.q, sb.white, mid, behind, sb.dots);
        }
        LanesToRows(rows, x2 - R, c, behind);
      } else if (state[0] == kWindow) {
        RowsToLanes(rows, x1 + R + 1, c, ahead);
        RunWindow(win[0], table, c, sa.t, sa.q, sa.white, ahead, behind, sa.dots);
        LanesToRows(rows, x1 - R, c, behind);
      } else if (state[1] == kWindow) {
        RowsToLanes(rows, x2 + R + 1, c, ahead);
        RunWindow(win[1], table, c, sb.t, sb.q, sb.white, ahead, behind, sb.dots);
        LanesToRows(rows, x2 - R, c, behind);
      }
      i = until;
      // The first line ends: its spill past the call's end is not for the
      // second line.
      if (at + i == end && a.to == i && a.to > a.from) {
        if (open[0]) Flush(win[0], rows, end), open[0] = false;
        clear(end, end + R + 1);
      }
    }
    for (int l = 0; l < 2; ++l) {
      if (side[l].to > side[l].from) PackDots(side[l].dots + side[l].from, side[l].to - side[l].from, bits[l]);
    }
  }
  if (open[1]) Flush(win[1], rows, end);
  if (clear_to > clear_from) clear(clear_from, clear_to);
  for (int l = 0; l < 2; ++l) {
    for (int k = 0; k < 6; ++k) bits[l][k].Finish(width > 0);
  }
}
