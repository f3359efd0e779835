/*
 * Works out a job's line layout once, in the constructor, and allocates the dot buffer from it.
 * The scale has to be set before the phase and the line size, because both come from ScaleX.
 */
#include "band_geometry.h"

#include "raster_failure.h"

namespace brostain {

BandGeometry::BandGeometry(const GeometryValues& v)
    : planes_(v.planes),
      bits_(v.bits_per_dot),
      left_(v.left_offset),
      width_(v.printable_width),
      x_res_(v.x_res),
      y_res_(v.y_res),
      x_out_(v.x_out),
      y_out_(v.y_out) {
  if (planes_ <= 0 || width_ <= 0 || left_ < 0 || bits_ < 1 || bits_ > 2) Fail(kIllegalParameterFailure);
  if (x_res_ <= 0 || y_res_ <= 0 || x_out_ <= 0 || y_out_ <= 0) Fail(kIllegalParameterFailure);
  // The sign tells the direction: 360 to 720 gives factor 2, sign 1; equal resolutions give 1 and
  // 0; 720 to 360 gives factor 2, sign -1.
  if (x_res_ <= x_out_) {
    factor_ = x_out_ / x_res_;
    sign_ = factor_ - 1;
  } else {
    factor_ = x_res_ / x_out_;
    sign_ = 1 - factor_;
  }
  y_doubling_ = y_res_ < y_out_ ? 1 : 0;
  const int64_t scaled_left = ScaleX(left_, 0);
  const int64_t scaled_width = ScaleX(width_, 1);
  // A scaled left of 13 and width of 100 give phase 5 and 105 dots; at 2 bits that is 210 bits, 27
  // bytes and 6 pad bits.
  bit_phase_ = static_cast<int>(scaled_left & 7);
  const int64_t dots = scaled_width + bit_phase_;
  const int64_t bits_per_line = bits_ * dots;
  // A line of more than 16 M dots is no page this library prints.
  if (dots <= 0 || bits_per_line > (int64_t{1} << 27)) Fail(kIllegalParameterFailure);
  dots_ = static_cast<int>(dots);
  phase_bits_ = bits_ * bit_phase_;
  bytes_per_line_ = static_cast<int>((bits_per_line + 7) / 8);
  pad_bits_ = static_cast<int>(((bits_per_line + 7) / 8) * 8 - bits_per_line);
  buffer_ = GlobalBytes(static_cast<size_t>(bytes_per_line_) * planes_ * 2);
  if (!buffer_) Fail(kMemoryAllocationFailure);
}

// When shrinking by 2, a width of 5 (end 1) gives 3 dots, a left offset of 5 (end 0) gives 2.
int32_t BandGeometry::ScaleX(int32_t v, int end) const {
  if (sign_ >= 0) return static_cast<int32_t>(static_cast<int64_t>(v) * factor_);
  return static_cast<int32_t>((static_cast<uint32_t>(v) + (end == 1 ? 1u : 0u)) / static_cast<uint32_t>(factor_));
}

}  // namespace brostain
