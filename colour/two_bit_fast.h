// The vector form of the two-bit single-ink engine: the same codes and the
// same error rows as TwoBitLine, with the three channels' spreads done in
// 16-entry registers. Internal to the engine and its tests.
#pragma once

#include <cstdint>

#include "halftone_object.h"

namespace mordavin {

// One dot-code index in one parity, as the vector kernel's decision reads
// it, lane by lane for the channels of codes 3, 2 and 1 (lane 3 never
// fires): the threshold less the amount (channels 2 and 1 add the jitter),
// the amount, the current line's +1 weight of the fire and rest forms, and
// the forms as byte offsets into the kernel's form table; and whether the
// code is forced to 1 (all ones or 0).
struct alignas(16) TwoBitRecord {
  int32_t limit[4];
  uint8_t amount[4];
  int8_t aheadFire[4], aheadRest[4];
  int32_t forceOne;
  int32_t fire[4], rest[4];
};
static_assert(sizeof(TwoBitRecord) == 64);

// Records [index x 2 + odd]; then white (no channel fires, each keeps only
// its carry) and index 0 forced to 1 (even, odd).
constexpr int kTwoBitWhite = 512;
constexpr int kTwoBitForced = 513;

struct TwoBitFastTables {
  TwoBitRecord record[515];
};

// Whether this build and CPU have the vector kernel.
bool TwoBitVectorAvailable();

// Fills `t` from the object's thresholds and pattern choices (PrepareTwoBit
// done); false when the vector kernel cannot take them (a pattern form wider
// than its registers, or no vector kernel here).
bool BuildTwoBitFastTables(const HalftoneObject& h, TwoBitFastTables* t);

// One line, as TwoBitLine: `paired` where two input bytes make one position
// (the tall kernel without replication).
void TwoBitFastLine(HalftoneObject& h, const TwoBitFastTables& t, bool paired, const uint8_t* in, uint8_t* out,
                    int phase, int width, int x0, int line);

}  // namespace mordavin
