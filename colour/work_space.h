// Working space of the fast forms that grows with the lines it serves (kept
// per thread between calls). Its growth can fail like a memory block's: the
// failure shows the same "Alloc" box and ends the Halftone call with 257.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "mem_block.h"

namespace mordavin {

// Sizes v to n entries. On failure shows the allocation box with the byte
// count and throws std::bad_alloc, which the Halftone dispatch answers with
// 257 before anything of the call has been written.
template <typename T>
void SizeSpace(std::vector<T>& v, size_t n) {
  try {
    v.resize(n);
  } catch (const std::bad_alloc&) {
    ReportAllocFailure(n * sizeof(T));
    throw;
  }
}

}  // namespace mordavin
