// The six-ink two-bit engine (mode 7): the per-thread random source its
// kernels draw from, the far spread of a light block's error, the four block
// kernels by resolution pair and the driver that feeds them line pairs.
#pragma once

#include <cstdint>

#include "halftone_object.h"

namespace mordavin {

// The calling thread's pseudo-random sequence: a 32-bit state, 1 when the
// thread first draws, stepped as state x 214013 + 2531011; each value is bits
// 16..30 of the new state (0..32767). Never seeded by the library.
int32_t NextRandom();
// Starts the calling thread's sequence again (tests only).
void ResetRandomForTesting();

// The same sequence held in a register for the length of one kernel call:
// taken from the thread at construction and handed back at destruction, so
// nothing else in the thread may draw in between.
class RandomRun {
 public:
  RandomRun();
  ~RandomRun();
  RandomRun(const RandomRun&) = delete;
  RandomRun& operator=(const RandomRun&) = delete;
  int32_t Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int32_t>((state_ >> 16) & 0x7FFF);
  }
  // A reservoir of random bits: x when it is not empty, else the next value
  // of the sequence. Without a jump (whether it is empty follows the values
  // drawn, a pattern the processor guesses poorly).
  uint32_t Refill(uint32_t x) {
    const uint32_t next = state_ * 214013u + 2531011u;
    const bool empty = x == 0;
    state_ = empty ? next : state_;
    return empty ? (next >> 16 & 0x7FFF) : x;
  }

 private:
  uint32_t state_;
};

// The error a of a light block that got its one dot, at block column c of
// row R (entry c of the block's left column), by the block sum s: eighths
// and sixteenths to the columns around, the rest into the pending values
// (left `pending_left`, right `pending_right`, the left-column accumulator
// `acc`) and the carries into the next block's upper and lower pixel. The
// lightest blocks (s at most 32, at most 16) spread further and carry less.
void SpreadLightError(int32_t c, int32_t a, int32_t s, int32_t* R, int32_t& pending_left, int32_t& pending_right,
                      int32_t& acc, int32_t& upper, int32_t& lower);

// The block kernels: equal resolutions, vertical twice the horizontal (tall
// blocks), horizontal twice the vertical (wide) and 2880 x 720 (quad wide).
enum class SixInkKernel { kEqual, kTall, kWide, kQuadWide };
// The kernel of a resolution pair; 512 for a pair none serves.
int32_t ChooseSixInkTwoBitKernel(int32_t x_dpi, int32_t y_dpi, SixInkKernel* kernel);

// Pixel bytes the kernels read: six ink amounts for pixel kinds 6 and 8,
// else three colour bytes.
inline int SixInkPixelBytes(int32_t pixel_kind) { return pixel_kind == 6 || pixel_kind == 8 ? 6 : 3; }

// One kernel call: inputs {colour line 0, colour line 1, selectors 0,
// selectors 1}, the two output lines (plane p of a line at + p x stride), bit
// phase 0..3, even width, x offset, line count (must be 2), line number of
// line 0. 0, or 514, 515, 518, 522, 520 from its checks.
int32_t SixInkKernelCall(HalftoneObject& h, SixInkKernel kernel, const uint8_t* const inputs[4],
                         uint8_t* const outputs[2], int32_t stride, int32_t bit_phase, int32_t width, int32_t x_offset,
                         int32_t lines, int32_t line);

// Whether the fast frame may run the six inks in vector lanes where the
// processor has them (on by default; tests turn it off to reach the scalar
// fast frame).
void UseSixInkTwoBitLanes(bool on);
// Whether the fast frame runs the lanes: built here, the processor's
// features under the cap in use, and not switched off.
bool SixInkTwoBitLanesSupported();

// The mode-7 driver behind Halftone: pre-replication, white and default
// lines, the kernel by resolution, the even part, then an odd last dot.
int32_t SixInkTwoBit(HalftoneObject& h, const HalftoneLines& lines);

}  // namespace mordavin
