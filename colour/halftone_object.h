// The halftone object behind a Halftone* handle: made from a HalftoneSetup and
// one or two LutRecords, it takes its staged resources one call at a time,
// computes its tables and then hands every line to its engine.
#pragma once

#include <cstdint>

#include "byte_view.h"
#include "halftone_tables.h"
#include "one_bit_six_ink_table.h"
#include "two_bit_tables.h"
#include "records/colour_records.h"

namespace mordavin {

// A table of the object: an owning slot records its block, a view does not.
struct TableSlot {
  uint32_t size;
  void* data;
  void* block;
};

enum HalftoneSlot {
  kSlotSelectorLine,
  kSlotLut0,        // resampled grid of lut[0], or the diagonal or spread curve
  kSlotLut1,
  kSlotErrorRows,
  kSlotMatrix,
  kSlotLevels,
  kSlotPreLine,     // the pre-replication line of modes 3 and 6
  kSlotWhiteLine,   // mode 7: the second line of a one-line call
  kSlotScratchLine, // mode 7: the thrown-away output of a one-line call
  kSlotSelectorPre, // mode 7: two selector pre-replication lines
  kSlotColourPre0,  // mode 7: two colour pre-replication lines
  kSlotColourPre1,
  kSlotCount = 27
};

// Per-level tables of one page.
struct LevelTables {
  int32_t density[256];     // D
  int32_t threshold[512];   // T
  GridStep gridStep[256];
  uint16_t dotCodes[256][4];  // {code 1, code 2, code 3, sum}, conditional amounts
  // Mode 7: the block threshold by mean amount, and the two dot-code tables
  // of 512 levels {lower layer, upper layer, shared, any dot}.
  int16_t sixInkThreshold[256];
  uint16_t sixInkCodes[2][512][4];
};

constexpr int kRowMargin = 30;

}  // namespace mordavin

// Lives in one zero-filled locked memory block that records its own address.
struct HalftoneObject {
  void* block;
  HalftoneSetup setup;       // maxWidth holds W = the set-up's maxWidth + 1
  int32_t idList[16];
  int32_t lutCount;
  LutRecord lut[2];
  mordavin::TableSlot slots[mordavin::kSlotCount];
  int32_t stage;             // HalftoneSetResource calls so far
  int32_t lastStage;         // the call that completes the mode's sequence
  bool ready;                // every stage done: lines may be halftoned
  bool failed;               // a stage failed: the object takes nothing more
  int32_t lastLine, lastEnd;
  int32_t matrixWidth, matrixHeight, matrixCells;
  int32_t diffusionLimits[4];
  int32_t dotSizeKind;
  int32_t dotSizeTable;      // resource number of the dot-size table
  int32_t preReplication;
  int32_t engineMode;        // 3, 6, 7 or 8
  int32_t rowCount;          // error rows of W + 60 entries each
  int32_t rowLength;
  // Views of the slots' data, typed.
  uint8_t* defaultSelectorLine;
  int32_t* rows;
  const uint16_t* matrix;
  mordavin::LevelTables* levels;
  const uint8_t* diagonalCurve;
  const uint16_t* spreadCurve;
  const uint8_t* grid[2];    // 32 x 32 x 32 six-ink nodes of the resampled records
  uint8_t* preLine;
  // Mode 7 lines: white second input, thrown-away second output (its planes
  // lie scratchPitch bytes apart), selector and colour pre-replication.
  const uint8_t* whiteLine;
  uint8_t* scratchLine;
  int32_t scratchPitch;
  uint8_t* selectorPre[2];
  uint8_t* colourPre[2];
  // Spread pattern forms by level (or amount) and parity for the kernel
  // numbered choiceKernel (0: none yet): [0] where a dot fires, [1 + i] where
  // channel i does not fire (the bi-level engines have one channel).
  int32_t choiceKernel;
  uint8_t spreadChoice[4][256][2];
  // Test hook: the engines apply every share straight to the rows, the
  // reference that their register window must equal.
  bool referenceSpreads;
  // The six-ink bi-level engine's vector table of this page, and its
  // lookup helper (made at its first two-line call where it is wanted).
  mordavin::SixInkLaneCache sixInkLanes;
  mordavin::SixInkHelper* sixInkHelper;
  // The two-bit single-ink engine's vector records, kept for the page.
  mordavin::TwoBitTableCache twoBitTables;
};

namespace mordavin {

inline int32_t HalftoneWidth(const HalftoneObject& h) { return h.setup.maxWidth; }

// The four halftone operations behind the exports.
int32_t HalftoneObjectNew(const HalftoneSetup* setup, const LutPair* luts, int flag, int* first,
                          HalftoneObject** out);
int32_t HalftoneObjectSetResource(HalftoneObject* h, ByteView bytes, int* next);
int32_t HalftoneObjectDelete(HalftoneObject* h);

struct HalftoneLines {
  const uint8_t* const* inputs;  // [0], [1] pixels of lines 0 and 1; [2], [3] their selectors
  uint8_t* const* outputs;       // first output byte of lines 0 and 1
  int32_t planeStride;
  int32_t bitPhase;
  int32_t width;
  int32_t xOffset;
  int32_t lineCount;
  int32_t line;                  // line number of the first line
  int32_t extension;
};
int32_t HalftoneObjectLines(HalftoneObject* h, const HalftoneLines& lines);

}  // namespace mordavin
