// Records that cross between the raster-output library and the colour library:
// the colour and halftone set-up records, the page's option list, the colour
// lookup-table record and the pair of them handed to the halftone object.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// One entry of a page's option list: a tag and what it points to.
struct SetupOption {
  int32_t tag;
  const void* value;
};

// i32 count, then `count` entries; the writer ends the list with a tag 0.
struct SetupOptionList {
  int32_t count;
  SetupOption entries[1];
};

// Option tags the colour library reads. The values of 256, 528 and 544 are
// the bytes of files: each must point at the start of a global-memory block
// (GlobalAlloc, fixed or locked movable) holding the file, whose size bounds
// every read; other memory is refused as unusable.
enum SetupOptionTag : int32_t {
  kOptionGamma = 1,            // i32 gamma in hundredths
  kOptionToneTable = 256,      // three 256-byte curves, or a "TUNA" block
  kOptionInkCommand = 512,     // the printer's ink command "CW:..."
  kOptionToneCurves = 528,     // byte 0 = 3 (six inks) or 2 (four), then the curves
  kOptionCalibration = 544,    // calibration file: optional "TUNA" header, text, curves
};

// Set-up of a colour-matching object: fifteen 32-bit words, copied by CmNew.
struct ColourSetup {
  int32_t reserved0;       // must be 0
  int32_t brightness;      // six colour adjustments, each -50..50
  int32_t contrast;
  int32_t saturation;
  int32_t offset1;         // first-, second- and third-channel offsets
  int32_t offset2;
  int32_t offset3;
  int32_t specialMode;     // halftone special-mode flag; an index record must match
  int32_t mediaCode;       // an index record must match
  int32_t blackSelector;   // 0; 1 forces colour kind 4 and black held in table; 4 forces kind 0
  int32_t lutColourKind;   // 0, 2, 4, 5 or 6
  int32_t tableVariant;    // 50 keeps the black curve out of the table
  int32_t reserved12;
  int32_t reserved13;
  const SetupOptionList* options;  // the page's option list, or null
};

// Set-up of the halftone side, also read by the colour-matching side.
struct HalftoneSetup {
  int32_t kind;
  int32_t reserved1;
  int32_t pixelKind;       // 0 grey; 1 RGB; 2 BGR; 3 xRGB; 7 RGBx; ...
  int32_t printKind;       // 0 or 3
  int32_t xDpi;
  int32_t yDpi;
  int32_t bitsPerDot;
  int32_t replication;
  int32_t reserved2;
  int32_t maxWidth;
  int32_t replicationFlag;
  int32_t replicationTag;
  int32_t reserved3;
};

// The colour lookup table made by CmNew and filled by CmSetResource.
struct LutRecord {
  uint32_t reserved0;
  uint32_t lutKind;          // 1, 3 or 4 (a resource kind 2 is stored as 1)
  uint32_t channels;         // inks per grid node
  int32_t blackInTable;      // 1 when the black curve is held in the table
  int32_t header[4];         // four header values of the LUT resource
  int32_t blackA;            // black-curve parameters
  int32_t blackB;
  int32_t further[3];        // three further header values
  uint32_t gridPoints[3];    // points on axes 1, 2 and 3 (at most 64)
  uint32_t fourthPoints;     // 1 for a plain 3-D table
  uint8_t breakpoints[3][64];
  uint8_t reserved260[64];
  uint8_t blackCurve[256];   // output level per input level
  uint8_t* table;            // nodes in axis-1, 2, 3, fourth-axis order
  void* tableBlock;          // memory block of the table bytes
  int32_t lutNumber;         // first number of the matching index record
  int32_t firstHalftoneResource;  // its second number
  uint8_t reserved596[8];
  uint8_t* extra;            // extra block copied from the LUT resource, or null
  void* extraBlock;
  uint8_t reserved612[8];
  void* ownBlock;            // the record's own memory block
};

// Argument of HalftoneNew: the first record is required.
struct LutPair {
  const LutRecord* first;
  const LutRecord* second;
};

}  // extern "C"

static_assert(sizeof(HalftoneSetup) == 52);
static_assert(offsetof(HalftoneSetup, xDpi) == 16 && offsetof(HalftoneSetup, maxWidth) == 36);
static_assert(offsetof(HalftoneSetup, reserved3) == 48);
static_assert(offsetof(ColourSetup, mediaCode) == 32 && offsetof(ColourSetup, options) == 56);
static_assert(offsetof(LutRecord, blackA) == 32 && offsetof(LutRecord, further) == 40);
static_assert(offsetof(LutRecord, gridPoints) == 52 && offsetof(LutRecord, fourthPoints) == 64);
static_assert(offsetof(LutRecord, breakpoints) == 68 && offsetof(LutRecord, reserved260) == 260);
static_assert(offsetof(LutRecord, blackCurve) == 324);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(ColourSetup) == 60);
static_assert(offsetof(SetupOptionList, entries) == 4 && sizeof(SetupOption) == 8);
static_assert(offsetof(LutRecord, table) == 580 && offsetof(LutRecord, tableBlock) == 584 && offsetof(LutRecord, lutNumber) == 588);
static_assert(offsetof(LutRecord, firstHalftoneResource) == 592 && offsetof(LutRecord, extra) == 604);
static_assert(offsetof(LutRecord, extraBlock) == 608 && offsetof(LutRecord, ownBlock) == 620);
static_assert(sizeof(LutRecord) == 624 && sizeof(LutPair) == 8);
#endif
