// The six-ink two-bit engine's fast frame: the chunk of blocks it fetches,
// looks up and draws for ahead of the layers, and its packed amounts.
// Part of six_ink_engine.cpp: included there once, inside its translation unit.
#pragma once

#include <cstdint>

#include "six_ink_layers.h"

namespace mordavin {
namespace {

// The fast frame: the same blocks, in chunks, with the work of a chunk
// reordered. The random sequence's draws do not depend on the pixels, so a
// chunk first fetches, looks up and draws for all its blocks in the order
// the plain frame draws; then each ink runs its two layers over the chunk,
// block by block, with their running values in registers; then the codes
// are packed. Every layer touches only its own row and values, so the order
// across inks does not change a dot or an entry.
constexpr int32_t kChunkBlocks = 64;

// The two codes of a line's pixel pair, left first, by the upper layer's
// dots (bits 0-1, left and right) and the lower layer's (bits 2-3).
constexpr auto kCodePair = [] {
  std::array<uint8_t, 16> t{};
  for (uint32_t v = 0; v < 16; ++v) {
    const uint32_t high = v & 3, low = v >> 2;
    t[v] = static_cast<uint8_t>((high & 1) << 3 | (low & 1) << 2 | (high & 2) | (low >> 1 & 1));
  }
  return t;
}();

// A chunk's blocks as the frame leaves them to the layers: the ink levels
// of the four pixels (UL, UR, LL, LR; six bytes from each) and the random
// reservoir of each ink and layer; the layers leave their dots.
struct Chunk {
  const uint8_t* levels[kChunkBlocks][4];
  uint32_t X[6][2][kChunkBlocks];
  uint32_t dots[6][2][kChunkBlocks];
  // The lane form's reservoirs and dots: [block][layer][ink], lanes 6 and
  // 7 zero (reservoirs) or unused (dots).
  alignas(32) uint32_t laneX[kChunkBlocks][2][8];
  // The lane form's codes of each block and ink: the upper line's pair in
  // bits 0-3 and the lower line's in bits 4-7, as kCodePair gives them.
  alignas(64) uint8_t laneCodes[kChunkBlocks][8];
};

// A level's three amounts in one word: lower, upper (bits 16-31) and shared
// (bits 32-47), each at most 1020, so that four add up without carries.
inline uint64_t PackAmounts(const uint16_t e[4]) {
  return uint64_t{4u * e[0]} | uint64_t{4u * e[1]} << 16 | uint64_t{4u * e[2]} << 32;
}

// The per-level tables of the fast frame.
struct FastTables {
  uint64_t amounts[256];
  const int16_t* thresholds;
};

// The amounts of ink i's four pixels in block b, and their sums.
struct BlockAmounts {
  uint64_t v[4];
  uint64_t sum;
};

inline BlockAmounts AmountsOf(const FastTables& t, const Chunk& ch, int32_t b, int i) {
  BlockAmounts m;
  for (int k = 0; k < 4; ++k) m.v[k] = t.amounts[ch.levels[b][k][i]];
  m.sum = m.v[0] + m.v[1] + m.v[2] + m.v[3];
  return m;
}

// What layer l (0 upper, 1 lower) of ink i decides block b from. The loads
// and sums are beside the chain of running values, so they come at little
// cost here.
inline LayerInput InputOf(const FastTables& t, const Chunk& ch, const BlockAmounts& m, int32_t b, int i, int l,
                          uint32_t upper, int32_t shared[4]) {
  LayerInput in;
  const int shift = l == 1 ? 0 : 16;
  for (int k = 0; k < 4; ++k) {
    in.a[k] = static_cast<int32_t>(m.v[k] >> shift & 0xFFFF);
    if (l == 1) shared[k] = static_cast<int32_t>(m.v[k] >> 32 & 0xFFFF);
  }
  in.S = static_cast<int32_t>(m.sum >> shift & 0xFFFF);
  in.T = t.thresholds[in.S >> 4];
  in.X = ch.X[i][l][b];
  in.lower = l == 1;
  in.upper = upper;
  in.shared = shared;
  in.ink = i;
  return in;
}

// One ink's two layers over a chunk, block by block: the lower layer of a
// block needs the upper one's dots, but their chains of running values are
// apart, so the one's work fills the other's waits.
template <class Kernel>
[[gnu::noinline]] void RunInk(Layer layer[2], const FastTables& t, Chunk& ch, int32_t c0, int32_t n, int i) {
  Layer up = layer[0], lo = layer[1];
  for (int32_t b = 0; b < n; ++b) {
    int32_t shared[4];
    const BlockAmounts m = AmountsOf(t, ch, b, i);
    const uint32_t high = Kernel::Run(up, c0 + 2 * b, InputOf(t, ch, m, b, i, 0, 0, shared));
    ch.dots[i][0][b] = high;
    ch.dots[i][1][b] = Kernel::Run(lo, c0 + 2 * b, InputOf(t, ch, m, b, i, 1, high, shared));
  }
  layer[0] = up;
  layer[1] = lo;
}

}  // namespace
}  // namespace mordavin
