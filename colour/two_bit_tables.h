// The records of the two-bit single-ink engine's vector form, and the copy of
// the page's tables they were built from, as the halftone object keeps them
// between calls.
#pragma once

#include <cstdint>

namespace mordavin {

// One dot-code index in one parity, as the vector kernel's decision reads
// it, lane by lane for the channels of codes 3, 2 and 1 (lane 3 never
// fires): the bound that the entry plus 16 must pass for the channel's test
// to pass (32 times the threshold less the amount, plus 31; the kernel adds
// 32 times the position's jitter in channels 2 and 1), the amount, the
// current line's +1 and +2 weights of the fire and rest forms: every field
// four 32-bit lanes, which the kernel loads as they are. The channels' forms
// are in formsBy below; whether the code is forced to 1 (all ones or 0) is
// in the record's index. `unused` keeps a record at 128 bytes, so that a
// position's slot finds its row of forms and its bounds at half its
// record's offset.
struct TwoBitRecord {
  int32_t bound[4];
  int32_t amount[4];
  int32_t aheadFire[4], aheadRest[4];
  int32_t ahead2Fire[4], ahead2Rest[4];
  int32_t unused[8];
};
static_assert(sizeof(TwoBitRecord) == 128);

// Records [index x 2 + odd]; then white (no channel fires, each keeps only
// its carry) and index 0 forced to 1 (even, odd).
constexpr int kTwoBitWhite = 512;
constexpr int kTwoBitForced = 513;

// The three channels' form offsets of record r (as above) by the channels'
// test bits (bit 0: code 3, bit 1: code 2, bit 2: code 1): codes 3, 2 and 1
// in bits 0, 16 and 32. One load where the two-line kernel would otherwise
// choose each form by branch-free moves.
// packedGain: the sum over the 16 lanes of the two-line kernel's packed rows
// of the largest weight (in 32nds) that any of the records' pattern forms
// puts there, next line and current line.
// bounds[k][q]: record k's bounds with the q-th of the jitter's values (in
// 32nds) added in the channels that take it (codes 2 and 1).
struct TwoBitFastTables {
  TwoBitRecord record[515];
  uint64_t formsBy[515][8];
  int32_t bounds[515][4][4];
  int32_t packedGain;
};

// What the records depend on, as they were when last built.
struct TwoBitTableKey {
  int32_t threshold[256];
  uint16_t dotCodes[256][4];
  uint8_t spreadChoice[4][256][2];
};

// Zero-filled with the object: nothing built yet.
struct TwoBitTableCache {
  bool built;
  bool usable;
  TwoBitTableKey key;
  TwoBitFastTables tables;
};

}  // namespace mordavin
