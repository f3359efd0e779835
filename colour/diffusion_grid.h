// What every error-diffusion form reads of the halftone object alike: a
// line's row of the threshold matrix, the shift that makes a matrix value
// the colour lookup's rounding value, and a pixel's grid cells. Inline and
// free of target attributes, so that each form's own code takes them in.
#pragma once

#include <bit>
#include <cstdint>

#include "halftone_object.h"
#include "halftone_tables.h"

namespace mordavin {

inline int SignificantBits(uint32_t v) { return v == 0 ? 0 : 32 - std::countl_zero(v); }

// Lines wrap over the matrix's height, negative lines too.
inline const uint16_t* MatrixRow(const HalftoneObject& h, int32_t line) {
  int32_t r = line % h.matrixHeight;
  if (r < 0) r += h.matrixHeight;
  return h.matrix + static_cast<size_t>(r) * h.matrixWidth;
}

// A matrix value m2 gives the rounding value (m2 >> shift) & 0xFE.
inline int RoundingShift(const HalftoneObject& h) {
  return SignificantBits(static_cast<uint32_t>(h.matrixCells + 1) >> 9);
}

// The grid cells of a pixel's channels b2, b1, b0 (in that order) at
// rounding value s: a channel's cell, one further where s reaches its weight.
inline void GridIndices(const GridStep* gs, uint8_t b0, uint8_t b1, uint8_t b2, int32_t s, int index[3]) {
  index[0] = gs[b2].cell + (s >= gs[b2].weight ? 1 : 0);
  index[1] = gs[b1].cell + (s >= gs[b1].weight ? 1 : 0);
  index[2] = gs[b0].cell + (s >= gs[b0].weight ? 1 : 0);
}

// A pixel of the input stands for `step` positions: after the last of them
// the input and the selector move on to the next pixel.
inline void NextPosition(const uint8_t*& in, const uint8_t*& sel, int& left, int step) {
  if (--left == 0) {
    in += 3;
    ++sel;
    left = step;
  }
}

// Position x's rounding value from the matrix row.
inline int32_t RoundingValue(const uint16_t* mrow, int x, int32_t mask, int shift) {
  return (mrow[(x + 24) & mask] >> shift) & 0xFE;
}

// The colour grid's node of the cells, in the grid the selector picks.
inline const uint8_t* GridNode(const HalftoneObject& h, uint8_t selector, const int index[3]) {
  return (selector == 1 ? h.grid[0] : h.grid[1]) + ((index[0] * 32 + index[1]) * 32 + index[2]) * 6;
}

// Whether every cell lies within one of the position's before.
inline bool NearCells(const int index[3], const int before[3]) {
  return static_cast<uint32_t>(index[0] - before[0] + 1) <= 2 && static_cast<uint32_t>(index[1] - before[1] + 1) <= 2 &&
         static_cast<uint32_t>(index[2] - before[2] + 1) <= 2;
}

}  // namespace mordavin
