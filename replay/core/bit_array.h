// A fixed-size set of bits; bit i is bit (i mod 32) of word i / 32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tessaril {

class BitArray {
 public:
  // n bits, all clear; 0 leaves the array empty without allocating. When the
  // allocation throws, the array is left empty and the exception passes on.
  void Init(size_t n);
  // Every bit set (value true) or clear.
  void Fill(bool value) noexcept;
  // No bounds check: i < count() is the caller's duty.
  bool Test(size_t i) const noexcept { return (words_[i / 32] >> (i % 32)) & 1u; }
  void Set(size_t i, bool value) noexcept {
    const uint32_t mask = 1u << (i % 32);
    if (value) {
      words_[i / 32] |= mask;
    } else {
      words_[i / 32] &= ~mask;
    }
  }
  void Clear() noexcept;

  size_t count() const noexcept { return count_; }
  size_t word_count() const noexcept { return (count_ + 31) / 32; }
  const uint32_t* words() const noexcept { return words_.get(); }

 private:
  size_t count_ = 0;
  std::unique_ptr<uint32_t[]> words_;
};

}  // namespace tessaril
