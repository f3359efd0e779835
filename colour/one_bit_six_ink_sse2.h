// The six-ink bi-level engine's 128-bit form for processors with SSE2 and
// nothing wider (the x86-64 baseline): the six inks' errors side by side in
// the 16-bit lanes of one register, one line at a time. The shares are
// those of the pattern forms the six-ink kernel chooses (a level band's
// form with a dot, another without); it gives the same dots and rows as the
// reference, and takes a stretch again in 32 bits where an entry might have
// left 16.
#pragma once

#include <cstdint>

#include "halftone_object.h"

namespace mordavin {

// What the 128-bit form needs of a page, from its levels and pattern forms:
// the band edges of the forms by level (with a dot: A above `above`, C
// above `middle`, D at or below it; without: A above `above`, B at or
// below it), and the thresholds less one as 16-bit values (a dot where the
// value is above it).
struct SixInkSse2Bands {
  int16_t above, middle;
  int16_t threshold[256];
};

// Whether the processor runs the 128-bit form under the cap in use (and it
// is not switched off).
bool SixInkSse2Supported();
// Test hook: off, the engine does not take the 128-bit form.
void UseSixInkSse2(bool on);

// Whether the engine takes the 128-bit form for this page: the processor
// runs it, no wider six-ink form is taken, and the page's forms and
// thresholds fit it (then `bands` is filled).
bool SixInkTakesSse2(const HalftoneObject& h, SixInkSse2Bands* bands);

// One six-ink line, as the scalar six-ink kernel does it; only where
// SixInkTakesSse2 gave the bands.
void Sse2SixInkLine(HalftoneObject& h, const SixInkSse2Bands& bands, const uint8_t* in, const uint8_t* sel,
                    uint8_t* out, int32_t stride, int phase, int width, int x0, int line);

// How many stretches the 16-bit form has taken again in 32 bits (an entry
// might have left 16 bits) since the program started.
uint64_t SixInkSse2Redone();

}  // namespace mordavin
