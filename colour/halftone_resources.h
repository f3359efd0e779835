// The halftone object's set-up rules and the formats of its staged resources:
// checks of a HalftoneSetup, the choice of engine, the replication rule, the
// choice of resource by resolution, and the readers of the resource id list,
// threshold matrix, grid definition, dot-size block and dot-size table.
#pragma once

#include <cstdint>

#include "byte_view.h"
#include "records/colour_records.h"

namespace mordavin {

constexpr int32_t kReplicationTag = 0x300C8;

// Step 1 of the object's creation: 0, 515 (flag), 513 (set-up), 514 (LUT).
int32_t CheckHalftoneArguments(const HalftoneSetup* setup, const LutPair* luts, int flag);
// pixelKind 0 exactly when printKind 0: 0 or 513.
int32_t CheckPixelKind(const HalftoneSetup& setup);
// Engine mode 3, 6, 7 or 8, or 512 for a combination no engine serves.
int32_t ChooseEngineMode(const HalftoneSetup& setup, int32_t* mode);

struct Replication {
  int32_t replication;
  int32_t preReplication;
};
// The engines repeat a pixel over 1 or 2 dots (modes 3, 6) or 1, 2 or 4 dots
// (mode 7); larger factors are copied ahead. 0, or 512.
int32_t ReplicationRule(int32_t engine_mode, int32_t replication, Replication* out);

// Entries 0-15 of the id list; unused entries are -1.
struct ResourceIdList {
  int32_t ids[16];
};
// Up to 15 16-bit numbers ended by 0xFFFF: 0, or 768 without an end.
int32_t ReadResourceIdList(ByteView res, ResourceIdList* out);
// The alternative of entries 1-4 for the resolution pair; 768 when it is -1.
int32_t ChooseByResolution(const ResourceIdList& list, int32_t x_dpi, int32_t y_dpi, int32_t* next);

struct ThresholdMatrixView {
  int32_t width, height;  // 255 in the resource means 256
  ByteView values;        // width x height little-endian 16-bit values, row by row
};
// 768 for a width that is not a power of two, a zero size or values that
// are not all there.
int32_t ReadThresholdMatrix(ByteView res, ThresholdMatrixView* out);

struct GridDefinitionView {
  int32_t count;
  const uint8_t* breakpoints;
};
// 16-bit count (1..255) and the breakpoints, which must rise strictly from 0
// to 255: 0 or 768.
int32_t ReadGridDefinition(ByteView res, GridDefinitionView* out);

// Kind of the LUT record's extra block: 0 none, 1, 2; 768 for any other. In
// kind 2 *table is the dot-size table's resource number.
int32_t ReadDotSizeBlock(ByteView block, int32_t print_kind, int32_t* kind, int32_t* table);

struct DotSizeTableView {
  int32_t count;
  const uint8_t* entries;  // count x 3 bytes: amounts of dot codes 1, 2, 3
};
// Signature, version 3 and a size of at least 3 x count + 42 with every entry
// present: 0 or 768.
int32_t ReadDotSizeTable(ByteView res, DotSizeTableView* out);

}  // namespace mordavin
