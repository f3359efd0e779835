// The six-ink bi-level engine with its six inks side by side in the lanes of
// one vector: the inks share nothing but their position, so one pass over the
// line moves all six error windows at once. Chosen at run time where the
// processor has the vector extension and the page's pattern forms fit the
// lane tables; elsewhere the scalar forms run.
#pragma once

#include <cstdint>

#include "halftone_object.h"
#include "one_bit_six_ink_table.h"

namespace mordavin {

// Whether the processor runs the vector form under the cap in use (and it
// is not switched off).
bool SixInkLanesSupported();
// Test hook: off, the engine takes its scalar form on every processor.
void UseSixInkLanes(bool on);

// Whether the vector form looks positions up in blocks and packs its dots 64
// at a time (word permutes, or byte permutes where SixInkBlockBytesSupported;
// and it is not switched off): the block lookup is taken where the page's
// tables, matrix and replication also suit it.
bool SixInkBlocksSupported();
// Test hook: off, the vector form looks each position up alone instead of
// in blocks of positions.
void UseSixInkBlocks(bool on);

// Whether the block lookup takes its byte-permute form (byte permutes and
// compresses) rather than its word-permute one.
bool SixInkBlockBytesSupported();
// Test hook: off, the block lookup takes its word-permute form on every
// processor that has the block lookup.
void UseSixInkBlockBytes(bool on);

// Whether the vector form looks this page's positions up in blocks: the
// processor has the block lookup, the table's values fit its tables, and
// the matrix and the replication suit them.
bool SixInkBlocksSuit(const HalftoneObject& h, const SixInkLaneTable& table);

// Whether a call's two lines may go through LaneSixInkPair (with its lookup
// helper) on this processor under the cap in use: the block lookup's
// processor and UseSixInkPairs. SixInkPairSuits adds the call's own terms.
bool SixInkPairsSupported();

// Fills the table from the object's levels and its six-ink pattern forms.
void BuildSixInkLaneTable(const HalftoneObject& h, SixInkLaneTable* table);
// The object's cached table, rebuilt first where what it depends on changed.
const SixInkLaneTable& CachedSixInkLaneTable(HalftoneObject& h);

// One six-ink line, as the scalar six-ink kernel does it; only with a usable
// table and SixInkLanesSupported().
void LaneSixInkLine(HalftoneObject& h, const SixInkLaneTable& table, const uint8_t* in, const uint8_t* sel,
                    uint8_t* out, int32_t stride, int phase, int width, int x0, int line);

// Test hook: off, a call's two lines go one after the other.
void UseSixInkPairs(bool on);

// Whether a call's two lines can go through LaneSixInkPair: the form
// supported, the call wide enough, not too wide, and the block lookup
// usable.
bool SixInkPairSuits(const HalftoneObject& h, const SixInkLaneTable& table, const uint8_t* const in[2], int width);

// Two lines of a call at once, the second behind the first in the same
// registers; as LaneSixInkLine on each in turn. The caller keeps the error
// rows for both lines first (the first line touches nothing that keeping
// them for the second clears but its spill past its ends, which the second
// line is kept from seeing).
void LaneSixInkPair(HalftoneObject& h, const SixInkLaneTable& table, const uint8_t* const in[2],
                    const uint8_t* const sel[2], uint8_t* const out[2], int32_t stride, int phase, int width, int x0,
                    int line);

// Test hook: off, LaneSixInkPair keeps its window's entries in 32 bits
// instead of two to a 32-bit lane.
void UseSixInkNarrowPairs(bool on);
// How many stretches the 16-bit two-line window has handed back to the
// 32-bit one (an entry could have left 16 bits) since the program started.
uint64_t SixInkNarrowPairsRedone();

// The largest value an entry of the 16-bit window may reach: the decision
// adds its rounding (16) to it shifted into the upper half of a 32-bit lane.
constexpr int32_t kSixInkNarrowLimit = 32767 - 16;
// The sum over the table's taps of each tap's largest weight (any form): an
// entry takes at most one share of each tap on top of what it entered with.
int32_t SixInkNarrowReach(const SixInkLaneTable& table);
// Whether every entry stays within kSixInkNarrowLimit where the entries
// entering the window are at most `entering` and the errors at most `error`
// (both as magnitudes).
bool SixInkNarrowFits(int64_t reach, int64_t entering, int64_t error);

// The two-line form's lookup helper (a thread of the object's making a
// call's lookups ahead of its diffusion). Test hooks: 0 never, 1 where the
// process may run on two processors or more (the default), 2 always.
void UseSixInkHelper(int mode);
// Test hook: the calling thread waits for the stretches `which` chooses
// (by their number in the line) of a call the helper was handed, instead
// of looking them up itself; null: for none.
void AwaitSixInkHelper(bool (*which)(int stretch));
// Test hook: called by the helper before each stretch it looks up.
void PauseSixInkHelper(void (*pause)(int stretch));
// How many stretches the calling threads took from helpers since the
// program started.
uint64_t SixInkHelperStretchesTaken();
// How many calls were handed to helpers since the program started. Where
// the process may run on two processors (hook 1), calls go to the helper
// only where it has been timed faster (six_ink_helper_policy.h).
uint64_t SixInkHelperCallsHanded();
// Makes the object's helper where it is wanted and not made yet, with its
// copies of the lines in a memory block of the library's; a failed
// allocation shows the "Alloc" box and throws std::bad_alloc (the Halftone
// call answers 257). Called before the call changes anything.
void MakeSixInkHelper(HalftoneObject& h);
// Stops and frees the object's helper, if it has one.
void ReleaseSixInkHelper(HalftoneObject& h);

// Benchmark hook: the block lookup alone over one line (its thresholds and
// lane words made and dropped); false where the block lookup does not suit
// the page.
bool SixInkLookupLine(HalftoneObject& h, const uint8_t* in, const uint8_t* sel, int width, int x0, int line);

}  // namespace mordavin
