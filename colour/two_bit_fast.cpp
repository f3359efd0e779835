#include "two_bit_fast.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "diffusion_grid.h"
#include "error_diffusion.h"
#include "processor_forms.h"
#include "spread_patterns.h"
#include "work_space.h"

#ifdef MORDAVIN_VECTOR_FORMS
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

#include "two_bit_vector_line.h"
#include "two_bit_vector_pair.h"
#include "two_bit_vector_shared.h"

namespace mordavin {
namespace {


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
  static const bool have = cpu_forms::Takes(kTwoBitVectorForm);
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
  static const bool have = cpu_forms::Takes(kTwoBitSharedForm);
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
