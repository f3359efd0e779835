// Tetrahedral interpolation on the LUT's non-uniform grid. `Interpolate` is
// the reference; `FastInterpolator` precomputes the cell search and the
// fraction scaling once per table and must give the same bytes.
#pragma once

#include <cstdint>
#include <memory>

#include "records/colour_records.h"

namespace mordavin {

struct ColourAdjustment;

// Where the three channels of an input pixel lie.
struct ChannelOrder {
  int32_t bytesPerPixel;
  int32_t r, g, b;
};

constexpr ChannelOrder kOrderXrgb{4, 1, 2, 3};

// The table and axes a LutRecord describes.
struct GridView {
  const uint8_t* table;
  int32_t n1, n2, n3, n4, ch;
  const uint8_t* bp1;
  const uint8_t* bp2;
  const uint8_t* bp3;
};

GridView ViewOf(const LutRecord& lut);

// One pixel (x, y, z) on the first fourth-axis point; ch bytes to out.
void InterpolatePixel(const GridView& grid, int x, int y, int z, uint8_t* out);
// count pixels of the given order to count * ch output bytes.
void Interpolate(const GridView& grid, const ChannelOrder& order, uint32_t count, const uint8_t* in, uint8_t* out);
// Tetrahedral on axes 1-3 at the two fourth-axis points around w (searched on
// the third axis's breakpoints), blended along the fourth axis.
void Interpolate4(const GridView& grid, int x, int y, int z, int w, uint8_t* out);

// Cell and fraction tables of one grid, made once per table. It lives in a
// memory block of the library, with a copy of the table that has room for
// the vector path's eight-byte reads behind its last node.
class FastInterpolator {
 public:
  // 0 with *out set, or 257/258 when a block cannot be had. The grid's
  // breakpoints must rise strictly (the LUT reader sees to it); the grid's
  // table is copied, its breakpoints are not.
  static int32_t New(const GridView& grid, FastInterpolator** out);
  // 0, or 259/260 from the release of the blocks.
  static int32_t Delete(FastInterpolator* fast);

  void Run(const ChannelOrder& order, uint32_t count, const uint8_t* in, uint8_t* out) const;
  // The same on the pixels as the page colour adjustment rewrites them (its
  // own offsets and pixel size): the bytes of ColourAdjustApply followed by
  // Run, in one pass and without rewriting the input.
  void RunAdjusted(const ColourAdjustment& adjust, uint32_t count, const uint8_t* in, uint8_t* out) const;

 private:
  FastInterpolator() = default;
  void Build(const GridView& grid, uint8_t* padded);

  struct AxisStep {
    uint32_t offset;    // byte offset of the cell's low corner along this axis
    uint16_t fraction;  // scaled to the axis-1 cell width
    uint8_t width_class;  // axis 1 only: index of the cell width
  };
  struct PlainSource;
  struct AdjustedSource;
  template <int Ch, class Source>
  void RunFixed(Source src, uint32_t count, uint8_t* out) const;

  void* block_;
  GridView grid_;
  uint32_t stride1_, stride2_, stride3_;
  AxisStep x_[256];
  // y and z steps per distinct axis-1 cell width
  AxisStep yz_[64][2][256];
  uint64_t reciprocal_[64];  // 2^32 / width, rounded up: exact for sums below 2^16
  uint32_t width_[64];
  float inverse_[64];        // 1 / width, for the vector path
  uint32_t first_step_[8], second_step_[8];
  uint8_t* padded_;          // the table with 8 spare bytes (its own block)
};

// For tests and benchmarks: an interpolator that deletes itself.
struct FastInterpolatorDeleter {
  void operator()(FastInterpolator* fast) const { FastInterpolator::Delete(fast); }
};
using FastInterpolatorPtr = std::unique_ptr<FastInterpolator, FastInterpolatorDeleter>;
inline FastInterpolatorPtr MakeFastInterpolator(const GridView& grid) {
  FastInterpolator* fast = nullptr;
  return FastInterpolatorPtr(FastInterpolator::New(grid, &fast) == 0 ? fast : nullptr);
}

}  // namespace mordavin
