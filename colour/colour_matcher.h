// The colour-matching object behind a Cm* handle: it takes its resources one
// at a time (index text, LUT resource, calibration resources), reworks the
// table and hands out a finished LutRecord.
#pragma once

#include <cstdint>

#include "byte_view.h"
#include "interpolate.h"
#include "records/colour_records.h"

struct ColourMatcher;

namespace mordavin {

struct InkCalibration;

}  // namespace mordavin

// Lives in one locked memory block that records its own address.
struct ColourMatcher {
  void* block;
  ColourSetup colour;        // copies of the set-up records
  HalftoneSetup halftone;
  int32_t state;             // 1 index, 2 LUT, 3.. calibration resources
  bool finished;             // *next was -1
  bool failed;               // a step returned a non-zero status
  LutRecord* lut;
  mordavin::InkCalibration* calibration;
  uint8_t* blackTable;       // ch bytes per axis-1 point (colour kind 2, types 50/51)
  int16_t indexColourKind;
  int32_t resourceType;      // byte 15 of the LUT resource
  int16_t selection;         // option index chosen by the index text
  int32_t blackChannel;      // 5 for LUT kind 4, else channels - 1
  mordavin::ChannelOrder order;
  int32_t gridAdjust[11];    // bytes 32-35 unsigned, 36-39 and 42-44 signed
  int32_t caFlag;
  int32_t version;
  bool hasTone51;
  uint8_t tone51[256];
  int32_t calibrationBase;   // LUT number rounded down to a multiple of 1000
  int32_t indexFirst, indexSecond;
};

namespace mordavin {

// Grid-adjustment byte positions in gridAdjust.
enum GridAdjustIndex {
  kPrimary1 = 0, kPrimary2, kPrimary3, kByte35,  // bytes 32-35
  kHue1, kHue2, kHue3, kSaturationBoost,         // bytes 36-39
  kSecondary1, kSecondary2, kSecondary3,         // bytes 42-44
};

int32_t ColourMatcherNew(const ColourSetup* colour, const HalftoneSetup* halftone, int* next, ColourMatcher** out);
// The bytes of the resource asked for last, with their size.
int32_t ColourMatcherSetResource(ColourMatcher* cm, ByteView bytes, int* next);
int32_t ColourMatcherDelete(ColourMatcher* cm);

// State 1 and the calibration index: parse and match an index text against the
// object's set-up; the matched record's numbers, or 768.
int32_t MatchIndex(ColourMatcher& cm, ByteView text, int32_t* first, int32_t* second);
// State 2: the LUT resource into the LutRecord and the object.
int32_t ParseLutResource(ColourMatcher& cm, ByteView res);

}  // namespace mordavin
