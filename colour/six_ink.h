// Services of the six-ink two-bit engine (mode 7): the per-thread random
// source its kernels draw from and the far spread of a light block's error.
#pragma once

#include <cstdint>

namespace mordavin {

// The calling thread's pseudo-random sequence: a 32-bit state, 1 when the
// thread first draws, stepped as state x 214013 + 2531011; each value is bits
// 16..30 of the new state (0..32767). Never seeded by the library.
int32_t NextRandom();
// Starts the calling thread's sequence again (tests only).
void ResetRandomForTesting();

// The error a of a light block that got its one dot, at block column c of
// row R (entry c of the block's left column), by the block sum s: eighths
// and sixteenths to the columns around, the rest into the pending values
// (left `pending_left`, right `pending_right`, the left-column accumulator
// `acc`) and the carries into the next block's upper and lower pixel. The
// lightest blocks (s at most 32, at most 16) spread further and carry less.
void SpreadLightError(int32_t c, int32_t a, int32_t s, int32_t* R, int32_t& pending_left, int32_t& pending_right,
                      int32_t& acc, int32_t& upper, int32_t& lower);

}  // namespace mordavin
