// Tables of the halftone engines that depend only on the set-up and the LUT
// record: the tone curve, the 64-point grid, grid steps, diffusion limits,
// density and threshold base tables, the spread and diagonal curves, the ink
// redistribution of the six-ink grid and the dot-code tables of modes 3 and 6.
#pragma once

#include <cstdint>
#include <vector>

#include "halftone_resources.h"
#include "records/colour_records.h"

namespace mordavin {

// The piecewise-linear tone curve f and its inverse.
double ToneCurve(double x);
double InverseToneCurve(double x);

extern const uint8_t kHalftoneGrid64[64];

struct GridStep {
  uint8_t cell;
  uint8_t weight;  // share of the lower grid point, 0..255
};
// From strictly rising breakpoints bp[0] = 0 .. bp[n-1] = 255.
void BuildGridStepTable(const uint8_t* bp, int n, GridStep out[256]);

// P1..P4 by print kind, class (1: bi-level, 2: two-bit), resolution and dot
// code (the black-curve parameter A). 0; 513 for an uncovered resolution
// pair, 768 for a dot code other than 250, 350 or 500 in class 1.
int32_t DiffusionLimits(int32_t print_kind, int klass, int32_t x_dpi, int32_t y_dpi, int32_t dot_code,
                        int32_t out[4]);

// D[k] = (255 B + ((255 - k)^2 (A - B) + 1) / 255) / 100.
void BuildDensityTable(int32_t a, int32_t b, int32_t out[256]);

// Threshold base table: 512 entries for print kind 3 (the six-ink bi-level
// engine), else 256 entries shaped by the density table; returns how many
// entries it wrote (the rest of out is left as it was). Built in place, so
// that no allocation outside the memory blocks can fail.
int BuildThresholdBase(int32_t print_kind, const int32_t density[256], int32_t out[512]);

// The spread curve: spread s, then s + 255 values. The spread is at most
// 2 x 255 / 4 rounded up to even (the curve falls from 4 or more), so the
// whole curve fits a fixed array.
struct SpreadCurve {
  static constexpr int kMaxEntries = 128 + 256;
  uint16_t entries[kMaxEntries];
  int count;
  uint16_t operator[](size_t i) const { return entries[i]; }
  size_t size() const { return static_cast<size_t>(count); }
  const uint16_t* data() const { return entries; }
};

// The spread curve from the LUT's black curve; 768 when the curve has no
// point where it falls to 3 or below.
int32_t BuildSpreadCurve(const uint8_t black_curve[256], SpreadCurve* out);

// The last ink along the grey diagonal, per level.
void BuildDiagonalCurve(const LutRecord& lut, uint8_t out[256]);

// Inks 0 and 2 take over from inks 1 and 3 once coverage limits are passed.
void RedistributeInks(int32_t d[6]);

// 256 entries {code 1, code 2, code 3, sum} as conditional amounts, from a
// dot-size table of 256 or 512 entries; 0 or 768.
int32_t BuildTwoBitDotCodes(const DotSizeTableView& table, uint16_t out[256][4]);

// The two dot-code tables of mode 7, 512 levels of {low bit, high bit, code
// 3, any dot} coverage each, from a 512-entry dot-size table; 0 or 768.
int32_t BuildSixInkDotCodes(const DotSizeTableView& table, int32_t pixel_kind, uint16_t first[512][4],
                            uint16_t second[512][4]);

// The mode-7 threshold table: 256 entries by a block's mean amount (its sum
// of quarter levels, 0..4080, shifted right by 4), in quarter levels, by
// piecewise-linear interpolation between the breakpoints of the resolution
// relation: x = y, else x = 2y, else x = 4y, else 2x = y. 0; 512 for a pair
// without breakpoints (the table is then left as it was).
int32_t BuildSixInkThresholds(int32_t x_dpi, int32_t y_dpi, int16_t out[256]);

// Resamples a LUT record's table onto new breakpoints (all three axes): mode
// 7 onto kHalftoneGrid64 through the tone curve, mode 8 with six inks onto a
// GridDefinition with the ink redistribution. The record (a copy the halftone
// object holds) then describes the new table, which lives in *block and is
// not the record's own (its table handle becomes null). 513 when the record
// holds no table of its own, 512 for redistribution without six inks.
enum class ResampleKind { kToneCurve, kRedistribute };
int32_t ResampleLut(LutRecord& lut, const uint8_t* bp, int n, ResampleKind kind, void** block);

}  // namespace mordavin
