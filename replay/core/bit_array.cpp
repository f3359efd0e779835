#include "bit_array.h"

#include <algorithm>

namespace tessaril {

void BitArray::Init(size_t n) {
  Clear();
  if (n == 0) return;
  words_.reset(new uint32_t[(n + 31) / 32]());  // a failure leaves the array empty
  count_ = n;
}

void BitArray::Fill(bool value) noexcept {
  std::fill_n(words_.get(), word_count(), value ? 0xFFFFFFFFu : 0u);
}

void BitArray::Clear() noexcept {
  words_.reset();
  count_ = 0;
}

}  // namespace tessaril
