// The vector form of the two-bit single-ink engine: the same codes and the
// same error rows as TwoBitLine, with the three channels' decision in scalar
// registers and their spreads in 16-entry registers. Internal to the engine
// and its tests.
#pragma once

#include <cstdint>

#include "halftone_object.h"
#include "two_bit_tables.h"

namespace mordavin {

// Whether this build and CPU have the vector kernel (and it is not switched
// off).
bool TwoBitVectorAvailable();
// Test hook: off, the engine takes its register-window form on every
// processor.
void UseTwoBitVector(bool on);
// Test hook: off, two-line calls take their lines one by one.
void UseTwoBitPair(bool on);
// Test hook: off, the vector kernel keeps the rows' entries in 32-bit lanes
// rather than a next-line and a current-line part to a lane.
void UseTwoBitPacked(bool on);
// Test hook: off, two-line calls keep each line's rows apart (the packed or
// the 32-bit form) rather than sharing the entries between the lines.
void UseTwoBitShared(bool on);
// Whether two-line calls share the entries between their lines: the vector
// kernel, word-pair multiply-adds on this CPU, and not switched off.
bool TwoBitSharedAvailable();
// How many two-line calls, since the program started, met an error beyond
// 16 bits in the shared form and were done again in 32-bit lanes.
uint64_t TwoBitSharedRedone();
// How many calls (of one line or two), since the program started, found
// entries that the packed lanes may not hold and were done again in 32-bit
// lanes.
uint64_t TwoBitPackedRedone();
// What this thread's last packed call saw: the largest magnitude in the
// rows it reads as it began, of its test errors and of its halves.
struct TwoBitPackedCall {
  uint32_t rowsMost, testedMost, halfMost;
};
TwoBitPackedCall LastTwoBitPackedCall();

// Whether a call's packed lanes held every entry exactly: the largest
// magnitude in the rows when the call began, the largest test error and
// passed-on half it made, and the records' gain.
bool PackedFits(uint32_t rows_most, uint32_t tested_most, uint32_t half_most, int32_t gain);

// Fills `t` from the object's thresholds and pattern choices (PrepareTwoBit
// done); false when the vector kernel cannot take them (a pattern form wider
// than its registers, or no vector kernel here).
bool BuildTwoBitFastTables(const HalftoneObject& h, TwoBitFastTables* t);

// The object's own records, built again only when the thresholds, dot codes
// or pattern choices they come from have changed since the last call; null
// where the vector kernel cannot take them.
const TwoBitFastTables* CachedTwoBitFastTables(HalftoneObject& h);

// One line, as TwoBitLine: `paired` where two input bytes make one position
// (the tall kernel without replication).
void TwoBitFastLine(HalftoneObject& h, const TwoBitFastTables& t, bool paired, const uint8_t* in, uint8_t* out,
                    int phase, int width, int x0, int line);

// Calls wider than this take their two lines together.
constexpr int kTwoBitPairMinWidth = 64;

// Both lines of a two-line call (line and line + 1, the row keeper already
// run for the first), the second a fixed number of positions behind the
// first in the same decision registers: the codes and rows of two
// TwoBitFastLine calls, with the row keeper's work for the second line
// done. False, with nothing done, where the call is too narrow for it or
// there is no vector kernel.
bool TwoBitFastPair(HalftoneObject& h, const TwoBitFastTables& t, bool paired, const uint8_t* const in[2],
                    uint8_t* const out[2], int phase, int width, int x0, int line);

}  // namespace mordavin
