// Band planning: a sheet is drawn in strips that fit a bounded amount of band
// memory. A planner decides how many lines (or columns) a band holds, how
// many bands the sheet has, in which order they are drawn, where each one
// lies and which bands a rectangle of the recorded drawing touches.
#pragma once

#include <cstdint>

#include "platform/win32.h"

namespace tessaril {

// A pair of integers: a size (width, height) or a resolution (x, y).
struct IntPair {
  int32_t x = 0;
  int32_t y = 0;
};

// Band indices touched by a rectangle; (-1, -1) when it touches none.
struct BandSpan {
  int32_t first = -1;
  int32_t last = -1;
  bool operator==(const BandSpan&) const = default;
};

// Band directions: index 0 is the top, bottom, left or right-most strip.
inline constexpr int kBandsTopDown = 0;
inline constexpr int kBandsBottomUp = 1;
inline constexpr int kBandsLeftRight = 2;
inline constexpr int kBandsRightLeft = 3;

// Band memory: the budget and the part of it kept back for the engine.
inline constexpr uint32_t kBandBudget = 0x80000;
inline constexpr uint32_t kBandReserve = 0x20000;

// Band lines of the memory-budget rule: the factors {per line, fixed} of a
// planner for the band's direction, its bits per pixel and the sheet extent
// across the bands (width for horizontal strips, height for vertical).
// OutOfRange when the budget cannot hold one band or the extent is empty.
// Computed in 64 bits: every extent whose 32-bit products do not wrap gives
// the same lines as unsigned 32-bit arithmetic would, wider ones fail.
int32_t BudgetBandLines(uint32_t per_line_factor, uint32_t fixed_factor, uint32_t bits_per_pixel, int64_t extent);

// An empty rectangle is stored as all zeros.
bool IsEmptyRect(const RECT& r);
RECT IntersectRect(const RECT& a, const RECT& b);

class BandPlanner {
 public:
  virtual ~BandPlanner() = default;

  // Stores the sheet size (device pixels), the direction and both resolution
  // pairs, then finds the band template, the band count and the last band's
  // size. InvalidArg for a null pair or a direction outside 0-3; OutOfRange
  // when the sheet is empty, a resolution is not positive or the budget
  // cannot hold one band.
  virtual void Init(int direction, const IntPair* size, const IntPair* journal_resolution,
                    const IntPair* device_resolution);
  // The rectangle of one full band at the origin.
  virtual RECT BandSize() = 0;

  int32_t BandCount() const { return count_; }
  // The band's rectangle in device pixels; empty outside 0 ... count - 1.
  RECT BandRect(int32_t index) const;
  // The bands a rectangle in journal pixels touches, cut to the sheet: a
  // rectangle reaching past an edge gives the bands it has on the sheet, one
  // wholly off the sheet (or empty) gives (-1, -1).
  BandSpan BandRange(const RECT& rect) const;

  int direction() const { return direction_; }
  IntPair size() const { return size_; }
  IntPair journal_resolution() const { return journal_; }
  IntPair device_resolution() const { return device_; }
  const RECT& band_template() const { return template_; }
  // Lines (or columns) of a full band and of the last one.
  int32_t band_lines() const { return band_; }
  int32_t last_band_lines() const { return last_; }
  bool vertical_strips() const { return direction_ >= kBandsLeftRight; }

 protected:
  int direction_ = 0;
  IntPair size_;
  IntPair journal_;
  IntPair device_;

 private:
  RECT template_{};
  int32_t band_ = 0;
  int32_t count_ = 0;
  int32_t last_ = 0;
};

// Memory-budget planners: {per line, fixed} factors for directions 0/1 and 2/3.
class ColorBandPlanner : public BandPlanner {
 public:
  RECT BandSize() override;
};

class TaggedBandPlanner : public BandPlanner {
 public:
  RECT BandSize() override;
};

class GrayBandPlanner : public BandPlanner {
 public:
  RECT BandSize() override;
};

// Bands of 32 lines or columns, whatever the sheet size.
class FixedBandPlanner : public ColorBandPlanner {
 public:
  RECT BandSize() override;
};

}  // namespace tessaril
