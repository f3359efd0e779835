// The error-diffusion engines of modes 3, 6 and 8: the single-ink bi-level
// engine, the six-ink bi-level engine and the two-bit single-ink engine. Each
// driver picks its kernel by the resolution pair and runs it once per line.
#pragma once

#include <cstdint>

#include "halftone_object.h"

namespace mordavin {

enum class SingleInkKernel { kGeneral, k1440x720 };
enum class TwoBitKernel { kEqual, kTall, k720x360, kWide, k2880x720 };

// The kernels by resolution pair; 512 where the engine has none.
int32_t ChooseSingleInkKernel(int32_t x_dpi, int32_t y_dpi, SingleInkKernel* kernel);
int32_t ChooseSixInkKernel(int32_t x_dpi, int32_t y_dpi);
TwoBitKernel ChooseTwoBitKernel(int32_t x_dpi, int32_t y_dpi);

// The drivers. The lines' geometry, pointers and count are already checked
// (HalftoneObjectLines); each driver checks what only it knows.
int32_t SingleInkBiLevel(HalftoneObject& h, const HalftoneLines& lines);
int32_t SixInkBiLevel(HalftoneObject& h, const HalftoneLines& lines);
int32_t TwoBitSingleInk(HalftoneObject& h, const HalftoneLines& lines);

// Threshold shift by an index 0..255.
int32_t Jitter(int32_t index);

// The error rows before a line: what is kept from the line before, by the
// line number and where the previous line ended.
void KeepErrorRows(HalftoneObject& h, int32_t line, int32_t x_offset, int32_t end);

}  // namespace mordavin
