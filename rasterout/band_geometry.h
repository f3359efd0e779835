// The dot geometry of a job's lines: how band pixels scale to dots in x, the
// y doubling, the bit phase of the first dot, the bytes of a line, and the
// two-line dot buffer with every plane of both lines.
#pragma once

#include <cstdint>

#include "helpers.h"

namespace brostain {

struct GeometryValues {
  int planes, bits_per_dot, left_offset, printable_width;
  int x_res, y_res, x_out, y_out;
};

class BandGeometry {
 public:
  // "Illegal Parameter Exception" for a plane count or printable width of 0
  // or less, or a resolution of 0 or less; "Memory Allocation Exception"
  // when the line buffer cannot be had.
  explicit BandGeometry(const GeometryValues& v);

  // Pixels to dots: with factor f and sign >= 0, v x f; with a negative sign
  // (f pixels make one dot), (v + end) / f.
  int32_t ScaleX(int32_t v, int end) const;
  int32_t ScaleY(int32_t v) const { return y_doubling_ ? 2 * v : v; }

  int planes() const { return planes_; }
  int bits_per_dot() const { return bits_; }
  int left_offset() const { return left_; }
  int printable_width() const { return width_; }
  int x_out() const { return x_out_; }
  int y_out() const { return y_out_; }
  int x_factor() const { return factor_; }
  int x_sign() const { return sign_; }
  int y_doubling() const { return y_doubling_; }
  int bit_phase() const { return bit_phase_; }
  int dots_per_line() const { return dots_; }
  int phase_bits() const { return phase_bits_; }
  int bytes_per_line() const { return bytes_per_line_; }
  int pad_bits() const { return pad_bits_; }
  // Plane k of buffer line i.
  uint8_t* Line(int plane, int line) const {
    return buffer_.data() + (static_cast<size_t>(plane) * 2 + line) * bytes_per_line_;
  }
  uint8_t* buffer() const { return buffer_.data(); }
  size_t buffer_size() const { return buffer_.size(); }

 private:
  int planes_, bits_, left_, width_;
  int x_res_, y_res_, x_out_, y_out_;
  int factor_ = 1, sign_ = 0, y_doubling_ = 0;
  int bit_phase_ = 0, dots_ = 0, phase_bits_ = 0, bytes_per_line_ = 0, pad_bits_ = 0;
  GlobalBytes buffer_;
};

}  // namespace brostain
