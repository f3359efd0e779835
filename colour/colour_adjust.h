// The page's colour adjustment: a saturation step around the smallest channel
// followed by one 256-entry curve per channel, built from the six adjustment
// values, an optional gamma and an optional tone table.
#pragma once

#include <cstdint>

#include "records/colour_records.h"

namespace mordavin {

struct ColourAdjustment {
  int32_t saturation;
  int32_t curves[3][256];
  int32_t offsets[3];  // byte offsets of the first, second and third channel
  int32_t stride;      // bytes per pixel
  void* block;         // own memory block
  // The same step and curves as tables, for the fast interpolator's pass
  // over adjusted pixels: d * factor / 100 for the factor of a smallest
  // first or second channel (0) and of a smallest third one (1), and each
  // curve as bytes over 0 ... 383 with the cut at 255 built in (the step
  // reaches at most 382 before it is cut).
  uint16_t spread[2][256];
  uint8_t lookup[3][384];
};

// Colour types: 1 (3 bytes at 0,1,2), 2 (3 bytes at 2,1,0), 3 (4 bytes at
// 1,2,3), 7 (4 bytes at 0,1,2). Returns 0 with *out set; 257/258, 515 bad
// type, 513 bad reserved word or value, 514 gamma outside 100..300, 768 a
// tone table (option 256) that is no memory block or whose three tables lie
// past its end. On failure *out is untouched and nothing stays allocated.
int32_t ColourAdjustBuild(const ColourSetup* setup, int colour_type, ColourAdjustment** out);
// Rewrites count pixels from src to dst (the same buffer is allowed); 258 for
// a null object, else 0.
int32_t ColourAdjustApply(const ColourAdjustment* adjust, uint32_t count, const uint8_t* src, uint8_t* dst);
// 0, or 259/260 from the release of the block.
int32_t ColourAdjustFree(ColourAdjustment* adjust);

}  // namespace mordavin
