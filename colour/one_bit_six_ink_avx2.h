// The six-ink bi-level engine's 256-bit form for processors with AVX2 and no
// AVX-512 (or AVX-512 without the byte permutes the block lookup needs): the
// six inks side by side in the lanes of one 256-bit vector, one line at a
// time, each position's colour looked up alone. It uses the vector form's
// per-page table and gives the same dots and rows as the reference.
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

// How far the table's forms reach along the row, either way (1..7): the
// 256-bit form's window holds that many entries each side.
int SixInkTableReach(const SixInkLaneTable& table);

}  // namespace mordavin
