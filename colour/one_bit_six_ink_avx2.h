// The six-ink bi-level engine's 256-bit form for processors with AVX2 and no
// AVX-512 (or AVX-512 without the byte permutes the block lookup needs): the
// six inks side by side in the lanes of one 256-bit vector, a call's two
// lines through one window (both lines' inks in 16-bit lanes, the second
// line a few positions behind), each position's colour looked up alone. It
// uses the vector form's per-page table and gives the same dots and rows as
// the reference.
#pragma once

#include <cstdint>

#include "halftone_object.h"
#include "one_bit_six_ink_table.h"

namespace mordavin {

// Whether the processor runs the 256-bit form (and it is not switched off).
bool SixInkAvx2Supported();
// Test hook: off, the engine does not take the 256-bit form.
void UseSixInkAvx2(bool on);

// Whether the engine takes the 256-bit form for this page: the processor
// runs it, the table is usable, and the 512-bit form does not look the
// page up in blocks (SixInkBlocksSuit).
bool SixInkTakesAvx2(const HalftoneObject& h, const SixInkLaneTable& table);

// One six-ink line, as the scalar six-ink kernel does it; only where
// SixInkAvx2Supported() and the table is usable.
void Avx2SixInkLine(HalftoneObject& h, const SixInkLaneTable& table, const uint8_t* in, const uint8_t* sel,
                    uint8_t* out, int32_t stride, int phase, int width, int x0, int line);

// Whether a call's two lines go through Avx2SixInkPair (where the engine
// takes the 256-bit form): on (UseSixInkAvx2Pairs) and the call not empty.
bool SixInkAvx2PairSuits(int width);
// A call's two lines through one window, the second line a few positions
// behind the first, giving the dots and rows of Avx2SixInkLine on each line
// in turn; the rows kept for both lines first.
void Avx2SixInkPair(HalftoneObject& h, const SixInkLaneTable& table, const uint8_t* const in[2],
                    const uint8_t* const sel[2], uint8_t* const out[2], int32_t stride, int phase, int width, int x0,
                    int line);
// Test hooks: off, the 256-bit form takes a call's lines one by one; off,
// its two-line window keeps the entries in 32 bits (two windows in turn)
// instead of both lines' in 16-bit lanes of one.
void UseSixInkAvx2Pairs(bool on);
void UseSixInkAvx2Narrow(bool on);
// How many stretches the 16-bit two-line window has handed back to the
// 32-bit windows (an entry could have left 16 bits) since the program started.
uint64_t SixInkAvx2PairsRedone();

// How far the table's forms reach along the row, either way (1..7): the
// 256-bit form's window holds that many entries each side.
int SixInkTableReach(const SixInkLaneTable& table);

}  // namespace mordavin
