// Tone and calibration tables of the page (option tags 528 and 544) and the
// per-ink calibration staged after the LUT (ink command, resources 980, 990,
// the calibration index and a curve resource).
#pragma once

#include <cstdint>

#include "byte_view.h"
#include "colour_matcher.h"

namespace mordavin {

// A tag-528 table: byte 0 = 3 (six inks) or 2 (four inks), then the curves.
// 0, or 512 when the table's ink count is unknown or differs from the LUT's.
int32_t ApplyToneCurves(ColourMatcher& cm, ByteView table);

// The tag-544 calibration table turned into a tag-528 table of 2 + 6 x 256
// bytes in *out (a memory block the caller releases). 0, 257/258, 1025, 1026.
int32_t ParseCalibrationTable(const ColourMatcher& cm, ByteView table, uint8_t** out);

struct InkCalibration {
  void* block;
  int32_t inks;              // channels, minus 1 with more than 7
  uint8_t table[16 * 256];   // per-ink curves, rows by channel
  ColourSetup colour;        // the object's set-up copies as they were
  HalftoneSetup halftone;
  ColourMatcher* cm;
  int32_t stage;             // 1..4
  uint8_t channelMap[20];
  uint8_t code;              // the ink command's code byte
  uint8_t current[20];       // per-ink values of the ink command
  uint8_t reference[20];     // per-ink values of resource 990
  int32_t mode;
};

// Starts the per-ink calibration; *next = 980, or -1 (nothing to do).
int32_t StartInkCalibration(ColourMatcher& cm, int* next);
// One calibration resource; *next as the chain goes on, -1 at the end (the
// curves are then applied and the calibration object is gone).
int32_t InkCalibrationStep(ColourMatcher& cm, ByteView res, int* next);
// Frees the calibration object, if any.
int32_t EndInkCalibration(ColourMatcher& cm);

}  // namespace mordavin
