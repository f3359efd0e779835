// The single-ink bi-level engine with its error window in vector registers:
// the next line's entries behind the position, the current line's ahead,
// three vectors of sixteen entries anchored at a block of sixteen positions.
// The decision keeps the scalar chain of the plain loop (the +1 share goes
// straight to the next position); every other share is one multiply-add per
// vector. Chosen at run time where the processor has the vector extension;
// elsewhere the scalar forms run.
#pragma once

#include <cstdint>

#include "halftone_object.h"

namespace mordavin {

struct SingleInkLaneTable {
  struct Level {
    int32_t threshold, density;
    int32_t ahead[2][2];  // [odd][dot]: the +1 weight
    uint8_t form[2][2];   // [odd][dot]
  } level[256];
  // Per pattern form, the weight of offset o at [32 + o] (the +1 share left
  // out: it is ahead), the half shares as bits 32 + o, the next line's +1
  // share and whether the form fits the window (reach -16..+16).
  alignas(64) int32_t weights[52][80];
  uint64_t halves[52];
  int32_t right[52], rightHalf[52];
  bool fits[52];
};

bool SingleInkLanesSupported();
// Test hook: off, the engine takes its scalar form on every processor.
void UseSingleInkLanes(bool on);

void BuildSingleInkLaneTable(const HalftoneObject& h, SingleInkLaneTable* table);

// One single-ink line, as the scalar single-ink kernels do it; only where
// SingleInkLanesSupported().
void LaneSingleInkLine(HalftoneObject& h, const SingleInkLaneTable& table, const uint8_t* in, uint8_t* out,
                       int phase, int width, int x0, int line);

}  // namespace mordavin
