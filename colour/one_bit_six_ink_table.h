// The per-page table of the six-ink bi-level engine's vector form, kept in
// the halftone object so that each call does not rebuild it.
#pragma once

#include <cstdint>

#include "halftone_tables.h"

namespace mordavin {

// The six-ink bi-level engine's lookup helper of one object
// (one_bit_six_ink.cpp).
struct SixInkHelper;

// What the vector form needs of one page, built from its levels and pattern
// forms: per level and parity of m the packed lane word (level, the compact
// form numbers with and without a dot, their +1 weights), and per tap the
// weights of each compact form.
struct SixInkLaneTable {
  bool usable;               // the forms fit: at most 8, reach -7..+7, no halves
  int32_t packed[2][256];    // [odd][level]
  uint64_t level[2][256];    // [odd][level]: the threshold, and the packed word above it
  int32_t taps[16][8];       // [tap][compact form]; taps: -7..-1, 0 (next line), +1..+7, next line +1
  // Two taps side by side for the 512-bit products: [pair][lane], lanes 0-7
  // the first tap's weights by compact form, lanes 8-15 the second's (zero
  // where the pair has one tap only).
  int32_t pairs[15][16];
  // The block lookup's byte tables, where the page's values fit them: the
  // grid steps' cells and weights by input byte, bytes 1..3 of the packed
  // word by parity and level, and the threshold's two bytes by level.
  bool blocks;               // every cell + 1 within the grid, every threshold in 0..32000
  uint8_t cell[256];
  uint8_t weight[256];
  uint8_t wordByte[3][2][256];  // [byte - 1][odd][level]
  uint8_t thresholdLow[256];
  uint8_t thresholdHigh[256];
  // Bytes 2 and 3 of the packed word by its byte 1 (the two forms' indices,
  // below 128): the block lookup needs byte 1 to decide them.
  uint8_t formByte[2][128];
  // The same values for the word-permute form, 16 bits by index: the grid
  // steps' cell | weight << 8 by input byte, the threshold by level, byte 1
  // of the packed word for an even m | for an odd one << 8 by level, and
  // bytes 2 | 3 << 8 by byte 1.
  uint16_t cellWeight[256];
  uint16_t thresholdWord[256];
  uint16_t formsWord[256];
  uint16_t formWord[128];
};

// The table with what it was built from: rebuilt only when the levels, the
// grid steps or the pattern forms differ.
struct SixInkLaneCache {
  bool built;
  uint8_t choice[2][256][2];
  int32_t threshold[256];
  GridStep gridStep[256];
  SixInkLaneTable table;
};

}  // namespace mordavin
