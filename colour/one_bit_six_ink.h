// The six-ink bi-level engine with its six inks side by side in the lanes of
// one vector: the inks share nothing but their position, so one pass over the
// line moves all six error windows at once. Chosen at run time where the
// processor has the vector extension and the page's pattern forms fit the
// lane tables; elsewhere the scalar forms run.
#pragma once

#include <cstdint>

#include "halftone_object.h"

namespace mordavin {

// What the vector form needs of one page, built from its levels and pattern
// forms: per level and parity of m the packed lane word (level, the compact
// form numbers with and without a dot, their +1 weights), and per tap the
// weights of each compact form.
struct SixInkLaneTable {
  bool usable;               // the forms fit: at most 8, reach -7..+7, no halves
  int32_t packed[2][256];    // [odd][level]
  uint64_t level[2][256];    // [odd][level]: the threshold, and the packed word above it
  int32_t taps[16][8];       // [tap][compact form]; taps: -7..-1, 0 (next line), +1..+7, next line +1
};

// Whether the processor runs the vector form (and it is not switched off).
bool SixInkLanesSupported();
// Test hook: off, the engine takes its scalar form on every processor.
void UseSixInkLanes(bool on);

// Fills the table from the object's levels and its six-ink pattern forms.
void BuildSixInkLaneTable(const HalftoneObject& h, SixInkLaneTable* table);

// One six-ink line, as the scalar six-ink kernel does it; only with a usable
// table and SixInkLanesSupported().
void LaneSixInkLine(HalftoneObject& h, const SixInkLaneTable& table, const uint8_t* in, const uint8_t* sel,
                    uint8_t* out, int32_t stride, int phase, int width, int x0, int line);

}  // namespace mordavin
