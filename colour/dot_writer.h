// One-bit dots into output bytes, most significant first, from the bit
// phase of the first byte; the positions before the phase keep what they
// hold and a partly filled last byte ends in zeros. The dots held sit in
// one register below a marker bit, which tells when a byte is full.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace mordavin {

class DotBits {
 public:
  DotBits() = default;
  DotBits(uint8_t* out, int phase) : out_(out) {
    acc_ = 1u << phase;
    if (phase) acc_ |= static_cast<uint32_t>(out[0] >> (8 - phase));
  }
  void Put(uint32_t dot) {
    acc_ = (acc_ << 1) | dot;
    if (acc_ & 0x100) {
      *out_++ = static_cast<uint8_t>(acc_);
      acc_ = 1;
    }
  }
  // Eight dots, the first in the top bit.
  void Put8(uint32_t dots) {
    const int held = Held();
    acc_ = (acc_ << 8) | dots;
    *out_++ = static_cast<uint8_t>(acc_ >> held);
    acc_ = (acc_ & ((1u << held) - 1)) | (1u << held);
  }
  // Thirty-two dots, the first in the top bit.
  void Put32(uint32_t dots) {
    const int held = Held();
    const uint32_t low = (1u << held) - 1;
    const uint64_t all = static_cast<uint64_t>(acc_ & low) << 32 | dots;
    const uint32_t be = __builtin_bswap32(static_cast<uint32_t>(all >> held));
    std::memcpy(out_, &be, 4);
    out_ += 4;
    acc_ = (static_cast<uint32_t>(all) & low) | (1u << held);
  }
  // n dots of zero: the white paper of a line, whole bytes at a time.
  void Zeros(int n) {
    const int held = Held();
    if (held + n < 8) {
      acc_ <<= n;
      return;
    }
    const int fill = 8 - held;
    *out_++ = static_cast<uint8_t>(acc_ << fill);
    n -= fill;
    std::memset(out_, 0, static_cast<size_t>(n >> 3));
    out_ += n >> 3;
    acc_ = 1u << (n & 7);
  }
  // `wrote`: whether any position was put.
  void Finish(bool wrote) {
    if (!wrote || acc_ == 1) return;
    while (!(acc_ & 0x100)) acc_ <<= 1;
    *out_ = static_cast<uint8_t>(acc_);
  }

 private:
  int Held() const { return 31 - std::countl_zero(acc_); }  // dots below the marker

  uint8_t* out_ = nullptr;
  uint32_t acc_ = 1;
};

}  // namespace mordavin
